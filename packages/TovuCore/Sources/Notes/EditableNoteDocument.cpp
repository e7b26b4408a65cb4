#include "TovuCore/Notes/EditableNoteDocument.h"

#include "TovuPlatform/text/CharacterClasses.h"
#include "TovuPlatform/text/Utf.h"

#include <optional>

namespace tovu {

namespace {

// The end of the paragraph that starts at `start`: after its LF, CR, CR LF, U+0085 or U+2029, or
// the end of the text. (U+2028 separates lines, not paragraphs.)
std::size_t paragraphEnd(std::string_view text, std::size_t start) {
    for (std::size_t at = start; at < text.size(); ++at) {
        const char c = text[at];
        if (c == '\n') return at + 1;
        if (c == '\r') return at + 1 < text.size() && text[at + 1] == '\n' ? at + 2 : at + 1;
        if (text.compare(at, 2, "\xC2\x85") == 0) return at + 2;
        if (text.compare(at, 3, "\xE2\x80\xA9") == 0) return at + 3;
    }
    return text.size();
}

bool endsWithParagraph(std::string_view text) {
    return text.ends_with('\n') || text.ends_with('\r') || text.ends_with("\xC2\x85") || text.ends_with("\xE2\x80\xA9");
}

bool isDelimiter(std::string_view paragraph) {
    return platform::trimming(paragraph, platform::CharacterClass::newlines) == "---";
}

constexpr std::string_view byteOrderMark = "\xEF\xBB\xBF";

// A leading byte-order mark belongs to the opening line: most readers drop it before they look
// for front matter, so a note that begins with one has its block all the same.
std::size_t markLength(std::string_view text) { return text.starts_with(byteOrderMark) ? byteOrderMark.size() : 0; }

// Whether the text, put at the very top of a note, would open a block of front matter.
bool beginsWithDelimiterLine(std::string_view text) {
    const std::size_t start = markLength(text);
    return isDelimiter(text.substr(start, paragraphEnd(text, start) - start));
}

// Where a note's block of front matter lies: its opening line ends at `openingEnd`, its closing
// line runs from `closingStart` to `closingEnd`.
struct Block {
    std::size_t openingEnd = 0;
    std::size_t closingStart = 0;
    std::size_t closingEnd = 0;
};

std::optional<Block> frontMatterBlock(std::string_view markdown) {
    const std::size_t mark = markLength(markdown);
    // Fewer than four UTF-16 units cannot hold a block; twelve bytes always make four, so a long
    // note is not walked to its end to tell.
    if (platform::utf16Length(markdown.substr(mark, 12)) < 4) return std::nullopt;
    const std::size_t openingEnd = paragraphEnd(markdown, mark);
    if (!isDelimiter(markdown.substr(mark, openingEnd - mark))) return std::nullopt;
    for (std::size_t start = openingEnd; start < markdown.size();) {
        const std::size_t end = paragraphEnd(markdown, start);
        if (isDelimiter(markdown.substr(start, end - start))) return Block{openingEnd, start, end};
        start = end;
    }
    return std::nullopt;
}

}  // namespace

EditableNoteDocument::EditableNoteDocument(std::string_view markdown) {
    const auto block = frontMatterBlock(markdown);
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
    const auto block = frontMatterBlock(markdown);
    if (!block) return {};
    return NoteFrontMatter(std::string(markdown.substr(block->openingEnd, block->closingStart - block->openingEnd)));
}

std::string EditableNoteDocument::rendered() const {
    const std::string& raw = frontMatter.rawContent();
    if (openingLine_.empty()) {
        if (frontMatter.isEmpty()) return body;
        // A new block goes after a note's byte-order mark, never before it.
        const std::size_t mark = markLength(body);
        return body.substr(0, mark) + frontMatter.rendered() + body.substr(mark);
    }

    const std::string_view mark(openingLine_.data(), markLength(openingLine_));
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
