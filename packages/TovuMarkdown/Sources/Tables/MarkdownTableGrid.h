#pragma once

#include "TovuMarkdown/Model/MarkdownTable.h"

#include <optional>
#include <string>
#include <vector>

// A pipe table as plain cell texts (UTF-8), one alignment per column: read from a scanned table,
// edited cell by cell and by rows and columns, and written back as canonical pipe-table Markdown.
// Cell texts hold line breaks as LF; "<br>" tags outside code spans are read as LF and LF is
// written as "<br>".
namespace tovu {

struct MarkdownTableGrid {
    std::vector<MarkdownTable::Alignment> alignments;
    std::vector<std::vector<std::string>> cells;  // row 0 is the header

    MarkdownTableGrid() { normalizeShape(); }
    MarkdownTableGrid(std::vector<MarkdownTable::Alignment> alignments, std::vector<std::vector<std::string>> cells);

    std::size_t columnCount() const;
    std::size_t rowCount() const { return cells.size(); }

    // "" outside the grid.
    std::string cell(int64_t row, int64_t column) const;
    // Stores the normalised text inside the grid; outside it only the shape is normalised.
    void setCell(int64_t row, int64_t column, std::string_view text);

    void insertRow(int64_t index);  // clamped into 0...rowCount
    bool deleteRow(int64_t index);  // refused below two rows or outside the rows
    void insertColumn(int64_t index);
    bool deleteColumn(int64_t index);

    // Header line, delimiter line and body lines, "| a | b |", joined by LF without a final one.
    std::string markdown() const;

    static std::optional<MarkdownTableGrid> grid(const MarkdownTable& table, std::u16string_view text);
    struct Found;
    // The tables of a text where the span parser styles table rows: never inside the front
    // matter or a code or maths block, so what the editor folds is what it shows as a table.
    static std::vector<Found> tables(std::u16string_view text);

    // Line breaks to LF, "<br>" forms outside backtick spans to LF.
    static std::string normalizeCell(std::string_view text);
    // "\|" to "|"; other backslashes stay with the character after them.
    static std::string unescapeCell(std::string_view text);

    void normalizeShape();

    friend bool operator==(const MarkdownTableGrid&, const MarkdownTableGrid&) = default;
};

// One table of a text with its grid.
struct MarkdownTableGrid::Found {
    Utf16Range range;
    MarkdownTableGrid grid;
};

}  // namespace tovu
