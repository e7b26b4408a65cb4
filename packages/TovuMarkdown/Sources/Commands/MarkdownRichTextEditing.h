#pragma once

#include "TovuMarkdown/Commands/MarkdownEdit.h"
#include "TovuPlatform/text/Utf16Text.h"

#include <string>

namespace tovu::MarkdownRichTextEditing {

// The link under edit: the range an edit replaces (the existing link, or the selection), its
// visible text (or the selected text), its destination (empty for a new one), and whether the
// range holds a link already.
struct LinkContext {
    platform::Utf16Range range;
    std::u16string text;
    std::u16string destination;
    bool isExisting = false;

    friend bool operator==(const LinkContext&, const LinkContext&) = default;
};

// The edit that writes a link over the context's range: "[label](destination)" with "]" and "["
// of the label escaped and a destination holding a space or a parenthesis in angle brackets. The
// destination is trimmed of spaces, tabs and line breaks and stands as the label when the label
// is empty; without a destination the label alone is written. The caret goes after the text.
MarkdownEdit linkEdit(const LinkContext& context, std::u16string_view label, std::u16string_view destination);

}  // namespace tovu::MarkdownRichTextEditing
