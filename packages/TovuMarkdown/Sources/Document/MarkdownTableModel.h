#pragma once

#include "TovuMarkdown/Document/MarkdownSpan.h"
#include "TovuMarkdown/Model/MarkdownTable.h"

#include <optional>
#include <vector>

namespace tovu {

// A scanned pipe table as rows of cell ranges, each row with its role: header, delimiter, then
// one body row per line.
struct MarkdownTableModel {
    struct Cell {
        Utf16Range range;  // trimmed of spaces and tabs
        int column = 0;
        friend bool operator==(const Cell&, const Cell&) = default;
    };
    struct Row {
        MarkdownTableRole role = MarkdownTableRole::body;
        Utf16Range line;          // terminator included
        std::vector<Cell> cells;  // empty for the delimiter row
        friend bool operator==(const Row&, const Row&) = default;
    };

    Utf16Range range;
    std::vector<MarkdownTable::Alignment> alignments;
    std::vector<Row> rows;

    static MarkdownTableModel model(const MarkdownTable& table, std::u16string_view text);
    static std::optional<MarkdownTableModel> table(int64_t position, std::u16string_view text);

    // The larger of the alignments' count and the longest row.
    std::size_t columnCount() const;
    // The first row whose line holds the position; a line's end counts as inside it.
    std::optional<Row> row(int64_t position) const;

    friend bool operator==(const MarkdownTableModel&, const MarkdownTableModel&) = default;
};

}  // namespace tovu
