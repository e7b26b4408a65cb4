/*
 * Turns a note with inline selection marks into plain text and a UTF-16 range, and turns a text
 * and range back into the marked form, so that a test can state both sides of an edit as strings.
 * marked reads the input side; outcome applies an edit and passes the result to rendered for
 * comparison.
 */
#include "CommandText.h"

#include "TovuPlatform/text/Utf.h"

#include <stdexcept>

namespace tovu::testing {

MarkedText marked(std::string_view written) {
    MarkedText result;
    std::string plain;
    std::optional<int64_t> start, end;
    for (std::size_t index = 0; index < written.size();) {
        const auto rest = written.substr(index);
        // Counted in UTF-16 units over the text without marks: in "==🔴te‸xt==" the caret is at 2 +
        // 2 + 2 = 6, though 8 bytes precede it.
        const auto position = static_cast<int64_t>(platform::utf16Length(plain));
        if (rest.starts_with("‸")) {
            start = end = position;
            index += std::string_view("‸").size();
        } else if (rest.starts_with("⟨")) {
            start = position;
            index += std::string_view("⟨").size();
        } else if (rest.starts_with("⟩")) {
            end = position;
            index += std::string_view("⟩").size();
        } else {
            plain.push_back(written[index++]);
        }
    }
    if (!start || !end) throw std::invalid_argument("a marked text needs a caret or a selection");
    result.text = platform::toUTF16(plain);
    result.selection = {*start, *end - *start};
    return result;
}

std::string rendered(std::u16string_view text, platform::Utf16Range selection) {
    const auto start = static_cast<std::size_t>(selection.location);
    const auto end = static_cast<std::size_t>(selection.end());
    // substr throws when it starts past the end, so a selection outside the text becomes a
    // readable mismatch instead.
    if (end > text.size())
        return "selection " + std::to_string(start) + "+" + std::to_string(selection.length) + " outside " +
               platform::toUTF8(text);
    if (selection.length == 0)
        return platform::toUTF8(text.substr(0, start)) + "‸" + platform::toUTF8(text.substr(start));
    return platform::toUTF8(text.substr(0, start)) + "⟨" + platform::toUTF8(text.substr(start, end - start)) + "⟩" +
           platform::toUTF8(text.substr(end));
}

std::string outcome(const std::optional<MarkdownEdit>& edit, std::u16string_view text) {
    if (!edit) return "none";
    return rendered(edit->applied(text), edit->selectedRange);
}

}  // namespace tovu::testing
