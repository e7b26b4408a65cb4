/*
 * Holds a folded table's grid and works out the size the block takes. Changes of grid, width or
 * content size end in refreshDisplaySize(), which derives the display size from the content size
 * and the available width. The source text is kept beside a copy of the grid it came with, and
 * comparing the two grids tells whether that text still stands for the table.
 */
#include "TovuMarkdownEditor/Tables/MarkdownTableBlockAttachment.h"

#include "TovuMarkdownEditor/Tables/MarkdownTableBlockMetrics.h"

#include <algorithm>
#include <cmath>

namespace tovu {

namespace Metrics = MarkdownTableBlockMetrics;

MarkdownTableBlockAttachment::MarkdownTableBlockAttachment(MarkdownTableGrid grid, std::optional<std::u16string> source)
    : grid_(std::move(grid)), source_(std::move(source)) {
    // Copied from the member, because the parameter has already been moved from.
    if (source_) sourceGrid_ = grid_;
    invalidateDisplaySize();
}

void MarkdownTableBlockAttachment::setGrid(MarkdownTableGrid grid) {
    grid_ = std::move(grid);
    invalidateDisplaySize();
}

void MarkdownTableBlockAttachment::updateGrid(const MarkdownTableGrid& grid) {
    const auto sameShape = [&] {
        if (grid.alignments != grid_.alignments || grid.cells.size() != grid_.cells.size()) return false;
        for (std::size_t r = 0; r < grid.cells.size(); ++r)
            if (grid.cells[r].size() != grid_.cells[r].size()) return false;
        return true;
    };
    if (!sameShape()) return setGrid(grid);
    for (std::size_t r = 0; r < grid.cells.size(); ++r)
        for (std::size_t c = 0; c < grid.cells[r].size(); ++c)
            if (grid_.cells[r][c] != grid.cells[r][c]) grid_.cells[r][c] = grid.cells[r][c];
    invalidateDisplaySize();
}

void MarkdownTableBlockAttachment::setHostedView(ui::View* view, std::weak_ptr<void> alive) {
    hostedView_ = view;
    // Without a view the token is dropped as well, so hostedView() gives null.
    hostedAlive_ = view ? std::move(alive) : std::weak_ptr<void>{};
}

void MarkdownTableBlockAttachment::setAvailableWidth(double width) {
    const bool changed = std::abs(width - availableWidth_) > 0.5;
    availableWidth_ = width;
    if (changed) invalidateDisplaySize();
}

void MarkdownTableBlockAttachment::updateContentSize(ui::Size size) {
    size.width = std::max(size.width, 1.0);
    size.height = std::max(size.height, 1.0);
    // Measured against the size last accepted, so small steps add up: from 100, a width of 100.4
    // is ignored, but 100.8 after it is taken.
    if (std::abs(size.width - contentSize_.width) <= 0.5 && std::abs(size.height - contentSize_.height) <= 0.5) return;
    contentSize_ = size;
    refreshDisplaySize();
}

void MarkdownTableBlockAttachment::invalidateDisplaySize() {
    if (contentSize_.width == 0 && contentSize_.height == 0) {
        const auto columns = static_cast<double>(std::max<std::size_t>(1, grid_.columnCount()));
        const auto rows = static_cast<double>(std::max<std::size_t>(1, grid_.rowCount()));
        // Two columns and three rows give 2 * 72 + 3 = 147 wide and 3 * 24 + 4 = 76 high.
        contentSize_ = {columns * Metrics::minColumnWidth + (columns + 1) * Metrics::borderWidth,
                        rows * Metrics::minRowHeight + (rows + 1) * Metrics::borderWidth};
    }
    refreshDisplaySize();
}

void MarkdownTableBlockAttachment::refreshDisplaySize() {
    const double content = std::max(contentSize_.width, 1.0);
    // An available width below one column sets no limit: content 500 wide shows at 320 when 320 is
    // available, but at 500 when only 40 is.
    const double width = availableWidth_ < Metrics::minColumnWidth ? std::max(content, Metrics::minColumnWidth)
                                                                   : std::min(availableWidth_, content);
    displaySize_ = {width, std::max(contentSize_.height, Metrics::minRowHeight)};
}

std::optional<std::u16string> MarkdownTableBlockAttachment::untouchedSource() const {
    if (source_ && sourceGrid_ && grid_ == *sourceGrid_) return source_;
    return std::nullopt;
}

}  // namespace tovu
