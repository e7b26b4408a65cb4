#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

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

// Whether a character boundary lies at `offset` (a code-unit offset; the ends of the text count).
// Tells whether a delimiter such as a quote is a character of its own or the start of one that a
// combining mark extends, and keeps the two units of a CR LF together.
bool isGraphemeBoundary(std::string_view text, std::size_t offset);
bool isGraphemeBoundary(std::u16string_view text, std::size_t offset);

// The end offset of every character, in order (the last is the text's size; none for the empty
// text), for walking a text character by character.
std::vector<std::size_t> graphemeEnds(std::string_view text);

// The longest leading run of whole characters that takes at most `bytes` bytes of UTF-8, for
// fitting a name into a byte limit. When the first character alone is longer (a letter with a
// hundred combining marks), the longest run of whole code points within `bytes` instead: a
// non-empty text gives a non-empty prefix whenever `bytes` holds its first code point. Reads
// only about `bytes` bytes of the text, however long it is.
std::string_view graphemePrefixWithin(std::string_view text, std::size_t bytes);

}  // namespace tovu::platform
