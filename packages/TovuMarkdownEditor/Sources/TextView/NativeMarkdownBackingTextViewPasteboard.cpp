// Paste, copy and drops of the editor's text view.

#include "TovuMarkdown/Commands/MarkdownClipboard.h"
#include "TovuMarkdown/Commands/MarkdownCommandEngine.h"
#include "TovuMarkdownEditor/Basics/MarkdownAttributeKeys.h"
#include "TovuMarkdownEditor/Embeds/MarkdownAttachmentPasteboard.h"
#include "TovuMarkdownEditor/Tables/MarkdownTableBlocks.h"
#include "TovuMarkdownEditor/TextView/NativeMarkdownBackingTextView.h"
#include "TovuPlatform/text/Utf.h"
#include "TovuPlatform/text/Utf16Text.h"

#include <algorithm>

namespace tovu {

using platform::Utf16Range;
namespace Keys = MarkdownAttributeKeys;

// Hands each attachment on the board to attachmentWriter and inserts the names it returns as one
// edit over the selection. An attachment that gets no name, or an empty one, is skipped: if one of
// three fails, the other two still go in. False means no edit was made, and pasteContents then
// tries the board's text.
bool NativeMarkdownBackingTextView::insertAttachment(const ui::Pasteboard& board) {
    if (!isEditable() || hasMarkedText() || !attachmentWriter) return false;
    std::vector<std::string> names;
    for (const auto& attachment : MarkdownAttachmentPasteboard::read(board))
        if (const auto name = attachmentWriter(attachment); name && !name->empty())
            names.push_back(platform::toUTF8(*name));
    if (names.empty()) return false;
    return apply(MarkdownAttachment::editInserting(names, string(), selectedRange()));
}

// Widens a selection so that a link card selected to the end of its visible line brings its folded
// lines along. With a block at {10, 50} whose first line covers 10 to 29 and ends in a newline at
// 29, the selection {5, 24} ends at 29 and becomes {5, 55}. One ending at 28 stays as it is.
Utf16Range NativeMarkdownBackingTextView::completeRichLinkCopyRange(const ui::TextStorage& storage,
                                                                    Utf16Range selection) {
    const std::int64_t n = storage.length();
    const std::int64_t start = std::clamp<std::int64_t>(selection.location, 0, n);
    // The end is clamped against start, not 0, so an out-of-range selection collapses to an empty
    // range and can't turn into a negative length.
    const std::int64_t end = std::clamp<std::int64_t>(selection.end(), start, n);
    Utf16Range widened{start, end - start};
    if (widened.length == 0) return widened;
    const Utf16Range clipped = widened;
    storage.enumerateAttribute(
        Keys::markdownRichLink(), clipped, [&](const ui::AttributeValue* value, Utf16Range run, bool&) {
            if (!value) return;
            Utf16Range block;
            // The enumeration covers only the selected part, so the block's full extent is looked
            // up again across the whole storage. It may begin before the selection and end after
            // it.
            storage.attribute(Keys::markdownRichLink(), run.location, &block, {0, n});
            // A selection that starts inside the block is a choice of part of its text and isn't
            // widened for it.
            if (block.location < clipped.location) return;
            // The card stands on its block's first line; the rest of the block is folded under it.
            const Utf16Range firstLine = platform::lineRange(storage.string(), {block.location, 0});
            // The line break is taken off, "\r\n" as two units, so selecting up to the end of the
            // visible text counts as selecting the whole card.
            std::int64_t visibleEnd = firstLine.end();
            while (visibleEnd > firstLine.location &&
                   (storage.string()[static_cast<std::size_t>(visibleEnd - 1)] == u'\n' ||
                    storage.string()[static_cast<std::size_t>(visibleEnd - 1)] == u'\r'))
                --visibleEnd;
            if (clipped.end() < visibleEnd) return;
            // Each card is tested against the clipped selection but joined to the widened range.
            // Several cards add up, while a card reached only through widening can't pull in the
            // next one.
            const std::int64_t from = std::min(widened.location, block.location);
            const std::int64_t to = std::max(widened.end(), block.end());
            widened = {from, to - from};
        });
    return widened;
}

std::optional<std::u16string> NativeMarkdownBackingTextView::completeRichLinkCopyText() const {
    const Utf16Range s = selectedRange();
    const Utf16Range widened = completeRichLinkCopyRange(textStorage(), s);
    // An unchanged range means there is no card to complete. The comparison relies on copyText
    // having turned away out-of-range selections, since clamping alone would also make the two
    // differ.
    if (widened == s) return std::nullopt;
    return MarkdownTableBlocks::markdownSource(textStorage().attributedSubstring(widened));
}

std::optional<std::string> NativeMarkdownBackingTextView::copyText() const {
    const Utf16Range s = selectedRange();
    if (s.length == 0 || s.location < 0 || s.end() > textStorage().length()) return std::nullopt;
    // Folded tables are written as their Markdown, never as the two units that stand for them.
    const std::u16string source =
        completeRichLinkCopyText().value_or(MarkdownTableBlocks::markdownSource(textStorage().attributedSubstring(s)));
    if (source.empty()) return std::nullopt;
    return platform::toUTF8(source);
}

bool NativeMarkdownBackingTextView::copyMarkdown() {
    // Checked before the board is cleared, so copying with nothing selected keeps what was there.
    if (!copyText()) return false;
    ui::Pasteboard& board = pasteboard();
    board.clearContents();
    for (const std::string& type : writablePasteboardTypes()) writeSelectionToPasteboard(board, type);
    return true;
}

std::vector<std::string> NativeMarkdownBackingTextView::writablePasteboardTypes() const {
    std::vector<std::string> types = ui::TextView::writablePasteboardTypes();
    types.push_back(ui::Pasteboard::markdown);
    // HTML is offered only while a renderer is set; writeSelectionToPasteboard checks again, as
    // the types may be asked for separately from the writing.
    if (MarkdownClipboard::renderHTML()) types.push_back(ui::Pasteboard::html);
    return types;
}

bool NativeMarkdownBackingTextView::writeSelectionToPasteboard(ui::Pasteboard& board, const std::string& type) const {
    if (type != ui::Pasteboard::string && type != ui::Pasteboard::markdown && type != ui::Pasteboard::html)
        return ui::TextView::writeSelectionToPasteboard(board, type);
    const auto text = copyText();
    if (!text) return false;
    if (type == ui::Pasteboard::html) {
        const auto& render = MarkdownClipboard::renderHTML();
        if (!render) return false;
        board.setData(type, render(*text));
        return true;
    }
    // Plain text too is the Markdown: the storage's own characters would carry a folded table as
    // an em space.
    board.setData(type, *text);
    return true;
}

// Tries the richest reading of the board first and falls through whenever a step makes no edit:
// attachments, the editor's own Markdown, a link, HTML turned into Markdown, then plain text.
bool NativeMarkdownBackingTextView::pasteContents(const ui::Pasteboard& board, const std::string& fallback) {
    if (insertAttachment(board)) return true;
    // Every later step can share this range, because the first edit that succeeds returns at once.
    const Utf16Range s = selectedRange();
    // The editor's own copy goes in as it was written, tables folded again.
    if (const auto markdown = board.data(ui::Pasteboard::markdown))
        if (applyExternal(s, platform::toUTF16(*markdown), false)) return true;
    // Plain text comes before HTML here only to see whether it makes a link. Otherwise the HTML
    // goes first, since it can keep formatting that the plain text has lost.
    if (const auto plain = board.stringForType()) {
        const std::u16string text = platform::toUTF16(*plain);
        if (insertPastedRichLink && insertPastedRichLink(text)) return true;
        if (const auto edit = MarkdownCommandEngine::linkEdit(text, string(), s); edit && apply(*edit)) return true;
    }
    if (const auto html = board.data(ui::Pasteboard::html); html && !html->empty())
        if (const auto markdown = MarkdownClipboard::markdown(std::string_view(*html))) {
            const std::u16string text = platform::toUTF16(*markdown);
            // The caret lands after the new text, counted in UTF-16 units: five units pasted over
            // {10, 3} leave it at 15.
            if (apply(MarkdownEdit{s, text, {s.location + static_cast<std::int64_t>(text.size()), 0}})) return true;
        }
    // A non-empty fallback hands the paste to the base view's plain-text command. performDrop
    // passes an empty one, so dropped text goes in through the edit below.
    if (!fallback.empty()) return ui::TextView::doCommand("pasteAsPlainText:");
    const auto plain = board.stringForType();
    if (!plain || plain->empty()) return false;
    const std::u16string text = platform::toUTF16(*plain);
    return apply(MarkdownEdit{s, text, {s.location + static_cast<std::int64_t>(text.size()), 0}});
}

bool NativeMarkdownBackingTextView::performDrop(ui::Pasteboard& board, ui::Point location,
                                                ui::DragOperation operation) {
    if (!isEditable() || hasMarkedText()) return false;
    if (dropOwnDrag(location, operation)) return true;
    const ui::Point inView = convertFromRoot(location);
    const ui::Point origin = textContainerOrigin();
    // The layout manager counts from the text container's corner, so the origin is subtracted: a
    // view point (50, 40) with origin (10, 8) becomes (40, 32).
    const std::int64_t index = layoutManager().characterIndexForInsertion({inView.x - origin.x, inView.y - origin.y});
    // pasteContents inserts at the selection, so the caret has to be moved to the drop point
    // first.
    setSelectedRange({std::clamp<std::int64_t>(index, 0, textStorage().length()), 0});
    return pasteContents(board, {});
}

}  // namespace tovu
