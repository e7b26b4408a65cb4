/*
 * Computes the edit that puts a summary into a note, either after its content or as its meeting
 * section, together with the range the summary will cover afterwards. Nothing is changed until
 * applied() runs on a note, and the ranges hold only for the same text the edit was computed from.
 */
#include "TovuCore/Recording/NoteSummaryEdit.h"

#include "TovuCore/Notes/NoteText.h"
#include "TovuCore/Notes/NoteTextEdit.h"
#include "TovuCore/Recording/MemoMarkdownRenderer.h"

#include <unicode/utf16.h>

namespace tovu {

using namespace note_text;

namespace {

// Steps back from `end` over white space and line breaks, unit by unit, never into a surrogate
// pair and never below `floor`.
std::size_t contentEnd(std::u16string_view text, std::size_t end, std::size_t floor = 0) {
    while (end > floor) {
        const char16_t unit = text[end - 1];
        // The membership test sees one UTF-16 unit at a time, and half of a surrogate pair is not
        // a character, so the walk stops there.
        if (U16_IS_SURROGATE(unit) || !platform::isMember(unit, CharacterClass::whitespaceAndNewlines)) break;
        --end;
    }
    return end;
}

}  // namespace

std::u16string NoteSummaryEdit::applied(std::u16string_view note) const {
    return NoteTextEdit{range, replacement}.applied(note);
}

std::optional<NoteSummaryEdit> NoteSummaryEdit::appending(std::u16string_view summary, std::u16string_view note) {
    const std::u16string_view trimmed = trimWhitespaceAndNewlines(summary);
    if (trimmed.empty()) return std::nullopt;
    // The note's trailing white space is replaced rather than kept. For the note "Hi\n\n" and the
    // summary "Sum", end is 2, the edit covers {2, 2}, the separator is 7 units long, and the
    // written range is {9, 3}.
    const std::size_t end = contentEnd(note, note.size());
    const std::u16string_view head = trimmingTrailingWhiteSpace(note.substr(0, end));
    const std::u16string_view separator = head.empty()                                    ? u""
                                          : MemoMarkdownRenderer::isOnlyFrontMatter(head) ? u"\n\n"
                                                                                          : u"\n\n---\n\n";
    return NoteSummaryEdit{{end, note.size() - end},
                           std::u16string(separator) + std::u16string(trimmed) + u"\n",
                           {end + separator.size(), trimmed.size()}};
}

std::optional<NoteSummaryEdit> NoteSummaryEdit::replacingMeetingSummary(std::u16string_view note,
                                                                        std::u16string_view summary) {
    auto edit = MemoMarkdownRenderer::meetingSummaryEdit(note, summary);
    if (!edit) return std::nullopt;
    // The replacement may start with spacing before the heading, so the written range begins at
    // the heading itself, or at the start of the replacement when the heading is not found.
    std::size_t heading = edit->replacement.find(MemoMarkdownRenderer::meetingSummaryHeading);
    if (heading == std::u16string::npos) heading = 0;
    // The heading position is the lower bound, so end - heading cannot wrap below zero.
    const std::size_t end = contentEnd(edit->replacement, edit->replacement.size(), heading);
    return NoteSummaryEdit{edit->range, std::move(edit->replacement), {edit->range.location + heading, end - heading}};
}

}  // namespace tovu
