#pragma once

#include "TovuCore/Recording/VoiceMemo.h"

#include <optional>
#include <string>
#include <vector>

namespace tovu {

// One speaker of a recording: how they are named, whether their voice is known, and how much they
// said.
struct SpeakerRosterEntry {
    // The speaker identifier as the segments carry it.
    std::string id;
    // From the cleaned label map; absent while the speaker has no name.
    std::optional<std::string> name;
    // "Me", "Speaker 1", "Speaker N" or the capitalised identifier.
    std::string placeholder;
    bool wasRecognized = false;
    // Absent without a list of known voices or without a name.
    std::optional<bool> isKnownVoice;
    bool hasVoiceprint = false;
    bool isOwner = false;
    double speakingSeconds = 0;
    // Of all speakers' seconds, 0...1; 0 when nobody spoke for any length.
    double shareOfTalk = 0;
    int turns = 0;
    // The first non-blank thing said, trimmed.
    std::string firstWords;
    // The longest segment, capped at SpeakerRoster::sampleSeconds; 0 and 0 without one.
    double sampleStart = 0;
    double sampleDuration = 0;

    const std::string& displayName() const { return name ? *name : placeholder; }
    bool isNamed() const { return name.has_value(); }
    // Named, with a voiceprint, and not yet among the known voices.
    bool canRemember() const { return name && hasVoiceprint && isKnownVoice == false; }
    bool hasSample() const { return sampleDuration > 0; }

    friend bool operator==(const SpeakerRosterEntry&, const SpeakerRosterEntry&) = default;
};

// The speakers of one recording, computed from its record.
namespace SpeakerRoster {

inline constexpr double sampleSeconds = 6;

// One row per distinct speaker, in the order each first occurs in the stored segments; talk,
// first words and samples follow time order. Known voices compare lower-cased, untrimmed.
std::vector<SpeakerRosterEntry> entries(const VoiceMemo& memo,
                                        const std::optional<std::vector<std::string>>& knownVoices = std::nullopt);
// The rows without a name, the owner's left out.
std::vector<SpeakerRosterEntry> unnamed(const VoiceMemo& memo);
// Whether the recording has a summary written under other speaker names than the present ones.
bool summaryPredatesNames(const VoiceMemo& memo);
// "42% · 3 turns"; only the turns below 1 %.
std::string summary(const SpeakerRosterEntry& entry);

}  // namespace SpeakerRoster

}  // namespace tovu
