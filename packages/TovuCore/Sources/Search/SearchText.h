#pragma once

// Text rules shared by the search index and the note graph. Characters are grapheme clusters;
// text keys compare in the standard text order: canonically equivalent texts are equal, others
// are ordered by the scalar values of their composed (NFC) form.

#include <compare>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tovu::search_text {

std::strong_ordering compare(std::string_view a, std::string_view b);
bool equal(std::string_view a, std::string_view b);

// The standard text order as a comparison object for ordered containers.
struct Order {
    bool operator()(std::string_view a, std::string_view b) const { return compare(a, b) < 0; }
};

// White space and line breaks trimmed from both ends, then lower-cased independently of the
// locale. The result is composed (NFC), which the standard order treats as the same text and
// which lets most comparisons of folded keys stay byte comparisons.
std::string folded(std::string_view text);

// Calls `visit` with every character of the text in order.
void forEachCharacter(std::string_view text, const std::function<void(std::string_view)>& visit);

// Whether the character's first scalar has the Unicode White_Space property (line ends included).
bool isWhitespaceCharacter(std::string_view character);

// Whether the character is exactly the ASCII character `c`, not extended by a combining mark.
inline bool isCharacter(std::string_view character, char c) { return character.size() == 1 && character[0] == c; }

// The text after `prefix` when the text begins with it, ASCII letters compared without case and
// the prefix ending on a character boundary.
std::optional<std::string_view> strippingPrefixIgnoringCase(std::string_view text, std::string_view prefix);

// The number of characters of the text.
std::size_t characterCount(std::string_view text);

}  // namespace tovu::search_text
