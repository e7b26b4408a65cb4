/*
 * Joins three pieces: the text before the clamped range, the replacement, and the text from the
 * range's end on.
 */
#include "TovuMarkdown/Model/MarkdownEdit.h"

namespace tovu {

std::u16string MarkdownEdit::applied(std::u16string_view text) const {
    const auto clamped = platform::clampedRange(range, text);
    std::u16string result(text.substr(0, static_cast<std::size_t>(clamped.location)));
    result += replacement;
    result += text.substr(static_cast<std::size_t>(clamped.end()));
    return result;
}

}  // namespace tovu
