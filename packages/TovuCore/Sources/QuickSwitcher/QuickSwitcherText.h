#pragma once

// How the quick switcher compares texts, the one way its keys, index, search, layout and commands
// all use: the fold ignores case, diacritics and widths with no locale ("Café Ａ" folds to
// "cafe a"); tokens are the fold cut at White_Space with empty pieces dropped; the normalized form
// joins the tokens with single spaces. Pure functions, safe on any thread.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tovu::quick_switcher_text {

std::string folded(std::string_view text);
std::vector<std::string> tokens(std::string_view text);
// "" for a text of white space only.
std::string normalized(std::string_view text);

// The characters (grapheme clusters) of a folded text with what the index asks of each: whether
// its first scalar is White_Space, and whether it is a letter (Alphabetic) or a number (any
// numeric type). Views point into the text, which must outlive this object.
class FoldedCharacters {
public:
    explicit FoldedCharacters(std::string_view text);

    std::size_t size() const { return characters_.size(); }
    std::string_view operator[](std::size_t index) const { return characters_[index]; }
    bool isWhitespace(std::size_t index) const { return kinds_[index] == Kind::whitespace; }
    bool isLetterOrNumber(std::size_t index) const { return kinds_[index] == Kind::letterOrNumber; }
    // The byte offset where the character starts in the text.
    std::size_t offset(std::size_t index) const;

private:
    enum class Kind : unsigned char { whitespace, letterOrNumber, other };
    std::string_view text_;
    std::vector<std::string_view> characters_;
    std::vector<Kind> kinds_;
};

}  // namespace tovu::quick_switcher_text
