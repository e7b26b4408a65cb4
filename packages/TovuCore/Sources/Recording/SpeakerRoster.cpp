/*
 * Turns a recording's stored segments into one row per speaker, with talk time, turns, first words
 * and a sample to play. entries does the work in two passes: it first gathers totals per speaker
 * in time order, then builds rows in stored order and adds names and recognition from the memo.
 * unnamed filters those rows, summary words a single one, and summaryPredatesNames compares the
 * label maps directly.
 */
#include "TovuCore/Recording/SpeakerRoster.h"

#include "TovuCore/Recording/TranscriptText.h"
#include "TovuPlatform/text/CaseMapping.h"
#include "TovuPlatform/text/CharacterClasses.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <unordered_map>

namespace tovu {

namespace {

// What is gathered for one speaker while walking the segments; the optionals stay empty until a
// segment with words or with some length turns up.
struct Talk {
    double seconds = 0;
    int turns = 0;
    std::optional<std::string> firstWords;
    std::optional<std::pair<double, double>> sample;  // start, length
};

}  // namespace

std::vector<SpeakerRosterEntry> SpeakerRoster::entries(const VoiceMemo& memo,
                                                       const std::optional<std::vector<std::string>>& knownVoices) {
    if (!memo.segments || memo.segments->empty()) return {};
    const auto& segments = *memo.segments;
    const auto labels = SpeakerAttributor::cleanedLabels(memo.speakerLabels.value_or(SpeakerLabels()));
    std::optional<std::set<std::string>> known;
    if (knownVoices) {
        known.emplace();
        for (const auto& voice : *knownVoices) known->insert(platform::lowercased(voice));
    }

    // Sorting pointers leaves the memo's own order untouched, which the rows still need below.
    std::vector<const VoiceMemo::TranscriptSegment*> byTime;
    byTime.reserve(segments.size());
    for (const auto& segment : segments) byTime.push_back(&segment);
    // Stability keeps segments that start together in stored order, so first words and samples do
    // not vary between runs.
    std::stable_sort(byTime.begin(), byTime.end(),
                     [](const auto* a, const auto* b) { return a->startMilliseconds < b->startMilliseconds; });

    std::unordered_map<std::string, Talk> talk;
    double total = 0;
    for (const auto* segment : byTime) {
        auto& speaker = talk[segment->speaker];
        // Differences of stored milliseconds can overflow; a double holds any of them.
        const double length = std::max(
            0.0,
            (static_cast<double>(segment->endMilliseconds) - static_cast<double>(segment->startMilliseconds)) / 1000);
        speaker.seconds += length;
        total += length;
        speaker.turns += 1;
        if (!speaker.firstWords) {
            const auto words = platform::trimming(segment->text, platform::CharacterClass::whitespaceAndNewlines);
            if (!words.empty()) speaker.firstWords = std::string(words);
        }
        // Only a strictly longer segment replaces the sample, so of lengths 2, 5 and 5 seconds the
        // earlier 5 is kept. Segments without length never become one.
        if ((!speaker.sample && length > 0) || (speaker.sample && length > speaker.sample->second)) {
            speaker.sample = std::pair(static_cast<double>(segment->startMilliseconds) / 1000, length);
        }
    }

    std::vector<SpeakerRosterEntry> rows;
    for (const auto& id : SpeakerAttributor::speakerIDs(segments)) {
        const auto& spoken = talk[id];
        SpeakerRosterEntry row;
        row.id = id;
        if (const auto named = labels.find(id); named != labels.end()) row.name = named->second;
        row.placeholder = SpeakerAttributor::displayName(id, std::nullopt);
        row.wasRecognized = memo.speakerRecognition && memo.speakerRecognition->wasRecognized(id);
        if (known && row.name) row.isKnownVoice = known->contains(platform::lowercased(*row.name));
        row.hasVoiceprint = memo.speakerVoiceprints && memo.speakerVoiceprints->contains(id);
        row.isOwner = id == "me";
        row.speakingSeconds = spoken.seconds;
        // When every segment has zero length the total is 0, and the check avoids dividing by it.
        row.shareOfTalk = total > 0 ? spoken.seconds / total : 0;
        row.turns = spoken.turns;
        row.firstWords = spoken.firstWords.value_or(std::string());
        if (spoken.sample) {
            row.sampleStart = spoken.sample->first;
            // The cap applies only now, because comparing capped lengths above would treat all
            // segments over the limit as equal.
            row.sampleDuration = std::min(spoken.sample->second, sampleSeconds);
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

std::vector<SpeakerRosterEntry> SpeakerRoster::unnamed(const VoiceMemo& memo) {
    auto rows = entries(memo);
    std::erase_if(rows, [](const SpeakerRosterEntry& row) { return row.isNamed() || row.isOwner; });
    return rows;
}

// Both maps are cleaned before comparing, so differences that cleaning removes do not count, and
// an absent map equals an empty one. Naming one more speaker after the summary is enough to give
// true.
bool SpeakerRoster::summaryPredatesNames(const VoiceMemo& memo) {
    if (!memo.summary) return false;
    return SpeakerAttributor::cleanedLabels(memo.speakerLabels.value_or(SpeakerLabels())) !=
           SpeakerAttributor::cleanedLabels(memo.summarySpeakerLabels.value_or(SpeakerLabels()));
}

std::string SpeakerRoster::summary(const SpeakerRosterEntry& entry) {
    auto turns = entry.turns == 1 ? std::string("1 turn") : fmt::format("{} turns", entry.turns);
    const double percent = std::round(entry.shareOfTalk * 100);
    // The test is on the rounded figure: a share of 0.004 rounds to 0 and shows only the turns,
    // while 0.006 shows as 1%. Written as a negation, it also catches NaN before the cast to an
    // integer.
    if (!(percent >= 1)) return turns;
    return fmt::format("{}% · {}", static_cast<long long>(percent), turns);
}

}  // namespace tovu
