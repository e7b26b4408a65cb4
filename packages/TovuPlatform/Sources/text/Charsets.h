#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tovu::platform {

// Text in a named character set, through ICU's converters.
//
// Contract:
// - `charsetName` is an IANA (or MIME) character-set name or one of its registered aliases,
//   matched without regard to case ("ISO-8859-1", "latin1", "windows-1252", "Shift_JIS"...).
// - Decoding is strict: the first byte sequence that is invalid or unmapped in that character
//   set, or one cut at the end, gives none rather than a replacement character.
// - None when the name is not known. Callers keep their own fallbacks.
// Safe on any thread; each call uses a converter of its own.
std::optional<std::string> decodedStrictly(std::string_view bytes, std::string_view charsetName);

// Whether the name is known as a character set (the test of decodedStrictly's first step).
bool isKnownCharset(std::string_view charsetName);

// What a converter does with bytes that are not text in its encoding.
enum class InvalidBytes {
    refused,         // none at the first invalid or unmapped sequence
    cutEndReplaced,  // the same, except that a character cut at the very end becomes U+FFFD
    replaced,        // each invalid or unmapped sequence becomes U+FFFD
};
// Text through ICU's converter of that name (any name ICU's alias table knows: "gb18030",
// "ibm-866", "windows-31j"), none when ICU has no such converter or the bytes are refused.
std::optional<std::string> decodedByConverter(std::string_view bytes, std::string_view converterName,
                                              InvalidBytes invalid);

}  // namespace tovu::platform
