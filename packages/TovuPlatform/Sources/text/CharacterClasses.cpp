/*
 * Decides which character class a scalar belongs to, and uses that to trim texts and to split them
 * into lines. One template trims both UTF-8 and UTF-16, with overloaded stepping functions hiding
 * the encoding from it. Membership is settled by plain comparisons for ASCII and by ICU's property
 * data above it. Trimming and splitting return views into the caller's text, which has to outlive
 * them.
 */
#include "TovuPlatform/text/CharacterClasses.h"

#include <unicode/uchar.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

namespace tovu::platform {
namespace {

bool isNewline(char32_t scalar) {
    return (scalar >= 0x0A && scalar <= 0x0D) || scalar == 0x85 || scalar == 0x2028 || scalar == 0x2029;
}

// Scalar stepping in either encoding; ill-formed sequences decode as a negative value.
UChar32 next(std::string_view text, int32_t& index) {
    // The macro moves `index` past what it read, ill-formed bytes included, so a loop over the
    // text always advances. `index` must be below the size on entry.
    UChar32 scalar;
    U8_NEXT(reinterpret_cast<const uint8_t*>(text.data()), index, static_cast<int32_t>(text.size()), scalar);
    return scalar;
}

// Moves `index` back to the start of the scalar before it and never below `start`. `index` must be
// above `start` on entry.
UChar32 previous(std::string_view text, int32_t start, int32_t& index) {
    UChar32 scalar;
    U8_PREV(reinterpret_cast<const uint8_t*>(text.data()), start, index, scalar);
    return scalar;
}

// An unpaired surrogate comes back as its own value. Its general category is Cs, which none of the
// classes includes, so trimming stops at it.
UChar32 next(std::u16string_view text, int32_t& index) {
    UChar32 scalar;
    U16_NEXT(text.data(), index, static_cast<int32_t>(text.size()), scalar);
    return scalar;
}

UChar32 previous(std::u16string_view text, int32_t start, int32_t& index) {
    UChar32 scalar;
    U16_PREV(text.data(), start, index, scalar);
    return scalar;
}

template <typename View>
View trimmed(View text, CharacterClass characterClass) {
    // The sign test comes before the cast, since a negative value would turn into a huge char32_t.
    const auto belongs = [&](UChar32 scalar) {
        return scalar >= 0 && isMember(static_cast<char32_t>(scalar), characterClass);
    };
    const auto length = static_cast<int32_t>(text.size());
    int32_t start = 0;
    while (start < length) {
        // Stepping works on a copy, so `start` moves only past scalars that belong and stays in
        // front of the first one that does not.
        int32_t after = start;
        if (!belongs(next(text, after))) break;
        start = after;
    }
    int32_t end = length;
    // The backward pass stops at `start`, so a text made up of members gives an empty view. For "
    // \tab " with `whitespace`, `start` ends at 2 and `end` at 4, leaving "ab".
    while (end > start) {
        int32_t before = end;
        if (!belongs(previous(text, start, before))) break;
        end = before;
    }
    return text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start));
}

// The classes within ASCII, where the Unicode data needs no look-up: the only space separator is
// U+0020, the controls are U+0000 to U+001F and U+007F, and White_Space holds U+0009 to U+000D
// and U+0020.
bool isASCIIMember(char32_t scalar, CharacterClass characterClass) {
    // The classes overlap: a line feed is a newline and also a control, while the tab is white
    // space and a control but no newline.
    switch (characterClass) {
        case CharacterClass::whitespace:
            return scalar == '\t' || scalar == ' ';
        case CharacterClass::whitespaceAndNewlines:
            return scalar == '\t' || scalar == ' ' || isNewline(scalar);
        case CharacterClass::newlines:
            return isNewline(scalar);
        case CharacterClass::controls:
            return scalar < 0x20 || scalar == 0x7F;
        case CharacterClass::whiteSpaceProperty:
            return (scalar >= 0x09 && scalar <= 0x0D) || scalar == ' ';
    }
    return false;
}

}  // namespace

bool isMember(char32_t scalar, CharacterClass characterClass) {
    if (scalar < 0x80) return isASCIIMember(scalar, characterClass);
    const auto codePoint = static_cast<UChar32>(scalar);
    switch (characterClass) {
        case CharacterClass::whitespace:
            return scalar == '\t' || u_charType(codePoint) == U_SPACE_SEPARATOR;
        case CharacterClass::whitespaceAndNewlines:
            // Zl and Zp are exactly U+2028 and U+2029, which isNewline covers.
            return scalar == '\t' || u_charType(codePoint) == U_SPACE_SEPARATOR || isNewline(scalar);
        case CharacterClass::newlines:
            return isNewline(scalar);
        // Format characters count as controls, so U+200B (zero width space) is found here and not
        // under `whitespace`, its category being Cf rather than Zs.
        case CharacterClass::controls: {
            const auto type = u_charType(codePoint);
            return type == U_CONTROL_CHAR || type == U_FORMAT_CHAR;
        }
        case CharacterClass::whiteSpaceProperty:
            return u_hasBinaryProperty(codePoint, UCHAR_WHITE_SPACE);
    }
    return false;
}

std::string_view trimming(std::string_view text, CharacterClass characterClass) {
    return trimmed(text, characterClass);
}

std::u16string_view trimming(std::u16string_view text, CharacterClass characterClass) {
    return trimmed(text, characterClass);
}

std::vector<std::string_view> nonEmptyLines(std::string_view text) {
    std::vector<std::string_view> lines;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    std::int32_t start = 0;
    for (std::int32_t index = 0; index < length;) {
        // `here` keeps the offset where the scalar begins, as `index` is already past it. A break
        // such as U+2028 takes three bytes, and the piece has to end before the first of them.
        const std::int32_t here = index;
        UChar32 scalar = 0;
        U8_NEXT(bytes, index, length, scalar);
        // Ill-formed bytes are not breaks and stay in their piece.
        if (scalar < 0 || !isNewline(static_cast<char32_t>(scalar))) continue;
        // For "a\r\n\nb" the CR at 1 closes "a", the second LF at 3 meets `start` at 3 and adds
        // nothing, and "b" is added after the loop. A piece holding only spaces is not empty and
        // is kept.
        if (here > start)
            lines.push_back(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(here - start)));
        if (scalar == '\r' && index < length && bytes[index] == '\n') ++index;
        start = index;
    }
    // The last piece has no break to close it. A text that ends in a break leaves `start` at
    // `length` and adds nothing.
    if (start < length) lines.push_back(text.substr(static_cast<std::size_t>(start)));
    return lines;
}

}  // namespace tovu::platform
