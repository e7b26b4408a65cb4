#include "TovuMarkdownEditor/TextView/MarkdownTableBlockView.h"

#include "TovuMarkdownEditor/Basics/MarkdownAttributeKeys.h"
#include "TovuMarkdownEditor/Tables/MarkdownTableBlockMetrics.h"
#include "TovuMarkdownEditor/Tables/MarkdownTableBlocks.h"
#include "TovuPlatform/text/Utf.h"
#include "TovuUI/Fonts/Font.h"
#include "TovuUI/Graphics/SystemColors.h"
#include "TovuUI/Graphics/TextLine.h"
#include "TovuUI/TextView/UndoManager.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <utility>

namespace tovu {

using platform::Utf16Range;
namespace M = MarkdownTableBlockMetrics;
namespace Keys = MarkdownAttributeKeys;

namespace {

MarkdownEditorTheme cellTheme() {
    MarkdownEditorTheme theme;
    theme.baseFontSize = ui::Font::defaultSize;
    return theme;
}

// The widest line of a styled text, as one line each.
double singleLineWidth(const ui::TextStorage& storage) {
    const std::u16string_view text = storage.string();
    const ui::Font font = ui::Font::system(ui::Font::defaultSize);
    double widest = 0;
    std::int64_t start = 0;
    const auto n = static_cast<std::int64_t>(text.size());
    for (std::int64_t i = 0; i <= n; ++i) {
        if (i < n && text[i] != u'\n' && text[i] != u'\u2028') continue;
        if (i > start)
            widest = std::max(widest, ui::TextLine(storage.attributedSubstring({start, i - start}), font).width());
        start = i + 1;
    }
    return widest;
}

// While held, nothing of the host's window is asked to be drawn and every move of its pixels
// counts as done: for a change whose whole effect on the screen its maker states afterwards.
class HeldDisplay {
public:
    explicit HeldDisplay(ui::ViewHost& host)
        : host_(host),
          needs_(std::exchange(host.onNeedsDisplay, [](const ui::Rect&) {})),
          move_(std::exchange(host.onMoveDisplayed, [](const ui::Rect&, double, const ui::Rect&) { return true; })) {}
    HeldDisplay(const HeldDisplay&) = delete;
    HeldDisplay& operator=(const HeldDisplay&) = delete;
    ~HeldDisplay() {
        host_.onNeedsDisplay = std::move(needs_);
        host_.onMoveDisplayed = std::move(move_);
    }

private:
    ui::ViewHost& host_;
    std::function<void(const ui::Rect&)> needs_;
    std::function<bool(const ui::Rect&, double, const ui::Rect&)> move_;
};

}  // namespace

// What undo actions hold, weakly: gone with the view.
struct MarkdownTableBlockView::Token {
    MarkdownTableBlockView* view;
};

// The scrolled content: the cells, and the grid lines through the gaps between them. A click
// between the cells reports itself.
class MarkdownTableBlockView::DocumentView : public ui::View {
public:
    std::vector<double> columnWidths, rowHeights;
    std::function<void()> onBackgroundMouseDown;

    void draw(ui::GraphicsContext& context, const ui::Rect& dirty) override {
        ui::View::draw(context, dirty);
        const double w = frame().width(), h = frame().height();
        // Only the lines through the dirty area, drawn clipped to it (widened to whole points, so
        // that every pixel it touches is drawn whole): a key in one cell then fills a few short
        // lines, not a table's length of them, and each pixel is covered as by the whole grid.
        const ui::Rect area{std::floor(dirty.x()) - 1, std::floor(dirty.y()) - 1,
                            std::ceil(dirty.maxX()) - std::floor(dirty.x()) + 2,
                            std::ceil(dirty.maxY()) - std::floor(dirty.y()) + 2};
        const double top = std::max(area.y(), 0.0), bottom = std::min(area.maxY(), h);
        const double left = std::max(area.x(), 0.0), right = std::min(area.maxX(), w);
        if (bottom <= top || right <= left) return;
        // The lines are whole points wide at whole-point offsets (the widths and heights are
        // whole points): filled as rectangles that never overlap, each pixel covered once, as a
        // stroke of the grid covers it, at the cost of a few rectangle fills rather than an
        // outline's coverage over the whole area.
        const auto through = [](double at, double from, double to) { return at + 1 > from && at < to; };
        std::vector<double> across{0};  // the top of each horizontal line, the borders included
        double y = 0;
        for (std::size_t i = 0; i + 1 < rowHeights.size() && y < bottom; ++i) {
            y += 1 + rowHeights[i];
            across.push_back(y);
        }
        if (h - 1 > y) across.push_back(h - 1);
        std::vector<double> down{0};  // the left of each vertical line, the borders included
        double x = 0;
        for (std::size_t j = 0; j + 1 < columnWidths.size(); ++j) {
            x += 1 + columnWidths[j];
            down.push_back(x);
        }
        if (w - 1 > x) down.push_back(w - 1);
        std::erase_if(across, [&](double at) { return !through(at, top, bottom); });
        std::erase_if(down, [&](double at) { return !through(at, left, right); });
        context.saveState();
        context.clip(area);
        context.setFillColor(ui::SystemColors::separator());
        for (const double at : across) context.fill(ui::Rect{left, at, right - left, 1});
        for (const double at : down) {
            // Between the horizontal lines, which cover the crossings.
            double from = top;
            for (const double line : across) {
                if (line > from) context.fill(ui::Rect{at, from, 1, line - from});
                from = std::max(from, line + 1);
            }
            if (bottom > from) context.fill(ui::Rect{at, from, 1, bottom - from});
        }
        context.restoreState();
    }
    // The cells are its subviews row by row, each row's top after the rows above and their
    // borders: only the rows through the dirty area draw (with a row more each side, for a cell
    // grown past its row before the table is laid out again), not every cell of the table.
    std::pair<std::size_t, std::size_t> subviewsDrawingIn(const ui::Rect& dirty) const override {
        const std::size_t rows = rowHeights.size(), columns = columnWidths.size();
        if (rows == 0 || columns == 0 || subviews().size() != rows * columns) return View::subviewsDrawingIn(dirty);
        std::size_t first = rows, last = 0;
        double y = 1;
        for (std::size_t r = 0; r < rows; ++r) {
            const double bottom = y + rowHeights[r];
            if (bottom >= dirty.y() && y <= dirty.maxY()) {
                first = std::min(first, r);
                last = r + 1;
            }
            if (y > dirty.maxY()) break;
            y = bottom + 1;
        }
        if (first >= last) return {0, 0};
        first = first > 0 ? first - 1 : 0;
        last = std::min(rows, last + 1);
        return {first * columns, last * columns};
    }
    void mouseDown(const ui::MouseEvent& event) override {
        const ui::Point p = convertFromRoot(event.location);
        for (const auto& child : subviews())
            if (child->frame().contains(p)) return;
        if (onBackgroundMouseDown) onBackgroundMouseDown();
    }
};

MarkdownTableBlockView::MarkdownTableBlockView(Grid grid, platform::MainQueue& queue)
    : ui::View({0, 0, 320, 1}),
      grid_(std::move(grid)),
      queue_(queue),
      cellStyler_(cellTheme()),
      token_(std::make_shared<Token>(Token{this})) {
    auto scroll = std::make_unique<ui::HorizontalScrollView>(bounds());
    scroll_ = static_cast<ui::HorizontalScrollView*>(addSubview(std::move(scroll)));
    std::weak_ptr<Token> weak = token_;
    scroll_->forwardVerticalScroll = [weak](const ui::ScrollEvent& e) {
        if (auto t = weak.lock(); t && t->view->onForwardScroll) t->view->onForwardScroll(e);
    };
    auto document = std::make_unique<DocumentView>();
    document->onBackgroundMouseDown = [weak] {
        if (auto t = weak.lock()) t->view->backgroundClicked();
    };
    document_ = static_cast<DocumentView*>(scroll_->setDocumentView(std::move(document)));
    rebuildCells();
    writeCellText();
    relayout();
}

MarkdownTableBlockView::~MarkdownTableBlockView() { token_.reset(); }

void MarkdownTableBlockView::setGrid(Grid grid) { assignGrid(std::move(grid), true); }

void MarkdownTableBlockView::assignGrid(Grid grid, bool relayoutAfter) {
    if (grid == grid_) return;
    const bool reshaped = grid.rowCount() != grid_.rowCount() || grid.columnCount() != grid_.columnCount();
    grid_ = std::move(grid);
    if (reshaped) rebuildCells();
    writeCellText();
    if (relayoutAfter) relayout();
}

void MarkdownTableBlockView::setAvailableWidth(double width) {
    const bool changed = std::abs(width - availableWidth_) > 0.5;
    availableWidth_ = width;
    if (changed) relayout();
}

void MarkdownTableBlockView::setEditable(bool editable) {
    editable_ = editable;
    for (auto& row : cells_)
        for (auto* cell : row) cell->setEditable(editable);
}

void MarkdownTableBlockView::setDocumentUndoManager(std::shared_ptr<ui::UndoManager> manager) {
    // Every sync of the note hands it again: the same one visits no cell.
    if (manager == undo_) return;
    undo_ = std::move(manager);
    for (auto& row : cells_)
        for (auto* cell : row) cell->setDocumentUndoManager(undo_);
}

void MarkdownTableBlockView::setReminderDefaultTime(MarkdownReminder::Time time) {
    if (time == reminderTime_) return;
    reminderTime_ = time;
    for (auto& row : cells_)
        for (auto* cell : row) cell->setReminderDefaultTime(time);
}

void MarkdownTableBlockView::rebuildCells() {
    for (auto& row : cells_)
        for (auto* cell : row) cell->removeFromSuperview();
    cells_.clear();
    const auto rows = static_cast<std::int64_t>(std::max<std::size_t>(1, grid_.rowCount()));
    const auto columns = static_cast<std::int64_t>(std::max<std::size_t>(1, grid_.columnCount()));
    std::weak_ptr<Token> weak = token_;
    std::vector<MarkdownTableBlockCellTextView*> newCells;
    for (std::int64_t r = 0; r < rows; ++r) {
        std::vector<MarkdownTableBlockCellTextView*> row;
        for (std::int64_t c = 0; c < columns; ++c) {
            auto made = std::make_unique<MarkdownTableBlockCellTextView>(r, c, queue_);
            auto* cell = made.get();
            cell->setEditable(editable_);
            cell->setDocumentUndoManager(undo_);
            cell->setReminderDefaultTime(reminderTime_);
            cell->onEdit = [weak](std::int64_t row, std::int64_t column, const std::u16string& text) {
                if (auto t = weak.lock()) t->view->cellEdited(row, column, text);
            };
            cell->onIntrinsicChange = [weak, cell] {
                if (auto t = weak.lock(); t && !t->view->suppressCellLayout_) t->view->relayoutAfterEditIn(*cell);
            };
            cell->onStructureAction = [weak](std::int64_t row, std::int64_t column, StructureAction action) {
                if (auto t = weak.lock()) t->view->applyStructure(action, row, column);
            };
            cell->onMoveFocus = [weak](std::int64_t row, std::int64_t column, bool forward) {
                if (auto t = weak.lock()) t->view->moveFocus(row, column, forward);
            };
            cell->canDeleteRow = [weak] {
                auto t = weak.lock();
                return t && t->view->grid_.rowCount() > 1;
            };
            cell->canDeleteColumn = [weak] {
                auto t = weak.lock();
                return t && t->view->grid_.columnCount() > 1;
            };
            cell->onNeedsRestyle = [weak](MarkdownTableBlockCellTextView& c) {
                if (auto t = weak.lock()) t->view->restyle(c, false);
            };
            cell->onEndedEditing = [weak](MarkdownTableBlockCellTextView& c) {
                if (auto t = weak.lock()) t->view->restyle(c, true);
            };
            cell->forwardScroll = [weak](const ui::ScrollEvent& e) {
                if (auto t = weak.lock()) t->view->forwardScroll(e);
            };
            cell->onOpenURL = [weak](const std::u16string& s) {
                if (auto t = weak.lock(); t && t->view->onOpenURL) t->view->onOpenURL(s);
            };
            cell->onOpenWikilink = [weak](const std::u16string& s) {
                if (auto t = weak.lock(); t && t->view->onOpenWikilink) t->view->onOpenWikilink(s);
            };
            cell->onOpenTag = [weak](const std::u16string& s) {
                if (auto t = weak.lock(); t && t->view->onOpenTag) t->view->onOpenTag(s);
            };
            cell->rowCells = [weak](std::int64_t row) {
                std::vector<std::u16string> texts;
                auto t = weak.lock();
                if (!t) return texts;
                const Grid& g = t->view->grid_;
                for (std::size_t c = 0; c < g.columnCount(); ++c)
                    texts.push_back(platform::toUTF16(g.cell(row, static_cast<std::int64_t>(c))));
                return texts;
            };
            document_->addSubview(std::move(made));
            row.push_back(cell);
            newCells.push_back(cell);
        }
        cells_.push_back(std::move(row));
    }
    naturalWidths_.assign(cells_.size(), std::vector<double>(cells_.front().size(), 0));
    holdsChip_.assign(cells_.size(), std::vector<bool>(cells_.front().size(), false));
    // Empty cells get their typing attributes; the others are styled when their text is written.
    for (auto* cell : newCells)
        if (grid_.cell(cell->row(), cell->column()).empty()) restyle(*cell, false);
}

void MarkdownTableBlockView::writeCellText() {
    suppressChange_ = suppressCellLayout_ = true;
    if (undo_) undo_->disableUndoRegistration();
    for (auto& row : cells_)
        for (auto* cell : row) writeCellText(*cell);
    if (undo_) undo_->enableUndoRegistration();
    suppressChange_ = suppressCellLayout_ = false;
}

void MarkdownTableBlockView::writeCellText(MarkdownTableBlockCellTextView& cell) {
    const std::u16string text = platform::toUTF16(grid_.cell(cell.row(), cell.column()));
    // Only a cell whose text changed, or the one being edited, needs styling again.
    if (cell.string() != text) {
        cell.setString(text);
        restyle(cell, false);
    } else if (cell.isFirstResponder()) {
        restyle(cell, false);
    }
}

void MarkdownTableBlockView::restyle(MarkdownTableBlockCellTextView& cell, bool forceFolded) {
    if (suppressRestyle_) return;
    suppressRestyle_ = true;
    if (undo_) undo_->disableUndoRegistration();
    const std::int64_t caret = forceFolded || !cell.isFirstResponder() ? -1 : cell.selectedRange().location;
    cellStyler_.applyInlineCellStyling(cell.textStorage(), caret);
    cell.setTypingAttributes(cellStyler_.cellTextAttributes());
    ++restyles_;
    const auto r = static_cast<std::size_t>(cell.row()), c = static_cast<std::size_t>(cell.column());
    if (r < naturalWidths_.size() && c < naturalWidths_[r].size()) {
        naturalWidths_[r][c] = singleLineWidth(cell.textStorage());
        bool chip = false;
        cell.textStorage().enumerateAttribute(Keys::markdownReminder(), {0, cell.textStorage().length()},
                                              [&](const ui::AttributeValue* v, Utf16Range, bool& stop) {
                                                  if (v) chip = stop = true;
                                              });
        holdsChip_[r][c] = chip;
    }
    if (undo_) undo_->enableUndoRegistration();
    suppressRestyle_ = false;
}

void MarkdownTableBlockView::foldAllCells() {
    suppressCellLayout_ = true;
    for (auto& row : cells_)
        for (auto* cell : row) restyle(*cell, true);
    suppressCellLayout_ = false;
    relayout();
}

std::vector<double> MarkdownTableBlockView::fittedWidths(const std::vector<double>& natural,
                                                         const std::vector<double>& floor, double available) {
    const auto n = static_cast<double>(natural.size());
    const double borders = n + 1;
    double total = std::accumulate(natural.begin(), natural.end(), 0.0) + borders;
    const double target = std::max(available, borders + M::minColumnWidth);
    if (total <= target) return natural;
    if (target <= n * M::minColumnWidth + borders) return floor;
    std::vector<double> widths = natural;
    while (total > target) {
        bool shrank = false;
        for (std::size_t c = 0; c < widths.size() && total > target; ++c) {
            if (widths[c] > floor[c]) {
                widths[c] -= 1;
                total -= 1;
                shrank = true;
            }
        }
        if (!shrank) break;
    }
    return widths;
}

std::vector<double> MarkdownTableBlockView::measuredColumnWidths() const {
    const std::size_t columns = cells_.front().size();
    std::vector<double> natural(columns, M::minColumnWidth), floor(columns, M::minColumnWidth);
    for (std::size_t r = 0; r < cells_.size(); ++r) {
        for (std::size_t c = 0; c < columns; ++c) {
            const double m = std::min(std::ceil(naturalWidths_[r][c]) + 2 * M::cellSidePadding + 4, M::maxColumnWidth);
            natural[c] = std::max(natural[c], m);
            if (holdsChip_[r][c]) floor[c] = std::max(floor[c], m);
        }
    }
    return fittedWidths(natural, floor, availableWidth_);
}

double MarkdownTableBlockView::measuredRowHeight(std::size_t r) {
    double height = M::minRowHeight;
    for (std::size_t c = 0; c < cells_[r].size(); ++c) {
        auto* cell = cells_[r][c];
        // A new width breaks the cell's lines again from what its layout measured.
        const double width = std::max(columnWidths_[c] - 2 * M::cellSidePadding, 1.0);
        cell->textContainer().setSize({width, ui::TextContainer::unlimited});
        cell->layoutManager().ensureLayoutForContainer();
        height = std::max(
            height, M::cellTopPadding + M::cellBottomPadding + std::ceil(cell->layoutManager().usedRect().height()));
    }
    return height;
}

void MarkdownTableBlockView::measure() {
    columnWidths_ = measuredColumnWidths();
    rowHeights_.assign(cells_.size(), M::minRowHeight);
    for (std::size_t r = 0; r < cells_.size(); ++r) rowHeights_[r] = measuredRowHeight(r);
}

ui::Size MarkdownTableBlockView::preferredContentSize() const {
    const double w = std::accumulate(columnWidths_.begin(), columnWidths_.end(), 0.0) +
                     static_cast<double>(columnWidths_.size() + 1);
    const double h =
        std::accumulate(rowHeights_.begin(), rowHeights_.end(), 0.0) + static_cast<double>(rowHeights_.size() + 1);
    return {std::max(w, 1.0), std::max(h, 1.0)};
}

void MarkdownTableBlockView::relayoutAfterEditIn(const MarkdownTableBlockCellTextView& cell) {
    const auto r = static_cast<std::size_t>(cell.row());
    if (r >= cells_.size() || rowHeights_.size() != cells_.size() || measuredColumnWidths() != columnWidths_)
        return relayout();
    // The columns keep their widths: only the cell's row can change height, and a row that kept
    // its height moves nothing; the cell draws its own text again.
    const double height = measuredRowHeight(r);
    if (std::abs(height - rowHeights_[r]) < 0.5) return;
    const double was = std::exchange(rowHeights_[r], height);
    placeAfterRowResize(r, was);
}

void MarkdownTableBlockView::placeAfterRowResize(std::size_t row, double was) {
    ui::ViewHost* h = host();
    if (!onRowsMoved || !h || !h->onNeedsDisplay) return place(row);
    // A cell that wraps to another line moves everything under its row by the line's height: the
    // rows below and the note after the table are the same pixels, lower (a long table's cells
    // and the window's text below it, all drawn again, took several milliseconds a key).
    {
        const HeldDisplay held(*h);
        displayHeld_ = true;
        place(row);
        displayHeld_ = false;
    }
    double top = 1;
    for (std::size_t r = 0; r < row; ++r) top += rowHeights_[r] + 1;
    const double height = rowHeights_[row];
    if (!onRowsMoved(top + was, height - was)) {
        if (ui::View* root = h->rootView()) root->setNeedsDisplay();
        return;
    }
    // What the row gained or lost at its bottom, with the grid line there: its cells' text was
    // drawn where it is (the edited cell asked for its own lines), the rest of the row is blank
    // and the lines through it straight.
    setNeedsDisplay({0, top + std::min(was, height) - 1, bounds().width(), std::abs(height - was) + 2});
}

void MarkdownTableBlockView::relayout() {
    measure();
    place();
}

void MarkdownTableBlockView::place(std::size_t fromRow) {
    const ui::Size size = preferredContentSize();
    document_->setFrame({0, 0, size.width, size.height});
    document_->columnWidths = columnWidths_;
    document_->rowHeights = rowHeights_;
    document_->setNeedsDisplay();
    suppressCellLayout_ = true;
    double y = 1;
    for (std::size_t r = 0; r < std::min(fromRow, cells_.size()); ++r) y += rowHeights_[r] + 1;
    for (std::size_t r = fromRow; r < cells_.size(); ++r) {
        double x = 1;
        for (std::size_t c = 0; c < cells_[r].size(); ++c) {
            // A cell of the same size, its text laid out for that width, only moves: a row growing
            // moves the rows below it, not every cell's layout.
            auto* cell = cells_[r][c];
            const ui::Rect frame{x, y, columnWidths_[c], rowHeights_[r]};
            // Held, the rows under the resized one kept their sizes: each cell moves, nothing else
            // of it is read (a long table's cells, one cache miss each, were most of a wrap's cost).
            if (displayHeld_ && r > fromRow) {
                cell->moveWithoutDisplay(frame.origin);
                x += columnWidths_[c] + 1;
                continue;
            }
            const double textWidth = std::max(0.0, frame.width() - 2 * cell->textContainerInset().width);
            if (cell->frame().size == frame.size && cell->textContainer().size().width == textWidth)
                displayHeld_ ? cell->moveWithoutDisplay(frame.origin) : cell->ui::View::setFrame(frame);
            else
                cell->setFrame(frame);
            x += columnWidths_[c] + 1;
        }
        y += rowHeights_[r] + 1;
    }
    suppressCellLayout_ = false;
    const double width = std::min(std::max(availableWidth_, 1.0), size.width);
    if (std::abs(width - frame().width()) > 0.5 || std::abs(size.height - frame().height()) > 0.5)
        ui::View::setFrame({frame().origin, {width, size.height}});
    scroll_->setFrame(bounds());
    if (onContentSizeChange) onContentSizeChange(size);
}

void MarkdownTableBlockView::setFrame(const ui::Rect& frame) {
    ui::View::setFrame(frame);
    scroll_->setFrame(bounds());
}

void MarkdownTableBlockView::cellEdited(std::int64_t row, std::int64_t column, const std::u16string& text) {
    if (suppressChange_) return;
    // Only this cell changed: the grid changes in place, and the cell (which may read back the
    // grid's form of its text) and the focused one are all that are written and styled again,
    // not every cell of the table. The cell's own restyle and size report follow this edit and
    // lay the table out once.
    const std::size_t rows = grid_.rowCount(), columns = grid_.columnCount();
    const std::string before = grid_.cell(row, column);
    grid_.setCell(row, column, platform::toUTF8(text));
    if (grid_.rowCount() != rows || grid_.columnCount() != columns) {
        rebuildCells();
        writeCellText();
    } else if (grid_.cell(row, column) != before) {
        suppressChange_ = suppressCellLayout_ = true;
        if (undo_) undo_->disableUndoRegistration();
        // setCell changed the grid, so the cell is inside it.
        auto* edited = cells_[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)];
        writeCellText(*edited);
        auto* focused = host() ? dynamic_cast<MarkdownTableBlockCellTextView*>(host()->firstResponder()) : nullptr;
        if (focused && focused != edited && focused->superview() == document_) restyle(*focused, false);
        if (undo_) undo_->enableUndoRegistration();
        suppressChange_ = suppressCellLayout_ = false;
    }
    if (onGridChange) onGridChange(grid_);
}

void MarkdownTableBlockView::applyStructure(StructureAction action, std::int64_t row, std::int64_t column) {
    if (!editable_) return;
    Grid next = grid_;
    MarkdownTableBlocks::apply(action, next, row, column);
    if (next == grid_) return;
    const auto rows = static_cast<std::int64_t>(next.rowCount());
    const auto columns = static_cast<std::int64_t>(next.columnCount());
    std::string name;
    std::int64_t focusRow = row, focusColumn = column;
    switch (action) {
        case StructureAction::insertRowAbove:
            name = "Add Row";
            break;
        case StructureAction::insertRowBelow:
            name = "Add Row";
            focusRow = row + 1;
            break;
        case StructureAction::deleteRow:
            name = "Delete Row";
            focusRow = std::min(row, rows - 1);
            break;
        case StructureAction::insertColumnBefore:
            name = "Add Column";
            break;
        case StructureAction::insertColumnAfter:
            name = "Add Column";
            focusColumn = column + 1;
            break;
        case StructureAction::deleteColumn:
            name = "Delete Column";
            focusColumn = std::min(column, columns - 1);
            break;
    }
    commitGrid(std::move(next), name);
    focusCell(focusRow, focusColumn);
}

void MarkdownTableBlockView::commitGrid(Grid grid, const std::string& actionName) {
    if (grid == grid_) return;
    const bool registers = undo_ && !undo_->isUndoing() && !undo_->isRedoing();
    replaceGrid(std::move(grid), actionName, registers);
}

void MarkdownTableBlockView::restoreGrid(Grid grid, const std::string& actionName) {
    replaceGrid(std::move(grid), actionName, undo_ != nullptr);
}

void MarkdownTableBlockView::replaceGrid(Grid grid, const std::string& actionName, bool registerInverse) {
    // The inverse puts the whole grid back as it was, and registers its own inverse for redo.
    if (registerInverse) {
        undo_->registerUndo<Token>(token_,
                                   [old = grid_, actionName](Token& t) { t.view->restoreGrid(old, actionName); });
        undo_->setActionName(actionName);
    }
    setGrid(std::move(grid));
    if (onGridChange) onGridChange(grid_);
}

void MarkdownTableBlockView::focusCell(std::int64_t row, std::int64_t column) {
    if (row < 0 || column < 0 || row >= static_cast<std::int64_t>(cells_.size()) ||
        column >= static_cast<std::int64_t>(cells_[static_cast<std::size_t>(row)].size()))
        return;
    auto* cell = cells_[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)];
    if (ui::ViewHost* h = host()) h->makeFirstResponder(cell);
    cell->setSelectedRange({cell->textStorage().length(), 0});
}

void MarkdownTableBlockView::moveFocus(std::int64_t row, std::int64_t column, bool forward) {
    const auto rows = static_cast<std::int64_t>(cells_.size());
    const auto columns = static_cast<std::int64_t>(cells_.front().size());
    std::int64_t index = row * columns + column + (forward ? 1 : -1);
    index = (index + rows * columns) % (rows * columns);
    focusCell(index / columns, index % columns);
}

void MarkdownTableBlockView::forwardScroll(const ui::ScrollEvent& event) {
    // A sideways scroll the table can follow stays here; any other goes to the note, if it listens.
    const bool sideways = std::abs(event.deltaX) > std::abs(event.deltaY) && scroll_->overflows();
    if (!sideways && onForwardScroll) {
        onForwardScroll(event);
    } else {
        scroll_->scrollWheel(event);
    }
}

void MarkdownTableBlockView::scrollWheel(const ui::ScrollEvent& event) { forwardScroll(event); }

bool MarkdownTableBlockView::performKeyEquivalent(const ui::KeyEvent& event) {
    auto* focused = host() ? dynamic_cast<MarkdownTableBlockCellTextView*>(host()->firstResponder()) : nullptr;
    return focused && focused->superview() == document_ && focused->performKeyEquivalent(event);
}

void MarkdownTableBlockView::backgroundClicked() {
    if (onRequestNoteFocus) onRequestNoteFocus();
    foldAllCells();
}

}  // namespace tovu
