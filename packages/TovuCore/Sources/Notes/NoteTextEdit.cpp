/*
 * Builds the edited text from what precedes the range, the replacement and what follows, clamping
 * both ends to the text's length.
 */
#include "TovuCore/Notes/NoteTextEdit.h"

#include <algorithm>

namespace tovu {

std::u16string NoteTextEdit::applied(std::u16string_view text) const {
    const std::size_t start = std::min(range.location, text.size());
    const std::size_t end = std::min(range.end(), text.size());
    std::u16string result(text.substr(0, start));
    result.append(replacement).append(text.substr(end));
    return result;
}

}  // namespace tovu
