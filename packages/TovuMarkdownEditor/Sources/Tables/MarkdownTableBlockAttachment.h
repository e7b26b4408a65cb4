#pragma once

#include "TovuMarkdown/Tables/MarkdownTableGrid.h"
#include "TovuUI/Graphics/Geometry.h"
#include "TovuUI/Text/Attributes.h"
#include "TovuUI/Views/View.h"

#include <memory>
#include <optional>
#include <string>

namespace tovu {

// One pipe table folded into the editor's storage: the grid the table view edits, the sizes the
// block takes in the note, and the table's text as it stood when folded, so that an untouched
// table is written back byte for byte.
//
// Contract:
// - Main thread only, like the storage that carries it.
// - Until the grid view reports a content size, the content size is estimated from the grid's
//   shape (72 points per column, 24 per row, one per border line); afterwards grid changes keep
//   the reported size.
// - The display size is the content size fitted to the available width (never below 72 wide or
//   24 high); size changes of half a point or less are ignored.
// - untouchedSource() is the folded text while the grid equals the grid read from it, also after
//   edits that were undone.
class MarkdownTableBlockAttachment : public ui::AttributeObject {
public:
    MarkdownTableBlockAttachment(MarkdownTableGrid grid, std::optional<std::u16string> source);

    const MarkdownTableGrid& grid() const { return grid_; }
    void setGrid(MarkdownTableGrid grid);
    // The same as setGrid(grid), copying only the cells that differ when the shape is kept: a
    // key in one cell of a large table copies that cell, not the table.
    void updateGrid(const MarkdownTableGrid& grid);

    double availableWidth() const { return availableWidth_; }
    void setAvailableWidth(double width);

    ui::Size contentSize() const { return contentSize_; }
    void updateContentSize(ui::Size size);
    ui::Size displaySize() const { return displaySize_; }
    void invalidateDisplaySize();

    std::optional<std::u16string> untouchedSource() const;

    // The grid view hosted for this table, set by the table host; null once that view is gone
    // (the attachment lives in the note's storage, which outlives the note's views).
    ui::View* hostedView() const { return hostedAlive_.expired() ? nullptr : hostedView_; }
    void setHostedView(ui::View* view, std::weak_ptr<void> alive);

private:
    ui::View* hostedView_ = nullptr;
    std::weak_ptr<void> hostedAlive_;
    void refreshDisplaySize();

    MarkdownTableGrid grid_;
    double availableWidth_ = 320;
    ui::Size contentSize_;
    ui::Size displaySize_;
    std::optional<std::u16string> source_;
    std::optional<MarkdownTableGrid> sourceGrid_;
};

}  // namespace tovu
