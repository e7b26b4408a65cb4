#include "TovuMarkdown/Highlighting/CodeLanguageWord.h"

#include "TovuPlatform/text/CaseMapping.h"

namespace tovu {

std::optional<std::string> codeLanguageWord(std::optional<std::string_view> language) {
    if (!language) return std::nullopt;
    const auto isSeparator = [](char c) { return c == ' ' || c == '\t' || c == ','; };
    // The separators are ASCII, so the first piece can be cut before lower-casing it: no
    // lower-casing turns a character into one of them or one of them into something else.
    std::size_t start = 0;
    while (start < language->size() && isSeparator((*language)[start])) ++start;
    if (start == language->size()) return std::nullopt;
    std::size_t end = start;
    while (end < language->size() && !isSeparator((*language)[end])) ++end;
    const std::string_view piece = language->substr(start, end - start);
    bool ascii = true;
    for (const char c : piece) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    if (!ascii) return platform::lowercased(piece);
    std::string word(piece);
    for (char& c : word)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
    return word;
}

}  // namespace tovu
