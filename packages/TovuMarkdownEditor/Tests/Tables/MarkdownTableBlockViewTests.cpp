/*
 * Drives a live table view inside a small view host and checks how its widths, structure actions,
 * typing, painting, focus and scrolling behave. The fixture wires the table to an undo manager and
 * a list of reported grids, so a test can act on a cell and then read the effect from the grid,
 * the reports, the undo stack and the layout. Where no fixed expectation would do, the reference
 * is computed: a second table built from the current grid, or a paint of the whole window. Such a
 * comparison holds only if both tables share width, focus and selection, so these are copied
 * before measuring.
 */
#include "TovuMarkdownEditor/TextView/MarkdownTableBlockView.h"

#include "TovuPlatform/queues/Clock.h"
#include "TovuPlatform/queues/MainQueue.h"
#include "TovuPlatform/text/Utf.h"
#include "TovuUI/Fonts/TestFont.h"
#include "TovuUI/Graphics/QPainterContext.h"
#include "TovuUI/TextView/UndoManager.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include "../QtTestApplication.h"

#include <cmath>
#include <optional>
#include <random>

namespace tovu {
namespace {

using Grid = MarkdownTableGrid;
using A = MarkdownTableBlockStructureAction;

// Takes the column count from the first row, read before the cells are moved away, and gives each
// column an unset alignment. No rows means no columns.
Grid grid(std::vector<std::vector<std::string>> cells) {
    const std::size_t columns = cells.empty() ? 0 : cells.front().size();
    return Grid(std::vector<MarkdownTable::Alignment>(columns, MarkdownTable::Alignment::unset), std::move(cells));
}

// Hosts one table in a 1000 by 600 root view. Fixtures may nest, as when a fresh table is built
// beside a live one: each remembers the font backend it found and puts it back, so the inner one
// must go first, which scoping ensures.
struct MarkdownTableBlockViewFixture {
    // Initialised before the constructor body installs the test font, so it holds the backend that
    // was standard until then.
    std::shared_ptr<const ui::FontBackend> previous = ui::FontBackend::standard();
    std::shared_ptr<platform::ManualClock> clock = std::make_shared<platform::ManualClock>();
    // Built from the clock, so it must stay declared after it.
    platform::MainQueue queue{clock};
    ui::ViewHost host;
    // Not owned: the root view owns the table and the host owns the root, so this pointer is good
    // only while the root view is set.
    MarkdownTableBlockView* table = nullptr;
    std::shared_ptr<ui::UndoManager> undo = std::make_shared<ui::UndoManager>();
    // Copies of the grids passed to onGridChange, oldest first.
    std::vector<Grid> reported;

    explicit MarkdownTableBlockViewFixture(Grid g) {
        // Set before the table exists, so that text measured while it is being built already uses
        // the test font.
        ui::FontBackend::setStandard(std::make_shared<ui::TestFont>());
        auto root = std::make_unique<ui::View>(ui::Rect{0, 0, 1000, 600});
        table = static_cast<MarkdownTableBlockView*>(
            root->addSubview(std::make_unique<MarkdownTableBlockView>(std::move(g), queue)));
        host.setRootView(std::move(root));
        table->setDocumentUndoManager(undo);
        // Attached after construction, so the list holds only grids reported from here on.
        table->onGridChange = [this](const Grid& g) { reported.push_back(g); };
    }
    ~MarkdownTableBlockViewFixture() {
        // The views go first, while the test font is still standard and the list that onGridChange
        // writes to still exists; members are destroyed only after this body.
        host.setRootView(nullptr);
        ui::FontBackend::setStandard(previous);
    }
    // Looks the view up on each call, so it gives the current cell even after a structure action
    // has changed the rows or columns.
    MarkdownTableBlockCellTextView& cell(std::size_t r, std::size_t c) { return *table->cellViews()[r][c]; }
    // Checks that each cell's own row and column agree with its place in cellViews(), which an
    // insertion in front of it would upset if the cells were not renumbered. The size assertions
    // come before the indexing they protect; when one fails, it ends this helper but not the
    // calling test.
    void expectShape(std::size_t rows, std::size_t columns) {
        ASSERT_EQ(table->cellViews().size(), rows);
        for (std::size_t r = 0; r < rows; ++r) {
            ASSERT_EQ(table->cellViews()[r].size(), columns);
            for (std::size_t c = 0; c < columns; ++c) {
                EXPECT_EQ(cell(r, c).row(), static_cast<std::int64_t>(r));
                EXPECT_EQ(cell(r, c).column(), static_cast<std::int64_t>(c));
            }
        }
        EXPECT_EQ(table->columnWidths().size(), columns);
        EXPECT_EQ(table->rowHeights().size(), rows);
    }
};

// In the squeezed three-column cases the widths add up to 4 less than the available width. For
// 300: 422 + 4 - 300 = 126, and with the last column already at its floor, the other two lose 63
// each, giving 137 and 87. For 420: 590 + 4 - 420 = 174, an even 58 each, but the second can lose
// only 20 and the third 18, so the first loses the other 136 and ends at 164.
TEST(MarkdownTableBlockView, ColumnsShrinkEvenlyDownToTheirFloors) {
    const struct {
        // A floor may exceed the natural width, as with 100 against 150 in the fourth case; the
        // floor then wins.
        std::vector<double> natural, floor;
        double available;
        std::vector<double> widths;
    } cases[] = {
        {{200, 150, 72}, {72, 72, 72}, 300, {137, 87, 72}},   // 126 points to lose
        {{200, 150, 72}, {72, 72, 72}, 299, {136, 87, 72}},   // 127: the first column gives the odd one
        {{200, 150, 72}, {72, 72, 72}, 500, {200, 150, 72}},  // fits
        {{100, 100, 100, 100, 100}, {72, 150, 72, 72, 72}, 300, {72, 150, 72, 72, 72}},  // floors, scrolls
        {{300, 200, 90}, {72, 180, 72}, 420, {164, 180, 72}},  // a chip's column keeps its width
    };
    for (const auto& c : cases)
        EXPECT_EQ(MarkdownTableBlockView::fittedWidths(c.natural, c.floor, c.available), c.widths) << c.available;
}

// Each case starts from the same 2 by 2 grid, because the loop ends by undoing its action. Rows
// and columns in the table of cases are those expected after the action, and the focus position is
// the one wanted before it is clamped to the new shape.
TEST(MarkdownTableBlockView, StructureActionsAreUndoableStepsAndKeepTheShape) {
    // A grid without any cells is still shown as one cell.
    MarkdownTableBlockViewFixture empty{Grid{}};
    empty.expectShape(1, 1);

    MarkdownTableBlockViewFixture f{grid({{"a", "b"}, {"c", "d"}})};
    f.expectShape(2, 2);
    const Grid start = f.table->grid();
    const struct {
        A action;
        std::int64_t row, column;
        std::size_t rows, columns;
        std::string undoName;
        std::int64_t focusRow, focusColumn;
    } cases[] = {
        {A::insertRowBelow, 1, 0, 3, 2, "Add Row", 2, 0},        {A::insertRowAbove, 0, 1, 3, 2, "Add Row", 0, 1},
        {A::deleteRow, 0, 1, 1, 2, "Delete Row", 0, 1},          {A::insertColumnAfter, 0, 1, 2, 3, "Add Column", 0, 2},
        {A::insertColumnBefore, 1, 0, 2, 3, "Add Column", 1, 0}, {A::deleteColumn, 1, 1, 2, 1, "Delete Column", 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.undoName + " " + std::to_string(c.row) + "," + std::to_string(c.column));
        // Emptied for each case, so that a size of one below proves that the action reported
        // exactly once.
        f.reported.clear();
        f.table->applyStructure(c.action, c.row, c.column);
        f.expectShape(c.rows, c.columns);
        ASSERT_EQ(f.reported.size(), 1u);
        EXPECT_EQ(f.reported.back(), f.table->grid());
        EXPECT_EQ(f.undo->undoActionName(), c.undoName);
        // Clamped to the last row and column. Deleting column 1 of two asks for focus at 1,1, but
        // only column 0 is left, so the cell at 1,0 must have it.
        const auto& focused = f.cell(static_cast<std::size_t>(std::min<std::int64_t>(c.focusRow, c.rows - 1)),
                                     static_cast<std::size_t>(std::min<std::int64_t>(c.focusColumn, c.columns - 1)));
        EXPECT_EQ(f.host.firstResponder(), &focused);
        const Grid after = f.table->grid();
        f.undo->undo();
        EXPECT_EQ(f.table->grid(), start);
        f.expectShape(2, 2);
        // Undo has to report through onGridChange as well, or the owner of the note would keep the
        // changed table.
        EXPECT_EQ(f.reported.back(), start);
        f.undo->redo();
        EXPECT_EQ(f.table->grid(), after);
        // Takes back the redo, leaving the starting grid for the next case.
        f.undo->undo();
    }

    // Deleting the only row or column changes nothing and leaves no step.
    MarkdownTableBlockViewFixture one{grid({{"x"}})};
    one.table->applyStructure(A::deleteRow, 0, 0);
    one.table->applyStructure(A::deleteColumn, 0, 0);
    EXPECT_FALSE(one.undo->canUndo());
    EXPECT_TRUE(one.reported.empty());
    // A read-only table takes no structure action.
    one.table->setEditable(false);
    one.table->applyStructure(A::insertRowBelow, 0, 0);
    EXPECT_EQ(one.table->grid(), grid({{"x"}}));
}

// The table has 100 cells, so a limit of three restyles tells work on the edited cell from work on
// the whole table.
TEST(MarkdownTableBlockView, AKeystrokeRestylesOnlyItsCellAndLaysOutAsAFreshView) {
    std::vector<std::vector<std::string>> cells(20, std::vector<std::string>(5, "**cell** text"));
    MarkdownTableBlockViewFixture f{grid(cells)};
    ASSERT_TRUE(f.host.makeFirstResponder(&f.cell(3, 2)));
    f.cell(3, 2).setSelectedRange({f.cell(3, 2).textStorage().length(), 0});
    // Read after the focus and caret are set, so that restyling caused by them is not counted as
    // the keystroke's.
    const std::int64_t before = f.table->restyleCount();
    f.cell(3, 2).insertText(u" and a much longer piece of text");
    EXPECT_LE(f.table->restyleCount() - before, 3);
    ASSERT_FALSE(f.reported.empty());
    EXPECT_EQ(f.reported.back().cell(3, 2), "**cell** text and a much longer piece of text");
    // The same table built afresh, with the same cell focused, measures the same.
    MarkdownTableBlockViewFixture fresh{f.table->grid()};
    fresh.host.makeFirstResponder(&fresh.cell(3, 2));
    fresh.cell(3, 2).setSelectedRange(f.cell(3, 2).selectedRange());
    // Going one point wider and back makes both calls real changes of width, so the fresh table is
    // laid out again with its focus and selection already in place.
    fresh.table->setAvailableWidth(f.table->availableWidth() + 1);
    fresh.table->setAvailableWidth(f.table->availableWidth());
    EXPECT_EQ(f.table->columnWidths(), fresh.table->columnWidths());
    EXPECT_EQ(f.table->rowHeights(), fresh.table->rowHeights());
    EXPECT_EQ(f.table->preferredContentSize(), fresh.table->preferredContentSize());

    // A line break stays in the cell: the shape holds and the grid has LF.
    f.cell(3, 2).insertText(u"\n");
    f.expectShape(20, 5);
    EXPECT_NE(f.reported.back().cell(3, 2).find('\n'), std::string::npos);
}

// A paint of part of a table (a cell, a strip across rows and grid lines, a rect between pixels)
// gives there the pixels a paint of the whole window gives: only the rows and grid lines through
// the dirty area are drawn, and drawn alike. A key equivalent still reaches the cell being edited.
TEST(MarkdownTableBlockView, APaintOfPartDrawsThereWhatAWholePaintDraws) {
    testing::ensureQtApplication();
    std::vector<std::vector<std::string>> cells(40, std::vector<std::string>(6, "cell **text**"));
    MarkdownTableBlockViewFixture f{grid(cells)};
    ASSERT_TRUE(f.host.makeFirstResponder(&f.cell(2, 1)));
    f.cell(2, 1).setSelectedRange({f.cell(2, 1).textStorage().length(), 0});
    // Makes one row taller than its neighbours, so finding the rows in a dirty area cannot rely on
    // equal heights.
    f.cell(2, 1).insertText(u" that grows into a taller row of several lines than the others");
    // Paints on a new white image each time, with the clip and the dirty area the same rect. No
    // rect means the whole window.
    const auto painted = [&](std::optional<ui::Rect> dirty) {
        QImage image(1000, 600, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        QPainter painter(&image);
        {
            // The context lives in an inner scope, so it is gone before the painter it draws with
            // is ended.
            ui::QPainterContext context(painter, 600, true);
            const ui::Rect area = dirty.value_or(ui::Rect{0, 0, 1000, 600});
            context.clip(area);
            f.host.display(context, area);
        }
        painter.end();
        return image;
    };
    const QImage whole = painted(std::nullopt);
    const ui::Rect cell = f.cell(2, 1).convertToRoot(f.cell(2, 1).bounds());
    for (const ui::Rect dirty : {cell, ui::Rect{0, cell.y() - 3, 1000, 60}, ui::Rect{40.5, 100.25, 300.5, 250.5}}) {
        const QImage part = painted(dirty);
        int differing = 0;
        // Counts only pixels wholly inside the dirty rect, since the clip may cover an edge pixel
        // in part. For x from 40.5 to 341 that is columns 41 to 340. The 600 and 1000 limits keep
        // the reads inside the image when a rect reaches past it.
        for (int y = static_cast<int>(std::ceil(dirty.y())); y + 1 <= std::floor(dirty.maxY()) && y < 600; ++y)
            for (int x = static_cast<int>(std::ceil(dirty.x())); x + 1 <= std::floor(dirty.maxX()) && x < 1000; ++x)
                if (part.pixel(x, y) != whole.pixel(x, y)) ++differing;
        EXPECT_EQ(differing, 0) << dirty.x() << "," << dirty.y();
    }

    ui::KeyEvent selectAll;
    selectAll.characters = selectAll.charactersIgnoringModifiers = u"a";
    selectAll.modifiers = ui::commandKey;
    EXPECT_TRUE(f.host.dispatchKey(selectAll));
    EXPECT_EQ(f.cell(2, 1).selectedRange(), (platform::Utf16Range{0, f.cell(2, 1).textStorage().length()}));
}

TEST(MarkdownTableBlockView, CellsKeptThroughWidthChangesLayOutAsAFreshView) {
    // Cells whose column widens or narrows around them, by typing elsewhere or a new available
    // width, wrap again or stop wrapping; then random edits in random cells between random
    // widths. Each step's cells equal a fresh table's.
    std::vector<std::vector<std::string>> cells(12, std::vector<std::string>{"a", "**b** c", "d", "e f"});
    // Shares column 1 with the cell typed into below, so its wrapping depends on edits made
    // elsewhere.
    cells[4][1] = "a longer cell of **several** words that wraps when the column is squeezed";
    cells[7][2] = "`code` and [[Link]]";
    MarkdownTableBlockViewFixture f{grid(cells)};
    f.table->setAvailableWidth(900);
    ASSERT_TRUE(f.host.makeFirstResponder(&f.cell(6, 1)));
    // The comparison captures these by reference, so they must be updated whenever the focus
    // moves.
    std::size_t focusRow = 6, focusColumn = 1;
    // Builds a reference table from the current grid, gives it the same width, focus and
    // selection, and compares column widths, row heights and then each cell glyph by glyph.
    const auto compare = [&](const std::string& step) {
        MarkdownTableBlockViewFixture fresh{f.table->grid()};
        fresh.table->setAvailableWidth(f.table->availableWidth());
        fresh.host.makeFirstResponder(&fresh.cell(focusRow, focusColumn));
        fresh.cell(focusRow, focusColumn).setSelectedRange(f.cell(focusRow, focusColumn).selectedRange());
        fresh.table->setAvailableWidth(f.table->availableWidth() + 1);
        fresh.table->setAvailableWidth(f.table->availableWidth());
        EXPECT_EQ(f.table->columnWidths(), fresh.table->columnWidths()) << step;
        EXPECT_EQ(f.table->rowHeights(), fresh.table->rowHeights()) << step;
        // The strings in this vector go stale as cells are edited; only its shape is used, which
        // stays 12 by 4 because no step adds or removes rows or columns.
        for (std::size_t r = 0; r < cells.size(); ++r) {
            for (std::size_t c = 0; c < cells[r].size(); ++c) {
                auto& mine = f.cell(r, c).layoutManager();
                auto& theirs = fresh.cell(r, c).layoutManager();
                EXPECT_EQ(mine.usedRect(), theirs.usedRect()) << step << " cell " << r << "," << c;
                const std::int64_t glyphs = mine.numberOfGlyphs();
                // Equal counts make each glyph index valid in both layouts. Comparing line
                // fragments per glyph also catches lines broken at different places within the
                // same overall rect.
                ASSERT_EQ(glyphs, theirs.numberOfGlyphs()) << step << " cell " << r << "," << c;
                for (std::int64_t g = 0; g < glyphs; ++g)
                    ASSERT_EQ(mine.lineFragmentUsedRect(g), theirs.lineFragmentUsedRect(g))
                        << step << " cell " << r << "," << c << " glyph " << g;
            }
        }
    };
    f.cell(6, 1).setSelectedRange({f.cell(6, 1).textStorage().length(), 0});
    // Every sixth character is a space, so this types "wwwww " four times, which widens the column
    // and leaves places to wrap.
    for (int typed = 0; typed < 24; ++typed) f.cell(6, 1).insertText(typed % 6 == 5 ? u" " : u"w");
    compare("widened by typing");
    // Narrows in three steps and then widens, so cells must both wrap and unwrap.
    for (const double width : {420.0, 300.0, 260.0, 700.0}) {
        f.table->setAvailableWidth(width);
        compare("available " + std::to_string(width));
    }
    // Removes 20 of the 24 typed characters, so the column narrows through typing while the
    // available width stays at 700.
    for (int erased = 0; erased < 20; ++erased) static_cast<ui::TextView&>(f.cell(6, 1)).doCommand("deleteBackward:");
    compare("narrowed by deleting");

    // A fixed seed, so a failing step can be met again on the next run.
    std::mt19937 random(44);
    // Gives 0 to n - 1. n must be at least 1, as n - 1 would wrap round for 0.
    auto below = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random); };
    // Mixes plain words, spaces, markup, a word too long to break at a space, a line break, a
    // letter with a combining accent (two UTF-16 units) and CJK text.
    static const std::u16string pieces[] = {
        u"w",  u"word ",   u" ",           u"**bold** ", u"`x` ", u"[[Note]] ", u"averyveryverylongword",
        u"\n", u"e\u0301", u"\u65E5\u672C"};
    for (int step = 0; step < 120; ++step) {
        if (below(4) == 0) {
            focusRow = below(cells.size());
            focusColumn = below(cells.front().size());
            ASSERT_TRUE(f.host.makeFirstResponder(&f.cell(focusRow, focusColumn)));
        }
        auto& cell = f.cell(focusRow, focusColumn);
        // The added 1 lets the caret stand at the end, and gives an empty cell the one valid
        // position, 0. Otherwise it may land inside markup or between a letter and its accent.
        cell.setSelectedRange(
            {static_cast<std::int64_t>(below(static_cast<std::size_t>(cell.textStorage().length()) + 1)), 0});
        // Six in ten steps insert a piece, two delete up to five characters, and two set a width
        // from 200 to 1099.
        const std::size_t kind = below(10);
        if (kind < 6)
            cell.insertText(pieces[below(std::size(pieces))]);
        else if (kind < 8)
            for (std::size_t k = below(6); k > 0; --k) static_cast<ui::TextView&>(cell).doCommand("deleteBackward:");
        else
            f.table->setAvailableWidth(200 + static_cast<double>(below(900)));
        // Runs after steps 9, 19 and so on up to 119, so each comparison covers ten steps of
        // accumulated changes, without building a fresh table at every step.
        if (step % 10 == 9) compare("random step " + std::to_string(step));
    }
}

TEST(MarkdownTableBlockView, TabCyclesAndScrollsGoToTheNoteUnlessClearlySideways) {
    MarkdownTableBlockViewFixture f{grid({{"a", "b"}, {"c", "d"}})};
    ASSERT_TRUE(f.host.makeFirstResponder(&f.cell(1, 1)));
    ui::KeyEvent tab;
    tab.key = ui::Key::tab;
    f.host.dispatchKey(tab);
    EXPECT_EQ(f.host.firstResponder(), &f.cell(0, 0));
    // The same event is sent twice from here with shift set: first back over the wrap from 0,0 to
    // 1,1, then one cell left to 1,0.
    tab.modifiers = ui::shiftKey;
    f.host.dispatchKey(tab);
    EXPECT_EQ(f.host.firstResponder(), &f.cell(1, 1));
    f.host.dispatchKey(tab);
    EXPECT_EQ(f.host.firstResponder(), &f.cell(1, 0));
    // Tab in the last cell wraps to the first and must not add a row.
    EXPECT_EQ(f.table->grid().rowCount(), 2u);

    int forwarded = 0;
    f.table->onForwardScroll = [&](const ui::ScrollEvent&) { ++forwarded; };
    // Fits: even a sideways gesture goes to the note.
    f.cell(0, 0).scrollWheel({{}, -40, 0, 0});
    f.cell(0, 0).scrollWheel({{}, 0, -40, 0});
    EXPECT_EQ(forwarded, 2);
    EXPECT_EQ(f.table->scrollView().contentOffset().x, 0);
    // Overflowing: sideways scrolls the table, vertical still goes to the note.
    f.table->setAvailableWidth(100);
    // Asserted because the sideways checks that follow mean nothing if the table still fits.
    ASSERT_TRUE(f.table->scrollView().overflows());
    f.cell(0, 0).scrollWheel({{}, -40, 0, 0});
    EXPECT_EQ(f.table->scrollView().contentOffset().x, 40);
    // Mostly vertical, with a small sideways part. The count going from 2 to 3 also shows that the
    // sideways gesture before it was not forwarded.
    f.cell(0, 0).scrollWheel({{}, -5, -40, 0});
    EXPECT_EQ(forwarded, 3);

    // A click on a grid line asks for the note's focus.
    int focus = 0;
    f.table->onRequestNoteFocus = [&] { ++focus; };
    // Undoes the scrolling above, so that the first cell and the line beside it are back in view
    // for the click.
    f.table->scrollView().scrollToX(0);
    const ui::Rect first = f.cell(0, 0).frame();
    // Half a point past the cell's right edge lies on the line between the columns. The frame is
    // in the superview's coordinates, so the superview converts the point.
    f.host.dispatchMouse({ui::MouseEvent::Type::down, ui::MouseEvent::Button::left,
                          f.cell(0, 0).superview()->convertToRoot(ui::Point{first.maxX() + 0.5, first.midY()})});
    EXPECT_EQ(focus, 1);
}

}  // namespace
}  // namespace tovu
