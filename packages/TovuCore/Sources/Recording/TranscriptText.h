#pragma once

#include "TovuCore/Recording/VoiceMemo.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovu {

using SpeakerLabels = std::map<std::string, std::string>;

// The names shown for the speakers of a transcript.
namespace SpeakerAttributor {

// Every name trimmed of white space and line breaks; entries left empty are dropped.
SpeakerLabels cleanedLabels(const SpeakerLabels& labels);
// Only the cleaned "me" entry (absent counts as empty).
SpeakerLabels ownerNameOnly(const std::optional<SpeakerLabels>& labels);
// The owner's name as "me" unless the user already named "me".
SpeakerLabels applyingOwnerName(const std::optional<std::string>& ownerName,
                                const std::optional<SpeakerLabels>& labels);
// Other speakers that carry the owner's name (letter case aside) lose it.
SpeakerLabels removingOwnerNameFromOtherSpeakers(const SpeakerLabels& labels);
// The label's name when it has one; else "Me", "Speaker 1", "Speaker N" for "speaker-N" (N > 0),
// or the identifier with each white-space-delimited word capitalised.
std::string displayName(std::string_view speaker, const std::optional<SpeakerLabels>& labels);
// The distinct speakers of the segments, in order of first appearance.
std::vector<std::string> speakerIDs(const std::vector<VoiceMemo::TranscriptSegment>& segments);

}  // namespace SpeakerAttributor

// A reading unit of a transcript: a speaker's turn in a meeting, a paragraph elsewhere.
struct TranscriptPassage {
    static constexpr std::int64_t paragraphPauseMilliseconds = 1000;

    std::int64_t id = 0;
    std::optional<std::string> speakerID;
    std::optional<std::string> speaker;
    double start = 0;
    std::string text;

    static std::vector<TranscriptPassage> passages(const VoiceMemo& memo);
    static std::vector<TranscriptPassage> passages(const std::vector<VoiceMemo::TranscriptSegment>& segments,
                                                   const std::optional<SpeakerLabels>& labels,
                                                   const std::optional<std::string>& fallback,
                                                   bool attributingSpeakers);

    friend bool operator==(const TranscriptPassage&, const TranscriptPassage&) = default;
};

namespace TranscriptHeading {
// "Meeting" for a meeting, "Voice Memo" for every other kind.
std::string kindName(VoiceMemo::Kind kind);
// "## Meeting Transcript" or "## Voice Memo Transcript".
std::string heading(VoiceMemo::Kind kind);
}  // namespace TranscriptHeading

}  // namespace tovu
