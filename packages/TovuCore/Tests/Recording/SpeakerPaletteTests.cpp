/*
 * Pins the colour slot that a name maps to, and the bounds of the guest slots.
 */
#include "TovuCore/Recording/SpeakerPalette.h"

#include <gtest/gtest.h>

namespace tovu {
namespace {

TEST(SpeakerPalette, SlotsFromNames) {
    // Case doesn't matter, and an empty name still gets a slot. These are fixed values, so
    // changing the mapping would recolour existing names.
    const struct {
        const char* name;
        int slot;
    } cases[] = {{"", 9}, {"a", 2}, {"maple", 3}, {"Maple", 3}, {"MAPLE", 3}, {"river", 1}, {"stone", 6}};
    for (const auto& c : cases) EXPECT_EQ(SpeakerPalette::slot(c.name), c.slot) << c.name;
    // Any name lands on a guest slot, never the owner's.
    for (const char* name : {"Ådne", "Żaneta", "李雷", "speaker-1", "x"})
        EXPECT_TRUE(SpeakerPalette::isGuestSlot(SpeakerPalette::slot(name))) << name;
    EXPECT_FALSE(SpeakerPalette::isGuestSlot(SpeakerPalette::ownerSlot));
    EXPECT_FALSE(SpeakerPalette::isGuestSlot(10));
}

}  // namespace
}  // namespace tovu
