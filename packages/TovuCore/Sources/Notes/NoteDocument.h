#pragma once

#include "TovuPlatform/text/FrontMatterBlock.h"

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tovu {

// The reader's split of a note into its front-matter block and its body, and the lifting of a
// leading level-one heading that can become the note's title. Writers of front matter use
// EditableNoteDocument instead, which keeps the body byte for byte.
//
// Contract: `block` is the one answer to where a note's front matter lies, and every reader and
// writer of it here goes through it, so that a note the properties are read from never shows
// that block as text elsewhere (an export, a share, a preview). It is the rule the editor's
// document layer finds the block by too (platform::frontMatterBlock): a delimiter line reads
// "---" once newline characters are trimmed from both its ends; lines end at LF, CR LF, CR,
// U+0085 or U+2029, and a byte-order mark may come before the opening line. The property reader
// cuts the block into lines at the same line ends.
namespace NoteDocument {

// Where a note's block of front matter lies, in bytes: the opening line (with the byte-order mark,
// if any) ends at `openingEnd`, the closing line runs from `closingStart` to `closingEnd`, its
// line end included.
using Block = platform::FrontMatterBlock;
std::optional<Block> block(std::string_view text);

// The end of the line that starts at `start`: after its line end (see above), or the text's end.
std::size_t lineEnd(std::string_view text, std::size_t start);
// The length of the line end that the text ends with (see above), or 0.
std::size_t lineEndLength(std::string_view text);
// Whether a line, with its line end, is a delimiter line.
bool isDelimiterLine(std::string_view line);
// 3 when the text begins with a UTF-8 byte-order mark, else 0.
std::size_t byteOrderMarkLength(std::string_view text);

// Headings that the system generates and that are never a user's title.
inline constexpr std::array<std::string_view, 5> generatedHeadings{"Untitled", "Note", "Voice memo", "Meeting",
                                                                   "Transcription"};

// The block and the body after it; without a block, the whole text is the body.
struct Split {
    // The whole block with both delimiter lines, always ending in a line feed; empty without one.
    std::string frontMatter;
    // After the closing line, less one empty line right after it.
    std::string body;
    friend bool operator==(const Split&, const Split&) = default;
};
Split split(std::string_view text);

struct LiftedTitle {
    std::optional<std::string> title;
    std::string markdown;
    friend bool operator==(const LiftedTitle&, const LiftedTitle&) = default;
};
LiftedTitle liftLeadingTitle(std::string_view text);

}  // namespace NoteDocument

}  // namespace tovu
