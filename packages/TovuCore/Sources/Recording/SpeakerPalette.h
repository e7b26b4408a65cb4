#pragma once

#include <map>
#include <string>
#include <string_view>

namespace tovu {

struct SpeakerRosterEntry;

// The ten colour slots speakers are drawn in: slot 0 is the recording owner's, 1 to 9 everyone
// else's.
namespace SpeakerPalette {

inline constexpr int count = 10;
inline constexpr int ownerSlot = 0;
inline constexpr int firstGuestSlot = 1;
inline constexpr int guestSlotEnd = 10;  // one past the last guest slot

inline constexpr bool isGuestSlot(long long slot) { return slot >= firstGuestSlot && slot < guestSlotEnd; }

// A guest slot that follows from the lower-cased name (djb2 over its UTF-8 bytes, modulo 9, plus
// 1), so a name keeps its colour everywhere; the empty name gives 9.
int slot(std::string_view name);

// The slot of a recording's speaker row at zero-based `index`: the owner's slot for the owner,
// unnamed rows cycling through the guest slots by position, else the colour a known speaker of
// that name (lower-cased key) has, else the slot of the name.
int slot(const SpeakerRosterEntry& entry, std::size_t index, const std::map<std::string, int>& knownColors);

}  // namespace SpeakerPalette

}  // namespace tovu
