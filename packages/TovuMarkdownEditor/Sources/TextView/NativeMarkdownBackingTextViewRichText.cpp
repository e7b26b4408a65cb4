/*
 * Turns style toggles, typed text and delete keys into edits of the Markdown source for rich-text
 * editing. A style toggled at a bare caret waits in richTyping until insertRichText passes it to
 * the typing helper, which returns an edit and the next state together. Deletion works from a
 * range that takes hidden markers into account. A result of false or nullopt means that nothing
 * was handled here and the caller may go on with its ordinary handling.
 */
#include "TovuMarkdown/Commands/MarkdownAutoPair.h"
#include "TovuMarkdown/Commands/MarkdownCommandEngine.h"
#include "TovuMarkdownEditor/Basics/MarkdownAttributeKeys.h"
#include "TovuMarkdownEditor/TextView/MarkdownRichTextCaret.h"
#include "TovuMarkdownEditor/TextView/NativeMarkdownBackingTextView.h"

namespace tovu {

using platform::Utf16Range;
namespace Rich = MarkdownRichTextEditing;

// Reports only a change between having pending styles and having none. Replacing one pending style
// with another is silent here, so applyRichCommand sets the member itself and always reports.
void NativeMarkdownBackingTextView::setRichTyping(MarkdownRichTypingState state) {
    const bool wasPending = !richTyping.pending.isEmpty();
    richTyping = std::move(state);
    if (wasPending != !richTyping.pending.isEmpty() && onRichTypingChanged) onRichTypingChanged();
}

std::optional<bool> NativeMarkdownBackingTextView::applyRichCommand(MarkdownCommand command) {
    const Utf16Range selection = selectedRange();
    if (command.kind == MarkdownCommand::Case::insertLink && presentLinkEditor) {
        presentLinkEditor(Rich::linkContext(string(), selection));
        return true;
    }
    // Only a bare caret can hold a style for text still to come; a command on a selection is
    // passed back with nullopt.
    if (selection.length != 0 || !pendingStyle(command)) return std::nullopt;
    const auto blocks = currentCodeBlocks();
    const auto current = MarkdownCommandEngine::selectionState(string(), selection, blocks);
    auto next = Rich::pendingToggle(command, selection, current, richTyping);
    if (!next) return std::nullopt;
    richTyping = std::move(*next);
    // A toggle always changes what the toolbar shows, even when it only flipped a style back.
    if (onRichTypingChanged) onRichTypingChanged();
    return true;
}

bool NativeMarkdownBackingTextView::insertRichText(std::u16string_view text) {
    // Returning before richTyping is touched keeps pending styles when the typed character merely
    // steps over one already there.
    if (const auto action = MarkdownAutoPair::action(text, string(), selectedRange()); action && action->asSkip())
        return false;
    const Utf16Range selection = selectedRange();
    auto result = Rich::typing(text, string(), selection, richTyping, isInCode(selection.location, textStorage()));
    // The new state is stored before the edit is applied, and it stays even if there is no edit or
    // apply refuses it.
    setRichTyping(std::move(result.state));
    return result.edit && apply(*result.edit);
}

bool NativeMarkdownBackingTextView::richDelete(Direction direction) {
    if (!isEditable() || hasMarkedText()) return false;
    const Utf16Range selection = selectedRange();
    const ui::TextStorage& storage = textStorage();
    const auto richDirection = direction == Direction::backward ? Rich::Direction::backward : Rich::Direction::forward;
    if (direction == Direction::backward) {
        if (selection.length == 0 && Rich::isLinePrefix(selection.location, storage)) {
            // The structural command gets the first try; the prefix is removed directly only if
            // that command makes no edit.
            if (apply(MarkdownCommand(MarkdownCommand::Case::deleteBackward))) return true;
            if (const auto edit = Rich::prefixRemoval(selection.location, storage)) return apply(*edit);
        }
        if (const auto edit = MarkdownAutoPair::deletionEdit(string(), selection); edit && apply(*edit)) return true;
    }
    const auto range = Rich::deletionRange(selection, richDirection, storage);
    if (!range) {
        // Only hidden markers stand that way (opening the text or closing it): deleting one would
        // break its span, so the key deletes nothing.
        const std::int64_t next = direction == Direction::backward ? selection.location - 1 : selection.location;
        // True swallows the key. At either end of the text there is no neighbour to test, so
        // backward at 0 gives next = -1 and false.
        return selection.length == 0 && next >= 0 && next < storage.length() &&
               storage.attribute(MarkdownAttributeKeys::markdownSyntax(), next).has_value();
    }
    // What a plain delete key would take: the selection, or the character next to the caret.
    const std::u16string_view text = string();
    const auto n = static_cast<std::int64_t>(text.size());
    std::optional<Utf16Range> plain;
    if (selection.length > 0) {
        plain = selection;
    } else if (direction == Direction::backward && selection.location > 0) {
        plain = Rich::composedCharacter(text, selection.location - 1);
    } else if (direction == Direction::forward && selection.location < n) {
        plain = Rich::composedCharacter(text, selection.location);
    }
    // When both ranges agree, the ordinary delete can do the work. With the caret at 6 the plain
    // range may be {5, 1}; if the marker-aware range is {3, 1}, the edit is made here and the
    // caret goes to 3.
    if (plain && *plain == *range) return false;
    return apply(MarkdownEdit{*range, u"", {range->location, 0}});
}

}  // namespace tovu
