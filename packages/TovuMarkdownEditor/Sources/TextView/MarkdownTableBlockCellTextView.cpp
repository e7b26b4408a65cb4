/*
 * Runs the text of one table cell: typing, focus, links, reminder chips and the row and column
 * menu. The cell is its own text delegate and the port of its reminder hooks, so typed and
 * reminder edits both end in the change notice that passes the text on with the cell's row and
 * column. A mouse-down is offered to a chip first, then to a link, wikilink or tag, and only then
 * to ordinary editing. When one of the first two takes it, a flag keeps the matching drag and
 * release from the base view as well. Work beyond the cell goes through callbacks, most of which
 * may be unset.
 */
#include "TovuMarkdownEditor/TextView/MarkdownTableBlockCellTextView.h"

#include "TovuMarkdown/Model/MarkdownLinkDestination.h"
#include "TovuMarkdownEditor/Basics/MarkdownAttributeKeys.h"
#include "TovuMarkdownEditor/Drawing/MarkdownLayoutManager.h"
#include "TovuMarkdownEditor/Reminders/MarkdownReminderChipEditing.h"
#include "TovuMarkdownEditor/TextView/NativeMarkdownBackingTextView.h"
#include "TovuPlatform/text/Utf.h"
#include "TovuPlatform/workspace/Workspace.h"
#include "TovuUI/TextView/UndoManager.h"

namespace tovu {

using platform::Utf16Range;
namespace Keys = MarkdownAttributeKeys;

MarkdownTableBlockCellTextView::MarkdownTableBlockCellTextView(std::int64_t row, std::int64_t column,
                                                               platform::MainQueue& queue)
    : ui::TextView({}, nullptr, std::make_unique<MarkdownLayoutManager>()), row_(row), column_(column) {
    MarkdownReminderTextViewPort& port = *this;
    reminders_ = std::make_unique<MarkdownReminderTextViewHooks>(port, queue);
    textContainer().setLineFragmentPadding(0);
    setTextContainerInset({5, 4});
    setDrawsBackground(false);
    setMainQueue(&queue);
    // Text and selection changes now come back to this object's own methods.
    setDelegate(this);
    openURLInWorkspace = [](const platform::URL& url) {
        if (NativeMarkdownBackingTextView::opensByDefault(url)) platform::workspace::openURL(url.absoluteString());
    };
}

// The hooks hold this cell as their port, so they go while it is still whole. The delegate is
// cleared because it points to this object, whose own part is gone by the time the base destructor
// runs.
MarkdownTableBlockCellTextView::~MarkdownTableBlockCellTextView() {
    reminders_.reset();
    setDelegate(nullptr);
}

void MarkdownTableBlockCellTextView::setDocumentUndoManager(std::shared_ptr<ui::UndoManager> manager) {
    documentUndo_ = manager;
    setUndoManager(std::move(manager));
}

MarkdownLayoutManager* MarkdownTableBlockCellTextView::reminderLayoutManager() {
    // Null for another kind of layout manager, and the hooks then find no chip.
    return dynamic_cast<MarkdownLayoutManager*>(&layoutManager());
}

// The owner receives the new text before the restyle and size callbacks run, so both can rely on
// it.
void MarkdownTableBlockCellTextView::textDidChange(ui::TextView&) {
    if (onEdit) onEdit(row_, column_, std::u16string(string()));
    if (onNeedsRestyle) onNeedsRestyle(*this);
    if (onIntrinsicChange) onIntrinsicChange();
}

void MarkdownTableBlockCellTextView::selectionDidChange(ui::TextView&) {
    // Moving the caret reveals the markers around it.
    if (onNeedsRestyle) onNeedsRestyle(*this);
}

bool MarkdownTableBlockCellTextView::becomeFirstResponder() {
    // A single click on a link of an unfocused cell opens it without putting a caret there.
    if (ui::ViewHost* h = host()) {
        if (const ui::MouseEvent* e = h->currentMouseEvent()) {
            // Refusing focus also covers a reminder chip in an editable cell, since the same test
            // accepts it. Focus that does not come from a single left press is not held back.
            if (e->type == ui::MouseEvent::Type::down && e->button == ui::MouseEvent::Button::left &&
                e->clickCount == 1 && isNavigableReference(convertFromRoot(e->location)))
                return false;
        }
    }
    // The restyle waits until the base has accepted, so a refused focus changes no styling.
    if (!ui::TextView::becomeFirstResponder()) return false;
    if (onNeedsRestyle) onNeedsRestyle(*this);
    return true;
}

bool MarkdownTableBlockCellTextView::resignFirstResponder() {
    // Editing counts as ended only once the base has let go of focus.
    if (!ui::TextView::resignFirstResponder()) return false;
    if (onEndedEditing) onEndedEditing(*this);
    return true;
}

bool MarkdownTableBlockCellTextView::keyDown(const ui::KeyEvent& event) {
    if (event.key == ui::Key::tab || event.key == ui::Key::backtab) {
        // Backtab and Shift with Tab both go backward. The key is taken even with no focus
        // callback, so it never reaches the base view as typing.
        const bool forward = event.key == ui::Key::tab && !(event.modifiers & ui::shiftKey);
        if (onMoveFocus) onMoveFocus(row_, column_, forward);
        return true;
    }
    if (event.key == ui::Key::returnKey || event.key == ui::Key::enter) {
        // A line of the cell, never a new row.
        if (isEditable()) insertText(u"\n");
        return true;
    }
    ui::TextView::keyDown(event);
    // Keys the cell does not use (arrows at its edges included) stay in the cell.
    return true;
}

// Finds the string stored under the key at the point, and gives none when the point is outside
// that text or the caret is in it. The base attribute lookup also fills in the run, which the two
// later checks need.
std::optional<std::u16string> MarkdownTableBlockCellTextView::referenceTarget(ui::AttributeKey key,
                                                                              ui::Point pointInView) {
    const ui::Point origin = textContainerOrigin();
    const ui::Point inContainer{pointInView.x - origin.x, pointInView.y - origin.y};
    ui::LayoutManager& layout = layoutManager();
    const std::int64_t glyph = layout.glyphIndex(inContainer);
    const std::int64_t index = layout.characterRangeForGlyphRange({glyph, 1}).location;
    // An empty cell has no character to read, so it stops here.
    if (index < 0 || index >= textStorage().length()) return std::nullopt;
    Utf16Range run;
    const auto value = textStorage().attribute(key, index, &run);
    const std::string* target = value ? value->get<std::string>() : nullptr;
    if (!target) return std::nullopt;
    // The caret stands in that text: the click edits it.
    const Utf16Range caret = selectedRange();
    // Both ends count: for a run from 4 to 10, a caret at 4 or at 10 still means editing. An
    // unfocused cell's caret is ignored.
    if (isFirstResponder() && caret.location >= run.location && caret.location <= run.end()) return std::nullopt;
    // The character lookup alone does not prove a hit; the point must also lie in the text's
    // rectangle, here in container coordinates.
    if (!layout.boundingRect(layout.glyphRangeForCharacterRange(run)).contains(inContainer)) return std::nullopt;
    return platform::toUTF16(*target);
}

// Tests without opening anything. Wikilinks and tags count only when a callback can take them,
// while a URL counts even if nothing in the end opens it.
bool MarkdownTableBlockCellTextView::isNavigableReference(ui::Point pointInView) {
    if (isEditable() && reminders_->reminderChipSpan(pointInView)) return true;
    if (referenceTarget(Keys::markdownURL(), pointInView)) return true;
    if (onOpenWikilink && referenceTarget(Keys::markdownWikilink(), pointInView)) return true;
    return onOpenTag && referenceTarget(Keys::markdownTag(), pointInView);
}

bool MarkdownTableBlockCellTextView::followReference(ui::Point pointInView) {
    if (const auto target = referenceTarget(Keys::markdownURL(), pointInView)) {
        const std::string destination = platform::toUTF8(*target);
        // A link whose destination names a note goes to the wikilink callback; without that
        // callback it is handled like other URLs.
        if (onOpenWikilink) {
            if (const auto name = MarkdownLinkDestination::noteLink(destination)) {
                onOpenWikilink(platform::toUTF16(*name));
                return true;
            }
        }
        // The owner's callback gets the target as text, unparsed, and replaces the workspace route
        // completely.
        if (onOpenURL) {
            onOpenURL(*target);
        } else if (const auto url = MarkdownLinkDestination::url(destination)) {
            if (openURLInWorkspace) openURLInWorkspace(*url);
        }
        // Handled even when the destination could not be parsed, so the click does not go on to
        // place a caret.
        return true;
    }
    if (onOpenWikilink) {
        if (const auto target = referenceTarget(Keys::markdownWikilink(), pointInView)) {
            onOpenWikilink(*target);
            return true;
        }
    }
    if (onOpenTag) {
        if (const auto target = referenceTarget(Keys::markdownTag(), pointInView)) {
            onOpenTag(*target);
            return true;
        }
    }
    return false;
}

void MarkdownTableBlockCellTextView::mouseDown(const ui::MouseEvent& event) {
    const ui::Point point = convertFromRoot(event.location);
    // Tested first, so a chip wins over a reference at the same point.
    if (isEditable() && reminders_->reminderChipSpan(point)) {
        // Any click count on a chip is taken; only a single one opens its popover.
        reminders_->mouseDown(event);
        consumedMouseDownForNavigation_ = true;
        return;
    }
    // The click count is checked first because followReference acts at once. A double click
    // therefore reaches the base view.
    if (event.clickCount == 1 && followReference(point)) {
        consumedMouseDownForNavigation_ = true;
        return;
    }
    // Clears a flag left over from a press whose release never arrived.
    consumedMouseDownForNavigation_ = false;
    ui::TextView::mouseDown(event);
}

void MarkdownTableBlockCellTextView::mouseDragged(const ui::MouseEvent& event) {
    // The base view saw no press, so it must not see the drag either.
    if (!consumedMouseDownForNavigation_) ui::TextView::mouseDragged(event);
}

void MarkdownTableBlockCellTextView::mouseUp(const ui::MouseEvent& event) {
    if (consumedMouseDownForNavigation_) {
        consumedMouseDownForNavigation_ = false;
        return;
    }
    ui::TextView::mouseUp(event);
}

ui::Cursor MarkdownTableBlockCellTextView::cursorAt(ui::Point pointInView) const {
    // The cast is needed only because the lookup is not const. Sharing the test with the focus
    // check keeps the hand cursor away from a link being edited.
    auto& self = const_cast<MarkdownTableBlockCellTextView&>(*this);
    return self.isNavigableReference(pointInView) ? ui::Cursor::pointingHand : ui::Cursor::iBeam;
}

void MarkdownTableBlockCellTextView::scrollWheel(const ui::ScrollEvent& event) {
    if (forwardScroll)
        forwardScroll(event);
    else
        ui::TextView::scrollWheel(event);
}

std::shared_ptr<ui::Menu> MarkdownTableBlockCellTextView::menuForEvent(const ui::MouseEvent&) {
    auto menu = std::make_shared<ui::Menu>(isEditable() ? u"Table" : u"");
    // Keeps the enabled states set by hand below.
    menu->autoenablesItems = false;
    if (!isEditable()) {
        // A read-only cell still copies and selects.
        menu->add(ui::MenuItem::command(u"Copy",
                                        "copy:", [this](const ui::MenuItem&) { ui::TextView::doCommand("copy:"); }))
            .enabled = selectedRange().length > 0;
        menu->add(ui::MenuItem::command(
            u"Select All", "selectAll:", [this](const ui::MenuItem&) { ui::TextView::doCommand("selectAll:"); }));
        return menu;
    }
    // An item chosen after liveness_ has expired does nothing. Row and column are read when the
    // item is chosen, not when the menu is built.
    const std::weak_ptr<void> alive = liveness_;
    auto item = [&](std::u16string title, std::string action, StructureAction structure, bool enabled) {
        menu->add(ui::MenuItem::command(std::move(title), std::move(action),
                                        [this, alive, structure](const ui::MenuItem&) {
                                            if (alive.lock() && onStructureAction)
                                                onStructureAction(row_, column_, structure);
                                        }))
            .enabled = enabled;
    };
    item(u"Add Row Above", "insertRowAbove", StructureAction::insertRowAbove, true);
    item(u"Add Row Below", "insertRowBelow", StructureAction::insertRowBelow, true);
    // Disabled when the callback is unset or says no; it is asked once, as the menu is built.
    item(u"Delete Row", "deleteRowAction", StructureAction::deleteRow, canDeleteRow && canDeleteRow());
    menu->addSeparator();
    item(u"Add Column Before", "insertColumnBefore", StructureAction::insertColumnBefore, true);
    item(u"Add Column After", "insertColumnAfter", StructureAction::insertColumnAfter, true);
    item(u"Delete Column", "deleteColumnAction", StructureAction::deleteColumn, canDeleteColumn && canDeleteColumn());
    return menu;
}

void MarkdownTableBlockCellTextView::rightMouseDown(const ui::MouseEvent& event) {
    popUpContextMenu(menuForEvent(event), convertFromRoot(event.location));
}

bool MarkdownTableBlockCellTextView::applyReminderEdit(const MarkdownEdit& edit) {
    // The base view is asked before the storage changes, so a refusal leaves text and selection
    // alone.
    if (!isEditable() || hasMarkedText() || !ui::TextView::shouldChangeText(edit.range, edit.replacement)) return false;
    // Through the same path as typing: the grid, the restyle and the relayout follow.
    textStorage().replaceCharacters(edit.range, edit.replacement);
    didChangeText();
    // Comes last because the selection is given in offsets of the new text.
    setSelectedRange(edit.selectedRange);
    return true;
}

// Taking focus is enough here: the hooks then put the caret inside the token, and the selection
// change asks for the restyle that reveals its markers. The span is not needed.
bool MarkdownTableBlockCellTextView::revealReminderAsText(Utf16Range) {
    ui::ViewHost* h = host();
    return h && h->makeFirstResponder(this);
}

std::shared_ptr<MarkdownReminderEditorModel> MarkdownTableBlockCellTextView::reminderEditorModel(
    Utf16Range span, const platform::Calendar& calendar, std::function<Date()> now) {
    // With no row callback, the cell's own text stands as a row of one cell. The span still refers
    // to this cell's storage, not to the row.
    const std::vector<std::u16string> row =
        rowCells ? rowCells(row_) : std::vector<std::u16string>{std::u16string(string())};
    return MarkdownReminderChipEditing::cellEditorModel(span, textStorage(), row, defaultTime_, calendar,
                                                        std::move(now));
}

}  // namespace tovu
