#pragma once

#include "TovuMarkdown/Document/MarkdownReminder.h"
#include "TovuMarkdown/Tables/MarkdownTableGrid.h"
#include "TovuMarkdownEditor/Styling/MarkdownStyler.h"
#include "TovuMarkdownEditor/TextView/MarkdownTableBlockCellTextView.h"
#include "TovuUI/Views/HorizontalScrollView.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tovu::ui {
class UndoManager;
}

namespace tovu {

// What a folded table shows in the note: one cell text view per cell of its grid, 1-point grid
// lines, and sideways scrolling when the table is wider than the room it is given. Each
// keystroke writes its cell's text into the grid and each structure action replaces the grid as
// one named undo step; either way the whole new grid goes out through onGridChange. The view
// never writes Markdown, and keeps the grid's alignments unchanged without showing them.
//
// Contract: main thread only. After every grid change there are max(1, rows) rows of
// max(1, columns) cells, cell (r, c) reporting row r and column c; cell views are rebuilt only
// when the shape changes. A keystroke restyles only the cells whose text changed and the
// focused one, and lays the table out once from the widths kept for the cells not restyled;
// the result is the one a full restyle and measure would give. Columns are at least 72 points
// and from their content at most 450; when the table needs more than availableWidth the excess
// is taken a point per column per pass from the columns above their floor (72, or the width of a
// reminder chip they show). Vertical gestures go to onForwardScroll; only clearly horizontal
// gestures over an overflowing table scroll it.
class MarkdownTableBlockView : public ui::View {
public:
    using Grid = MarkdownTableGrid;
    using StructureAction = MarkdownTableBlockStructureAction;

    MarkdownTableBlockView(Grid grid, platform::MainQueue& queue);
    ~MarkdownTableBlockView() override;

    const Grid& grid() const { return grid_; }
    void setGrid(Grid grid);
    double availableWidth() const { return availableWidth_; }
    void setAvailableWidth(double width);
    bool isEditable() const { return editable_; }
    void setEditable(bool editable);
    void setDocumentUndoManager(std::shared_ptr<ui::UndoManager> manager);
    const std::shared_ptr<ui::UndoManager>& documentUndoManager() const { return undo_; }
    void setReminderDefaultTime(MarkdownReminder::Time time);

    std::function<void(const Grid&)> onGridChange;
    std::function<void(ui::Size)> onContentSizeChange;
    // Asked, when an edit changed one row's height and no column's width, to move what was shown
    // below `fromY` (the view's coordinates: the row's old bottom) `by` lower (higher when
    // negative): the table's rows under it, its bottom border and whatever follows the table,
    // which the receiver lays out for the table's new size, reported just before. The table is
    // laid out and its size reported without asking for any drawing; it then draws again only the
    // changed row when this returns true, else the whole window. Unset: the table and what
    // follows it are drawn again as after any other layout.
    std::function<bool(double fromY, double by)> onRowsMoved;
    std::function<void()> onRequestNoteFocus;
    std::function<void(const ui::ScrollEvent&)> onForwardScroll;
    std::function<void(const std::u16string&)> onOpenURL;
    std::function<void(const std::u16string&)> onOpenWikilink;
    std::function<void(const std::u16string&)> onOpenTag;

    // The table's natural size: the columns and rows with their borders.
    ui::Size preferredContentSize() const;
    // Every cell with all its markers folded, then a relayout.
    void foldAllCells();
    void applyStructure(StructureAction action, std::int64_t row, std::int64_t column);
    void focusCell(std::int64_t row, std::int64_t column);

    // Read by tests and the host.
    const std::vector<std::vector<MarkdownTableBlockCellTextView*>>& cellViews() const { return cells_; }
    const std::vector<double>& columnWidths() const { return columnWidths_; }
    const std::vector<double>& rowHeights() const { return rowHeights_; }
    ui::HorizontalScrollView& scrollView() const { return *scroll_; }
    // How many cell restyles ran since the view was made.
    std::int64_t restyleCount() const { return restyles_; }

    // The column widths for natural widths and floors when the table may take `available`.
    static std::vector<double> fittedWidths(const std::vector<double>& natural, const std::vector<double>& floor,
                                            double available);

    void setFrame(const ui::Rect& frame) override;
    void scrollWheel(const ui::ScrollEvent& event) override;
    // Offered to the cell being edited alone, when it is one of this table's: a cell is a text
    // view, which acts on a key equivalent only as the first responder, and holds no views of its
    // own, so the table's other cells are not visited at every key.
    bool performKeyEquivalent(const ui::KeyEvent& event) override;

    // Expires with the view: what outlives it (the table's attachment) holds this, never the view.
    std::weak_ptr<void> liveness() const { return alive_; }

private:
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    class DocumentView;
    struct Token;

    void assignGrid(Grid grid, bool relayoutAfter);
    void rebuildCells();
    void writeCellText();
    void writeCellText(MarkdownTableBlockCellTextView& cell);
    void restyle(MarkdownTableBlockCellTextView& cell, bool forceFolded);
    // The column widths the cells' single-line widths ask for, fitted to the available width.
    std::vector<double> measuredColumnWidths() const;
    // The height row `r` needs at the current column widths; lays its cells out for them.
    double measuredRowHeight(std::size_t r);
    void measure();
    // Measures every cell, then places them.
    void relayout();
    // After an edit of one cell: the whole table again only when a column's width changed, else
    // that cell's row alone, placing the rows again only when its height changed.
    void relayoutAfterEditIn(const MarkdownTableBlockCellTextView& cell);
    // Frames the document and the cells from the measured widths and heights; the rows above
    // `fromRow` are taken to be in place already.
    void place(std::size_t fromRow = 0);
    // After row `row` took another height than `was`: the rows from it placed again, and what
    // lies below it moved rather than drawn again when onRowsMoved can.
    void placeAfterRowResize(std::size_t row, double was);
    void cellEdited(std::int64_t row, std::int64_t column, const std::u16string& text);
    void moveFocus(std::int64_t row, std::int64_t column, bool forward);
    void commitGrid(Grid grid, const std::string& actionName);
    void restoreGrid(Grid grid, const std::string& actionName);
    void replaceGrid(Grid grid, const std::string& actionName, bool registerInverse);
    void forwardScroll(const ui::ScrollEvent& event);
    void backgroundClicked();

    Grid grid_;
    platform::MainQueue& queue_;
    double availableWidth_ = 320;
    bool editable_ = true;
    std::shared_ptr<ui::UndoManager> undo_;
    MarkdownReminder::Time reminderTime_{9, 0};
    MarkdownStyler cellStyler_;
    ui::HorizontalScrollView* scroll_ = nullptr;
    DocumentView* document_ = nullptr;
    std::vector<std::vector<MarkdownTableBlockCellTextView*>> cells_;
    // Per cell, from its last restyle: the single-line width and whether it shows a chip.
    std::vector<std::vector<double>> naturalWidths_;
    std::vector<std::vector<bool>> holdsChip_;
    std::vector<double> columnWidths_, rowHeights_;
    bool suppressChange_ = false;
    bool suppressRestyle_ = false;
    bool suppressCellLayout_ = false;
    // While a row's resize is laid out with the window's drawing held: cells only move.
    bool displayHeld_ = false;
    std::int64_t restyles_ = 0;
    std::shared_ptr<Token> token_;
};

}  // namespace tovu
