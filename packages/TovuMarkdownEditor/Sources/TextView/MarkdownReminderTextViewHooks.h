#pragma once

#include "TovuMarkdown/Document/MarkdownReminder.h"
#include "TovuMarkdown/Model/MarkdownEdit.h"
#include "TovuMarkdownEditor/Reminders/MarkdownReminderChipEditing.h"
#include "TovuPlatform/base/Date.h"
#include "TovuPlatform/dates/Calendar.h"
#include "TovuUI/Graphics/Geometry.h"
#include "TovuUI/TextView/TextView.h"
#include "TovuUI/Views/Events.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tovu::platform {
class MainQueue;
}
namespace tovu::ui {
class Popover;
class UndoManager;
}  // namespace tovu::ui

namespace tovu {

class MarkdownLayoutManager;
class MarkdownReminderEditorView;

// What the note's text view lends its reminder behaviour: the view itself (storage, selection,
// editability, marked text, host), its layout manager when it is the editor's, the one road for
// computed edits, the undo manager its edits land in, the host's default time and the Edit as
// Text step that only the editor's coordinator can take.
class MarkdownReminderTextViewPort {
public:
    virtual ~MarkdownReminderTextViewPort() = default;
    virtual ui::TextView& reminderTextView() = 0;
    // None when the view is not laid out by the editor's layout manager: no chip is found then.
    virtual MarkdownLayoutManager* reminderLayoutManager() = 0;
    // Applies one edit as one undoable change with no folded text; false when the view refused
    // it (not editable, marked text, the delegate said no), nothing changed then.
    virtual bool applyReminderEdit(const MarkdownEdit& edit) = 0;
    // The editor session's undo manager, else the view's own; null for none.
    virtual ui::UndoManager* reminderUndoManager() = 0;
    virtual MarkdownReminder::Time reminderDefaultTime() const = 0;
    // When the editor's coordinator is the view's delegate: makes the view the first responder,
    // keeps the token holding `span`'s start unfolded and restyles `span`; false otherwise, and
    // nothing happened.
    virtual bool revealReminderAsText(platform::Utf16Range span) = 0;
    // The popover's model for the chip at `span`: the note line's by default; a table cell gives
    // its row's.
    virtual std::shared_ptr<MarkdownReminderEditorModel> reminderEditorModel(platform::Utf16Range span,
                                                                             const platform::Calendar& calendar,
                                                                             std::function<Date()> now) {
        return MarkdownReminderChipEditing::editorModel(span, reminderTextView().textStorage(), reminderDefaultTime(),
                                                        calendar, std::move(now));
    }
};

// The text view's reminder behaviour: the chip under a click, the popover anchored below it,
// applying what the popover decided when it closes (one undoable change named after it, or the
// token opened as text), and one delete key removing a whole chip. The text view owns one and
// calls it from its mouse-down and delete commands.
//
// Contract: main thread only. The popover never writes the note: the model, the token text and its
// span are captured when it opens, and the result is applied once it has closed, whatever closed
// it, only while the span still holds that exact token. Every refusal is silent and leaves the
// text and the selection as they were. A closed popover is released on a later turn of the main
// queue, since its own controls may be what closed it.
class MarkdownReminderTextViewHooks {
public:
    using Direction = MarkdownReminderChipEditing::Direction;

    MarkdownReminderTextViewHooks(MarkdownReminderTextViewPort& port, platform::MainQueue& queue);
    ~MarkdownReminderTextViewHooks();
    MarkdownReminderTextViewHooks(const MarkdownReminderTextViewHooks&) = delete;
    MarkdownReminderTextViewHooks& operator=(const MarkdownReminderTextViewHooks&) = delete;

    // The reading of the clock and the calendar the popover and its edits use.
    std::function<Date()> now = &Date::now;
    std::function<platform::Calendar()> calendar = &platform::Calendar::current;

    // The chip span under a point of the view's bounds: the chip at the character there, when the
    // point lies in the chip's drawn rectangle.
    std::optional<platform::Utf16Range> reminderChipSpan(ui::Point pointInView);
    // A mouse-down (root coordinates): on a chip, one click presents its popover and any other
    // click count does nothing; true when the event was on a chip and must not go further.
    bool mouseDown(const ui::MouseEvent& event);
    // Shows the popover for a folded token's span; does nothing when it cannot.
    void presentReminderEditor(platform::Utf16Range span);
    // Removes the chip next to the caret in that direction with the blanks it would leave; true
    // when it removed one (the key is then handled), false for the ordinary delete.
    bool deleteReminderChip(Direction direction);

    // The popover being shown and its form, for the view's tests and accessibility.
    ui::Popover* reminderPopover() const;
    MarkdownReminderEditorView* reminderEditorView() const;

private:
    struct Shown;
    void finishReminderEdit(const MarkdownReminderEditorModel& model, const std::u16string& token,
                            platform::Utf16Range span);

    MarkdownReminderTextViewPort& port_;
    platform::MainQueue& queue_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    std::unique_ptr<Shown> shown_;
    std::vector<std::unique_ptr<Shown>> closed_;
};

}  // namespace tovu
