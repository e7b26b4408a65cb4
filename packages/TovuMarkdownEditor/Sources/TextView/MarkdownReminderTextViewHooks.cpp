/*
 * Turns a click on a drawn reminder chip into a popover and the popover's result into at most one
 * edit, and lets one delete key take a whole chip. A click runs through the hit test to the
 * opening step, which records the model, token text and span; closing the popover leads to the
 * step that checks the token again and asks the port to apply the edit. The popover on screen is
 * held in shown_, while closed ones wait in closed_ for a later turn of the main queue. Callbacks
 * hold alive_ weakly, so one that runs after the object is gone does nothing.
 */
#include "TovuMarkdownEditor/TextView/MarkdownReminderTextViewHooks.h"

#include "TovuMarkdownEditor/Drawing/MarkdownLayoutManager.h"
#include "TovuMarkdownEditor/Reminders/MarkdownReminderEditorView.h"
#include "TovuPlatform/queues/MainQueue.h"
#include "TovuUI/TextView/TextView.h"
#include "TovuUI/TextView/UndoManager.h"
#include "TovuUI/Views/Popover.h"

#include <algorithm>

namespace tovu {

using platform::Utf16Range;

// One opening: the popover (holding the form) and what was captured when it opened.
struct MarkdownReminderTextViewHooks::Shown {
    std::unique_ptr<ui::Popover> popover;
    // Borrowed: the popover owns the form, so this pointer is good only while the popover lives.
    MarkdownReminderEditorView* view = nullptr;
    std::shared_ptr<MarkdownReminderEditorModel> model;
    std::u16string token;
    Utf16Range span;
};

MarkdownReminderTextViewHooks::MarkdownReminderTextViewHooks(MarkdownReminderTextViewPort& port,
                                                             platform::MainQueue& queue)
    : port_(port), queue_(queue) {}

// Members are destroyed in reverse order, so shown_ goes while alive_ can still be locked; taking
// the close handler off first keeps a closing popover from starting an edit during destruction.
MarkdownReminderTextViewHooks::~MarkdownReminderTextViewHooks() {
    *alive_ = false;
    // Going away with the view: a popover still shown applies nothing any more.
    if (shown_) shown_->popover->onDidClose = nullptr;
}

ui::Popover* MarkdownReminderTextViewHooks::reminderPopover() const { return shown_ ? shown_->popover.get() : nullptr; }

MarkdownReminderEditorView* MarkdownReminderTextViewHooks::reminderEditorView() const {
    return shown_ ? shown_->view : nullptr;
}

// The character found at the point is only a candidate; the chip's drawn rectangle must contain
// the point too. Glyph lookup needs container coordinates, so with an origin of (5, 4) the view
// point (25, 14) is looked up at (20, 10), while the rectangle is compared in view coordinates.
std::optional<Utf16Range> MarkdownReminderTextViewHooks::reminderChipSpan(ui::Point pointInView) {
    MarkdownLayoutManager* layout = port_.reminderLayoutManager();
    ui::TextView& view = port_.reminderTextView();
    if (!layout) return std::nullopt;
    const ui::Point origin = view.textContainerOrigin();
    const int64_t glyph = layout->glyphIndex({pointInView.x - origin.x, pointInView.y - origin.y});
    const int64_t character = layout->characterRangeForGlyphRange({glyph, 1}).location;
    const auto span = MarkdownReminderChipEditing::chipSpan(character, view.textStorage());
    if (!span) return std::nullopt;
    const auto rect = layout->reminderChipRect(*span, view.textContainer(), origin);
    if (!rect || !rect->contains(pointInView)) return std::nullopt;
    return span;
}

// A chip takes the event even when its popover cannot open, for example in a view that is not
// editable.
bool MarkdownReminderTextViewHooks::mouseDown(const ui::MouseEvent& event) {
    ui::TextView& view = port_.reminderTextView();
    const auto span = reminderChipSpan(view.convertFromRoot(event.location));
    if (!span) return false;
    if (event.clickCount == 1) presentReminderEditor(*span);
    return true;
}

// Everything that can refuse is asked before the popover already shown is touched, so a refused
// opening leaves that one in place.
void MarkdownReminderTextViewHooks::presentReminderEditor(Utf16Range span) {
    ui::TextView& view = port_.reminderTextView();
    MarkdownLayoutManager* layout = port_.reminderLayoutManager();
    if (!view.isEditable() || !layout) return;
    auto model = port_.reminderEditorModel(span, calendar(), now);
    if (!model) return;
    const auto rect = layout->reminderChipRect(span, view.textContainer(), view.textContainerOrigin());
    if (!rect) return;

    auto shown = std::make_unique<Shown>();
    shown->model = model;
    shown->token = view.textStorage().substring(span);
    shown->span = span;
    shown->popover = std::make_unique<ui::Popover>();
    shown->popover->behavior = ui::Popover::Behavior::transient;
    ui::Popover* popover = shown->popover.get();
    std::weak_ptr<bool> alive = alive_;
    // The form's close action reaches the popover only while this opening is the one shown.
    auto form = std::make_unique<MarkdownReminderEditorView>(
        model,
        [this, alive, popover] {
            if (alive.lock() && shown_ && shown_->popover.get() == popover) popover->close();
        },
        queue_);
    shown->view = static_cast<MarkdownReminderEditorView*>(popover->setContentView(std::move(form)));
    popover->onDidClose = [this, alive, popover] {
        // Only the opening still held in shown_ may finish. Moving it out below makes a second
        // close notice stop here.
        if (!alive.lock() || !shown_ || shown_->popover.get() != popover) return;
        // Its own controls may still be running: the popover goes on a later turn.
        std::unique_ptr<Shown> closed = std::move(shown_);
        // Copied out before the entry moves to closed_, so finishing does not depend on how long
        // that entry lives.
        const auto model = closed->model;
        const std::u16string token = closed->token;
        const Utf16Range span = closed->span;
        closed_.push_back(std::move(closed));
        queue_.async([this, alive] {
            if (alive.lock()) closed_.clear();
        });
        finishReminderEdit(*model, token, span);
    };
    // A popover shown before is replaced; its result is dropped with it.
    if (shown_) {
        // The handler goes before close(), which would otherwise apply the replaced popover's
        // result.
        shown_->popover->onDidClose = nullptr;
        shown_->popover->close();
        closed_.push_back(std::move(shown_));
        queue_.async([this, alive] {
            if (alive.lock()) closed_.clear();
        });
    }
    // Stored before showing, because both callbacks recognise their opening by comparing with
    // shown_.
    shown_ = std::move(shown);
    popover->show(*rect, view, ui::Popover::Edge::maxY);
}

void MarkdownReminderTextViewHooks::finishReminderEdit(const MarkdownReminderEditorModel& model,
                                                       const std::u16string& token, Utf16Range span) {
    ui::TextView& view = port_.reminderTextView();
    const ui::TextStorage& storage = view.textStorage();
    // The bounds are tested before the substring is read. If text was inserted ahead of the token,
    // the old span holds other characters and the result is dropped.
    if (span.location < 0 || span.end() > storage.length() || storage.substring(span) != token) return;
    if (model.decided() && model.decided()->kind == MarkdownReminderEditorModel::Decision::Kind::editAsText) {
        // The caret goes just inside the token's end: a span of 10 to 18 puts it at 17. The text
        // is unchanged, whether or not the reveal succeeds.
        if (port_.revealReminderAsText(span))
            view.setSelectedRange({std::max<int64_t>(span.location, span.end() - 1), 0});
        return;
    }
    const auto change = model.change();
    if (!change) return;
    const auto edit = MarkdownReminderLine::edit(*change, span, storage.string(), now(), calendar());
    if (!edit) return;
    // Example: 8 units at 10 become 12, so text behind them moves by 4. A caret at 30 goes to 34,
    // one at 14 goes to 10, and a selection from 3 to 23 grows from 20 to 24 units.
    const int64_t rl = edit->range.location, rn = edit->range.length;
    const int64_t k = static_cast<int64_t>(edit->replacement.size());
    const Utf16Range selection = view.selectedRange();
    Utf16Range kept;
    if (selection.location < rl + rn) {
        // Begun inside the replaced range: a caret at its start. Begun before it: the start stays,
        // and a selection covering the whole range grows or shrinks with the replacement.
        kept.location = std::min(rl, selection.location);
        if (rl < selection.location) {
            kept.length = 0;
        } else if (selection.end() >= rl + rn) {
            kept.length = selection.length + k - rn;
        } else {
            kept.length = selection.length;
        }
    } else {
        kept = {selection.location + k - rn, selection.length};
    }
    // Never past the new text.
    const int64_t newLength = storage.length() + k - rn;
    // The location is clamped first, since the room left for the length depends on it.
    kept.location = std::clamp<int64_t>(kept.location, 0, newLength);
    kept.length = std::clamp<int64_t>(kept.length, 0, newLength - kept.location);
    // A refused edit returns before the undo manager is touched, so no earlier action gets this
    // name.
    if (!port_.applyReminderEdit(MarkdownEdit{edit->range, edit->replacement, kept})) return;
    if (ui::UndoManager* undo = port_.reminderUndoManager()) undo->setActionName(std::string(change->actionName()));
}

bool MarkdownReminderTextViewHooks::deleteReminderChip(Direction direction) {
    ui::TextView& view = port_.reminderTextView();
    // While an input method is composing, the key is left to the ordinary delete.
    if (!view.isEditable() || view.hasMarkedText()) return false;
    const ui::TextStorage& storage = view.textStorage();
    const auto chip = MarkdownReminderChipEditing::deletion(view.selectedRange(), direction, storage);
    if (!chip || chip->end() > storage.length()) return false;
    const Utf16Range range = MarkdownReminderChipEditing::deletionRange(*chip, storage.string());
    // The caret lands where the removed range began.
    return port_.applyReminderEdit(MarkdownEdit{range, u"", {range.location, 0}});
}

}  // namespace tovu
