/*
 * Both setters compare, announce, then assign, so a handler reading back still gets the old value.
 */
#include "TovuMarkdown/Commands/MarkdownFormattingState.h"

namespace tovu {

void MarkdownFormattingState::announce() const {
    // Calling an empty std::function would throw.
    if (onChange_) onChange_();
}

void MarkdownFormattingState::setSelection(const MarkdownSelectionState& selection) {
    if (selection == selection_) return;
    announce();
    selection_ = selection;
}

void MarkdownFormattingState::setIsAvailable(bool isAvailable) {
    if (isAvailable == isAvailable_) return;
    announce();
    isAvailable_ = isAvailable;
}

}  // namespace tovu
