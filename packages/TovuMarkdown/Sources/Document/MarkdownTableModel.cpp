/*
 * Turns a scanned table into rows of numbered cells and looks rows up by position. Both ways in
 * end in model(), which puts the header first, the delimiter second and the bodies after them.
 */
#include "TovuMarkdown/Document/MarkdownTableModel.h"

#include <algorithm>

namespace tovu {
namespace {

MarkdownTableModel::Row rowOf(Utf16Range line, MarkdownTableRole role, std::u16string_view text) {
    MarkdownTableModel::Row row{role, line, {}};
    // The delimiter keeps its line but gets no cells, so it adds nothing to the longest row that
    // columnCount() looks for.
    if (role == MarkdownTableRole::delimiter) return row;
    int column = 0;
    for (const auto cell : MarkdownTableScanner::cellRanges(line, text)) row.cells.push_back({cell, column++});
    return row;
}

}  // namespace

MarkdownTableModel MarkdownTableModel::model(const MarkdownTable& table, std::u16string_view text) {
    MarkdownTableModel model;
    model.range = table.range;
    model.alignments = table.alignments;
    model.rows.push_back(rowOf(table.headerRange, MarkdownTableRole::header, text));
    model.rows.push_back(rowOf(table.delimiterRange, MarkdownTableRole::delimiter, text));
    for (const auto body : table.bodyRanges) model.rows.push_back(rowOf(body, MarkdownTableRole::body, text));
    return model;
}

std::optional<MarkdownTableModel> MarkdownTableModel::table(int64_t position, std::u16string_view text) {
    const auto found = MarkdownTableScanner::table(position, text);
    if (!found) return std::nullopt;
    return model(*found, text);
}

std::size_t MarkdownTableModel::columnCount() const {
    std::size_t count = alignments.size();
    for (const auto& row : rows) count = std::max(count, row.cells.size());
    return count;
}

std::optional<MarkdownTableModel::Row> MarkdownTableModel::row(int64_t position) const {
    for (const auto& row : rows) {
        // Both ends are inclusive, so where lines {0, 8} and {8, 8} touch, position 8 gives the
        // first of them.
        if (position >= row.line.location && position <= row.line.end()) return row;
    }
    return std::nullopt;
}

}  // namespace tovu
