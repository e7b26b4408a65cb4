#pragma once

#include <cstddef>
#include <string_view>

namespace tovu::platform {

// "Characters" are user-perceived characters: extended grapheme clusters. An emoji made of
// several scalars joined by ZWJ is one, a letter with its combining marks is one, and so is a
// CR LF pair. Lengths, limits and "the first n characters" count these.

std::size_t graphemeCount(std::string_view text);
std::size_t graphemeCount(std::u16string_view text);

// The leading `count` characters of the text (the whole text when it has fewer), never cutting
// a cluster apart.
std::string_view graphemePrefix(std::string_view text, std::size_t count);
std::u16string_view graphemePrefix(std::u16string_view text, std::size_t count);

}  // namespace tovu::platform
