/*
 * Produces the Markdown for a recording and maintains the summary section inside a note that the
 * user may also edit. The first half builds whole texts from a memo, choosing between segments,
 * transcript, summary and status messages. The second half works on UTF-16 note text: it finds the
 * existing section, builds the new one and returns an edit confined to that range. The two sides
 * depend on each other, because summary headings are demoted to level 3 or deeper so that the next
 * level 1 or 2 heading can mark where the section ends.
 */
#include "TovuCore/Recording/MemoMarkdownRenderer.h"

#include "TovuCore/Notes/NoteText.h"
#include "TovuCore/Recording/MeetingFrontMatter.h"
#include "TovuCore/Recording/TranscriptText.h"
#include "TovuPlatform/text/Utf.h"

#include <fmt/format.h>

#include <algorithm>
#include <vector>

namespace tovu::MemoMarkdownRenderer {

using namespace note_text;

namespace {

// Works on the path text alone, without touching the disk, so symbolic links are not resolved.
// Trailing slashes go, except for the root "/" itself: "/v/a/../b/" becomes "/v/b".
std::string standardized(const std::filesystem::path& path) {
    std::string text = path.lexically_normal().generic_string();
    while (text.size() > 1 && text.ends_with('/')) text.pop_back();
    return text;
}

// The level of a heading line (one to six "#" and a space), or nothing.
std::optional<int> headingLevel(std::u16string_view line) {
    std::size_t hashes = 0;
    while (hashes < line.size() && line[hashes] == u'#') ++hashes;
    // The length test must come before line[hashes], since a line may consist of hashes only. "##"
    // and "#tag" are therefore ordinary text.
    if (hashes == 0 || hashes > 6 || hashes >= line.size() || line[hashes] != u' ') return std::nullopt;
    return static_cast<int>(hashes);
}

// Removes the rule that separates the section from the notes above it: "Notes\n\n---\n\n" becomes
// "Notes". The front-matter test is essential, because a closing "---" looks just like such a rule
// and cutting it would break the block open.
std::u16string_view trimmingSummaryRule(std::u16string_view text) {
    const std::u16string_view trimmed = trimmingTrailingWhiteSpace(text);
    if (!trimmed.ends_with(u"\n---") || isOnlyFrontMatter(trimmed)) return trimmed;
    return trimmingTrailingWhiteSpace(trimmed.substr(0, trimmed.size() - 4));
}

// The end of the line that starts at `start`, after its terminator.
std::size_t lineEnd(std::u16string_view text, std::size_t start) {
    for (std::size_t at = start; at < text.size(); ++at) {
        const char16_t unit = text[at];
        // "\r\n" counts as one terminator; otherwise an empty line would appear between the two
        // units.
        if (unit == u'\r') return at + 1 < text.size() && text[at + 1] == u'\n' ? at + 2 : at + 1;
        if (unit == u'\n' || unit == u'\u0085' || unit == u'\u2028' || unit == u'\u2029') return at + 1;
    }
    return text.size();
}

// The section ends at the first heading of level 1 or 2 after its own. Summaries are always
// written with their headings demoted to level 3 and deeper, so such a heading is the user's own
// text, also when it directly follows an empty section.
std::size_t sectionEnd(std::u16string_view note, std::size_t headingStart) {
    // Scanning starts after the section's own heading line, which is level 2 itself and would
    // otherwise end the section at once.
    for (std::size_t start = lineEnd(note, headingStart); start < note.size();) {
        const std::size_t end = lineEnd(note, start);
        const std::u16string_view line = platform::trimming(note.substr(start, end - start), CharacterClass::newlines);
        const auto level = headingLevel(line);
        if (level && *level <= 2) return start;
        start = end;
    }
    return note.size();
}

// "m:ss" below an hour, "h:mm:ss" from an hour on.
std::string timestamp(std::int64_t milliseconds) {
    // Fractions of a second are cut off, not rounded: 65,999 gives "1:05" and 3,725,000 gives
    // "1:02:05".
    const std::int64_t seconds = milliseconds / 1000;
    if (milliseconds < 3'600'000) return fmt::format("{}:{:02}", seconds / 60, seconds % 60);
    return fmt::format("{}:{:02}:{:02}", seconds / 3600, (seconds % 3600) / 60, seconds % 60);
}

// Meetings get one bold time and speaker label per segment, followed by a blank line. Other kinds
// become running text, where a stored transcript takes precedence over the segments.
std::string transcriptLines(const VoiceMemo& memo, const std::vector<VoiceMemo::TranscriptSegment>& segments) {
    if (memo.effectiveKind() == VoiceMemo::Kind::meeting) {
        std::string lines;
        for (const auto& segment : segments) {
            lines += "**[" + timestamp(segment.startMilliseconds) + "] " +
                     SpeakerAttributor::displayName(segment.speaker, memo.speakerLabels) + ":** " + segment.text +
                     "\n\n";
        }
        return lines;
    }
    if (memo.transcript && !memo.transcript->empty()) return *memo.transcript + "\n";
    std::string joined;
    for (const auto& segment : segments) {
        if (!joined.empty()) joined += ' ';
        joined += segment.text;
    }
    return joined + "\n";
}

// Splits at white space and returns views into the argument, so the text must outlive the result.
// Runs of white space yield no empty words.
std::vector<std::string_view> words(std::string_view text) {
    std::vector<std::string_view> all;
    std::size_t start = 0;
    while (start < text.size()) {
        while (start < text.size() && std::isspace(static_cast<unsigned char>(text[start]))) ++start;
        std::size_t end = start;
        while (end < text.size() && !std::isspace(static_cast<unsigned char>(text[end]))) ++end;
        if (end > start) all.push_back(text.substr(start, end - start));
        start = end;
    }
    return all;
}

}  // namespace

// The text always opens with the heading for the memo's kind, so even an unfinished or failed
// recording gives a complete document.
std::string render(const VoiceMemo& memo) {
    std::string text = TranscriptHeading::heading(memo.effectiveKind()) + "\n\n";
    switch (memo.status) {
        case VoiceMemo::Status::recording:
            return text + "Recording in progress…\n";
        case VoiceMemo::Status::transcribing:
            return text + "Transcription in progress…\n";
        case VoiceMemo::Status::completed:
            // Segments are preferred because only they carry the times and speakers a meeting's
            // lines need; the plain transcript serves when there are none.
            if (memo.segments && !memo.segments->empty()) return text + transcriptLines(memo, *memo.segments) + "\n";
            if (memo.transcript && !memo.transcript->empty()) return text + *memo.transcript + "\n";
            return text + "_No speech detected._\n";
        case VoiceMemo::Status::failed:
            return text + "_Transcription failed: " + memo.error.value_or("Unknown error") +
                   ". The original audio is preserved._\n";
    }
    return text;
}

std::string placeholder(const VoiceMemo& memo) {
    switch (memo.status) {
        case VoiceMemo::Status::recording:
            return "_Listening…_";
        case VoiceMemo::Status::transcribing:
            return "_Transcribing…_";
        case VoiceMemo::Status::completed:
            return "_No speech detected._";
        case VoiceMemo::Status::failed:
            // An empty error is treated like a missing one, so the message never ends in a bare
            // colon.
            if (memo.error && !memo.error->empty()) return "_This recording failed: " + *memo.error + "_";
            return "_This recording failed._";
    }
    return {};
}

std::string spokenParagraphs(const VoiceMemo& memo) {
    // Copied within the same statement, because value_or creates a temporary that a trimmed view
    // must not outlive.
    std::string stored(trimWhitespaceAndNewlines(memo.transcript.value_or(std::string())));
    std::string paragraphs;
    for (const auto& passage : TranscriptPassage::passages(memo)) {
        if (!paragraphs.empty()) paragraphs += "\n\n";
        paragraphs += passage.text;
    }
    // Comparing words ignores differences in white space, so "one two" and "one\n\ntwo" count as
    // equal and the version with paragraphs is used. As soon as one word differs, the stored text
    // wins and its own layout is kept.
    if (stored.empty() || words(paragraphs) == words(stored)) return paragraphs;
    return stored;
}

std::string summaryInput(const VoiceMemo& memo) {
    // A meeting without segments falls through to its transcript; with neither, the result is
    // empty.
    if (memo.effectiveKind() == VoiceMemo::Kind::meeting && memo.segments && !memo.segments->empty()) {
        return std::string(trimWhitespaceAndNewlines(transcriptLines(memo, *memo.segments)));
    }
    return std::string(trimWhitespaceAndNewlines(memo.transcript.value_or(std::string())));
}

// Front matter is built first, then exactly one kind of body is chosen. The order of the tests
// below sets the priority: a finished spoken request, then a meeting, then a summary, then the
// spoken text.
std::string renderEditableNote(const VoiceMemo& memo, std::string_view sourceRecordingPath) {
    using Kind = VoiceMemo::Kind;
    const Kind kind = memo.effectiveKind();
    // The source line is written as given, unquoted; only the properties set below follow the
    // front-matter quoting rules.
    NoteFrontMatter frontMatter("source_recording: " + std::string(sourceRecordingPath));
    // Only memos without an origin get a type, and only for these two kinds; others keep the
    // property absent.
    if (!memo.origin && (kind == Kind::voiceMemo || kind == Kind::meeting)) {
        frontMatter = frontMatter.setting("type", kind == Kind::meeting ? "meeting" : "voice-memo",
                                          NoteFrontMatter::ValueKind::text);
    }
    // A detached meeting stays in the memo but must not show up in the note.
    if (kind == Kind::meeting && memo.calendarEvent && !memo.calendarEvent->isDetached) {
        frontMatter = MeetingFrontMatter::applying(*memo.calendarEvent, frontMatter, platform::TimeZone::current());
    }
    if (kind != Kind::meeting && memo.request && memo.request->chatPath) {
        frontMatter = frontMatter.setting("source_chat", *memo.request->chatPath, NoteFrontMatter::ValueKind::text);
    }
    std::string note = frontMatter.rendered() + "\n";

    const bool hasTranscript = memo.transcript && !memo.transcript->empty();
    // A request that is unfinished or has no transcript is not handled here; it continues below
    // like an ordinary memo and may end in a placeholder.
    if (memo.request && kind != Kind::meeting && memo.status == VoiceMemo::Status::completed && hasTranscript) {
        return note + SpokenRequestNote::body(memo.summary ? std::optional(memo.summary->text) : std::nullopt,
                                              memo.request->state);
    }
    if (kind == Kind::meeting) {
        // A meeting never falls back to spoken text or a placeholder. Without a summary, or with a
        // blank one, the note is its front matter alone.
        if (!memo.summary) return note;
        return note + platform::toUTF8(meetingSummarySection(platform::toUTF16(memo.summary->text)));
    }
    if (memo.summary) return note + std::string(trimWhitespaceAndNewlines(memo.summary->text)) + "\n";
    // The placeholder depends on there being no words rather than on the status, so words that
    // already exist are shown in any state.
    std::string body = spokenParagraphs(memo);
    if (body.empty()) body = placeholder(memo);
    return note + body + "\n";
}

std::string sourceRecordingPath(const std::filesystem::path& directory, const std::filesystem::path& vaultRoot) {
    const std::string folder = standardized(directory);
    std::string root = standardized(vaultRoot);
    // The slash makes the prefix match whole folder names: with the root "/data/vault",
    // "/data/vault2/x" does not count as inside, while "/data/vault/Rec/a" gives "Rec/a". The
    // vault folder itself also fails the test and takes the fallback.
    if (!root.ends_with('/')) root += '/';
    if (folder.starts_with(root)) return folder.substr(root.size());
    return "Recordings/" + std::filesystem::path(folder).filename().string();
}

std::u16string demotingHeadings(std::u16string_view markdown) {
    std::vector<std::u16string_view> lines;
    // Empty lines are kept, including one after a final "\n", so that joining the lines again
    // restores the text exactly.
    for (std::size_t start = 0;;) {
        const std::size_t end = markdown.find(u'\n', start);
        lines.push_back(markdown.substr(start, end == std::u16string_view::npos ? end : end - start));
        if (end == std::u16string_view::npos) break;
        start = end + 1;
    }
    // 7 lies beyond every real level and stands for no heading, so text without headings is
    // returned unchanged by the test below.
    int lowest = 7;
    for (auto line : lines) lowest = std::min(lowest, headingLevel(line).value_or(7));
    if (lowest > 2) return std::u16string(markdown);
    // All headings move by the same amount, which keeps their nesting until the cap at 6. With
    // levels 1, 2 and 5 the shift is 2 and the result is 3, 4 and 6.
    const int shift = 3 - lowest;

    std::u16string result;
    for (std::size_t index = 0; index < lines.size(); ++index) {
        if (index > 0) result += u'\n';
        const auto level = headingLevel(lines[index]);
        if (!level) {
            result += lines[index];
            continue;
        }
        result.append(static_cast<std::size_t>(std::min(*level + shift, 6)), u'#');
        // The old hashes are skipped, while the space after them and the title are kept.
        result += lines[index].substr(static_cast<std::size_t>(*level));
    }
    return result;
}

std::u16string meetingSummarySection(std::u16string_view summary) {
    const std::u16string_view trimmed = trimWhitespaceAndNewlines(summary);
    // The empty result tells callers that there is nothing to write, so a heading without content
    // is never produced.
    if (trimmed.empty()) return {};
    return std::u16string(meetingSummaryHeading) + u"\n\n" + demotingHeadings(trimmed) + u"\n";
}

std::u16string meetingSummaryAppendix(std::u16string_view summary, bool followingNotes) {
    std::u16string section = meetingSummarySection(summary);
    // A blank summary is checked along with the flag, so no rule is added without a section behind
    // it.
    if (section.empty() || !followingNotes) return section;
    return u"\n\n---\n\n" + section;
}

bool isOnlyFrontMatter(std::u16string_view note) {
    const std::u16string_view trimmed = trimmingTrailingWhiteSpace(note);
    if (!trimmed.starts_with(u"---\n")) return trimmed.empty();
    // The search begins after the opening "---\n". In "---\na: b\n---" the close is found at 8,
    // and what follows it from 12 on is empty, so the note counts as front matter only.
    const std::size_t close = trimmed.find(u"\n---", 4);
    if (close == std::u16string_view::npos) return false;
    return trimmingTrailingWhiteSpace(trimmed.substr(close + 4)).empty();
}

platform::TextRange meetingSummaryRange(std::u16string_view note) {
    for (std::size_t at = note.find(meetingSummaryHeading); at != std::u16string_view::npos;
         at = note.find(meetingSummaryHeading, at + 1)) {
        // The heading counts only at the start of a line; a mention in the middle of one is passed
        // over and the search goes on.
        if (at != 0 && note[at - 1] != u'\n') continue;
        // The range also takes in the rule and white space before the heading, so replacing it
        // does not pile up separators. In "Notes\n\n---\n\n## Meeting Summary\n\nOld\n# Mine" it
        // starts at 5 and ends at 36, just before "# Mine".
        const std::size_t start = trimmingSummaryRule(note.substr(0, at)).size();
        return {start, sectionEnd(note, at) - start};
    }
    // Without a section the range reaches the end of the note, so the summary is appended and
    // replaces any trailing blank lines. It has length zero when there are none.
    const std::size_t start = trimmingTrailingWhiteSpace(note).size();
    return {start, note.size() - start};
}

std::optional<NoteTextEdit> meetingSummaryEdit(std::u16string_view note, std::u16string_view summary) {
    const platform::TextRange range = meetingSummaryRange(note);
    const std::u16string section = meetingSummarySection(summary);
    if (section.empty()) return std::nullopt;
    const std::u16string_view before = note.substr(0, range.location);
    std::u16string replacement;
    // The range has swallowed any old separator, so it is written anew here. A rule is used only
    // after real text; front matter needs just a blank line, and an empty start needs nothing.
    if (before.empty() || isOnlyFrontMatter(before)) {
        replacement = (before.empty() ? u"" : u"\n\n") + section;
    } else {
        replacement = u"\n\n---\n\n" + section;
    }
    // The section already ends in one line break; the second one leaves a blank line before the
    // user's next heading. Applying the same summary again swallows and rewrites that line, so the
    // note does not grow.
    if (range.end() < note.size()) replacement += u'\n';
    return NoteTextEdit{range, std::move(replacement)};
}

std::optional<std::u16string> noteAppendingMeetingSummary(std::u16string_view note, std::u16string_view summary) {
    const auto edit = meetingSummaryEdit(note, summary);
    // Nothing is returned for a blank summary, rather than an unchanged copy, so the caller can
    // tell that no edit was made.
    if (!edit) return std::nullopt;
    return edit->applied(note);
}

}  // namespace tovu::MemoMarkdownRenderer
