#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

// Where a note's block of front matter lies: one rule for every reader of notes, so that the note
// model, which reads properties from the block in UTF-8, and the editor's document layer, which
// styles it in UTF-16, hide and read the same block.
//
// Contract:
// - Lines end at LF, CR LF, CR, U+0085 or U+2029; U+2028 separates lines within a paragraph and
//   ends none.
// - A delimiter line reads "---" once newline characters (U+000A to U+000D, U+0085, U+2028,
//   U+2029) are trimmed from both its ends. The block opens with the text's first line, after a
//   byte-order mark if there is one, and closes at the next delimiter line; an unclosed block is
//   no block.
// - Offsets count the text's code units (bytes, or UTF-16 units). Every function is pure and runs
//   in time linear in the text; a text whose first line cannot read "---" is refused without a
//   walk to that line's end.
namespace tovu::platform {

struct FrontMatterBlock {
    // After the opening line's line end (the byte-order mark, if any, comes before the line).
    std::size_t openingEnd = 0;
    // The closing line runs from here to `closingEnd`, its line end included.
    std::size_t closingStart = 0;
    std::size_t closingEnd = 0;
    friend bool operator==(const FrontMatterBlock&, const FrontMatterBlock&) = default;
};

std::optional<FrontMatterBlock> frontMatterBlock(std::string_view text);
std::optional<FrontMatterBlock> frontMatterBlock(std::u16string_view text);

// The end of the line that starts at `start`: after its line end, or the text's end.
std::size_t noteLineEnd(std::string_view text, std::size_t start);
std::size_t noteLineEnd(std::u16string_view text, std::size_t start);
// The length of the line end the text ends with, or 0.
std::size_t noteLineEndLength(std::string_view text);
// Whether a line, with its line end, is a delimiter line.
bool isFrontMatterDelimiterLine(std::string_view line);
bool isFrontMatterDelimiterLine(std::u16string_view line);
// The length of a byte-order mark at the text's start (3 bytes, or 1 UTF-16 unit), else 0.
std::size_t byteOrderMarkLength(std::string_view text);
std::size_t byteOrderMarkLength(std::u16string_view text);

}  // namespace tovu::platform
