/*
 * Checks that pipe tables in a note can be folded into two-unit placeholder paragraphs, edited as
 * grids and written back as Markdown. The folding tests build a text storage, let install fold its
 * tables, and compare what markdownSource writes with the note they started from. Tests that edit
 * a table reach its attachment through the block attribute; the attachment holds the grid, so
 * setGrid on it changes the written Markdown without a storage edit by the test. The last test
 * gives that Markdown to the cmark-gfm command, so that a second parser confirms the cells.
 */
#include "TovuMarkdownEditor/Basics/MarkdownAttributeKeys.h"
#include "TovuMarkdownEditor/Tables/MarkdownSourceSnapshot.h"
#include "TovuMarkdownEditor/Tables/MarkdownTableBlocks.h"
#include "TovuPlatform/text/Utf.h"
#include "TovuTestSupport/Commands.h"
#include "TovuTestSupport/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>

namespace tovu {
namespace {

using platform::toUTF16;
using platform::toUTF8;
using Action = MarkdownTableBlockStructureAction;

// Collects the table attachments in text order by walking the block attribute over the whole
// storage. Stretches without the attribute come as a null value and are skipped. The pointers are
// shared with the storage, so a setGrid on one of them shows up in the next markdownSource.
std::vector<std::shared_ptr<MarkdownTableBlockAttachment>> attachments(const ui::TextStorage& storage) {
    std::vector<std::shared_ptr<MarkdownTableBlockAttachment>> found;
    storage.enumerateAttribute(MarkdownAttributeKeys::markdownTableBlock(), {0, storage.length()},
                               [&](const ui::AttributeValue* value, ui::Utf16Range, bool&) {
                                   if (value) found.push_back(value->object<MarkdownTableBlockAttachment>());
                               });
    return found;
}

TEST(MarkdownTableBlocksTests, foldsEveryTableAndGivesTheNoteBackByteForByte) {
    struct Case {
        std::string note;
        std::string folded;  // the storage's text after folding
    };
    // Each table folds to an em space and a line break, whatever its size. The third note ends
    // without a line break, yet its folded text has one, so the written source must come from the
    // kept original and not from the placeholder. The last case ends in a fence that is never
    // closed, whose pipe lines therefore stay text.
    const Case cases[] = {
        {"# Two\n\n| a | b |\n|---|:-:|\n| 1 | 2 |\n\ntext between\n\n|x|\n|-|\n|y|\n\nend\n",
         "# Two\n\n\u2003\n\ntext between\n\n\u2003\n\nend\n"},
        {"intro\r\n\r\n| a \\| b | c |\r\n| --- | ---: |\r\n|  1  |   |\r\n\r\nafter",
         "intro\r\n\r\n\u2003\n\r\nafter"},
        {"| last | table |\n|---|---|\n| no | final line break |", "\u2003\n"},
        {"a\uFFFCb\n\n| t |\n|---|\n| \uFFFC |\n", "ab\n\n\u2003\n"},
        {"no tables | here\n", "no tables | here\n"},
        // Pipe lines in code stay text; the table after the fence folds.
        {"```\n| a |\n|---|\n```\n| b |\n|---|\n~~~\n| c |\n|---|\n",
         "```\n| a |\n|---|\n```\n\u2003\n~~~\n| c |\n|---|\n"},
    };
    for (const auto& c : cases) {
        ui::TextStorage storage(toUTF16(c.note));
        MarkdownTableBlocks::install(storage);
        EXPECT_EQ(toUTF8(storage.string()), c.folded) << c.note;
        // U+FFFC is the one character that does not survive the round trip, neither in plain text
        // nor in a cell, so the expected source is the note with it removed. Everything else, such
        // as CRLF line ends and odd cell padding, has to match exactly.
        std::u16string withoutObjects = toUTF16(c.note);
        std::erase(withoutObjects, u'\uFFFC');
        EXPECT_EQ(toUTF8(MarkdownTableBlocks::markdownSource(storage)), toUTF8(withoutObjects)) << c.note;
        // The attributed string alone, apart from its storage, must carry enough to write the
        // tables back.
        EXPECT_EQ(toUTF8(MarkdownTableBlocks::markdownSource(storage.attributedString())), toUTF8(withoutObjects));
        EXPECT_EQ(MarkdownTableBlocks::containsTableBlocks(storage), c.folded.find("\u2003") != std::string::npos);

        // A second folding finds no tables in the folded paragraphs.
        const auto before = storage.string();
        MarkdownTableBlocks::install(storage);
        EXPECT_EQ(storage.string(), before);
    }
}

TEST(MarkdownTableBlocksTests, aSnapshotWritesTheSameBytesAsTheWholeSourceConverted) {
    // Long enough to be converted in several stretches, with pairs, lone surrogates and folded
    // tables placed on and around the stretches' ends.
    std::u16string note;
    // The fixed seed makes each run build the same note, so a failure can be repeated.
    std::mt19937 random(77);
    const std::u16string pieces[] = {
        u"word ",        u"\U0001F600", u"\xD83D", u"\xDE00", u"\n\n| a | b |\n|---|---|\n| 1 | 2 |\n\n",
        u"\u00e9\u4e2d", u"\n"};
    while (note.size() < 3 * 65536 + 100) {
        // Near a multiple of 65536 units only surrogate pairs are added. From a size of 65531 the
        // sizes run 65533, 65535, 65537, so one pair lies across the multiple; from 65532 they run
        // 65534, 65536, and the multiple falls between two pairs.
        if (note.size() % 65536 > 65530 || note.size() % 65536 < 3)
            note += u"\U0001F600";
        else
            note += pieces[random() % std::size(pieces)];
    }
    ui::TextStorage storage(note);
    MarkdownTableBlocks::install(storage);
    ASSERT_TRUE(MarkdownTableBlocks::containsTableBlocks(storage));
    const MarkdownSourceSnapshot snapshot = MarkdownSourceSnapshot::take(storage);
    // Overwriting the whole storage here shows that the snapshot keeps its own content. If it
    // still read from the storage, both checks below would see the new text.
    storage.replaceCharacters({0, storage.length()}, u"changed after the snapshot");
    // The note holds no U+FFFC, so it can be compared as it is, with nothing removed first.
    EXPECT_EQ(snapshot.markdown(), note);
    EXPECT_EQ(snapshot.utf8(), toUTF8(note));
}

TEST(MarkdownTableBlocksTests, anEditedTableIsWrittenCanonicallyUntilItsGridIsRestored) {
    // The extra space before the 1 and the absent final line break are both things a canonical
    // writing would lose, so they tell the kept source from a rewritten one.
    const std::string note = "| a | b |\n|---|---|\n|  1 | 2 |";
    ui::TextStorage storage(toUTF16(note));
    MarkdownTableBlocks::install(storage);
    const auto table = attachments(storage).at(0);
    const auto first = table->grid();

    auto edited = first;
    edited.setCell(1, 0, "one | uno");
    table->setGrid(edited);
    // The edited grid is written from its cells with a line break added, although the note had
    // none at its end.
    EXPECT_EQ(toUTF8(MarkdownTableBlocks::markdownSource(storage)), edited.markdown() + "\n");
    const auto segments = MarkdownTableBlocks::sourceSegments(storage);
    ASSERT_EQ(segments.size(), 1u);
    // An edit in the grid leaves the placeholder at two units: the em space and its line break.
    EXPECT_EQ(segments[0].storageRange, (ui::Utf16Range{0, 2}));

    // Setting an equal grid is enough to get the original bytes back, so an undo needs to remember
    // only grids and no source text.
    table->setGrid(first);
    EXPECT_EQ(toUTF8(MarkdownTableBlocks::markdownSource(storage)), note);
}

TEST(MarkdownTableBlocksTests, segmentsCoverTheStorageAndDropStrayObjectCharacters) {
    ui::TextStorage storage(u"x\n\n| t |\n|---|\n| 1 |\n");
    MarkdownTableBlocks::install(storage);
    storage.replaceCharacters({1, 0}, u"\uFFFC");  // pasted after folding
    const auto segments = MarkdownTableBlocks::sourceSegments(storage);
    // A segment without text stands for the storage's own characters, while one with text replaces
    // them. The storage is now x, U+FFFC, two line breaks, em space, line break: lengths 1 + 1 + 2
    // + 2 cover its 6 units without a gap. The empty text at {1, 1} drops the stray character, and
    // {4, 2} gives the table's Markdown.
    const std::vector<MarkdownSourceSegment> expected{
        {{0, 1}, std::nullopt}, {{1, 1}, u""}, {{2, 2}, std::nullopt}, {{4, 2}, u"| t |\n|---|\n| 1 |\n"}};
    EXPECT_EQ(segments, expected);
    EXPECT_EQ(MarkdownTableBlocks::sourceSegments(ui::TextStorage()), std::vector<MarkdownSourceSegment>{});
    // Scrubbing takes the stray character out of the storage itself and must leave the folded
    // table alone.
    MarkdownTableBlocks::scrubOrphanObjectReplacements(storage);
    EXPECT_EQ(storage.string(), u"x\n\n\u2003\n");
}

TEST(MarkdownTableBlocksTests, randomEditsReadBackAndUndoingThemGivesTheNoteBack) {
    // The note includes an escaped pipe, a pipe inside a code span and a table right after a list
    // line, all of which have to be read correctly before any edit starts.
    const std::string note =
        "Start\n\n| h1 | h2 | h3 |\n|:---|:--:|---:|\n| a | `x|y` | c |\n| d \\| e | f | g |\n\nmiddle\n\n"
        "| only |\n|---|\n| cell |\n\n- list\n| k | v |\n|---|---|\n| 1 | 2 |\n";
    ui::TextStorage storage(toUTF16(note));
    MarkdownTableBlocks::install(storage);
    const auto tables = attachments(storage);
    ASSERT_EQ(tables.size(), 3u);

    std::mt19937 random(44);
    std::vector<std::pair<std::shared_ptr<MarkdownTableBlockAttachment>, MarkdownTableGrid>> undo;
    const std::string texts[] = {"",       "plain", "pipe | inside", "line\nbreak", "`code | span`", "back\\slash",
                                 "é 🙂"};
    for (int step = 0; step < 300; ++step) {
        const auto& table = tables[random() % tables.size()];
        auto grid = table->grid();
        // The grid is stored as it was before the change, by value, together with its table.
        // Storing it after the change would leave the first state out of the undo list.
        undo.emplace_back(table, grid);
        // Row 0 is the header, so edits and structure actions hit it as well as the body rows.
        const auto row = static_cast<std::int64_t>(random() % grid.rowCount());
        const auto column = static_cast<std::int64_t>(random() % grid.columnCount());
        if (random() % 3 == 0) {
            MarkdownTableBlocks::apply(static_cast<Action>(random() % 6), grid, row, column);
        } else {
            grid.setCell(row, column, texts[random() % std::size(texts)]);
        }
        table->setGrid(grid);

        // This runs at steps 0, 25 and so on up to 275, which makes 12 read-backs. A fresh storage
        // is used so that no attachment or kept source of the first one can hide a wrong writing.
        if (step % 25 == 0) {
            // What the folded storage writes folds again into the same grids.
            ui::TextStorage again(MarkdownTableBlocks::markdownSource(storage));
            MarkdownTableBlocks::install(again);
            const auto read = attachments(again);
            ASSERT_EQ(read.size(), tables.size()) << step;
            for (std::size_t i = 0; i < read.size(); ++i) EXPECT_EQ(read[i]->grid(), tables[i]->grid()) << step;
        }
    }
    // The grids must go back newest first. A table changed at steps 3 and 9 first gets its state
    // from before step 9, then the one from before step 3; in the other order it would end with
    // the edit of step 3 still in place.
    for (auto it = undo.rbegin(); it != undo.rend(); ++it) it->first->setGrid(it->second);
    EXPECT_EQ(toUTF8(MarkdownTableBlocks::markdownSource(storage)), note);
}

TEST(MarkdownTableBlocksTests, structureActionsWorkAtTheFocusedCell) {
    // The first list of cells is the header row. All actions run at row 1, column 1, the last
    // cell, so that before and after, or above and below, give different results.
    const MarkdownTableGrid grid({MarkdownTable::Alignment::unset, MarkdownTable::Alignment::unset},
                                 {{"a", "b"}, {"1", "2"}});
    struct Case {
        Action action;
        std::vector<std::vector<std::string>> cells;
    };
    const Case cases[] = {
        {Action::insertRowAbove, {{"a", "b"}, {"", ""}, {"1", "2"}}},
        {Action::insertRowBelow, {{"a", "b"}, {"1", "2"}, {"", ""}}},
        {Action::deleteRow, {{"a", "b"}}},
        {Action::insertColumnBefore, {{"a", "", "b"}, {"1", "", "2"}}},
        {Action::insertColumnAfter, {{"a", "b", ""}, {"1", "2", ""}}},
        {Action::deleteColumn, {{"a"}, {"1"}}},
    };
    for (const auto& c : cases) {
        auto changed = grid;
        MarkdownTableBlocks::apply(c.action, changed, 1, 1);
        EXPECT_EQ(changed.cells, c.cells) << static_cast<int>(c.action);
    }
    // Deleting the only row leaves the grid as it is, since a table cannot do without its header.
    MarkdownTableGrid single({MarkdownTable::Alignment::unset}, {{"only"}});
    MarkdownTableBlocks::apply(Action::deleteRow, single, 0, 0);
    EXPECT_EQ(single.rowCount(), 1u);
}

TEST(MarkdownTableBlocksTests, sizesFollowTheGridUntilTheViewReportsItsOwn) {
    MarkdownTableBlockAttachment table(MarkdownTableGrid({MarkdownTable::Alignment::unset}, {{"x"}}), std::nullopt);
    // The estimate is 72 for each column and 24 for each row, plus a line of 1 on every edge: 72 +
    // 2 = 74 and 24 + 2 = 26.
    EXPECT_EQ(table.contentSize(), (ui::Size{74, 26}));
    EXPECT_EQ(table.displaySize(), (ui::Size{74, 26}));
    EXPECT_EQ(table.untouchedSource(), std::nullopt);

    auto wider = table.grid();
    wider.insertColumn(1);
    wider.insertRow(1);
    table.setGrid(wider);
    EXPECT_EQ(table.contentSize(), (ui::Size{74, 26}));  // estimated once; the grid view reports the rest
    MarkdownTableBlockAttachment larger(wider, std::nullopt);
    EXPECT_EQ(larger.contentSize(), (ui::Size{147, 51}));  // 2 × 72 + 3, 2 × 24 + 3

    table.updateContentSize({400, 10});
    // The shown size is limited separately from the stored one: before a width is set, 400 is held
    // to 320, and the height of 10 is raised to 24.
    EXPECT_EQ(table.displaySize(), (ui::Size{320, 24}));
    // A report that differs by less than half a point leaves the stored size alone.
    table.updateContentSize({400.4, 10.3});
    EXPECT_EQ(table.contentSize(), (ui::Size{400, 10}));

    // The order matters, since each width is set on top of the one before. A step from 320 to
    // 320.4 changes nothing, while 321 counts. At 50, which is less than one column's 72, the
    // content's full 400 is shown instead, and 1000 cannot stretch the table past 400.
    const std::pair<double, double> widths[] = {{320.4, 320}, {321, 321}, {50, 400}, {300, 300}, {72, 72}, {1000, 400}};
    for (const auto& [available, displayed] : widths) {
        table.setAvailableWidth(available);
        EXPECT_EQ(table.displaySize().width, displayed) << available;
    }
    // A size never drops below 1 by 1, even when the view reports nothing.
    table.updateContentSize({0, 0});
    EXPECT_EQ(table.contentSize(), (ui::Size{1, 1}));
}

TEST(MarkdownTableBlocksTests, theFoldedParagraphIsInvisibleAndAsTallAsTheBlock) {
    auto table = std::make_shared<MarkdownTableBlockAttachment>(
        MarkdownTableGrid({MarkdownTable::Alignment::unset}, {{"h"}, {"1"}, {"2"}, {"3"}}), std::nullopt);
    const auto block = MarkdownTableBlocks::attributedBlock(table);
    EXPECT_EQ(block.string(), u"\u2003\n");
    // A single run means that the em space and its line break share all their attributes, so
    // checking index 0 covers both.
    ASSERT_EQ(block.runs().size(), 1u);
    const auto attributes = block.attributes(0);
    // Four rows give 4 × 24 + 5 = 101, so the paragraph keeps exactly the room the grid needs.
    EXPECT_EQ(attributes.get(ui::AttributeKey::paragraphStyle())->get<ui::ParagraphStyle>()->minimumLineHeight, 101);
    EXPECT_EQ(*attributes.get(ui::AttributeKey::foregroundColor()), ui::AttributeValue(ui::Color::clear()));
    EXPECT_EQ(attributes.get(MarkdownAttributeKeys::markdownTableBlock())->object<MarkdownTableBlockAttachment>(),
              table);
}

// The cells of every table cmark-gfm reads in a text, each cell's inline text joined (code spans
// by their content, "<br>" as a line break).
std::vector<std::vector<std::vector<std::string>>> cmarkTables(const std::string& markdown) {
    testing::TemporaryDirectory folder;
    testing::writeFile(folder / "note.md", markdown);
    // The command reads a file from the temporary folder, which is removed when this function
    // returns; the output is already in memory by then.
    const auto run = testing::runCommand("cmark-gfm -e table -t xml '" + (folder / "note.md").string() + "'");
    EXPECT_TRUE(run.succeeded);
    const auto unescaped = [](std::string text) {
        // The ampersand comes last on purpose. With it first, "&amp;lt;" would turn into "&lt;"
        // and then wrongly into "<".
        for (const auto& [from, to] : {std::pair<std::string, std::string>{"&lt;", "<"},
                                       {"&gt;", ">"},
                                       {"&quot;", "\""},
                                       {"&#39;", "'"},
                                       {"&amp;", "&"}}) {
            // The search goes on after the inserted text, so a replacement is not scanned again.
            for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
                text.replace(at, from.size(), to);
            }
        }
        return text;
    };
    std::vector<std::vector<std::vector<std::string>>> tables;
    std::istringstream lines(run.output);
    std::string line;
    bool inTable = false;
    while (std::getline(lines, line)) {
        const auto tag = line.find_first_not_of(' ');
        if (tag == std::string::npos) continue;
        // This view points into line, so it holds only until the next getline.
        const std::string_view element = std::string_view(line).substr(tag);
        if (element.starts_with("<table>")) {
            tables.emplace_back();
            inTable = true;
        }
        if (element.starts_with("</table>")) inTable = false;
        if (!inTable) continue;
        // Header and body rows both open a new row, which makes row 0 the header, as in the grid.
        if (element.starts_with("<table_header") || element.starts_with("<table_row")) tables.back().emplace_back();
        if (element.starts_with("<table_cell")) tables.back().back().emplace_back();
        for (const std::string name : {"text", "code", "html_inline"}) {
            // The space after the name keeps longer element names, such as code_block, from
            // matching as code.
            if (!element.starts_with("<" + name + " ")) continue;
            const auto open = element.find('>') + 1;
            const auto close = element.rfind("</");
            std::string content = unescaped(std::string(element.substr(open, close - open)));
            // One cell can arrive as several elements, so their content is appended. The
            // comparison with "<br>" works only after unescaping, because the XML holds it as
            // "&lt;br&gt;".
            tables.back().back().back() += name == "html_inline" && content == "<br>" ? "\n" : content;
        }
    }
    return tables;
}

// What the folded storage writes for edited tables, cmark-gfm reads as the same cells.
TEST(MarkdownTableBlocksTests, editedTablesReadInCmarkGfmAsTheSameCells) {
    const std::string note = "Intro\n\n| a | b | c |\n|---|:-:|--:|\n| 1 | 2 | 3 |\n\nmiddle\n\n| x |\n|---|\n| y |\n";
    ui::TextStorage storage(toUTF16(note));
    MarkdownTableBlocks::install(storage);
    const auto tables = attachments(storage);
    ASSERT_EQ(tables.size(), 2u);
    const std::vector<std::vector<std::string>> first{
        {"pipe | inside", "`code | span`", ""},
        {"line\nbreak", "back\\slash", "trailing |"},
        {"", "x", "é 🙂"},
    };
    auto grid = tables[0]->grid();
    // The table starts with two rows, and the cells above need a third before setCell can reach
    // row 2.
    grid.insertRow(2);
    for (std::size_t row = 0; row < first.size(); ++row) {
        for (std::size_t column = 0; column < first[row].size(); ++column)
            grid.setCell(row, column, first[row][column]);
    }
    tables[0]->setGrid(grid);
    auto second = tables[1]->grid();
    second.insertColumn(1);
    second.setCell(0, 1, "new");
    tables[1]->setGrid(second);

    const auto read = cmarkTables(toUTF8(MarkdownTableBlocks::markdownSource(storage)));
    ASSERT_EQ(read.size(), 2u);
    // Only the code span differs from the cells that were set: cmarkTables returns its content
    // without the backticks.
    const std::vector<std::vector<std::string>> expectedFirst{
        {"pipe | inside", "code | span", ""}, {"line\nbreak", "back\\slash", "trailing |"}, {"", "x", "é 🙂"}};
    EXPECT_EQ(read[0], expectedFirst);
    EXPECT_EQ(read[1], (std::vector<std::vector<std::string>>{{"x", "new"}, {"y", ""}}));
}

}  // namespace
}  // namespace tovu
