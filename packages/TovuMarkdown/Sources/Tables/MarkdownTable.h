#pragma once

#include "TovuPlatform/text/Utf16Text.h"

#include <optional>
#include <vector>

// The pipe-table syntax of note text: which lines form a table, how a line splits into cells,
// and how the delimiter row states each column's alignment. Pure functions over the text.
namespace tovu {

using platform::Utf16Range;

struct MarkdownTable {
    enum class Alignment { unset, leading, center, trailing };

    Utf16Range range;           // header line start through the last line's terminator
    Utf16Range headerRange;
    Utf16Range delimiterRange;
    std::vector<Utf16Range> bodyRanges;
    std::vector<Alignment> alignments;  // one per delimiter cell
    std::vector<Utf16Range> pipeRanges;  // every "|" of the table's lines, escaped ones too

    friend bool operator==(const MarkdownTable&, const MarkdownTable&) = default;
};

struct MarkdownTableScanner {
    // The run of adjacent lines holding "|" around a position, and the table in it that holds the
    // position. A caller that walks a text line by line keeps the run and asks `tableIn` for the
    // following lines instead of walking the run again.
    struct Run {
        Utf16Range range;  // empty when the position's line holds no "|"
        std::optional<MarkdownTable> table;  // the run's table, whatever the position
        // The table when the position lies inside the run and not before the table's header.
        std::optional<MarkdownTable> tableAt(int64_t position) const;
    };

    // The table whose lines include the line at the position (clamped into the text); none for an
    // empty text, a line without "|", or a position before the run's table.
    static std::optional<MarkdownTable> table(int64_t position, std::u16string_view text);
    static Run run(int64_t position, std::u16string_view text);
    // The cells of one line, each trimmed of spaces and tabs; a blank cell is an empty range just
    // before the pipe or line end that follows it.
    static std::vector<Utf16Range> cellRanges(Utf16Range line, std::u16string_view text);
    // The untrimmed cell pieces of a line; none when it has no unescaped "|".
    static std::vector<Utf16Range> cells(Utf16Range line, std::u16string_view text);
    // The alignments of a delimiter row, or none when the line is not one.
    static std::optional<std::vector<MarkdownTable::Alignment>> delimiterAlignments(Utf16Range line, std::u16string_view text);
};

}  // namespace tovu
