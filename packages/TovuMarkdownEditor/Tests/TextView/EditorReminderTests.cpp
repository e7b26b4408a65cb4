/*
 * Exercises reminder chips in a real text view by sending mouse and key events through its host,
 * then checking text, selection, popover and undo. ChipEditor builds the view, session and
 * coordinator, and styles the note so that its token folds into a chip. Its helpers turn the
 * chip's or a button's rectangle into a point and click there. Deferred work sits on a queue with
 * a manual clock, so a test calls runDue() when it wants that work done.
 */
#include "EditorHarness.h"

#include "TovuMarkdownEditor/Drawing/MarkdownLayoutManager.h"
#include "TovuMarkdownEditor/Reminders/MarkdownReminderChipEditing.h"
#include "TovuMarkdownEditor/Reminders/MarkdownReminderEditorView.h"
#include "TovuTestSupport/PinnedTimeZone.h"
#include "TovuUI/TextView/UndoManager.h"
#include "TovuUI/Views/Button.h"
#include "TovuUI/Views/Popover.h"

#include <gtest/gtest.h>

namespace tovu {
namespace {

using platform::Utf16Range;
using testing::key;

// A note in the editor's own text view, laid out by the editor's layout manager and styled by its
// coordinator, so its reminder tokens fold into chips; events go through the host as a window's
// would.
struct ChipEditor {
    testing::PinnedTimeZone pinned{"America/New_York", "en_US"};
    std::shared_ptr<platform::ManualClock> clock = std::make_shared<platform::ManualClock>();
    // Declaration order matters: the queue is built from the clock, and the coordinator below is
    // given the queue's address, so both must exist first and go last.
    platform::MainQueue queue{clock};
    ui::ViewHost host;
    std::shared_ptr<MarkdownEditorSession> session;
    std::shared_ptr<NativeMarkdownTextViewCoordinator> coordinator =
        NativeMarkdownTextViewCoordinator::make({}, &queue);
    // Not owned: the host holds the view from setRootView on.
    NativeMarkdownBackingTextView* view = nullptr;

    // The test font is installed before the session and view are made, so their layout doesn't
    // depend on the machine's fonts. The caret must lie outside a chip or at its edge, since one
    // inside would be moved. The final runDue() leaves no due work over for the test.
    explicit ChipEditor(const std::u16string& note, std::int64_t caret) {
        previous_ = ui::FontBackend::standard();
        ui::FontBackend::setStandard(std::make_shared<ui::TestFont>());
        session = std::make_shared<MarkdownEditorSession>(note, platform::Uuid::random(), 0);
        auto made = std::make_unique<NativeMarkdownBackingTextView>(ui::Rect{0, 0, 600, 400}, session->textStorage(),
                                                                    std::make_unique<MarkdownLayoutManager>());
        view = made.get();
        view->setMainQueue(&queue);
        view->setTextContainerInset({20, 10});
        host.setRootView(std::move(made));
        coordinator->attach(*view, session);
        coordinator->applyFullStyling();
        host.makeFirstResponder(view);
        view->setSelectedRange({caret, 0});
        queue.runDue();
    }
    // Detaches while the view still exists, as the host is destroyed after this body. The font
    // backend is global, so it is put back for whatever runs next.
    ~ChipEditor() {
        coordinator->detach();
        ui::FontBackend::setStandard(previous_);
    }
    std::string text() const { return platform::toUTF8(view->string()); }
    // Finds the note's first token. The result is dereferenced unchecked, so the note must hold a
    // token that is still folded.
    Utf16Range chip() const {
        const auto at = static_cast<std::int64_t>(view->string().find(u"(@"));
        return *MarkdownReminderChipEditing::chipSpan(at, view->textStorage());
    }
    // Measured anew on each call, so it follows edits, and converted to root coordinates, which
    // the host's mouse events use.
    ui::Point chipCentre() {
        auto* layout = dynamic_cast<MarkdownLayoutManager*>(&view->layoutManager());
        const ui::Rect r = *layout->reminderChipRect(chip(), view->textContainer(), view->textContainerOrigin());
        return view->convertToRoot(ui::Point{r.midX(), r.midY()});
    }
    // The count is carried by one down and up pair: click(p, 2) sends a single pair marked as a
    // double click, with no single click before it.
    void click(ui::Point p, int count = 1) {
        host.dispatchMouse({ui::MouseEvent::Type::down, ui::MouseEvent::Button::left, p, count});
        host.dispatchMouse({ui::MouseEvent::Type::up, ui::MouseEvent::Button::left, p, count});
    }
    ui::Popover* popover() { return view->reminderHooks().reminderPopover(); }
    // Presses a button of the open popover.
    void press(std::u16string_view title) {
        // The popover has a host of its own, so the point is in that host's coordinates and the
        // events go there, not to the editor's host. A failed ASSERT leaves only this helper; the
        // calling test runs on.
        ui::Button* button = view->reminderHooks().reminderEditorView()->button(title);
        ASSERT_TRUE(button) << platform::toUTF8(title);
        const ui::Rect r = button->convertToRoot(button->bounds());
        ui::ViewHost& shown = popover()->host();
        shown.dispatchMouse({ui::MouseEvent::Type::down, ui::MouseEvent::Button::left, {r.midX(), r.midY()}});
        shown.dispatchMouse({ui::MouseEvent::Type::up, ui::MouseEvent::Button::left, {r.midX(), r.midY()}});
    }

private:
    std::shared_ptr<const ui::FontBackend> previous_;
};

// The token is 19 units long, at 15 up to 34. The second line shows that an edit of the chip
// leaves the line break alone.
constexpr std::u16string_view callBob = u"- [ ] call Bob (@2026-03-04 09:00)\nnext line";

TEST(EditorReminders, AClickOnAChipOpensItsPopoverAndTheRemovalIsOneUndoableEdit) {
    ChipEditor e(std::u16string(callBob), 0);
    // A double click on the chip is taken but opens nothing, and leaves the caret alone.
    e.click(e.chipCentre(), 2);
    EXPECT_FALSE(e.popover());
    EXPECT_EQ(e.view->selectedRange(), (Utf16Range{0, 0}));

    e.click(e.chipCentre());
    ASSERT_TRUE(e.popover());
    EXPECT_TRUE(e.popover()->isShown());
    EXPECT_EQ(e.view->selectedRange(), (Utf16Range{0, 0}));
    EXPECT_EQ(e.text(), platform::toUTF8(callBob));

    e.press(u"Remove Reminder");
    e.queue.runDue();
    EXPECT_FALSE(e.popover());
    // The space before the token went with it, leaving none at the line's end, and the single undo
    // below brings both back.
    EXPECT_EQ(e.text(), "- [ ] call Bob\nnext line");
    ui::UndoManager& undo = *e.session->undoManager();
    EXPECT_EQ(undo.undoActionName(), "Remove Reminder");
    undo.undo();
    EXPECT_EQ(e.text(), platform::toUTF8(callBob));

    // A click on the text beside the chip is the text's: it places the caret, no popover.
    e.queue.runDue();
    // One point into the text and 4 below the 10-point inset: the start of the first line, hence a
    // caret at 0.
    const ui::Point besideChip = e.view->convertToRoot(ui::Point{e.view->textContainerOrigin().x + 1, 14});
    e.click(besideChip);
    EXPECT_FALSE(e.popover());
    EXPECT_EQ(e.view->selectedRange(), (Utf16Range{0, 0}));
}

TEST(EditorReminders, EditAsTextUnfoldsTheTokenThroughTheCoordinator) {
    ChipEditor e(std::u16string(callBob), 0);
    // Taken before the press, because once the token is unfolded chipSpan finds nothing and chip()
    // can't be called.
    const Utf16Range span = e.chip();
    e.click(e.chipCentre());
    ASSERT_TRUE(e.popover());
    e.press(u"Edit as Text");
    EXPECT_EQ(e.text(), platform::toUTF8(callBob));
    EXPECT_FALSE(MarkdownReminderChipEditing::chipSpan(span.location, e.view->textStorage()));
    // Just before the closing parenthesis, at 33 for this note, where a folded chip would not let
    // a caret rest. Unfolding leaves the text as it was, so there is nothing to undo.
    EXPECT_EQ(e.view->selectedRange(), (Utf16Range{span.end() - 1, 0}));
    EXPECT_FALSE(e.session->undoManager()->canUndo());
}

TEST(EditorReminders, OneDeleteKeyTakesAWholeChipAndACaretNeverRestsInside) {
    // Deleting a chip also takes one adjoining space: the one before it at a line's end, the one
    // after it at the start of the item, and one of the two between words, so no double space is
    // left.
    const struct {
        std::u16string note;
        std::u16string_view caretAfter;  // the caret stands right after this text
        ui::Key key;
        std::string after;
    } cases[] = {
        {u"- [ ] two words (@2026-03-04)\n", u"(@2026-03-04)", ui::Key::deleteBackward, "- [ ] two words\n"},
        {u"- [ ] (@2026-03-04) two words\n", u"(@2026-03-04)", ui::Key::deleteBackward, "- [ ] two words\n"},
        {u"- [ ] two words (@2026-03-04) x\n", u"words ", ui::Key::deleteForward, "- [ ] two words x\n"},
        // One character away: the ordinary delete takes one character.
        {u"- [ ] (@2026-03-04) two words\n", u"(@2026-03-04) ", ui::Key::deleteBackward,
         "- [ ] (@2026-03-04)two words\n"},
        {u"- [ ] two (@2026-03-04) x\n", u"two", ui::Key::deleteForward, "- [ ] two(@2026-03-04) x\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(platform::toUTF8(c.note));
        // In the third case "words " starts at 10 and is 6 long, so the caret is at 16, the chip's
        // leading edge. The text must occur in the note, and its first occurrence counts.
        const auto at = static_cast<std::int64_t>(c.note.find(c.caretAfter) + c.caretAfter.size());
        ChipEditor e(c.note, at);
        // Confirms that the caret was not moved off the chip's edge; otherwise the key would test
        // another position.
        ASSERT_EQ(e.view->selectedRange(), (Utf16Range{at, 0}));
        e.host.dispatchKey(key(c.key));
        EXPECT_EQ(e.text(), c.after);
        e.session->undoManager()->undo();
        EXPECT_EQ(e.text(), platform::toUTF8(c.note));
    }

    // A caret put inside a chip goes to its nearer end; a selection cutting into it grows over it.
    ChipEditor e(u"a (@2026-03-04) b", 0);
    // The token covers 2 up to 15. A caret at 4 is 2 from the start and 11 from the end, so it
    // goes to 2; a selection of 0 to 5 grows to 15.
    const Utf16Range span = e.chip();
    e.view->setSelectedRange({span.location + 2, 0});
    EXPECT_EQ(e.view->selectedRange(), (Utf16Range{span.location, 0}));
    e.view->setSelectedRange({0, span.location + 3});
    EXPECT_EQ(e.view->selectedRange(), (Utf16Range{0, span.end()}));
    // Moved by a key from its start, the caret steps over the whole chip.
    e.view->setSelectedRange({span.location, 0});
    // A plain step would land at 3, and the nearer-end rule alone would send it back to 2, so the
    // caret could never pass the chip.
    e.host.dispatchKey(key(ui::Key::right));
    EXPECT_EQ(e.view->selectedRange(), (Utf16Range{span.end(), 0}));
}

}  // namespace
}  // namespace tovu
