#pragma once

#include <string>
#include <string_view>

namespace tovu::platform {

// UTF-8 is how text travels through files, JSON and paths; UTF-16 is how the editor and every
// range counted in code units sees it. Ill-formed input becomes U+FFFD, never an error,
// so text read from a damaged file still round-trips as far as it can.
std::u16string toUTF16(std::string_view utf8);
std::string toUTF8(std::u16string_view utf16);

// Whether the bytes decode strictly as UTF-8: no truncated sequence, overlong form, surrogate or
// scalar past U+10FFFF.
bool isWellFormedUTF8(std::string_view bytes);

// The bytes as UTF-8 with every ill-formed sequence replaced by U+FFFD; well-formed input is
// returned as it is.
std::string repairedUTF8(std::string_view bytes);

// Appends one Unicode scalar (not a surrogate, at most U+10FFFF) in UTF-8.
void appendUTF8(std::string& out, char32_t scalar);

// The number of UTF-16 code units the text has once converted, without converting it.
std::size_t utf16Length(std::string_view utf8);

}  // namespace tovu::platform
