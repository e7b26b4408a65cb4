/*
 * Walks the text once, code point by code point, holding a space back until a kept character
 * follows.
 */
#include "TovuMarkdown/Model/CollapsedSpaces.h"

#include <unicode/utf8.h>

#include <cstdint>

namespace tovu {

std::string collapsingSpaces(std::string_view text, bool (*isSpace)(char32_t)) {
    std::string out;
    out.reserve(text.size());
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    bool pendingSpace = false;
    for (std::int32_t index = 0; index < length;) {
        const std::int32_t start = index;
        UChar32 scalar = 0;
        U8_NEXT(bytes, index, length, scalar);
        // An ill-formed sequence decodes to a negative scalar and is copied like any kept
        // character.
        if (scalar >= 0 && isSpace(static_cast<char32_t>(scalar))) {
            pendingSpace = true;
            continue;
        }
        // A run at the end never gets here, and one at the start finds `out` empty.
        if (pendingSpace && !out.empty()) out.push_back(' ');
        pendingSpace = false;
        out.append(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(index - start)));
    }
    return out;
}

}  // namespace tovu
