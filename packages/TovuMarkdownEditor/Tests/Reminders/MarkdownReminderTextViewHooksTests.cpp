/*
 * Drives the reminder hooks on a text view without a Qt window, from a click on a chip or a delete
 * key to the edited note. A test loads a note into the port, opens the popover, decides something
 * in its form, and then compares the text, the selection and the undo stack. Clicks on chips go
 * straight to the hooks, while clicks in the form go through the popover's own host. Time stands
 * still until a test advances the manual clock, and work queued by closing a popover runs only
 * when the queue is told to run.
 */
#include "TovuMarkdownEditor/TextView/MarkdownReminderTextViewHooks.h"

#include "ReminderEditorPort.h"

#include "TovuMarkdownEditor/Drawing/MarkdownLayoutManager.h"
#include "TovuMarkdownEditor/Reminders/MarkdownReminderEditorView.h"
#include "TovuMarkdownEditor/Styling/MarkdownStyler.h"
#include "TovuPlatform/queues/Clock.h"
#include "TovuPlatform/queues/MainQueue.h"
#include "TovuPlatform/text/Utf.h"
#include "TovuTestSupport/PinnedTimeZone.h"
#include "TovuUI/Fonts/TestFont.h"
#include "TovuUI/TextView/TextView.h"
#include "TovuUI/TextView/UndoManager.h"
#include "TovuUI/Views/Button.h"
#include "TovuUI/Views/Popover.h"

#include <gtest/gtest.h>

#include <chrono>

namespace tovu {
namespace {

using platform::Utf16Range;
using D = MarkdownReminderTextViewHooks::Direction;
using testing::EditorPort;
using testing::newYork;

// The hooks are declared last because they are built from the port and the queue, and so they are
// also destroyed before them. The constructor's lambda captures this, so the fixture must not be
// copied or moved.
struct MarkdownReminderTextViewHooksFixture {
    testing::PinnedTimeZone pinned{"America/New_York", "en_US"};
    std::shared_ptr<platform::ManualClock> clock = std::make_shared<platform::ManualClock>();
    platform::MainQueue queue{clock};
    EditorPort port;
    MarkdownReminderTextViewHooks hooks{port, queue};
    MarkdownReminderTextViewHooksFixture() {
        hooks.now = [this] { return port.now; };
        hooks.calendar = [] { return newYork(); };
    }
    // Looks up the first match of the needle and asks the storage for the chip there. It works
    // only while the token is folded: a token shown raw has no span, and the optional is
    // dereferenced unchecked.
    Utf16Range token(std::u16string_view needle = u"(@") const {
        const auto at = static_cast<int64_t>(port.text->string().find(needle));
        return *MarkdownReminderChipEditing::chipSpan(at, port.text->textStorage());
    }
    ui::Rect chipRect(Utf16Range span) {
        return *port.reminderLayoutManager()->reminderChipRect(span, port.text->textContainer(),
                                                               port.text->textContainerOrigin());
    }
    // A true result says that the hooks took the click, not that a popover opened: a double click
    // on a chip is taken as well.
    bool clickAt(ui::Point p, int count = 1) {
        ui::MouseEvent e{ui::MouseEvent::Type::down, ui::MouseEvent::Button::left, p, count};
        return hooks.mouseDown(e);
    }
    // Opens the chip's popover with a click on it.
    MarkdownReminderEditorView& open() {
        // Clicks the first chip of the note. The loaded note therefore needs a folded token before
        // open() is called.
        const ui::Rect r = chipRect(token());
        EXPECT_TRUE(clickAt({r.midX(), r.midY()}));
        EXPECT_TRUE(hooks.reminderPopover() && hooks.reminderPopover()->isShown());
        return *hooks.reminderEditorView();
    }
    void press(std::u16string_view title) {
        ui::Button* button = hooks.reminderEditorView()->button(title);
        // A failed ASSERT leaves only press(), not the calling test, which goes on to its own
        // checks.
        ASSERT_TRUE(button) << platform::toUTF8(title);
        ui::ViewHost& host = hooks.reminderPopover()->host();
        const ui::Rect r = button->convertToRoot(button->bounds());
        // Sends both halves of a click to the middle of the button, in the root coordinates of the
        // popover's host, so hit testing in the form is exercised too.
        host.dispatchMouse({ui::MouseEvent::Type::down, ui::MouseEvent::Button::left, {r.midX(), r.midY()}});
        host.dispatchMouse({ui::MouseEvent::Type::up, ui::MouseEvent::Button::left, {r.midX(), r.midY()}});
    }
    void wait(double seconds) {
        // The clock moves first, because runDue runs only what is due at the clock's present time.
        // With 0 seconds it still runs work that is due already.
        clock->advance(std::chrono::duration_cast<platform::Clock::Duration>(std::chrono::duration<double>(seconds)));
        queue.runDue();
    }
};

constexpr std::u16string_view callBob = u"- [ ] call Bob (@2026-03-04 09:00, every week)\nnext line";

TEST(MarkdownReminderTextViewHooks, AClickOnTheChipOpensItsPopoverBelowIt) {
    MarkdownReminderTextViewHooksFixture f;
    f.port.load(std::u16string(callBob), 0);
    const Utf16Range span = f.token();
    const ui::Rect rect = f.chipRect(span);
    // The token's characters outside the drawn chip are no chip.
    const ui::Rect outside{rect.minX() - 4, rect.midY(), 1, 1};
    // The hit test goes by the drawn chip: its middle gives the whole token's span, while a point
    // 4 to the left of it gives nothing.
    EXPECT_EQ(f.hooks.reminderChipSpan({rect.midX(), rect.midY()}), span);
    EXPECT_FALSE(f.hooks.reminderChipSpan(outside.origin));
    EXPECT_FALSE(f.clickAt(outside.origin));
    // A double click on it is taken and does nothing.
    EXPECT_TRUE(f.clickAt({rect.midX(), rect.midY()}, 2));
    EXPECT_FALSE(f.hooks.reminderPopover());

    MarkdownReminderEditorView& form = f.open();
    ui::Popover* popover = f.hooks.reminderPopover();
    EXPECT_EQ(popover->preferredEdge(), ui::Popover::Edge::maxY);
    EXPECT_EQ(popover->positioningRect(), f.port.text->convertToRoot(rect));
    // Here y grows downwards, so the popover's top edge sits one gap below the chip's bottom edge.
    EXPECT_EQ(popover->frame().minY(), popover->positioningRect().maxY() + ui::Popover::anchorGap);
    EXPECT_EQ(popover->behavior, ui::Popover::Behavior::transient);
    EXPECT_EQ(form.model().title(), "call Bob");
    EXPECT_TRUE(form.model().offersEditAsText());

    // Closed without a change: the text, the selection and the undo stack stay.
    const Utf16Range selection = f.port.text->selectedRange();
    popover->close();
    EXPECT_FALSE(f.hooks.reminderPopover());
    EXPECT_EQ(f.port.string(), platform::toUTF8(callBob));
    EXPECT_EQ(f.port.text->selectedRange(), selection);
    EXPECT_FALSE(f.port.text->undoManager()->canUndo());
    EXPECT_EQ(f.port.applied, 0);
    f.queue.runDue();  // the closed popover is released

    // Not editable: nothing opens.
    f.port.text->setEditable(false);
    // The rectangle measured at the start still fits, since nothing has been written to the note.
    // The click is still taken, although no popover opens.
    EXPECT_TRUE(f.clickAt({rect.midX(), rect.midY()}));
    EXPECT_FALSE(f.hooks.reminderPopover());
}

TEST(MarkdownReminderTextViewHooks, DecisionsBecomeOneNamedUndoableChange) {
    MarkdownReminderTextViewHooksFixture f;
    // An empty press stands for the done circle. "Tomorrow" on a repeating reminder keeps its date
    // and adds a snooze, here from 2026-03-04 09:00 to 2026-03-05 09:00. The removal takes one
    // blank before the token and leaves the two after it, so "Bob (@2026-03-04)  now" becomes "Bob
    // now".
    const struct {
        std::u16string note;
        std::u16string_view press;
        double wait;
        std::string after;
        std::string actionName;
    } cases[] = {
        {std::u16string(callBob), u"Tomorrow", 0,
         "- [ ] call Bob (@2026-03-04 09:00, every week, snoozed to 2026-03-05 09:00)\nnext line", "Change Reminder"},
        {u"- [ ] call Bob (@2026-03-04)\n", u"", 0.4, "- [x] call Bob (@2026-03-04)\n", "Complete Reminder"},
        {u"- [x] call Bob (@2026-03-04)\n", u"", 0.4, "- [ ] call Bob (@2026-03-04)\n", "Mark Reminder Not Done"},
        {u"- [ ] call Bob (@2026-03-04)  now\n", u"Remove Reminder", 0, "- [ ] call Bob  now\n", "Remove Reminder"},
    };
    for (const auto& c : cases) {
        f.port.load(c.note, 0);
        f.open();
        if (c.press.empty()) {
            // The done circle: closes by itself a moment later.
            const auto* circle = f.hooks.reminderEditorView()->doneCircle();
            ui::ViewHost& host = f.hooks.reminderPopover()->host();
            const ui::Rect r = circle->convertToRoot(circle->bounds());
            host.dispatchMouse({ui::MouseEvent::Type::down, ui::MouseEvent::Button::left, {r.midX(), r.midY()}});
            host.dispatchMouse({ui::MouseEvent::Type::up, ui::MouseEvent::Button::left, {r.midX(), r.midY()}});
            // Right after the click the note is still the old one; the change is written only once
            // the 0.4 seconds below have passed.
            EXPECT_EQ(f.port.string(), platform::toUTF8(c.note));
        } else {
            f.press(c.press);
        }
        f.wait(c.wait);
        EXPECT_FALSE(f.hooks.reminderPopover());
        EXPECT_EQ(f.port.string(), c.after);
        EXPECT_EQ(f.port.text->undoManager()->undoActionName(), c.actionName);
        // The line folds into its new chip; one undo restores the bytes.
        if (c.actionName != "Remove Reminder") {
            EXPECT_TRUE(f.token().length > 0);
        }
        f.port.text->undoManager()->undo();
        EXPECT_EQ(f.port.string(), platform::toUTF8(c.note));
        // Nothing may be left to undo after the single step, which shows that the whole decision
        // was grouped into one change.
        EXPECT_FALSE(f.port.text->undoManager()->canUndo());
        f.queue.runDue();
    }

    // A changed day alone, closed by a click outside, is a replace.
    f.port.load(std::u16string(callBob), 0);
    MarkdownReminderEditorView& form = f.open();
    // The form hands out its model as const, so the cast lets the test set the day without working
    // the calendar. The date passed in is midnight, yet the token keeps its 09:00, so only the day
    // is taken from it.
    const_cast<MarkdownReminderEditorModel&>(form.model()).setDate(*newYork().gregorianDate(2026, 3, 9, 0, 0));
    f.hooks.reminderPopover()->close();
    EXPECT_EQ(f.port.string(), "- [ ] call Bob (@2026-03-09 09:00, every week)\nnext line");
    EXPECT_EQ(f.port.text->undoManager()->undoActionName(), "Change Reminder");
}

TEST(MarkdownReminderTextViewHooks, TheSelectionFollowsTheRewrittenToken) {
    MarkdownReminderTextViewHooksFixture f;
    // The token covers units 5 to 24 of 28. With the blank before it, the removal covers 4 to 24,
    // which gives a caret at 24 the new place 4, turns {27, 1} into {7, 1} and shortens {0, 28} to
    // {0, 8}. The selection {2, 3} starts before the removed range and keeps both its numbers,
    // although its end at 5 reaches one unit into it.
    const std::u16string note = u"call (@2026-03-04 09:00) now";
    // "Tomorrow" on a one-off moves it: "(@2026-03-05 09:00)", as long as before; "Remove
    // Reminder" takes the token and the blank before it (20 units).
    const struct {
        std::u16string_view press;
        Utf16Range before, after;
    } cases[] = {
        {u"Tomorrow", {24, 0}, {24, 0}},  // after the token: shifted by the change of length
        {u"Remove Reminder", {24, 0}, {4, 0}}, {u"Remove Reminder", {27, 1}, {7, 1}},
        {u"Remove Reminder", {8, 3}, {4, 0}},   // begun inside the replaced range: a caret at its start
        {u"Remove Reminder", {0, 28}, {0, 8}},  // across it: shorter by what went, never past the text
        {u"Remove Reminder", {2, 3}, {2, 3}},   // before it: kept
    };
    for (const auto& c : cases) {
        f.port.load(note, 0);
        f.open();
        // The selection is set after the popover has opened, so the result has to follow from the
        // selection at the time of the write, not from one noted on opening.
        f.port.text->setSelectedRange(c.before);
        f.press(c.press);
        EXPECT_EQ(f.port.text->selectedRange(), c.after) << c.before.location << "+" << c.before.length;
        EXPECT_LE(f.port.text->selectedRange().end(), f.port.text->textStorage().length());
        f.queue.runDue();
    }
    // A longer token on the twelve-hour clock it was written in: a caret after it moves along.
    f.port.load(u"- [ ] call (@2026-03-04 9:00 AM, every week) now", 0);
    f.open();
    // The caret stands at 44, right after the token. The added ", snoozed to 2026-03-05 9:00 AM"
    // is 31 units long, so it must end at 75.
    const int64_t after = static_cast<int64_t>(f.port.text->string().find(u" now"));
    f.port.text->setSelectedRange({after, 0});
    f.press(u"Tomorrow");
    EXPECT_EQ(f.port.string(), "- [ ] call (@2026-03-04 9:00 AM, every week, snoozed to 2026-03-05 9:00 AM) now");
    EXPECT_EQ(f.port.text->selectedRange(), (Utf16Range{static_cast<int64_t>(f.port.text->string().find(u" now")), 0}));
}

TEST(MarkdownReminderTextViewHooks, EditAsTextAndAChangedNoteApplyNothing) {
    MarkdownReminderTextViewHooksFixture f;
    f.port.load(std::u16string(callBob), 0);
    // The span is kept from before the press, because the token is raw afterwards and can no
    // longer be looked up as a chip. It covers units 15 to 46, which puts the expected caret at
    // 45, just before the closing parenthesis.
    const Utf16Range span = f.token();
    f.open();
    f.press(u"Edit as Text");
    EXPECT_EQ(f.port.string(), platform::toUTF8(callBob));
    EXPECT_FALSE(MarkdownReminderChipEditing::chipSpan(span.location, f.port.text->textStorage()));  // raw again
    EXPECT_EQ(f.port.text->selectedRange(), (Utf16Range{span.end() - 1, 0}));
    EXPECT_EQ(f.port.text->string()[static_cast<size_t>(span.end() - 1)], u')');
    EXPECT_FALSE(f.port.text->undoManager()->canUndo());
    // Keyboard focus must be back in the text view, so that typing goes into the revealed token.
    EXPECT_EQ(f.port.host.firstResponder(), f.port.text);

    // Without the coordinator nothing happens.
    f.port.styler.revealedReminder.reset();
    f.port.load(std::u16string(callBob), 3);
    f.port.coordinated = false;
    f.open();
    f.press(u"Edit as Text");
    // The caret stays at 3, where load() put it, and the token is still a chip.
    EXPECT_EQ(f.port.text->selectedRange(), (Utf16Range{3, 0}));
    EXPECT_TRUE(MarkdownReminderChipEditing::chipSpan(span.location, f.port.text->textStorage()));

    // The note changed under the open popover: the result is dropped.
    f.port.load(std::u16string(callBob), 0);
    f.open();
    // Replaces "2026" by "2027" directly in the storage, past the port, so the edit does not count
    // in applied. It keeps the token's length and place, so offsets alone would not reveal that
    // the note has changed.
    f.port.text->textStorage().replaceCharacters({span.location + 2, 4}, u"2027");
    f.press(u"Remove Reminder");
    EXPECT_EQ(f.port.string(), "- [ ] call Bob (@2027-03-04 09:00, every week)\nnext line");
    EXPECT_EQ(f.port.applied, 0);
}

TEST(MarkdownReminderTextViewHooks, OneDeleteKeyRemovesAWholeChip) {
    MarkdownReminderTextViewHooksFixture f;
    // One blank goes with the chip, so that no double blank stays behind. In the first and third
    // cases it is the one before the chip: forward from 16, the caret ends at 15. Straight after
    // the checkbox it is the one after the chip, so the caret ends at 6, before "two", and the
    // checkbox keeps its blank.
    const struct {
        std::u16string note;
        std::u16string_view caretAfter;  // the caret stands right after this text
        D direction;
        bool removed;
        std::string after;
        std::u16string_view caretBefore;  // where the caret ends: before this text
    } cases[] = {
        {u"- [ ] two words (@2026-03-04)\n", u"(@2026-03-04)", D::backward, true, "- [ ] two words\n", u"\n"},
        {u"- [ ] (@2026-03-04) two words\n", u"(@2026-03-04)", D::backward, true, "- [ ] two words\n", u"two"},
        {u"- [ ] two words (@2026-03-04) x\n", u"words ", D::forward, true, "- [ ] two words x\n", u" x"},
        // One character after the chip: the ordinary delete.
        {u"- [ ] (@2026-03-04) two words\n", u"(@2026-03-04) ", D::backward, false, "", u""},
    };
    for (const auto& c : cases) {
        f.port.load(c.note, 0);
        const auto at = static_cast<int64_t>(c.note.find(c.caretAfter) + c.caretAfter.size());
        f.port.text->setSelectedRange({at, 0});
        // When the result is false the hooks must have left the note alone, since the caller then
        // carries out its ordinary delete. The last two fields of such a case are not read.
        EXPECT_EQ(f.hooks.deleteReminderChip(c.direction), c.removed) << platform::toUTF8(c.note);
        if (!c.removed) {
            EXPECT_EQ(f.port.string(), platform::toUTF8(c.note));
            continue;
        }
        EXPECT_EQ(f.port.string(), c.after);
        EXPECT_EQ(f.port.text->selectedRange(),
                  (Utf16Range{static_cast<int64_t>(f.port.text->string().find(c.caretBefore)), 0}));
        // Unlike a decision made in the popover, deleting a chip by key gives the undo step no
        // name of its own.
        EXPECT_EQ(f.port.text->undoManager()->undoActionName(), "");
    }
    // A selection, marked text, a view that is not editable: the ordinary delete.
    f.port.load(u"x (@2026-03-04)", 0);
    // The note is 15 units long, so this selects just the closing parenthesis. Even a selection
    // that ends at the chip's edge rules out removing the whole chip.
    f.port.text->setSelectedRange({14, 1});
    EXPECT_FALSE(f.hooks.deleteReminderChip(D::backward));
    f.port.text->setSelectedRange({15, 0});
    // The caret is right behind the chip, where a backward delete would otherwise remove it. Only
    // the unfinished input "k" stands in the way.
    f.port.text->setMarkedText(u"k", {1, 0});
    EXPECT_FALSE(f.hooks.deleteReminderChip(D::backward));
    f.port.text->unmarkText();
    // Loading again drops the text left by the marked input and puts the caret back behind the
    // chip, so being not editable is the only reason left to refuse.
    f.port.load(u"x (@2026-03-04)", 15);
    f.port.text->setEditable(false);
    EXPECT_FALSE(f.hooks.deleteReminderChip(D::backward));
    EXPECT_EQ(f.port.string(), "x (@2026-03-04)");
}

}  // namespace
}  // namespace tovu
