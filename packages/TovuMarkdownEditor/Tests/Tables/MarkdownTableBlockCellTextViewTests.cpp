/*
 * Drives one table cell's text view with mouse and key events and checks what it reports through
 * its hooks. The fixture puts two cells in a host, with the cell under test at row 0, column 1,
 * and a second one to hold the focus elsewhere. Edits, restyles and size changes go into a log, so
 * their order can be compared. Time moves only when a test advances the manual clock, which also
 * runs the work that has come due on the queue. Each test loads its text first, since loading
 * clears the undo stack and the log.
 */
#include "TovuMarkdownEditor/TextView/MarkdownTableBlockCellTextView.h"

#include "TovuMarkdownEditor/Drawing/MarkdownLayoutManager.h"
#include "TovuMarkdownEditor/Reminders/MarkdownReminderChipEditing.h"
#include "TovuMarkdownEditor/Reminders/MarkdownReminderEditorView.h"
#include "TovuMarkdownEditor/Styling/MarkdownStyler.h"
#include "TovuPlatform/queues/Clock.h"
#include "TovuPlatform/queues/MainQueue.h"
#include "TovuPlatform/text/Utf.h"
#include "TovuTestSupport/PinnedTimeZone.h"
#include "TovuUI/Fonts/TestFont.h"
#include "TovuUI/TextView/UndoManager.h"
#include "TovuUI/Views/Button.h"
#include "TovuUI/Views/Popover.h"

#include <gtest/gtest.h>

#include <chrono>

namespace tovu {
namespace {

using platform::Utf16Range;
using Cell = MarkdownTableBlockCellTextView;

// Two cells side by side in one host on the test font, styled as the table view styles them.
struct MarkdownTableBlockCellTextViewFixture {
    // Reminder dates depend on the time zone and locale, so both are fixed for as long as the
    // fixture lives.
    testing::PinnedTimeZone pinned{"America/New_York", "en_US"};
    // Read before the constructor body installs the test font, so the destructor can put the
    // former backend back for later tests.
    std::shared_ptr<const ui::FontBackend> previous = ui::FontBackend::standard();
    std::shared_ptr<platform::ManualClock> clock = std::make_shared<platform::ManualClock>();
    platform::MainQueue queue{clock};
    ui::ViewHost host;
    MarkdownStyler styler;
    // Both cells are owned by the host's view tree. These pointers dangle once the root view is
    // cleared, which happens only in the destructor.
    Cell* other = nullptr;
    Cell* cell = nullptr;
    std::shared_ptr<ui::UndoManager> undo = std::make_shared<ui::UndoManager>();
    std::vector<std::string> log;

    MarkdownTableBlockCellTextViewFixture() {
        ui::FontBackend::setStandard(std::make_shared<ui::TestFont>());
        auto root = std::make_unique<ui::View>(ui::Rect{0, 0, 800, 200});
        // The first two arguments are the row and column that the cell passes back in its hooks,
        // hence the "0,1" in the expected strings.
        other = static_cast<Cell*>(root->addSubview(std::make_unique<Cell>(0, 0, queue)));
        cell = static_cast<Cell*>(root->addSubview(std::make_unique<Cell>(0, 1, queue)));
        other->setFrame({0, 0, 300, 60});
        cell->setFrame({300, 0, 400, 60});
        host.setRootView(std::move(root));
        cell->setDocumentUndoManager(undo);
        // A cell without the focus is styled with caret -1, meaning no caret, so that all its
        // marks fold.
        cell->onNeedsRestyle = [this](Cell& c) {
            log.push_back("restyle");
            restyle(c, c.isFirstResponder() ? c.selectedRange().location : -1);
        };
        cell->onEdit = [this](std::int64_t r, std::int64_t c, const std::u16string& text) {
            log.push_back(fmt(r, c) + " edit " + platform::toUTF8(text));
        };
        cell->onIntrinsicChange = [this] { log.push_back("intrinsic"); };
    }
    ~MarkdownTableBlockCellTextViewFixture() {
        // The views go before the font backend is switched back, so none of them is left to lay
        // out text with another font.
        host.setRootView(nullptr);
        ui::FontBackend::setStandard(previous);
    }
    static std::string fmt(std::int64_t r, std::int64_t c) { return std::to_string(r) + "," + std::to_string(c); }
    void restyle(Cell& c, std::int64_t caret) {
        // Styling changes attributes in the same storage as typing. With registration on, it could
        // add steps of its own to the note's undo stack.
        undo->disableUndoRegistration();
        styler.applyInlineCellStyling(c.textStorage(), caret);
        undo->enableUndoRegistration();
    }
    void load(const std::u16string& text) {
        cell->setString(text);
        restyle(*cell, -1);
        // Setting and styling the text may have left undo steps and log entries. Dropping them
        // last means a test sees only what it causes itself.
        undo->removeAllActions();
        log.clear();
    }
    // The middle of a substring's glyphs, in root coordinates.
    ui::Point pointOf(std::u16string_view needle) {
        const auto at = static_cast<std::int64_t>(cell->string().find(needle));
        ui::LayoutManager& layout = cell->layoutManager();
        // Glyph rectangles are only meaningful after layout, and the text may just have been
        // replaced. They are in container coordinates, so the container's origin is added before
        // converting to the root.
        layout.ensureLayoutForContainer();
        const ui::Rect r =
            layout.boundingRect(layout.glyphRangeForCharacterRange({at, static_cast<std::int64_t>(needle.size())}));
        const ui::Point o = cell->textContainerOrigin();
        return cell->convertToRoot(ui::Point{r.midX() + o.x, r.midY() + o.y});
    }
    // The middle of the drawn chip of the token that starts with "(@".
    ui::Point chipPoint() {
        const auto at = static_cast<std::int64_t>(cell->string().find(u"(@"));
        const auto span = MarkdownReminderChipEditing::chipSpan(at, cell->textStorage());
        EXPECT_TRUE(span);
        // The chip is drawn by the Markdown layout manager at a place of its own, so its rectangle
        // is asked for there instead of being measured from the token's glyphs.
        auto& layout = static_cast<MarkdownLayoutManager&>(cell->layoutManager());
        const auto rect = layout.reminderChipRect(*span, cell->textContainer(), cell->textContainerOrigin());
        EXPECT_TRUE(rect);
        return cell->convertToRoot(ui::Point{rect->midX(), rect->midY()});
    }
    void click(ui::Point p, int count = 1) {
        // A click is a press and a release at one point. Both carry the count, which is how a
        // double click is told from two single ones.
        host.dispatchMouse({ui::MouseEvent::Type::down, ui::MouseEvent::Button::left, p, count});
        host.dispatchMouse({ui::MouseEvent::Type::up, ui::MouseEvent::Button::left, p, count});
    }
    void wait(double seconds) {
        // The clock moves before the queue runs, since only work whose time has come is executed.
        clock->advance(std::chrono::duration_cast<platform::Clock::Duration>(std::chrono::duration<double>(seconds)));
        queue.runDue();
    }
};

ui::KeyEvent key(ui::Key k) {
    ui::KeyEvent e;
    e.key = k;
    return e;
}

TEST(MarkdownTableBlockCellTextView, ASingleClickOpensWhatTheCellLinksTo) {
    // Each link appears with its hook set and unset. A web link without onOpenURL falls back to
    // openURLInWorkspace, while a wikilink or tag without its hook merely takes the caret. A
    // relative link to a note goes to the wikilink hook, unescaped and without its extension:
    // "Other%20Note.md" arrives as "Other Note".
    const struct {
        std::u16string text, clickOn;
        bool wikilinkHook, tagHook, urlHook;
        std::string opened;  // "" when the click only places the caret
    } cases[] = {
        {u"see [site](https://example.com/a) now", u"site", false, false, true, "url https://example.com/a"},
        {u"see [site](https://example.com/a) now", u"site", false, false, false, "workspace https://example.com/a"},
        {u"see [plan](Other%20Note.md) now", u"plan", true, false, true, "note Other Note"},
        {u"see [[Groceries]] now", u"Groceries", true, false, true, "note Groceries"},
        {u"see [[Groceries]] now", u"Groceries", false, false, true, ""},
        {u"about #errands today", u"errands", false, true, true, "tag errands"},
        {u"about #errands today", u"errands", false, false, true, ""},
    };
    for (const auto& c : cases) {
        MarkdownTableBlockCellTextViewFixture f;
        std::string opened;
        if (c.urlHook) f.cell->onOpenURL = [&](const std::u16string& t) { opened = "url " + platform::toUTF8(t); };
        if (c.wikilinkHook)
            f.cell->onOpenWikilink = [&](const std::u16string& t) { opened = "note " + platform::toUTF8(t); };
        if (c.tagHook) f.cell->onOpenTag = [&](const std::u16string& t) { opened = "tag " + platform::toUTF8(t); };
        f.cell->openURLInWorkspace = [&](const platform::URL& u) { opened = "workspace " + u.absoluteString(); };
        f.load(c.text);
        // The focus starts in the other cell because a link that holds the caret is being edited,
        // and a click on it would not open it.
        ASSERT_TRUE(f.host.makeFirstResponder(f.other));
        const ui::Point p = f.pointOf(c.clickOn);
        const ui::Point inCell = f.cell->convertFromRoot(p);
        SCOPED_TRACE(platform::toUTF8(c.text) + " " + std::to_string(c.wikilinkHook) + std::to_string(c.tagHook));
        // The pointing hand has to appear exactly where a click would open something, so it
        // depends on the hooks as well.
        EXPECT_EQ(f.cell->cursorAt(inCell), c.opened.empty() ? ui::Cursor::iBeam : ui::Cursor::pointingHand);

        // A double click selects as usual and opens nothing.
        f.click(p, 2);
        EXPECT_EQ(opened, "");
        // The double click may have moved the focus and the selection into this cell. Both are put
        // back so that the single click meets a link that is not being edited.
        f.host.makeFirstResponder(f.other);
        f.cell->setSelectedRange({0, 0});

        f.click(p);
        EXPECT_EQ(opened, c.opened);
        // Opening leaves the focus where it was and no caret in the cell.
        EXPECT_EQ(f.host.firstResponder() == f.cell, c.opened.empty());
        if (!c.opened.empty()) {
            // This is the range set before the click, so opening the link has not moved the
            // selection.
            EXPECT_EQ(f.cell->selectedRange(), (Utf16Range{0, 0}));
        }
    }
}

TEST(MarkdownTableBlockCellTextView, AClickInsideTheLinkBeingEditedPlacesTheCaret) {
    MarkdownTableBlockCellTextViewFixture f;
    int opened = 0;
    f.cell->onOpenURL = [&](const std::u16string&) { ++opened; };
    f.load(u"see [site](https://example.com) now");
    ASSERT_TRUE(f.host.makeFirstResponder(f.cell));
    f.cell->setSelectedRange({6, 0});  // inside "site"
    // The point is taken after the caret is set, so it matches the layout at the time of the
    // click, when the link may be shown with its marks.
    const ui::Point p = f.pointOf(u"site");
    f.click(p);
    EXPECT_EQ(opened, 0);
    EXPECT_EQ(f.host.firstResponder(), f.cell);
    const std::int64_t caret = f.cell->selectedRange().location;
    // In "see [site]" the word fills units 5 to 8, so a caret from 5 to 9 touches it.
    EXPECT_GE(caret, 5);
    EXPECT_LE(caret, 9);
}

TEST(MarkdownTableBlockCellTextView, KeysStayInTheCellButTab) {
    MarkdownTableBlockCellTextViewFixture f;
    std::vector<std::string> moves;
    f.cell->onMoveFocus = [&](std::int64_t r, std::int64_t c, bool forward) {
        moves.push_back(MarkdownTableBlockCellTextViewFixture::fmt(r, c) + (forward ? " forward" : " back"));
    };
    f.load(u"ab");
    ASSERT_TRUE(f.host.makeFirstResponder(f.cell));
    f.cell->setSelectedRange({1, 0});
    const ui::KeyEvent tab = key(ui::Key::tab);
    // Shift with Tab and a separate backtab key are two ways to ask for the previous cell, and
    // both must report "back".
    ui::KeyEvent shiftTab = key(ui::Key::tab);
    shiftTab.modifiers = ui::shiftKey;
    const ui::KeyEvent backtab = key(ui::Key::backtab);
    EXPECT_TRUE(f.host.dispatchKey(tab));
    EXPECT_TRUE(f.host.dispatchKey(shiftTab));
    EXPECT_TRUE(f.host.dispatchKey(backtab));
    EXPECT_EQ(moves, (std::vector<std::string>{"0,1 forward", "0,1 back", "0,1 back"}));
    EXPECT_EQ(f.cell->string(), u"ab");

    // Return adds a line to the cell, reported in order: edit, restyle, size.
    f.log.clear();
    EXPECT_TRUE(f.host.dispatchKey(key(ui::Key::returnKey)));
    EXPECT_EQ(f.cell->string(), u"a\nb");
    ASSERT_GE(f.log.size(), 3u);
    // Only the first three entries are compared, as further restyles or size reports may follow
    // them.
    EXPECT_EQ(std::vector<std::string>(f.log.begin(), f.log.begin() + 3),
              (std::vector<std::string>{"0,1 edit a\nb", "restyle", "intrinsic"}));
    // The typing landed on the note's undo manager.
    EXPECT_TRUE(f.undo->canUndo());
    // Up on the first line and Down on the last are taken by the cell.
    f.cell->setSelectedRange({0, 0});
    // A true result means the key was handled here even though there is no line to go to, so it is
    // not passed on and the focus stays.
    EXPECT_TRUE(f.cell->keyDown(key(ui::Key::up)));
    f.cell->setSelectedRange({3, 0});
    EXPECT_TRUE(f.cell->keyDown(key(ui::Key::down)));
    EXPECT_EQ(f.host.firstResponder(), f.cell);

    // Without a focus hook, Tab is swallowed.
    f.cell->onMoveFocus = nullptr;
    // Tab still counts as handled and puts no tab character into the text.
    EXPECT_TRUE(f.cell->keyDown(tab));
    EXPECT_EQ(f.cell->string(), u"a\nb");
}

TEST(MarkdownTableBlockCellTextView, TheMenuOffersStructureActionsWhileEditable) {
    MarkdownTableBlockCellTextViewFixture f;
    std::vector<std::pair<std::string, MarkdownTableBlockStructureAction>> acted;
    f.cell->onStructureAction = [&](std::int64_t r, std::int64_t c, MarkdownTableBlockStructureAction a) {
        acted.emplace_back(MarkdownTableBlockCellTextViewFixture::fmt(r, c), a);
    };
    f.load(u"x");
    for (const bool deletable : {false, true}) {
        // The flag is captured by value, so the hooks left behind by the last round go on
        // answering true after the loop. The column hook is relied on below.
        f.cell->canDeleteRow = [deletable] { return deletable; };
        f.cell->canDeleteColumn = [deletable] { return deletable; };
        const auto menu = f.cell->menuForEvent({});
        EXPECT_EQ(menu->title, u"Table");
        ASSERT_EQ(menu->size(), 7u);
        const std::vector<std::u16string> titles{u"Add Row Above",     u"Add Row Below",    u"Delete Row",   u"",
                                                 u"Add Column Before", u"Add Column After", u"Delete Column"};
        for (std::size_t i = 0; i < titles.size(); ++i) {
            EXPECT_EQ((*menu)[i].title, titles[i]);
            if (i != 3) {
                // Items 2 and 6 are the deletes and follow their hooks; the inserts are enabled in
                // both rounds. Item 3 is the separator.
                EXPECT_EQ(menu->isEnabled((*menu)[i]), deletable || (i != 2 && i != 6)) << i;
            }
        }
        EXPECT_TRUE((*menu)[3].isSeparator);
    }
    // Unset enablers disable the deletes.
    f.cell->canDeleteRow = nullptr;
    EXPECT_FALSE(f.cell->menuForEvent({})->isEnabled((*f.cell->menuForEvent({}))[2]));

    const auto menu = f.cell->menuForEvent({});
    using A = MarkdownTableBlockStructureAction;
    // Item 2 is left out because its hook has just been removed. Item 6 still has the hook from
    // the last round, so deleting the column goes through.
    for (std::size_t i : {0u, 1u, 4u, 5u, 6u}) menu->choose(i);
    EXPECT_EQ(acted, (std::vector<std::pair<std::string, A>>{{"0,1", A::insertRowAbove},
                                                             {"0,1", A::insertRowBelow},
                                                             {"0,1", A::insertColumnBefore},
                                                             {"0,1", A::insertColumnAfter},
                                                             {"0,1", A::deleteColumn}}));

    // Read-only: the plain text items.
    f.cell->setEditable(false);
    const auto plain = f.cell->menuForEvent({});
    EXPECT_FALSE(plain->find(u"Add Row Above"));
    EXPECT_TRUE(plain->find(u"Copy"));
}

TEST(MarkdownTableBlockCellTextView, TheReminderPopoverWritesBackLikeTyping) {
    MarkdownTableBlockCellTextViewFixture f;
    // The reminder's title is taken from the row, not from the cell alone: this cell holds just
    // the token, and "call Bob" in its neighbour becomes the title.
    f.cell->rowCells = [](std::int64_t) { return std::vector<std::u16string>{u"call Bob", u"(@2026-03-04)"}; };
    f.cell->reminderHooks().now = [] { return Date::now(); };
    const std::u16string token = u"(@2026-03-04)";
    f.load(token);
    const ui::Point chip = f.chipPoint();

    // A double click opens nothing and selects nothing.
    f.host.makeFirstResponder(f.other);
    f.click(chip, 2);
    EXPECT_FALSE(f.cell->reminderHooks().reminderPopover());
    EXPECT_EQ(f.cell->selectedRange().length, 0);

    // A decision from the popover goes through the change path and is named on the note's manager.
    const struct {
        std::u16string press;
        std::string actionName;
    } decisions[] = {{u"Tomorrow", "Change Reminder"}, {u"Remove Reminder", "Remove Reminder"}};
    for (const auto& d : decisions) {
        // Loading afresh for each decision empties the log and the undo stack, so the first log
        // entry and the undo name belong to this press.
        f.load(u"pay " + token);
        f.click(f.chipPoint());
        ASSERT_TRUE(f.cell->reminderHooks().reminderPopover());
        EXPECT_EQ(f.cell->reminderHooks().reminderEditorView()->model().title(), "call Bob");
        ui::Button* button = f.cell->reminderHooks().reminderEditorView()->button(d.press);
        ASSERT_TRUE(button);
        // The popover has a view host of its own. The button's position is in that host's
        // coordinates, and the events must be sent there, not to the host of the cells.
        ui::ViewHost& popoverHost = f.cell->reminderHooks().reminderPopover()->host();
        const ui::Rect r = button->convertToRoot(button->bounds());
        popoverHost.dispatchMouse({ui::MouseEvent::Type::down, ui::MouseEvent::Button::left, {r.midX(), r.midY()}});
        popoverHost.dispatchMouse({ui::MouseEvent::Type::up, ui::MouseEvent::Button::left, {r.midX(), r.midY()}});
        // Runs what the press left on the queue for the next 0.4 seconds, and the checks read the
        // state after that.
        f.wait(0.4);
        EXPECT_FALSE(f.cell->reminderHooks().reminderPopover());
        EXPECT_NE(f.cell->string(), u"pay " + token);
        ASSERT_FALSE(f.log.empty());
        // The edit comes first in the log and already carries the new text, the same order as for
        // typing.
        EXPECT_EQ(f.log.front(), "0,1 edit " + platform::toUTF8(f.cell->string()));
        EXPECT_EQ(f.undo->undoActionName(), d.actionName);
        // One undo brings the old token back, so the whole replacement is a single step.
        f.undo->undo();
        EXPECT_EQ(f.cell->string(), u"pay " + token);
        f.wait(1);
    }

    // The cell changed while the popover was open: closing it changes nothing.
    f.wait(1);
    f.load(u"x " + token);
    f.click(f.chipPoint());
    ASSERT_TRUE(f.cell->reminderHooks().reminderPopover());
    // The view hands out its model as const. The date is set on it directly to leave a pending
    // change that only closing the popover would write.
    auto& model = const_cast<MarkdownReminderEditorModel&>(f.cell->reminderHooks().reminderEditorView()->model());
    model.setDate(*platform::Calendar::current().gregorianDate(2026, 3, 9, 0, 0));
    // This moves the token from offset 2 to 4, so the place the popover was opened for no longer
    // holds it. Writing there would damage the text.
    f.cell->setString(u"xyz " + token);
    // Cleared after the text is replaced, so whatever the log holds at the end could only come
    // from closing the popover.
    f.log.clear();
    f.cell->reminderHooks().reminderPopover()->close();
    EXPECT_EQ(f.cell->string(), u"xyz " + token);
    EXPECT_TRUE(f.log.empty());

    // A read-only cell opens no popover.
    f.wait(1);
    f.load(token);
    // Set after loading, so the chip is laid out as before and only the missing right to edit
    // keeps the popover away.
    f.cell->setEditable(false);
    f.click(f.chipPoint());
    EXPECT_FALSE(f.cell->reminderHooks().reminderPopover());
}

}  // namespace
}  // namespace tovu
