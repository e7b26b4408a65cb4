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

}  // namespace tovu::platform
