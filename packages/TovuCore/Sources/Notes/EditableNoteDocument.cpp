#include "TovuCore/Notes/EditableNoteDocument.h"

#include "TovuPlatform/text/CharacterClasses.h"
#include "TovuPlatform/text/Utf.h"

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

}  // namespace

EditableNoteDocument::EditableNoteDocument(std::string_view markdown) : body(markdown) {
    if (platform::utf16Length(markdown) < 4) return;
    const std::size_t openingEnd = paragraphEnd(markdown, 0);
    if (!isDelimiter(markdown.substr(0, openingEnd))) return;
    for (std::size_t start = openingEnd; start < markdown.size();) {
        const std::size_t end = paragraphEnd(markdown, start);
        if (isDelimiter(markdown.substr(start, end - start))) {
            originalRawContent_ = markdown.substr(openingEnd, start - openingEnd);
            frontMatter = NoteFrontMatter(originalRawContent_);
            openingLine_ = markdown.substr(0, openingEnd);
            closingLine_ = markdown.substr(start, end - start);
            body = markdown.substr(end);
            return;
        }
        start = end;
    }
}

std::string EditableNoteDocument::rendered() const {
    const std::string& raw = frontMatter.rawContent();
    const bool emptiedByAnEdit = frontMatter.isEmpty() && raw != originalRawContent_;
    if (openingLine_.empty() || emptiedByAnEdit) return frontMatter.isEmpty() ? body : frontMatter.rendered() + body;

    std::string text = openingLine_ + raw;
    if (!raw.empty() && !endsWithParagraph(raw)) text += '\n';
    text += closingLine_;
    // A closing line that ended the note has no line end of its own; a body given since needs one.
    if (!body.empty() && !endsWithParagraph(closingLine_)) text += '\n';
    return text + body;
}

}  // namespace tovu
