#include "TovuMarkdown/Document/MarkdownDocumentParser.h"
#include "TovuMarkdown/Document/MarkdownTableModel.h"
#include "TovuMarkdown/Model/MarkdownTable.h"
#include "TovuMarkdown/Tables/MarkdownTableGrid.h"

#include "TovuPlatform/text/Utf.h"
#include "TovuTestSupport/Utf16Text.h"

#include <gtest/gtest.h>

namespace tovu {
namespace {

using Alignment = MarkdownTable::Alignment;
using Strings = std::vector<std::string>;

using tovu::testing::u;

TEST(MarkdownTableScanner, FindsTablesAndTheirParts) {
    const std::u16string text = u("| a | b |\n|---|:---:|\n| 1 | 2 |\n");
    const auto table = MarkdownTableScanner::table(25, text);
    ASSERT_TRUE(table);
    EXPECT_EQ(table->range, (Utf16Range{0, 32}));
    EXPECT_EQ(table->alignments, (std::vector<Alignment>{Alignment::unset, Alignment::center}));
    EXPECT_EQ(table->bodyRanges.size(), 1u);
    EXPECT_EQ(table->pipeRanges.size(), 9u);
    EXPECT_EQ(MarkdownTableScanner::table(0, text), table);
    EXPECT_EQ(MarkdownTableScanner::table(1000, text), table);  // clamped to the last unit
    EXPECT_FALSE(MarkdownTableScanner::table(0, u""));

    struct Row {
        const char* text;
        int64_t position;
        std::optional<std::pair<int64_t, std::size_t>> table;  // start and column count
    };
    const Row rows[] = {
        {"a | b\n--- | ---\n", 0, std::pair<int64_t, std::size_t>{0, 2}},
        {"a | b\n- - | ---\n", 0, std::nullopt},  // a space between dashes
        {"a | b\n: | ---\n", 0, std::nullopt},    // a colon alone
        {"a | b\n- | -\n", 0, std::pair<int64_t, std::size_t>{0, 2}},
        {"a | b | c\n--- | ---\nx | y\n--- | ---\n", 0,
         std::nullopt},  // header and delimiter disagree; a position before the later table
        {"a | b | c\n--- | ---\nx | y\n--- | ---\n", 22, std::pair<int64_t, std::size_t>{20, 2}},
        {"text | more\n| a |\n|---|\n", 0, std::nullopt},
        {"text | more\n| a |\n|---|\n", 14, std::pair<int64_t, std::size_t>{12, 1}},
        {"| a |\n|---|\n| b |\n|---|\n", 20, std::pair<int64_t, std::size_t>{0, 1}},  // two tables in one run are one
        {"| a |\n|---|\n\\| x\n", 14, std::pair<int64_t, std::size_t>{0, 1}},  // escaped pipes only: still in the run
        {"| a |\n|---|\n| b", 15, std::pair<int64_t, std::size_t>{0, 1}},
        {"\n", 0, std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        const auto found = MarkdownTableScanner::table(row.position, u(row.text));
        ASSERT_EQ(found.has_value(), row.table.has_value());
        if (found) {
            EXPECT_EQ(found->range.location, row.table->first);
            EXPECT_EQ(found->alignments.size(), row.table->second);
        }
    }
}

TEST(MarkdownTableScanner, CellsAndEscapes) {
    const std::u16string text = u("| a\\|b |   | c\\\\|d |\r\n");
    EXPECT_EQ(MarkdownTableScanner::cellRanges({0, 22}, text),
              (std::vector<Utf16Range>{{2, 4}, {11, 0}, {13, 3}, {17, 1}}));
    EXPECT_TRUE(MarkdownTableScanner::cells({0, 4}, u"a\\|b").empty());
    // Without a leading pipe a blank first cell is dropped; with one it is kept.
    EXPECT_EQ(MarkdownTableScanner::cells({0, 6}, u"  | b ").size(), 1u);
    EXPECT_EQ(MarkdownTableScanner::cells({0, 7}, u"|  | b ").size(), 2u);
}

TEST(MarkdownTableModel, RowsRolesAndLookup) {
    const std::u16string text = u("|   | b |\n|---|---|\n| 1 | 2 | 3 | 4 | 5 |\n| x |\n");
    const auto model = MarkdownTableModel::table(0, text);
    ASSERT_TRUE(model);
    ASSERT_EQ(model->rows.size(), 4u);
    EXPECT_EQ(model->rows[0].role, MarkdownTableRole::header);
    EXPECT_EQ(model->rows[1].role, MarkdownTableRole::delimiter);
    EXPECT_TRUE(model->rows[1].cells.empty());
    EXPECT_EQ(model->rows[0].cells[0].range, (Utf16Range{4, 0}));
    EXPECT_EQ(model->columnCount(), 5u);
    EXPECT_EQ(model->row(9)->role, MarkdownTableRole::header);   // the terminator
    EXPECT_EQ(model->row(10)->role, MarkdownTableRole::header);  // a boundary gives the upper row
    EXPECT_EQ(model->row(static_cast<int64_t>(text.size()))->line, model->rows[3].line);
    EXPECT_FALSE(model->row(1000));
}

TEST(MarkdownTableGrid, ReadsAndWritesCells) {
    const std::u16string text = u("| a\\|b | x<br>y | `<br>` |\n| --- | :-- | --: |\n| 1 | 2 | 3 | 4 |\n");
    const auto table = MarkdownTableScanner::table(0, text);
    ASSERT_TRUE(table);
    const auto grid = MarkdownTableGrid::grid(*table, text);
    ASSERT_TRUE(grid);
    EXPECT_EQ(grid->columnCount(), 4u);
    EXPECT_EQ(grid->cells[0], (Strings{"a|b", "x\ny", "`<br>`", ""}));
    EXPECT_EQ(grid->alignments,
              (std::vector<Alignment>{Alignment::unset, Alignment::leading, Alignment::trailing, Alignment::unset}));
    EXPECT_EQ(grid->markdown(), "| a\\|b | x<br>y | `<br>` |  |\n| --- | :--- | ---: | --- |\n| 1 | 2 | 3 | 4 |");
    // A line break typed inside a code span is written as "<br>" and reads back as that text.
    MarkdownTableGrid typed({Alignment::unset}, {{"`a\nb`"}});
    EXPECT_EQ(typed.markdown(), "| `a<br>b` |\n| --- |");
    const auto reread = MarkdownTableGrid::tables(u(typed.markdown()));
    ASSERT_EQ(reread.size(), 1u);
    EXPECT_EQ(reread[0].grid.cells[0], (Strings{"`a<br>b`"}));
    for (const char* form : {"a<BR>b", "a<br/>b", "a<br  >b", "a\r\nb", "a\rb"}) {
        EXPECT_EQ(MarkdownTableGrid::normalizeCell(form), "a\nb") << form;
    }
}

TEST(MarkdownTableGrid, RoundTripsThroughTheScanner) {
    const std::vector<std::string> texts{"plain",         "a|b",         "ends\\",      "one\\|pipe", "two\\\\|pipes",
                                         "three\\\\\\|x", "line\nbreak", "`code|pipe`", "x\\y",       ""};
    MarkdownTableGrid grid({Alignment::center, Alignment::trailing}, {{"h1", "h2"}});
    for (const auto& text : texts) {
        grid.insertRow(static_cast<int64_t>(grid.rowCount()));
        grid.setCell(static_cast<int64_t>(grid.rowCount()) - 1, 0, text);
        grid.setCell(static_cast<int64_t>(grid.rowCount()) - 1, 1, text);
    }
    const std::u16string written = u(grid.markdown());
    const auto tables = MarkdownTableGrid::tables(written);
    ASSERT_EQ(tables.size(), 1u);
    const auto& read = tables[0].grid;
    ASSERT_EQ(read.rowCount(), grid.rowCount());
    EXPECT_EQ(read.columnCount(), 2u);
    EXPECT_EQ(read.alignments, grid.alignments);
    for (std::size_t r = 0; r < grid.rowCount(); ++r) {
        for (std::size_t c = 0; c < 2; ++c) {
            std::string expected = grid.cells[r][c];
            // A backslash run of odd length before "|" reads back with one backslash more.
            for (std::size_t at = expected.find('|'); at != std::string::npos; at = expected.find('|', at + 2)) {
                std::size_t run = 0;
                while (run < at && expected[at - 1 - run] == '\\') ++run;
                if (run % 2 == 1) expected.insert(at, "\\");
            }
            EXPECT_EQ(read.cells[r][c], expected) << grid.cells[r][c];
        }
    }
}

// Pipe lines inside code, maths and front matter are no table, and a table next to such a block
// stops at it; the tables listed are exactly those whose header row the span parser styles.
TEST(MarkdownTableGrid, ListsOnlyTheTablesTheParserStyles) {
    struct Row {
        const char* text;
        Strings headers;  // the first header cell of each table found
    };
    const Row rows[] = {
        {"```\n| a | b |\n|---|---|\n```\n", {}},
        {"~~~ sh\n| a |\n|---|\n~~~\n", {}},
        {"```\n| a |\n|---|\n`````\n| x |\n|---|\n", {"x"}},  // a longer closing fence closes
        {"````\n| a |\n|---|\n```\n| b |\n|---|\n", {}},      // a shorter one is content
        {"~~~\n| a |\n|---|\n```\n~~~\n|x|\n|-|\n", {"x"}},   // the other fence kind is content
        {"```\n| a |\n|---|\n| 1 |", {}},                     // unclosed: code to the end
        {"   ```\n| a |\n|---|\n   ```\n", {}},               // three spaces still open a fence
        {"    ```\n| x |\n|---|\n", {"x"}},                   // four spaces open nothing
        {"$$\n| a |\n|---|\n$$\n", {}},
        {"$$\na\n| b $$\n|---|\n", {}},  // no header on the closing line
        {"---\ntitle: t\n| a |\n|---|\n---\n| x |\n|---|\n", {"x"}},
        {"%%\n| x |\n|---|\n%%\n", {"x"}},     // a comment's lines are still styled
        {"- ```\n  | x |\n  |---|\n", {"x"}},  // a fence after a bullet opens nothing
        {"- item\n  ```\n  | a |\n  |---|\n  ```\n", {}},
        {"> ```\n> | x |\n> |---|\n", {}},                 // quoted lines are no rows
        {"```\ncode\n```\n| x |\n|---|\n| 1 |\n", {"x"}},  // right after a fence
        {"| x | b |\n|---|---|\n| 1 | 2 |\n```sh | x\necho | y\n```\n", {"x"}},
        {"| x |\n|---|\n\n```\n| a |\n|---|\n```\n\n| y |\n|---|\n", {"x", "y"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        const std::u16string text = u(row.text);
        const auto tables = MarkdownTableGrid::tables(text);
        Strings headers;
        for (const auto& table : tables) headers.push_back(table.grid.cell(0, 0));
        EXPECT_EQ(headers, row.headers);

        // The parser's row lines, joined where they touch, are exactly the listed tables' ranges.
        std::vector<Utf16Range> styled, listed;
        for (const auto& span : MarkdownDocumentParser::parse(text)) {
            if (!span.kind.as<MarkdownSpanKind::TableRow>()) continue;
            if (!styled.empty() && styled.back().end() == span.range.location) {
                styled.back().length += span.range.length;
            } else {
                styled.push_back(span.range);
            }
        }
        for (const auto& table : tables) listed.push_back(table.range);
        EXPECT_EQ(listed, styled);
    }
}

TEST(MarkdownTableGrid, RowAndColumnOperations) {
    MarkdownTableGrid grid({}, {{"a"}});
    EXPECT_FALSE(grid.deleteRow(0));
    EXPECT_FALSE(grid.deleteColumn(0));
    grid.insertRow(-5);
    grid.setCell(0, 0, "top");
    grid.insertRow(100);
    EXPECT_EQ(grid.rowCount(), 3u);
    EXPECT_EQ(grid.cell(0, 0), "top");
    EXPECT_EQ(grid.cell(1, 0), "a");
    grid.insertColumn(1);
    EXPECT_EQ(grid.columnCount(), 2u);
    EXPECT_EQ(grid.alignments[1], Alignment::unset);
    EXPECT_TRUE(grid.deleteColumn(0));
    EXPECT_TRUE(grid.deleteRow(0));
    EXPECT_EQ(grid.cell(9, 9), "");
    EXPECT_EQ(MarkdownTableGrid().markdown(), "|  |\n| --- |");
}

}  // namespace
}  // namespace tovu
