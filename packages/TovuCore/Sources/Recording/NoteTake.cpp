/*
 * Works on a recording that appears in a note as a single embed line. Finding that line is the
 * base for the rest: reading the title, testing presence, and adding a title, transcript or
 * summary all go through embedLineRange and yield nothing, or false, when it fails. The methods
 * only compute edits, so the caller must apply one before computing the next against the new text.
 * Paths and titles are UTF-8 while notes and ranges are UTF-16, so text is converted before any
 * length is measured.
 */
#include "TovuCore/Recording/NoteTake.h"

#include "TovuCore/Notes/NoteText.h"
#include "TovuCore/Recording/MemoMarkdownRenderer.h"
#include "TovuPlatform/text/Graphemes.h"
#include "TovuPlatform/text/Utf.h"

namespace tovu {

using namespace note_text;
using platform::TextRange;
using platform::toUTF16;
using platform::toUTF8;

namespace {

// The alias of an embed line: the text between its first "|" and its final "]]", trimmed.
std::optional<std::u16string> alias(std::u16string_view line) {
    // In "![[a/mic.aac|Plan]]" the bar is at 12 and the line has 19 units, so 4 units are taken
    // from 13, giving "Plan".
    const std::size_t bar = line.find(u'|');
    if (bar == std::u16string_view::npos || !line.ends_with(u"]]")) return std::nullopt;
    const std::u16string_view inner = trimWhitespace(line.substr(bar + 1, line.size() - 2 - (bar + 1)));
    if (inner.empty()) return std::nullopt;
    return std::u16string(inner);
}

// The end of the line that holds `position`, without one final line feed.
std::size_t lineEndWithoutLineFeed(std::u16string_view text, std::size_t position) {
    for (std::size_t at = position; at < text.size(); ++at) {
        const char16_t unit = text[at];
        if (unit == u'\n') return at;
        // A CR LF keeps its CR; the other line ends stay whole.
        if (unit == u'\r' || unit == u'\u0085' || unit == u'\u2028' || unit == u'\u2029') return at + 1;
    }
    return text.size();
}

// The paragraph under the take's line.
NoteTextEdit paragraphUnder(TextRange line, std::u16string_view note, std::u16string_view words) {
    // Inserts right after the embed line, ahead of whatever follows. If the rest is "\nNext", the
    // extra line feed joins the existing one to form a blank line before "Next". If the rest is
    // empty it ends the note with a line feed. If the rest is a lone "\n" or starts with "\n\n",
    // the spacing is already there.
    const std::u16string_view rest = note.substr(line.end());
    std::u16string replacement = u"\n\n" + std::u16string(words);
    if (rest.empty() || (rest != u"\n" && !rest.starts_with(u"\n\n"))) replacement += u'\n';
    return {{line.end(), 0}, std::move(replacement)};
}

}  // namespace

NoteTake NoteTake::fromSession(const VoiceMemoSession& session, const std::filesystem::path& vaultRoot) {
    return {MemoMarkdownRenderer::sourceRecordingPath(session.directoryURL, vaultRoot) + "/mic.aac"};
}

std::string NoteTake::embed() const { return "![[" + audioPath + "]]"; }

std::string NoteTake::embed(const std::optional<std::string>& title) const {
    // A title that cleans to nothing falls back to the bare embed, so no line is written with an
    // empty alias.
    const auto cleaned = title ? cleanTitle(*title) : std::nullopt;
    return cleaned ? "![[" + audioPath + "|" + *cleaned + "]]" : embed();
}

std::optional<std::string> NoteTake::cleanTitle(std::string_view title) {
    // The bar and the brackets are the embed's own syntax; left in a title they would end the
    // alias early or split it. For example, "Plan [Q3] | A" becomes "Plan (Q3) - A".
    std::string text = replacingAll(replacingAll(replacingAll(title, "|", "-"), "[", "("), "]", ")");
    // The embed must stay on one line, since embedLineRange matches within a single line.
    text =
        spacingOutScalars(text, [](char32_t scalar) { return platform::isMember(scalar, CharacterClass::newlines); });
    text = std::string(trimmingScalars(text, [](char32_t scalar) {
        return platform::isMember(scalar, CharacterClass::whitespace) || scalar == U'"' || scalar == U'\'' ||
               scalar == U'\u201C' || scalar == U'\u201D';
    }));
    while (text.find("  ") != std::string::npos) text = replacingAll(text, "  ", " ");
    // The limit counts graphemes, so an accented letter or emoji is not cut in half. Runs of
    // spaces are collapsed first so they do not use up the 80, and the cut is trimmed again
    // because it can fall just after a space.
    if (platform::graphemeCount(text) > 80) text = std::string(trimWhitespace(platform::graphemePrefix(text, 80)));
    if (text.empty() || matches(R"(^\d+(x\d+)?$)", text)) return std::nullopt;
    return text;
}

std::string NoteTake::block(std::string_view text, const std::optional<std::string>& title) const {
    const std::string_view trimmed = trimWhitespaceAndNewlines(text);
    return trimmed.empty() ? embed(title) : embed(title) + "\n\n" + std::string(trimmed);
}

std::optional<TextRange> NoteTake::embedLineRange(std::u16string_view note) const {
    // The needle stops before the closing brackets so that one search finds both the bare and the
    // titled form. What follows the path decides: a longer path that merely begins with this one
    // is rejected below.
    const std::u16string needle = u"![[" + toUTF16(audioPath);
    for (std::size_t at = note.find(needle); at != std::u16string_view::npos;) {
        const std::size_t needleEnd = at + needle.size();
        const bool atLineStart = at == 0 || note[at - 1] == u'\n';
        const std::size_t end = lineEndWithoutLineFeed(note, at);
        // A path with a line break in it runs past its line: never the take's line.
        if (atLineStart && end >= needleEnd) {
            const std::u16string_view rest = note.substr(needleEnd, end - needleEnd);
            const bool bare = rest == u"]]";
            // The shortest titled form is "|]]", which counts as the take's line although it has
            // no title. An inner "]]" means that the first embed closed earlier and more text
            // follows on the line, so it is not a match.
            const bool titled = rest.starts_with(u"|") && rest.ends_with(u"]]") && rest.size() >= 3 &&
                                rest.substr(0, rest.size() - 2).find(u"]]") == std::u16string_view::npos;
            if (bare || titled) return TextRange{at, end - at};
        }
        if (needleEnd >= note.size()) break;
        at = note.find(needle, needleEnd);
    }
    return std::nullopt;
}

std::optional<std::string> NoteTake::title(std::u16string_view note) const {
    const auto line = embedLineRange(note);
    if (!line) return std::nullopt;
    const auto found = alias(note.substr(line->location, line->length));
    return found ? std::optional(toUTF8(*found)) : std::nullopt;
}

bool NoteTake::isPresent(std::u16string_view note) const { return embedLineRange(note).has_value(); }

NoteTextEdit NoteTake::insertion(std::string_view text, std::u16string_view note, std::optional<std::size_t> position,
                                 const std::optional<std::string>& title) const {
    // An absent position, or one past the end, becomes the end of the note.
    std::size_t point = std::min(position.value_or(note.size()), note.size());
    // A point within the note moves to the end of its line. In "ab\ncd" position 4 finds the line
    // start 3 and moves to 5. Position 0 is left alone, so the block can go above the first line.
    if (point > 0 && point < note.size()) {
        std::size_t lineStart = point;
        while (lineStart > 0 && note[lineStart - 1] != u'\n' && note[lineStart - 1] != u'\r' &&
               note[lineStart - 1] != u'\u0085' && note[lineStart - 1] != u'\u2028' &&
               note[lineStart - 1] != u'\u2029') {
            --lineStart;
        }
        point = std::max(point, lineEndWithoutLineFeed(note, lineStart));
    }
    const std::u16string_view before = note.substr(0, point);
    const std::u16string_view after = note.substr(point);

    // The leading text adds only the line feeds still lacking for one blank line: none at the
    // start of the note or after "\n\n", one after a single "\n", otherwise two.
    std::u16string_view leading = u"\n\n";
    if (before.empty() || endsWith(before, u"\n\n")) {
        leading = u"";
    } else if (endsWith(before, u"\n")) {
        leading = u"\n";
    }
    std::u16string_view trailing = u"\n\n";
    std::size_t length = 0;
    if (after.empty() || beginsWith(after, u"\n")) trailing = u"\n";
    // When a blank line already follows, one of its line feeds is replaced by the block's own, so
    // the gap does not grow.
    if (beginsWith(after, u"\n\n")) length = 1;
    return {{point, length}, std::u16string(leading) + toUTF16(block(text, title)) + std::u16string(trailing)};
}

std::optional<NoteTextEdit> NoteTake::titling(std::u16string_view note, std::string_view title) const {
    const auto line = embedLineRange(note);
    // An existing title is never overwritten, which makes a repeated call harmless.
    if (!line || alias(note.substr(line->location, line->length))) return std::nullopt;
    const auto cleaned = cleanTitle(title);
    if (!cleaned) return std::nullopt;
    return NoteTextEdit{*line, toUTF16(embed(cleaned))};
}

std::optional<NoteTextEdit> NoteTake::textInsertion(std::u16string_view note, std::string_view text) const {
    const std::u16string words(trimWhitespaceAndNewlines(toUTF16(text)));
    if (words.empty()) return std::nullopt;
    const auto line = embedLineRange(note);
    // The words count as present only when they stand directly below the line after one blank
    // line, exactly as paragraphUnder writes them. Applying the edit and asking again therefore
    // yields nothing.
    if (!line || note.substr(line->end()).starts_with(u"\n\n" + words)) return std::nullopt;
    return paragraphUnder(*line, note, words);
}

std::optional<NoteSummaryEdit> NoteTake::summaryInsertion(std::u16string_view note, std::string_view summary) const {
    const std::u16string words(trimWhitespaceAndNewlines(toUTF16(summary)));
    if (words.empty()) return std::nullopt;
    const auto line = embedLineRange(note);
    if (!line) return std::nullopt;
    NoteTextEdit edit = paragraphUnder(*line, note, words);
    // The 2 skips the line feeds that paragraphUnder puts before the words, so the written range
    // covers the summary alone. The summary goes straight under the embed line, above a transcript
    // already there.
    return NoteSummaryEdit{edit.range, std::move(edit.replacement), {edit.range.location + 2, words.size()}};
}

// With {5, 3} replaced by 10 units, 5 stays 5, 6 falls inside and moves to 15, and 9 becomes 16.
// For a pure insertion at 5 the range is empty, so position 5 takes the last case and ends up
// after the new text. Adding before subtracting keeps the unsigned sum from wrapping.
std::size_t NoteTake::anchor(std::size_t position, TextRange replaced, std::size_t length) {
    if (position < replaced.end() && position <= replaced.location) return position;
    if (position < replaced.end()) return replaced.location + length;
    return position + length - replaced.length;
}

}  // namespace tovu
