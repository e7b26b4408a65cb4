/*
 * Turns speaker identifiers and timed segments into what a reader sees: names, and passages of
 * text. The label functions return cleaned copies and treat "me" as the key of the owner's name,
 * and displayName() builds a name from the identifier when no label gives one. passages() walks
 * the segments once, growing one passage until the speaker changes or, when speakers are not
 * attributed, until a long pause follows a finished sentence.
 */
#include "TovuCore/Recording/TranscriptText.h"

#include "TovuPlatform/text/CaseMapping.h"
#include "TovuPlatform/text/CharacterClasses.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <charconv>
#include <set>

namespace tovu {
namespace {

using platform::CharacterClass;

std::string trimmed(std::string_view text) {
    return std::string(platform::trimming(text, CharacterClass::whitespaceAndNewlines));
}

// Each word, between white space, with its first character upper case and the rest lower case.
std::string capitalized(std::string_view text) {
    const icu::UnicodeString source =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    icu::UnicodeString result;
    bool atWordStart = true;
    for (int32_t at = 0; at < source.length();) {
        const UChar32 scalar = source.char32At(at);
        // One or two UTF-16 units, so a surrogate pair is mapped as one scalar and not split.
        const int32_t width = U16_LENGTH(scalar);
        icu::UnicodeString piece(source, at, width);
        if (platform::isMember(static_cast<char32_t>(scalar), CharacterClass::whitespaceAndNewlines)) {
            atWordStart = true;
        } else if (atWordStart) {
            // The root locale keeps the result the same whatever the user's language. Mapping can
            // lengthen the piece ("ß" becomes "SS"), so the loop advances by the source width and
            // appends to a separate string.
            piece.toUpper(icu::Locale::getRoot());
            atWordStart = false;
        } else {
            piece.toLower(icu::Locale::getRoot());
        }
        result.append(piece);
        at += width;
    }
    std::string utf8;
    result.toUTF8String(utf8);
    return utf8;
}

// An optional sign and digits only, as a number above zero.
std::optional<long long> positiveInteger(std::string_view text) {
    std::string_view digits = text;
    bool negative = false;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    if (digits.empty()) return std::nullopt;
    long long value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // Both tests are needed: an overflow comes back as an error, but parsing "2x" succeeds with 2
    // and merely leaves the end before the "x".
    if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    if (negative) value = -value;
    if (value <= 0) return std::nullopt;
    return value;
}

// Closing quotes and brackets are peeled off before the last mark is looked at, so text ending in
// `done.")` loses the bracket, then the quote, and counts as finished by its full stop.
bool endsSentence(std::string_view text) {
    std::string_view rest = platform::trimming(text, CharacterClass::whitespaceAndNewlines);
    for (;;) {
        if (rest.ends_with("\"") || rest.ends_with("'") || rest.ends_with(")") || rest.ends_with("]") ||
            rest.ends_with("}")) {
            rest.remove_suffix(1);
        } else if (rest.ends_with("\u2019") || rest.ends_with("\u201D")) {
            // Each of these two closing quotation marks takes three bytes in UTF-8.
            rest.remove_suffix(3);
        } else {
            break;
        }
    }
    return rest.ends_with(".") || rest.ends_with("?") || rest.ends_with("!") || rest.ends_with("\u2026");
}

}  // namespace

SpeakerLabels SpeakerAttributor::cleanedLabels(const SpeakerLabels& labels) {
    SpeakerLabels cleaned;
    for (const auto& [speaker, name] : labels) {
        std::string clean = trimmed(name);
        if (!clean.empty()) cleaned.emplace(speaker, std::move(clean));
    }
    return cleaned;
}

SpeakerLabels SpeakerAttributor::ownerNameOnly(const std::optional<SpeakerLabels>& labels) {
    SpeakerLabels cleaned = cleanedLabels(labels.value_or(SpeakerLabels{}));
    SpeakerLabels owner;
    if (const auto me = cleaned.find("me"); me != cleaned.end()) owner.emplace(*me);
    return owner;
}

SpeakerLabels SpeakerAttributor::applyingOwnerName(const std::optional<std::string>& ownerName,
                                                   const std::optional<SpeakerLabels>& labels) {
    SpeakerLabels cleaned = cleanedLabels(labels.value_or(SpeakerLabels{}));
    const std::string owner = trimmed(ownerName.value_or(std::string()));
    // The labels are cleaned first, so a blank "me" entry is already gone and does not keep the
    // owner's name out.
    if (!owner.empty() && !cleaned.contains("me")) cleaned["me"] = owner;
    return cleaned;
}

SpeakerLabels SpeakerAttributor::removingOwnerNameFromOtherSpeakers(const SpeakerLabels& labels) {
    SpeakerLabels cleaned = cleanedLabels(labels);
    const auto me = cleaned.find("me");
    if (me == cleaned.end()) return cleaned;
    // With "me" as "Ana", an entry "them" as "ANA" folds to the same text and is dropped, while
    // "speaker-2" as "Ben" stays. Without a "me" entry there is nothing to compare with, hence the
    // early return.
    const std::string owner = platform::caseFolded(me->second);
    SpeakerLabels kept;
    for (const auto& [speaker, name] : cleaned) {
        if (speaker == "me" || platform::caseFolded(name) != owner) kept.emplace(speaker, name);
    }
    return kept;
}

std::vector<std::string> SpeakerAttributor::speakerIDs(const std::vector<VoiceMemo::TranscriptSegment>& segments) {
    std::vector<std::string> ids;
    // The views point into the segments' own strings, which stay unchanged for the whole loop.
    std::set<std::string_view> seen;
    for (const auto& segment : segments) {
        if (seen.insert(segment.speaker).second) ids.push_back(segment.speaker);
    }
    return ids;
}

std::string SpeakerAttributor::displayName(std::string_view speaker, const std::optional<SpeakerLabels>& labels) {
    if (labels) {
        if (const auto named = labels->find(std::string(speaker)); named != labels->end()) {
            std::string name = trimmed(named->second);
            // A label that is blank after trimming falls through to the built-in names below.
            if (!name.empty()) return name;
        }
    }
    if (speaker == "me") return "Me";
    if (speaker == "them") return "Speaker 1";
    constexpr std::string_view prefix = "speaker-";
    // "speaker-3" becomes "Speaker 3"; "speaker-0" has no positive number and goes on to be
    // capitalized as "Speaker-0".
    if (speaker.starts_with(prefix)) {
        if (const auto number = positiveInteger(speaker.substr(prefix.size())))
            return "Speaker " + std::to_string(*number);
    }
    return capitalized(speaker);
}

std::vector<TranscriptPassage> TranscriptPassage::passages(const VoiceMemo& memo) {
    return passages(memo.segments.value_or(std::vector<VoiceMemo::TranscriptSegment>{}), memo.speakerLabels,
                    memo.transcript, memo.effectiveKind() == VoiceMemo::Kind::meeting);
}

std::vector<TranscriptPassage> TranscriptPassage::passages(const std::vector<VoiceMemo::TranscriptSegment>& segments,
                                                           const std::optional<SpeakerLabels>& labels,
                                                           const std::optional<std::string>& fallback,
                                                           bool attributingSpeakers) {
    std::vector<TranscriptPassage> result;
    if (segments.empty()) {
        // Without segments the whole transcript becomes a single passage with id 0, start 0 and no
        // speaker; a blank one gives no passage.
        const std::string text = trimmed(fallback.value_or(std::string()));
        if (!text.empty()) result.push_back({0, std::nullopt, std::nullopt, 0, text});
        return result;
    }
    std::string text;
    std::optional<std::string> speaker;
    double start = 0;
    // Closes the passage being grown. Blank text is dropped before an id is given out, so ids run
    // from 0 without gaps and equal the index in the result.
    const auto finish = [&] {
        std::string clean = trimmed(text);
        if (clean.empty()) return;
        std::optional<std::string> name;
        if (speaker) name = SpeakerAttributor::displayName(*speaker, labels);
        result.push_back({static_cast<std::int64_t>(result.size()), speaker, name, start, std::move(clean)});
    };
    const auto begin = [&](const VoiceMemo::TranscriptSegment& segment, const std::optional<std::string>& who) {
        text = segment.text;
        speaker = who;
        // Passages count in seconds: 1500 ms becomes 1.5.
        start = static_cast<double>(segment.startMilliseconds) / 1000.0;
    };
    std::int64_t previousEnd = 0;
    bool first = true;
    for (const auto& segment : segments) {
        const std::optional<std::string> who = attributingSpeakers ? std::optional(segment.speaker) : std::nullopt;
        // The pause must be longer than the limit: after a segment ending at 4000 ms, a start at
        // 5000 does not count and one at 5001 does. The sentence test looks at the text gathered
        // so far, and the first segment is exempt because previousEnd is not yet a real end.
        const bool sentenceEnd =
            !first && segment.startMilliseconds - previousEnd > paragraphPauseMilliseconds && endsSentence(text);
        // Also true after a segment with empty text, whose speaker and start are then replaced by
        // this segment's.
        if (text.empty()) {
            begin(segment, who);
        } else if (who != speaker || (!attributingSpeakers && sentenceEnd)) {
            // A new speaker, or a pause after a sentence when speakers are not named: a new paragraph.
            finish();
            begin(segment, who);
        } else if (attributingSpeakers) {
            // In a meeting the same speaker's pause makes a blank line inside the turn, not a new
            // passage.
            text += sentenceEnd ? "\n\n" : " ";
            text += segment.text;
        } else {
            text += " ";
            text += segment.text;
        }
        previousEnd = segment.endMilliseconds;
        first = false;
    }
    // The loop closes a passage only when another begins, so the last one is closed here.
    finish();
    return result;
}

std::string TranscriptHeading::kindName(VoiceMemo::Kind kind) {
    return kind == VoiceMemo::Kind::meeting ? "Meeting" : "Voice Memo";
}

std::string TranscriptHeading::heading(VoiceMemo::Kind kind) { return "## " + kindName(kind) + " Transcript"; }

}  // namespace tovu
