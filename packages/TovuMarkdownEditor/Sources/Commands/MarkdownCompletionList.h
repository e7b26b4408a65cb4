#pragma once

#include "TovuMarkdown/Commands/MarkdownCompletionItem.h"
#include "TovuUI/Views/Panel.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tovu {

class MarkdownCompletionRowsView;

// The floating list of completion items under the caret: one row selected, moved by the arrow
// keys the text view forwards, a click accepting a row. It owns no text; the text view feeds it
// the items of the current match and performs the acceptance. Rows are 22 points high, 38 for
// all when any item has a subtitle; at most 9 show without scrolling. The panel hangs 4 points
// below the anchor (the caret's line), opens 4 points above it when it would pass the bottom of
// the screen's visible frame, and keeps 8 points inside its left and right edges. Screen
// coordinates grow downward. Main thread.
class MarkdownCompletionList {
public:
    static constexpr double width = 340;
    static constexpr double plainRowHeight = 22;
    static constexpr double subtitledRowHeight = 38;
    static constexpr std::size_t visibleRows = 9;
    static constexpr double verticalInset = 4;
    static constexpr double anchorGap = 4;
    static constexpr double screenMargin = 8;

    MarkdownCompletionList();
    ~MarkdownCompletionList();
    MarkdownCompletionList(const MarkdownCompletionList&) = delete;
    MarkdownCompletionList& operator=(const MarkdownCompletionList&) = delete;

    // Called with the item of a clicked row.
    std::function<void(const MarkdownCompletionItem&)> onAccept;

    // Shows the items under the anchor (screen coordinates); the same items again keep the
    // selected row, other items select the first. No items hide a shown list.
    void show(std::vector<MarkdownCompletionItem> items, const ui::Rect& anchor);
    // Hides the list and forgets its items.
    void hide();
    // Moves the selected row by a delta, wrapping around; with no selection row 0 is selected.
    void moveSelection(int64_t delta);

    std::optional<MarkdownCompletionItem> selection() const;
    std::optional<std::size_t> selectedRow() const { return selectedRow_; }
    const std::vector<MarkdownCompletionItem>& items() const { return items_; }
    double rowHeight() const;

    ui::Panel& panel() { return panel_; }
    const ui::Panel& panel() const { return panel_; }

private:
    friend class MarkdownCompletionRowsView;
    void select(std::size_t row);
    void rowClicked(std::size_t row);
    void layout();

    ui::Panel panel_;
    ui::ScrollView* scrollView_ = nullptr;
    MarkdownCompletionRowsView* rows_ = nullptr;
    std::vector<MarkdownCompletionItem> items_;
    std::optional<std::size_t> selectedRow_;
};

}  // namespace tovu
