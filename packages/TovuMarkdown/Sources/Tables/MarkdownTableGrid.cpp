/*
 * Holds a table as a rectangle of plain cell texts and converts it from and to pipe-table
 * Markdown. Reading goes from the scanned ranges through unescaping and line-break normalising
 * into the constructor, which squares the shape; writing escapes each cell again. The fields are
 * public and may have been changed from outside, so the editing methods square the shape before
 * they use an index, and from then on at least one row and one column exist.
 */
#include "TovuMarkdown/Tables/MarkdownTableGrid.h"

#include "TovuMarkdown/Document/MarkdownDocumentParser.h"
#include "TovuMarkdown/Document/MarkdownTableModel.h"
#include "TovuPlatform/text/Utf.h"

#include <algorithm>

namespace tovu {
namespace {

bool isRegexSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// Where a "<br\s*/?>" tag (any case) starting at i ends, or npos.
std::size_t lineBreakTagEnd(std::string_view text, std::size_t i) {
    // The length test comes first because the next two characters are read without another check.
    // Setting bit 0x20 lowers an ASCII letter, so "B" and "b" compare alike.
    if (i + 3 > text.size() || text[i] != '<' || (text[i + 1] | 0x20) != 'b' || (text[i + 2] | 0x20) != 'r')
        return std::string_view::npos;
    std::size_t k = i + 3;
    while (k < text.size() && isRegexSpace(text[k])) ++k;
    // At most one slash, and nothing between it and ">": "<br />" is a tag, "<br/ >" is not.
    if (k < text.size() && text[k] == '/') ++k;
    if (k < text.size() && text[k] == '>') return k + 1;
    return std::string_view::npos;
}

std::string replacingLineBreakTags(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        const auto end = lineBreakTagEnd(text, i);
        if (end != std::string_view::npos) {
            out.push_back('\n');
            i = end;
        } else {
            out.push_back(text[i++]);
        }
    }
    return out;
}

// A cheap first test that lets cells without tags skip the split at backticks. It is looser than
// the tag match: "<break" passes here and is then left as it stands.
bool containsBrIgnoringCase(std::string_view text) {
    for (std::size_t i = 0; i + 3 <= text.size(); ++i) {
        if (text[i] == '<' && (text[i + 1] | 0x20) == 'b' && (text[i + 2] | 0x20) == 'r') return true;
    }
    return false;
}

// A cell written into a row: "|" escaped so it stays in the cell, LF as "<br>". A run of an odd
// number of backslashes before "|" gets one more, or the pair written for the pipe would read as
// an escaped backslash and the pipe as a separator, splitting the cell.
std::string writtenCell(std::string_view text) {
    std::string out;
    std::size_t backslashes = 0;
    for (char c : text) {
        if (c == '|') {
            // One backslash before the pipe comes out as three: its own, this extra one and the
            // one that escapes the pipe.
            if (backslashes % 2 == 1) out.push_back('\\');
            out += "\\|";
        } else if (c == '\n') {
            out += "<br>";
        } else {
            out.push_back(c);
        }
        // Counts only the run directly before the next character, and only backslashes of the cell
        // text, not those added here.
        backslashes = c == '\\' ? backslashes + 1 : 0;
    }
    return out;
}

}  // namespace

MarkdownTableGrid::MarkdownTableGrid(std::vector<MarkdownTable::Alignment> alignments,
                                     std::vector<std::vector<std::string>> cells)
    : alignments(std::move(alignments)), cells(std::move(cells)) {
    // The parameter of the same name has been moved from by now, so this-> is needed to reach the
    // member.
    for (auto& row : this->cells) {
        for (auto& cell : row) cell = normalizeCell(cell);
    }
    normalizeShape();
}

// Works in two passes: CR and CRLF become LF, then the text is cut at each backtick and tags are
// replaced in the even pieces only, which lie outside code. For "a<br>`b<br>`" piece 0 turns into
// "a" and a line break, while piece 1 keeps its tag.
std::string MarkdownTableGrid::normalizeCell(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') {
            out.push_back('\n');
            if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else {
            out.push_back(text[i]);
        }
    }
    if (!containsBrIgnoringCase(out)) return out;
    std::string result;
    std::size_t start = 0;
    for (std::size_t piece = 0;; ++piece) {
        const auto tick = out.find('`', start);
        const std::string_view part =
            std::string_view(out).substr(start, tick == std::string::npos ? std::string::npos : tick - start);
        result += piece % 2 == 0 ? replacingLineBreakTags(part) : std::string(part);
        if (tick == std::string::npos) break;
        result.push_back('`');
        start = tick + 1;
    }
    return result;
}

// Takes a backslash together with the character after it, so the second of two backslashes cannot
// start an escape of its own: "a\|b" gives "a|b", but "\\|" stays as it is. A backslash at the
// very end has no partner and is copied.
std::string MarkdownTableGrid::unescapeCell(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size()) {
            if (text[i + 1] != '|') out.push_back('\\');
            out.push_back(text[++i]);
        } else {
            out.push_back(text[i]);
        }
    }
    return normalizeCell(out);
}

// The widest of the alignments and all rows, so an uneven grid already reports the width it will
// have once squared. It can be 0 only before that.
std::size_t MarkdownTableGrid::columnCount() const {
    std::size_t count = alignments.size();
    for (const auto& row : cells) count = std::max(count, row.size());
    return count;
}

// Only ever adds: the width is the largest one present, so no text or alignment is cut. Two
// alignments with rows of one and three cells all become three wide, and a grid without rows gets
// one blank header.
void MarkdownTableGrid::normalizeShape() {
    const std::size_t width = std::max<std::size_t>(1, columnCount());
    alignments.resize(width, MarkdownTable::Alignment::unset);
    for (auto& row : cells) row.resize(width);
    if (cells.empty()) cells.emplace_back(width);
}

std::string MarkdownTableGrid::cell(int64_t row, int64_t column) const {
    if (row < 0 || column < 0 || row >= static_cast<int64_t>(cells.size())) return {};
    const auto& cellsOfRow = cells[static_cast<std::size_t>(row)];
    if (column >= static_cast<int64_t>(cellsOfRow.size())) return {};
    return cellsOfRow[static_cast<std::size_t>(column)];
}

void MarkdownTableGrid::setCell(int64_t row, int64_t column, std::string_view text) {
    normalizeShape();
    if (row < 0 || column < 0 || row >= static_cast<int64_t>(rowCount()) ||
        column >= static_cast<int64_t>(columnCount()))
        return;
    cells[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)] = normalizeCell(text);
}

void MarkdownTableGrid::insertRow(int64_t index) {
    normalizeShape();
    // Index 0 is allowed: the blank row then becomes the header and the old header moves into the
    // body.
    const auto at = std::clamp<int64_t>(index, 0, static_cast<int64_t>(rowCount()));
    cells.insert(cells.begin() + at, std::vector<std::string>(std::max<std::size_t>(1, columnCount())));
}

bool MarkdownTableGrid::deleteRow(int64_t index) {
    normalizeShape();
    if (rowCount() < 2 || index < 0 || index >= static_cast<int64_t>(rowCount())) return false;
    // Removing row 0 makes the next row the header; the test above keeps the last remaining row.
    cells.erase(cells.begin() + index);
    return true;
}

void MarkdownTableGrid::insertColumn(int64_t index) {
    normalizeShape();
    const auto at = std::clamp<int64_t>(index, 0, static_cast<int64_t>(columnCount()));
    // The same offset is valid in the alignments and in each row because the shape has just been
    // squared; both must change together or columns lose their alignment.
    alignments.insert(alignments.begin() + at, MarkdownTable::Alignment::unset);
    for (auto& row : cells) row.insert(row.begin() + at, std::string());
    normalizeShape();
}

bool MarkdownTableGrid::deleteColumn(int64_t index) {
    normalizeShape();
    if (columnCount() < 2 || index < 0 || index >= static_cast<int64_t>(columnCount())) return false;
    alignments.erase(alignments.begin() + index);
    for (auto& row : cells) row.erase(row.begin() + index);
    normalizeShape();
    return true;
}

std::string MarkdownTableGrid::markdown() const {
    // Squares a copy, since this method is const and the fields may be uneven.
    MarkdownTableGrid copy = *this;
    copy.normalizeShape();
    const std::size_t width = copy.columnCount();
    if (width == 0 || copy.cells.empty()) return {};
    const auto line = [&](const std::vector<std::string>& row) {
        std::string text = "| ";
        for (std::size_t i = 0; i < width; ++i) {
            if (i) text += " | ";
            text += writtenCell(i < row.size() ? row[i] : std::string());
        }
        return text + " |";
    };
    std::string delimiter = "| ";
    for (std::size_t i = 0; i < width; ++i) {
        // Indexed by the alignment's numeric value, so the order has to match the enumerators:
        // unset, leading, center, trailing.
        static constexpr const char* markers[] = {"---", ":---", ":---:", "---:"};
        if (i) delimiter += " | ";
        delimiter += markers[static_cast<int>(copy.alignments[i])];
    }
    delimiter += " |";
    std::string text = line(copy.cells[0]) + "\n" + delimiter;
    for (std::size_t r = 1; r < copy.cells.size(); ++r) text += "\n" + line(copy.cells[r]);
    return text;
}

std::optional<MarkdownTableGrid> MarkdownTableGrid::grid(const MarkdownTable& table, std::u16string_view text) {
    const auto model = MarkdownTableModel::model(table, text);
    // These point into the model's rows, so the model has to stay alive and unchanged until the
    // cells are read.
    std::vector<const MarkdownTableModel::Row*> rows;
    for (const auto& row : model.rows) {
        if (row.role != MarkdownTableRole::delimiter) rows.push_back(&row);
    }
    if (rows.empty()) return std::nullopt;
    const std::size_t width = std::max<std::size_t>(1, model.columnCount());
    std::vector<std::vector<std::string>> cells;
    for (const auto* row : rows) {
        // Starts blank, so a row with fewer cells than the header keeps empty texts in the
        // remaining columns.
        std::vector<std::string> values(width);
        for (const auto& cell : row->cells) {
            if (static_cast<std::size_t>(cell.column) < width) {
                values[static_cast<std::size_t>(cell.column)] =
                    unescapeCell(platform::toUTF8(platform::substring(text, cell.range)));
            }
        }
        cells.push_back(std::move(values));
    }
    auto alignments = table.alignments;
    // Also cuts surplus alignments. Left in, they would widen the grid beyond the model's columns
    // when the constructor squares it.
    alignments.resize(width, MarkdownTable::Alignment::unset);
    return MarkdownTableGrid(std::move(alignments), std::move(cells));
}

std::vector<MarkdownTableGrid::Found> MarkdownTableGrid::tables(std::u16string_view text) {
    std::vector<Found> found;
    for (const auto& table : MarkdownDocumentParser::tables(text)) {
        if (auto grid = MarkdownTableGrid::grid(table, text)) found.push_back({table.range, std::move(*grid)});
    }
    return found;
}

}  // namespace tovu
