#pragma once

#include "TovuPlatform/text/Utf16Text.h"

#include <functional>
#include <optional>
#include <vector>

// The pipe-table syntax of note text: which lines form a table, how a line splits into cells,
// and how the delimiter row states each column's alignment. Pure functions over the text. A line
// ends at a line feed, a carriage return (with the line feed after it) or a paragraph separator,
// like the lines of the span parser and the block scan: a line separator (U+2028, Shift+Return)
// stays inside its line, so a row holding one is one row.
namespace tovu {

using platform::Utf16Range;

struct MarkdownTable {
    enum class Alignment { unset, leading, center, trailing };

    Utf16Range range;  // header line start through the last line's terminator
    Utf16Range headerRange;
    Utf16Range delimiterRange;
    std::vector<Utf16Range> bodyRanges;
    std::vector<Alignment> alignments;   // one per delimiter cell
    std::vector<Utf16Range> pipeRanges;  // every "|" of the table's lines, escaped ones too

    friend bool operator==(const MarkdownTable&, const MarkdownTable&) = default;
};

struct MarkdownTableScanner {
    // The run of adjacent lines holding "|" around a position, and the table in it that holds the
    // position. A caller that walks a text line by line keeps the run and asks `tableIn` for the
    // following lines instead of walking the run again.
    struct Run {
        Utf16Range range;                    // empty when the position's line holds no "|"
        std::optional<MarkdownTable> table;  // the run's table, whatever the position
        // The table when the position lies inside the run and not before the table's header.
        std::optional<MarkdownTable> tableAt(int64_t position) const;
    };

    // The table whose lines include the line at the position (clamped into the text); none for an
    // empty text, a line without "|", or a position before the run's table.
    static std::optional<MarkdownTable> table(int64_t position, std::u16string_view text);
    // `admits`, when given, is asked for each line that holds a "|"; a line it refuses ends the
    // run like a line without "|" does, and a position on such a line has no run. The span
    // parser refuses the lines of code and maths blocks this way.
    static Run run(int64_t position, std::u16string_view text, const std::function<bool(Utf16Range)>& admits = nullptr);
    // The cells of one line, each trimmed of spaces and tabs; a blank cell is an empty range just
    // before the pipe or line end that follows it.
    static std::vector<Utf16Range> cellRanges(Utf16Range line, std::u16string_view text);
    // The untrimmed cell pieces of a line; none when it has no unescaped "|".
    static std::vector<Utf16Range> cells(Utf16Range line, std::u16string_view text);
    // The alignments of a delimiter row, or none when the line is not one.
    static std::optional<std::vector<MarkdownTable::Alignment>> delimiterAlignments(Utf16Range line,
                                                                                    std::u16string_view text);
};

}  // namespace tovu
