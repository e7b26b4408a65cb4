#include "TovuCore/Notes/EditableNoteDocument.h"

#include "TovuCore/Notes/NoteDocument.h"

#include <optional>

namespace tovu {

namespace {

using NoteDocument::byteOrderMarkLength;

bool endsWithParagraph(std::string_view text) {
    return text.ends_with('\n') || text.ends_with('\r') || text.ends_with("\xC2\x85") || text.ends_with("\xE2\x80\xA9");
}

// Whether the text, put at the very top of a note, would open a block of front matter.
bool beginsWithDelimiterLine(std::string_view text) {
    const std::size_t start = byteOrderMarkLength(text);
    return NoteDocument::isDelimiterLine(text.substr(start, NoteDocument::lineEnd(text, start) - start));
}

}  // namespace

EditableNoteDocument::EditableNoteDocument(std::string_view markdown) {
    const auto block = NoteDocument::block(markdown);
    if (!block) {
        body = markdown;
        return;
    }
    originalRawContent_ = markdown.substr(block->openingEnd, block->closingStart - block->openingEnd);
    frontMatter = NoteFrontMatter(originalRawContent_);
    openingLine_ = markdown.substr(0, block->openingEnd);
    closingLine_ = markdown.substr(block->closingStart, block->closingEnd - block->closingStart);
    body = markdown.substr(block->closingEnd);
}

NoteFrontMatter EditableNoteDocument::frontMatterOf(std::string_view markdown) {
    const auto block = NoteDocument::block(markdown);
    if (!block) return {};
    return NoteFrontMatter(std::string(markdown.substr(block->openingEnd, block->closingStart - block->openingEnd)));
}

std::string EditableNoteDocument::rendered() const {
    const std::string& raw = frontMatter.rawContent();
    if (openingLine_.empty()) {
        if (frontMatter.isEmpty()) return body;
        // A new block goes after a note's byte-order mark, never before it.
        const std::size_t mark = byteOrderMarkLength(body);
        return body.substr(0, mark) + frontMatter.rendered() + body.substr(mark);
    }

    const std::string_view mark(openingLine_.data(), byteOrderMarkLength(openingLine_));
    const bool emptiedByAnEdit = frontMatter.isEmpty() && raw != originalRawContent_;
    // An emptied block goes, unless the body itself begins with a delimiter line: without the empty
    // block before it, the body's own lines would read as front matter.
    if (emptiedByAnEdit && !beginsWithDelimiterLine(body)) return std::string(mark) + body;

    std::string text = openingLine_ + (emptiedByAnEdit ? std::string() : raw);
    if (!emptiedByAnEdit && !raw.empty() && !endsWithParagraph(raw)) text += '\n';
    text += closingLine_;
    // A closing line that ended the note has no line end of its own; a body given since needs one.
    if (!body.empty() && !endsWithParagraph(closingLine_)) text += '\n';
    return text + body;
}

}  // namespace tovu
