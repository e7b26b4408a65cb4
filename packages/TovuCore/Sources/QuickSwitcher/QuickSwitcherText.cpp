/*
 * Folds text and cuts it into grapheme clusters, each classed once as white space, letter or
 * number, or other. Tokens are built from whole clusters of the folded text, and the normalized
 * form from the tokens, so both follow the same fold and the same idea of white space.
 */
#include "TovuCore/QuickSwitcher/QuickSwitcherText.h"

#include "TovuPlatform/text/CaseMapping.h"
#include "TovuPlatform/text/Graphemes.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace tovu::quick_switcher_text {

std::string folded(std::string_view text) { return platform::caseDiacriticAndWidthFolded(text); }

std::vector<std::string> tokens(std::string_view text) {
    const std::string fold = folded(text);
    const FoldedCharacters characters(fold);
    std::vector<std::string> result;
    std::string current;
    for (std::size_t index = 0; index < characters.size(); ++index) {
        if (!characters.isWhitespace(index)) {
            current.append(characters[index]);
        } else if (!current.empty()) {
            result.push_back(std::move(current));
            // A moved-from string has unspecified contents, so it is cleared before the next token
            // is gathered.
            current.clear();
        }
    }
    if (!current.empty()) result.push_back(std::move(current));
    return result;
}

std::string normalized(std::string_view text) {
    std::string result;
    for (const auto& token : tokens(text)) {
        if (!result.empty()) result.push_back(' ');
        result.append(token);
    }
    return result;
}

// Only the first scalar decides the kind, so a digit followed by a combining mark is still a
// number. ASCII is classed by byte ranges, without asking ICU.
FoldedCharacters::FoldedCharacters(std::string_view text) : text_(text) {
    const auto ends = platform::graphemeEnds(text);
    characters_.reserve(ends.size());
    kinds_.reserve(ends.size());
    std::size_t start = 0;
    for (const std::size_t end : ends) {
        characters_.push_back(text.substr(start, end - start));
        const auto lead = static_cast<unsigned char>(text[start]);
        Kind kind = Kind::other;
        if (lead < 0x80) {
            if (lead == ' ' || (lead >= '\t' && lead <= '\r')) {
                kind = Kind::whitespace;
            } else if ((lead >= 'a' && lead <= 'z') || (lead >= 'A' && lead <= 'Z') || (lead >= '0' && lead <= '9')) {
                kind = Kind::letterOrNumber;
            }
        } else {
            int32_t at = static_cast<int32_t>(start);
            UChar32 scalar = 0;
            // `at` is a copy because the macro advances it. Malformed UTF-8 gives a negative
            // scalar, and the character then stays `other`.
            U8_NEXT(reinterpret_cast<const uint8_t*>(text.data()), at, static_cast<int32_t>(end), scalar);
            if (scalar >= 0) {
                if (u_hasBinaryProperty(scalar, UCHAR_WHITE_SPACE)) {
                    kind = Kind::whitespace;
                } else if (u_isUAlphabetic(scalar) || u_getIntPropertyValue(scalar, UCHAR_NUMERIC_TYPE) != U_NT_NONE) {
                    kind = Kind::letterOrNumber;
                }
            }
        }
        kinds_.push_back(kind);
        start = end;
    }
}

std::size_t FoldedCharacters::offset(std::size_t index) const {
    // Works because each stored view points into the buffer of `text_`; `index` must be below
    // size().
    return static_cast<std::size_t>(characters_[index].data() - text_.data());
}

}  // namespace tovu::quick_switcher_text
