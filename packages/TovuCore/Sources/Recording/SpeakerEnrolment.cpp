/*
 * Edits a vault's known voices in memory: people are enrolled, renamed, recoloured, linked to
 * addresses and forgotten. Input is checked and the speaker looked up before anything changes, so
 * a refused call leaves the directory as it was. Names match ignoring case and the earliest match
 * wins, which makes the order of the speakers vector significant. Both enroll and link take an
 * address from other speakers before giving it to the named one, and namesByEmail reads back the
 * outcome.
 */
#include "TovuCore/Recording/MeetingEvent.h"
#include "TovuCore/Recording/SpeakerDirectory.h"
#include "TovuCore/Recording/SpeakerPalette.h"
#include "TovuCore/Recording/VoiceMemo.h"
#include "TovuPlatform/text/CaseMapping.h"
#include "TovuPlatform/text/CharacterClasses.h"

#include <algorithm>
#include <array>

namespace tovu {

namespace {

std::string_view trimmed(std::string_view text) {
    return platform::trimming(text, platform::CharacterClass::whitespaceAndNewlines);
}

bool sameName(std::string_view stored, std::string_view given) {
    return platform::caseInsensitiveCompare(stored, given) == 0;
}

}  // namespace

std::int64_t KnownSpeaker::paletteSlot() const { return colorIndex ? *colorIndex : SpeakerPalette::slot(name); }

bool KnownSpeaker::answersTo(std::string_view email) const {
    const auto address = MeetingInvites::normalized(email);
    return address && std::find(emails.begin(), emails.end(), *address) != emails.end();
}

bool KnownSpeaker::link(std::string_view email) {
    const auto address = MeetingInvites::normalized(email);
    if (!address || std::find(emails.begin(), emails.end(), *address) != emails.end()) return false;
    emails.push_back(*address);
    return true;
}

// Counts how many speakers show each slot, chosen or derived from the name, and returns the least
// used guest slot. The strict comparison keeps the lowest slot on a tie: with slot 1 used once and
// slots 2 and 3 unused the answer is 2, and an empty directory gives 1.
std::int64_t SpeakerDirectory::nextColorSlot() const {
    std::array<int, SpeakerPalette::count> used{};
    for (const auto& speaker : speakers) {
        const auto slot = speaker.paletteSlot();
        // A stored colour can be any integer, so the range check is what keeps the array index
        // valid.
        if (slot >= 0 && slot < SpeakerPalette::count) ++used[static_cast<std::size_t>(slot)];
    }
    std::int64_t best = SpeakerPalette::firstGuestSlot;
    for (std::int64_t slot = SpeakerPalette::firstGuestSlot; slot < SpeakerPalette::guestSlotEnd; ++slot) {
        if (used[static_cast<std::size_t>(slot)] < used[static_cast<std::size_t>(best)]) best = slot;
    }
    return best;
}

std::optional<KnownSpeaker> SpeakerDirectory::enroll(std::string_view name, const SpeakerVoiceprint& voiceprint,
                                                     std::optional<std::string_view> email, Date now) {
    const std::string given(trimmed(name));
    if (given.empty()) return std::nullopt;
    const auto address = email ? MeetingInvites::normalized(*email) : std::nullopt;
    // Speakers sharing the given name are skipped here, so the one about to be updated keeps its
    // address and its place in the list.
    if (address) {
        for (auto& speaker : speakers) {
            if (!sameName(speaker.name, given)) std::erase(speaker.emails, *address);
        }
    }
    const auto existing =
        std::find_if(speakers.begin(), speakers.end(), [&](const KnownSpeaker& s) { return sameName(s.name, given); });
    if (existing != speakers.end()) {
        existing->name = given;
        existing->updatedAt = now;
        if (email) existing->link(*email);
        // A print too far from the profile still renames and dates the speaker, but leaves the
        // profile and its count alone.
        if (existing->voiceprint.distance(voiceprint) < SpeakerRecognition::profileUpdate) {
            // This weight keeps the profile a running mean: with 3 prints blended in, the new one
            // counts 1/4 and the old profile 3/4. The count rises only when the blend succeeds, so
            // the two stay in step.
            const float weight = 1.0f / static_cast<float>(existing->sampleCount + 1);
            if (auto blended = existing->voiceprint.averaged(voiceprint, weight)) {
                existing->voiceprint = std::move(*blended);
                existing->sampleCount += 1;
            }
        }
        return *existing;
    }
    // The colour is picked before the speaker joins the vector, so the new entry does not count
    // towards its own choice.
    KnownSpeaker speaker{platform::Uuid::random(), given, voiceprint, 1, now, now, nextColorSlot(), {}};
    if (address) speaker.emails.push_back(*address);
    speakers.push_back(speaker);
    return speaker;
}

// Does not look for another speaker of the same name; if there is one, later lookups by name find
// the earlier of the two.
bool SpeakerDirectory::rename(const platform::Uuid& id, std::string_view name, Date now) {
    const std::string given(trimmed(name));
    if (given.empty()) return false;
    const auto found =
        std::find_if(speakers.begin(), speakers.end(), [&](const KnownSpeaker& s) { return s.id == id; });
    if (found == speakers.end()) return false;
    found->name = given;
    found->updatedAt = now;
    return true;
}

bool SpeakerDirectory::setColor(const platform::Uuid& id, std::int64_t slot, Date now) {
    // Slot 0 belongs to the recording owner and is refused along with everything above 9.
    if (!SpeakerPalette::isGuestSlot(slot)) return false;
    const auto found =
        std::find_if(speakers.begin(), speakers.end(), [&](const KnownSpeaker& s) { return s.id == id; });
    if (found == speakers.end()) return false;
    found->colorIndex = slot;
    found->updatedAt = now;
    return true;
}

void SpeakerDirectory::forget(const platform::Uuid& id) {
    std::erase_if(speakers, [&](const KnownSpeaker& s) { return s.id == id; });
}

bool SpeakerDirectory::link(std::string_view email, std::string_view speakerNamed, Date now) {
    const std::string given(trimmed(speakerNamed));
    const auto address = MeetingInvites::normalized(email);
    if (!address) return false;
    const auto target =
        std::find_if(speakers.begin(), speakers.end(), [&](const KnownSpeaker& s) { return sameName(s.name, given); });
    if (target == speakers.end()) return false;
    bool removed = false;
    for (auto it = speakers.begin(); it != speakers.end(); ++it) {
        // The erase stands first in the condition so that it runs for every other speaker; with
        // removed first, short-circuiting would stop after the first hit.
        if (it != target) removed = std::erase(it->emails, *address) > 0 || removed;
    }
    if (target->link(*address)) {
        target->updatedAt = now;
        return true;
    }
    // The target already had the address, so the directory changed only if someone else lost it.
    return removed;
}

std::map<std::string, std::string> SpeakerDirectory::namesByEmail() const {
    std::map<std::string, std::string> names;
    for (const auto& speaker : speakers) {
        // emplace leaves an existing key alone, which is how the earliest speaker wins.
        for (const auto& address : speaker.emails) names.emplace(address, speaker.name);
    }
    return names;
}

int SpeakerDirectory::recordingCount(const KnownSpeaker& speaker, const std::vector<VoiceMemo>& memos) const {
    int count = 0;
    for (const auto& memo : memos) {
        bool counted = false;
        if (memo.speakerRecognition) {
            for (const auto& [cluster, id] : memo.speakerRecognition->matched) counted = counted || id == speaker.id;
        }
        // Names are consulted only when no match was found, and a recording counts once however
        // many of its clusters point to the speaker.
        if (!counted && memo.speakerLabels) {
            for (const auto& [cluster, name] : *memo.speakerLabels) counted = counted || sameName(name, speaker.name);
        }
        if (counted) ++count;
    }
    return count;
}

}  // namespace tovu
