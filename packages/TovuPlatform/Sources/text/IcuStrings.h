#pragma once

// Bridges between our strings and ICU's, for the text module's own sources.

#include <unicode/unistr.h>

#include <string>
#include <string_view>

namespace tovu::platform::icu_strings {

inline icu::UnicodeString make(std::string_view utf8) { return icu::UnicodeString::fromUTF8(utf8); }

inline icu::UnicodeString make(std::u16string_view utf16) {
    return icu::UnicodeString(utf16.data(), static_cast<int32_t>(utf16.size()));
}

// A read-only alias of the caller's UTF-16 buffer, for ICU calls that only read.
inline icu::UnicodeString alias(std::u16string_view utf16) {
    return icu::UnicodeString(false, utf16.data(), static_cast<int32_t>(utf16.size()));
}

inline std::string utf8(const icu::UnicodeString& text) {
    std::string result;
    text.toUTF8String(result);
    return result;
}

inline std::u16string utf16(const icu::UnicodeString& text) {
    return std::u16string(text.getBuffer(), static_cast<std::size_t>(text.length()));
}

// Full-width and half-width forms replaced by the characters they stand for (their decomposition
// when its type is wide or narrow); every other character kept. Defined with the case mappings.
icu::UnicodeString widthFolded(const icu::UnicodeString& text);

}  // namespace tovu::platform::icu_strings
