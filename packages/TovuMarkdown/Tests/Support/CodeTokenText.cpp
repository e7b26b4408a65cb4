/*
 * Joins the tokens in list order into one line, each as its kind's name, a space and the slice of
 * text it covers.
 */
#include "CodeTokenText.h"

#include "TovuPlatform/text/Utf.h"

namespace tovu::testing {

std::string codeTokenText(const std::vector<MarkdownCodeToken>& tokens, std::u16string_view text) {
    std::string out;
    for (const auto& token : tokens) {
        if (!out.empty()) out += " | ";
        out += MarkdownCodeTokenKinds::name(token.kind);
        out += ' ';
        out += platform::toUTF8(platform::substring(text, token.range));
    }
    return out;
}

}  // namespace tovu::testing
