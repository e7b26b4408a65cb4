#pragma once

#include <string_view>
#include <vector>

namespace tovu::platform {

// The character classes the text rules are written in.
enum class CharacterClass {
    // General category Zs plus the tab.
    whitespace,
    // White space plus Zl, Zp, U+000A to U+000D and U+0085.
    whitespaceAndNewlines,
    // U+000A to U+000D, U+0085, U+2028 and U+2029.
    newlines,
    // General categories Cc and Cf.
    controls,
    // The Unicode White_Space property, for telling indentation apart.
    whiteSpaceProperty,
};

bool isMember(char32_t scalar, CharacterClass characterClass);

// The text without the scalars of the class at either end. Ill-formed UTF-8 at an end is kept,
// as it belongs to no class.
std::string_view trimming(std::string_view text, CharacterClass characterClass);
std::u16string_view trimming(std::u16string_view text, CharacterClass characterClass);

// The pieces of a text between its line breaks (the `newlines` class, CR LF counting as one),
// empty pieces dropped.
std::vector<std::string_view> nonEmptyLines(std::string_view text);

}  // namespace tovu::platform
