/*
 * Checks relative phrases for past and future instants in English and German, with "now" passed in
 * so that the clock plays no part.
 */
#include "TovuPlatform/dates/RelativeDatePhrase.h"

#include <gtest/gtest.h>

namespace tovu::platform {
namespace {

TEST(RelativeDatePhrase, NamesTheLargestWholeUnit) {
    const Date now = Date::fromUnix(1'750'000'000);
    EXPECT_EQ(relativeDatePhrase(now.addingSeconds(-86400), now, "en_US"), "yesterday");
    // The 100 seconds past three days are dropped; likewise 15 days below are two whole weeks.
    EXPECT_EQ(relativeDatePhrase(now.addingSeconds(-3 * 86400 - 100), now, "en_US"), "3 days ago");
    EXPECT_EQ(relativeDatePhrase(now.addingSeconds(-2 * 3600), now, "en_US"), "2 hours ago");
    EXPECT_EQ(relativeDatePhrase(now.addingSeconds(15 * 86400), now, "en_US"), "in 2 weeks");
    EXPECT_EQ(relativeDatePhrase(now.addingSeconds(-86400), now, "de_DE"), "gestern");
}

}  // namespace
}  // namespace tovu::platform
