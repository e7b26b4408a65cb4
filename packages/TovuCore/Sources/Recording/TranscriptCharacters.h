#pragma once

#include "TovuCore/Notes/NoteText.h"

#include <string>
#include <string_view>
#include <vector>

// The character rules that transcript texts are compared by: a letter is a character whose first
// scalar is Alphabetic, a number one whose first scalar has a numeric type, and a character is a
// grapheme cluster.
namespace tovu::TranscriptCharacters {

bool isLetter(char32_t scalar);
bool isNumber(char32_t scalar);
inline bool isLetterOrNumber(char32_t scalar) { return isLetter(scalar) || isNumber(scalar); }
bool isWhiteSpace(char32_t scalar);

// The first scalar of UTF-8 text (U+FFFD for none or an ill-formed start).
using note_text::firstScalar;

// The characters of UTF-8 text, in order.
std::vector<std::string_view> characters(std::string_view text);

// The pieces between characters for which `separates` holds of the first scalar; empty pieces
// are dropped.
template <typename Predicate>
std::vector<std::string_view> pieces(std::string_view text, Predicate separates) {
    std::vector<std::string_view> result;
    std::size_t start = 0;
    std::size_t offset = 0;
    for (const auto character : characters(text)) {
        if (separates(firstScalar(character))) {
            if (offset > start) result.push_back(text.substr(start, offset - start));
            start = offset + character.size();
        }
        offset += character.size();
    }
    if (offset > start) result.push_back(text.substr(start, offset - start));
    return result;
}

}  // namespace tovu::TranscriptCharacters
