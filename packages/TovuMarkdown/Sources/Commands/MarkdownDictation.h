#pragma once

#include "TovuMarkdown/Model/MarkdownEdit.h"

#include <optional>
#include <string_view>

namespace tovu {

// Text a host transcribed from speech, joined to the note like typed words: trimmed, with a space
// before it after a visible character and one after it before a visible character other than
// closing punctuation. There is no system dictation on Linux; the host inserts what it
// transcribed through this edit.
struct MarkdownDictationInsertion {
    // None when the dictated text is only whitespace.
    static std::optional<MarkdownEdit> edit(std::u16string_view inserting, std::u16string_view text,
                                            platform::Utf16Range selection);
};

}  // namespace tovu
