/*
 * Keeps the caret out of hidden markers and publishes the selection's formatting while the editor
 * is in rich-text mode. A mode switch hands the view its mode, sets up the styler and restyles
 * before it adjusts the caret, because the landing point is worked out from the storage. The
 * delayed update and the switch both end in publishFormatting, which writes to the session only
 * when the state differs.
 */
#include "TovuMarkdown/Commands/MarkdownCommandEngine.h"
#include "TovuMarkdownEditor/TextView/MarkdownRichTextCaret.h"
#include "TovuMarkdownEditor/TextView/NativeMarkdownTextViewCoordinator.h"

#include <algorithm>

namespace tovu {

using platform::Utf16Range;
namespace Rich = MarkdownRichTextEditing;

Utf16Range NativeMarkdownTextViewCoordinator::richSelection(ui::TextView& view, Utf16Range old,
                                                            Utf16Range adjusted) const {
    if (adjusted.location == Utf16Range::notFound) return {Utf16Range::notFound, 0};
    // A caret moved by a key goes on past hidden markers in the key's direction; any other stops
    // at the markers' landing point.
    std::optional<Rich::Direction> direction;
    std::optional<Utf16Range> from;
    // Both conditions are needed for a direction: a key that takes the caret from 10 to 14 gives
    // forward and from 14 to 10 backward, while an unchanged location passes none.
    if (view_ && view_->isMovingCaretByKey && adjusted.location != old.location) {
        direction = adjusted.location > old.location ? Rich::Direction::forward : Rich::Direction::backward;
        from = old;
    }
    return Rich::adjustedSelection(adjusted, from, direction, view.textStorage());
}

void NativeMarkdownTextViewCoordinator::editorModeChanged() {
    auto* view = textView();
    if (!view) return;
    view->editorMode = mode;
    view->richTyping = {};
    styler_->marksSyntax = mode == MarkdownEditorMode::richText;
    applyFullStyling();
    // Outside rich text a queued update would publish nothing, so it is dropped here.
    if (mode != MarkdownEditorMode::richText) {
        pendingFormattingUpdate_.cancel();
        return;
    }
    const Utf16Range selection = view->selectedRange();
    if (selection.length == 0 && selection.location != Utf16Range::notFound) {
        const auto moved = Rich::adjustedSelection(selection, std::nullopt, std::nullopt, view->textStorage());
        if (moved.location != selection.location) view->setSelectedRange(moved);
    }
    publishFormatting();
}

void NativeMarkdownTextViewCoordinator::scheduleFormattingUpdate() {
    pendingFormattingUpdate_.cancel();
    std::weak_ptr<NativeMarkdownTextViewCoordinator> weak = weak_from_this();
    pendingFormattingUpdate_ = queue_.asyncAfter(formattingDelay, [weak] {
        if (auto self = weak.lock()) self->publishFormatting();
    });
}

void NativeMarkdownTextViewCoordinator::publishFormatting() {
    // A direct call replaces the queued one, so the same burst is not published twice.
    pendingFormattingUpdate_.cancel();
    auto* view = textView();
    if (mode != MarkdownEditorMode::richText || !view || !session_) return;
    const auto blocks = structure_.codeBlocks();
    const auto state = Rich::displayedState(
        MarkdownCommandEngine::selectionState(view->string(), view->selectedRange(), blocks), view->richTyping.pending);
    if (!(session_->formatting().selection() == state)) session_->formatting().setSelection(state);
}

}  // namespace tovu
