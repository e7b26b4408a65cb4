#pragma once

#include "TovuMarkdown/Commands/MarkdownSelectionState.h"

#include <functional>

namespace tovu {

// The formatting at an editor session's selection, published to the host's toolbar and menus.
// Main thread only. A change is announced through the change handler before it takes effect, as
// observable objects announce theirs; setting a property to the value it already holds announces
// nothing.
class MarkdownFormattingState {
public:
    MarkdownFormattingState() = default;
    MarkdownFormattingState(const MarkdownFormattingState&) = delete;
    MarkdownFormattingState& operator=(const MarkdownFormattingState&) = delete;

    const MarkdownSelectionState& selection() const { return selection_; }
    void setSelection(const MarkdownSelectionState& selection);

    // Whether formatting commands can be applied (the editor is editable).
    bool isAvailable() const { return isAvailable_; }
    void setIsAvailable(bool isAvailable);

    void setOnChange(std::function<void()> onChange) { onChange_ = std::move(onChange); }

private:
    void announce() const;

    MarkdownSelectionState selection_;
    bool isAvailable_ = false;
    std::function<void()> onChange_;
};

}  // namespace tovu
