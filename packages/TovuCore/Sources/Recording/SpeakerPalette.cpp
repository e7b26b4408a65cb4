/*
 * Picks the colour slot for a speaker, from a hash of the name or from the speaker's row in a
 * recording.
 */
#include "TovuCore/Recording/SpeakerPalette.h"

#include "TovuCore/Recording/SpeakerRoster.h"
#include "TovuPlatform/text/CaseMapping.h"

#include <cstdint>
#include <string>

namespace tovu::SpeakerPalette {

int slot(std::string_view name) {
    std::uint64_t h = 5381;
    // Unsigned wraparound is harmless here. For "a", 5381 * 33 + 97 is 177670, which leaves 1
    // modulo 9 and gives slot 2.
    for (const char byte : platform::lowercased(name)) h = h * 33 + static_cast<unsigned char>(byte);
    return static_cast<int>(h % 9) + 1;
}

int slot(const SpeakerRosterEntry& entry, std::size_t index, const std::map<std::string, int>& knownColors) {
    if (entry.isOwner) return ownerSlot;
    if (!entry.name) return static_cast<int>(index % 9) + 1;
    if (const auto known = knownColors.find(platform::lowercased(*entry.name)); known != knownColors.end())
        return known->second;
    return slot(*entry.name);
}

}  // namespace tovu::SpeakerPalette
