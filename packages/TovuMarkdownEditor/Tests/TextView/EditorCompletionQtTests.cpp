/*
 * Drives the editor through Qt widgets with key clicks, mouse clicks and drop events, then
 * compares the session's snapshot with the expected note. Two sources of work have to be run by
 * hand: the editor's own queue, which stands on a manual clock and moves only through runDue, and
 * Qt's events, which settle processes. Tests therefore send input, run the queue, let Qt settle
 * where windows are involved, and only then check. QtEditor does the assembly for most tests,
 * while the table test builds its own so that it can advance the clock.
 */
#include "../QtTestApplication.h"
#include "TovuMarkdownEditor/Commands/MarkdownCompletionList.h"
#include "TovuMarkdownEditor/Drawing/MarkdownLayoutManager.h"
#include "TovuMarkdownEditor/Reminders/MarkdownReminderChipEditing.h"
#include "TovuMarkdownEditor/Reminders/MarkdownReminderEditorView.h"
#include "TovuMarkdownEditor/TextView/MarkdownTableBlockHost.h"
#include "TovuMarkdownEditor/TextView/NativeMarkdownTextView.h"
#include "TovuPlatform/dates/Calendar.h"
#include "TovuPlatform/queues/MainQueue.h"
#include "TovuPlatform/text/Utf.h"
#include "TovuTestSupport/PinnedTimeZone.h"
#include "TovuUI/Qt/QtPanelWindow.h"
#include "TovuUI/Qt/QtPopoverWindow.h"
#include "TovuUI/Qt/QtViewHostWidget.h"
#include "TovuUI/TextView/UndoManager.h"
#include "TovuUI/Views/Button.h"
#include "TovuUI/Views/Popover.h"

#include <QApplication>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QMimeData>
#include <QTest>
#include <QUrl>

#include <chrono>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace tovu {
namespace {

using platform::toUTF8;

// Processes Qt events for at least 60 ms of real time, so windows can appear or close. It does not
// touch the editor's queue, which needs its own runDue.
void settle() {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 60) QApplication::processEvents(QEventLoop::AllEvents, 10);
}

// Returns the first visible panel window, or nullptr when none is shown, so the same call checks
// both that a panel opened and that it closed.
ui::QtPanelWindow* shownPanelWindow() {
    for (auto* widget : QApplication::topLevelWidgets())
        if (auto* panel = dynamic_cast<ui::QtPanelWindow*>(widget); panel && panel->isVisible()) return panel;
    return nullptr;
}

// The editor view as a host shows it, in a widget fed by QTest's keys.
struct QtEditor {
    // Declared first, so it is destroyed last and outlives the coordinator and the widget that use
    // it. The clock stands still, so runDue runs only what is due without any wait.
    platform::MainQueue queue{std::make_shared<platform::ManualClock>()};
    NativeMarkdownTextView editor;
    std::shared_ptr<NativeMarkdownTextView::Coordinator> coordinator;
    ui::QtViewHostWidget widget;
    NativeMarkdownBackingTextView* text = nullptr;

    // The record is taken by value so a test can set callbacks and flags in it. Its session is
    // always replaced here, and this has to happen before the coordinator and the view are made
    // from it.
    explicit QtEditor(const std::u16string& note, NativeMarkdownTextView record = {}) : editor(std::move(record)) {
        editor.session = std::make_shared<MarkdownEditorSession>(note, platform::Uuid::random(), 0);
        coordinator = editor.makeCoordinator(&queue);
        widget.setRootView(editor.makeView(*coordinator));
        widget.resize(600, 300);
        widget.show();
        widget.setFocus();
        text = NativeMarkdownTextView::textView(*static_cast<ui::ScrollView*>(widget.host().rootView()));
        widget.host().makeFirstResponder(text);
        // The caret goes to the end of the note, counted in UTF-16 units, so typed keys are
        // appended.
        text->setSelectedRange({static_cast<std::int64_t>(note.size()), 0});
        queue.runDue();
    }
    // The body of the destructor runs before any member is destroyed, so the widget and the
    // coordinator are both still alive for the teardown.
    ~QtEditor() {
        NativeMarkdownTextView::dismantleView(*static_cast<ui::ScrollView*>(widget.host().rootView()), *coordinator);
    }
    // The queue runs once after the last key, not between keys. Special keys such as Return are
    // not characters here and are sent by the tests themselves.
    void type(const char* keys) {
        for (const char* c = keys; *c; ++c) QTest::keyClick(&widget, *c);
        queue.runDue();
    }
};

TEST(EditorCompletionQt, TypingAReminderOffersItsTokensInAPanelAndReturnWritesOne) {
    testing::ensureQtApplication();
    ui::installQtPanelPresenters();
    // The time zone is pinned so that the dates offered do not depend on the machine.
    const tovu::testing::PinnedTimeZone pinned("America/New_York", "en_US");
    QtEditor shown(u"- [ ] call Bob ");
    const Date friday = *platform::Calendar::current().gregorianDate(2026, 3, 6, 10, 0);
    // Now is fixed at Friday 6 March 2026, 10:00, before the trigger is typed, so tomorrow is
    // 2026-03-07 on any day the test runs.
    shown.text->reminderHooks().now = [friday] { return friday; };
    shown.type("@t");
    settle();
    ui::QtPanelWindow* window = shownPanelWindow();
    ASSERT_NE(window, nullptr);
    MarkdownCompletionList* list = shown.text->completions().list();
    ASSERT_NE(list, nullptr);
    EXPECT_GT(list->items().size(), 1u);
    // The panel hangs under the trigger's line, in screen coordinates.
    const ui::Rect at = shown.text->firstRect({15, 0});
    // The note is 15 units long, so offset 15 is where the @ was typed. Only x is compared, with
    // one pixel of slack for the fraction the cast drops.
    const QPoint anchor = shown.widget.viewport()->mapToGlobal(QPoint(static_cast<int>(at.x()), 0));
    EXPECT_NEAR(window->geometry().x(), anchor.x(), 1);
    // A panel that took the focus would draw the keys away from the text while the user is still
    // typing.
    EXPECT_TRUE(window->windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus));
    EXPECT_TRUE(window->grab().save(
        QString::fromStdString((testing::screenshotFolder() / "editor-reminder-completions.png").string())));

    // The text now ends in @tom, which narrows the open list to one token. The list pointer from
    // before is read again, so the same list must still be in use.
    shown.type("om");
    settle();
    ASSERT_EQ(list->items().size(), 1u);
    EXPECT_EQ(list->items().front().text, "(@2026-03-07)");
    QTest::keyClick(&shown.widget, Qt::Key_Return);
    shown.queue.runDue();
    settle();
    // Return replaces the typed @tom as a whole, so no trigger character is left beside the token.
    EXPECT_EQ(toUTF8(shown.editor.session->snapshot()), "- [ ] call Bob (@2026-03-07)");
    EXPECT_EQ(shownPanelWindow(), nullptr);
    // Both settings are static and would otherwise stay in force for tests that run later in the
    // same process.
    ui::Panel::setPresenterFactory(nullptr);
    ui::Panel::setScreenProvider(nullptr);
}

TEST(EditorCompletionQt, RemindersOffInTheRecordOfferNothing) {
    testing::ensureQtApplication();
    NativeMarkdownTextView record;
    record.allowsReminders = false;
    QtEditor shown(u"call ", record);
    shown.type("@tom");
    EXPECT_FALSE(shown.text->completions().isShown());
    // The same flag also reaches the styler, not just the completions.
    EXPECT_FALSE(shown.coordinator->styler().drawsRepeatProgress);
    // The next update turns them on again.
    shown.editor.allowsReminders = true;
    shown.editor.updateView(*static_cast<ui::ScrollView*>(shown.widget.host().rootView()), *shown.coordinator);
    // The text becomes call @tomo, and this one key is enough to open the list. The flag was
    // changed in the fixture's own copy of the record, since the local one was only its source.
    shown.type("o");
    EXPECT_TRUE(shown.text->completions().isShown());
}

// A file dragged from a file manager onto the text is stored by the host's writer and embedded
// where it was dropped; dropped text goes in at the drop point.
TEST(EditorCompletionQt, DropsGoThroughTheWidgetToTheTextView) {
    testing::ensureQtApplication();
    // The process id keeps runs at the same time from sharing, and then deleting, one folder.
    const auto folder = std::filesystem::temp_directory_path() / ("tovu-drop-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    // The space in the name checks that it survives the file URL, the writer and the embed
    // unchanged.
    const auto file = folder / "plan b.pdf";
    std::ofstream(file) << "%PDF-1.4";
    // The writer captures this by reference, so it is declared before the editor and outlives it.
    std::vector<std::string> stored;
    NativeMarkdownTextView record;
    record.writeAttachment = [&stored](const MarkdownAttachment& attachment) -> std::optional<std::u16string> {
        // The content is a variant, and only one that holds a path is stored; for anything else
        // the writer declines with nullopt. The name it returns becomes the target of the embed.
        const auto* path = std::get_if<std::filesystem::path>(&attachment.content);
        if (!path) return std::nullopt;
        stored.push_back(path->string());
        return platform::toUTF16(attachment.preferredName);
    };
    QtEditor shown(u"first line\n", record);
    // Gives false when either the drag or the drop is refused. Events go to the viewport, and
    // sendEvent delivers them at once, so the acceptance can be read straight after.
    auto drop = [&](QMimeData& data, QPointF at) {
        // Qt hands a drop only to the widget that took the drag when it entered.
        QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(shown.widget.viewport(), &enter);
        if (!enter.isAccepted()) return false;
        QDropEvent event(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(shown.widget.viewport(), &event);
        shown.queue.runDue();
        return event.isAccepted();
    };
    QMimeData files;
    files.setUrls({QUrl::fromLocalFile(QString::fromStdString(file.string()))});
    // The note with its line break is 11 units long, so this is the empty last line. The drop
    // lands 200 points to the right of it and still counts as the end of the text.
    const ui::Rect end = shown.text->firstRect({11, 0});
    EXPECT_TRUE(drop(files, {end.x() + 200, end.midY()})) << shown.text->frame().height();
    EXPECT_EQ(stored, std::vector<std::string>{file.string()});
    EXPECT_EQ(toUTF8(shown.editor.session->snapshot()), "first line\n![[plan b.pdf]]\n\n");

    QMimeData words;
    words.setText("dropped ");
    const ui::Rect start = shown.text->firstRect({0, 0});
    // One point right of the first character's left edge is still closest to offset 0, so the
    // words go in front of it.
    EXPECT_TRUE(drop(words, {start.x() + 1, start.midY()}));
    EXPECT_EQ(toUTF8(shown.editor.session->snapshot()), "dropped first line\n![[plan b.pdf]]\n\n");
    std::filesystem::remove_all(folder);
}

// A reminder in a folded table's cell, clicked in the editor's window: the popover opens over the
// table, its decision becomes the note's text as one undoable step named after it.
TEST(EditorCompletionQt, AReminderInATableCellOpensItsPopoverAndWritesTheNote) {
    testing::ensureQtApplication();
    ui::installQtPopoverPresenters();
    const tovu::testing::PinnedTimeZone pinned("America/New_York", "en_US");
    const std::u16string note = u"Calls\n\n| task | when |\n| --- | --- |\n| call Bob | (@2026-03-04 09:00) |\n\nend\n";
    // Held apart from the queue because the test has to move the time forward later on.
    std::shared_ptr<platform::ManualClock> clock = std::make_shared<platform::ManualClock>();
    platform::MainQueue queue{clock};
    NativeMarkdownTextView editor;
    editor.session = std::make_shared<MarkdownEditorSession>(note, platform::Uuid::random(), 0);
    auto coordinator = editor.makeCoordinator(&queue);
    ui::QtViewHostWidget widget;
    widget.setRootView(editor.makeView(*coordinator));
    widget.resize(700, 400);
    widget.show();
    auto* text = NativeMarkdownTextView::textView(*static_cast<ui::ScrollView*>(widget.host().rootView()));
    widget.host().makeFirstResponder(text);
    text->setSelectedRange({0, 0});
    queue.runDue();
    settle();

    MarkdownTableBlockHost tables{queue};
    tables.attach(text);
    // With the session's own undo manager, the change made in the cell lands on the stack that is
    // checked at the end.
    tables.documentUndoManager = editor.session->undoManager();
    tables.onGridChange = [&coordinator](const auto&) { coordinator->tableGridDidChange(); };
    // The layout has to be complete before the sync that places the table's view over the text.
    text->layoutManager().ensureLayoutForContainer();
    tables.sync();
    ASSERT_EQ(tables.views().size(), 1u);
    MarkdownTableBlockView* table = tables.views().begin()->second.view;
    MarkdownTableBlockCellTextView* cell = table->cellViews().at(1).at(1);
    const Date friday = *platform::Calendar::current().gregorianDate(2026, 3, 6, 10, 0);
    // The time is set on the hooks of this cell, since it is the cell and not the note's text view
    // that opens the popover.
    cell->reminderHooks().now = [friday] { return friday; };
    settle();

    // The cell's text starts with the reminder, so its chip is looked up at offset 0.
    const auto span = MarkdownReminderChipEditing::chipSpan(0, cell->textStorage());
    ASSERT_TRUE(span);
    auto& layout = static_cast<MarkdownLayoutManager&>(cell->layoutManager());
    const auto chip = layout.reminderChipRect(*span, cell->textContainer(), cell->textContainerOrigin());
    ASSERT_TRUE(chip);
    // The chip's rectangle is in the cell's coordinates, while the click below goes to the
    // viewport in root coordinates.
    const ui::Point at = cell->convertToRoot(ui::Point{chip->midX(), chip->midY()});
    QTest::mouseClick(widget.viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(qRound(at.x), qRound(at.y)));
    settle();
    ui::Popover* popover = cell->reminderHooks().reminderPopover();
    ASSERT_NE(popover, nullptr);
    EXPECT_EQ(cell->reminderHooks().reminderEditorView()->model().title(), "call Bob");
    ui::QtPopoverWindow* shown = ui::QtPopoverWindow::windowShowing(popover->host());
    ASSERT_NE(shown, nullptr);
    EXPECT_TRUE(shown->isVisible());
    EXPECT_TRUE(widget.grab().save(
        QString::fromStdString((testing::screenshotFolder() / "editor-table-reminder.png").string())));
    EXPECT_TRUE(shown->grab().save(
        QString::fromStdString((testing::screenshotFolder() / "editor-table-reminder-popover.png").string())));

    ui::Button* tomorrow = cell->reminderHooks().reminderEditorView()->button(u"Tomorrow");
    ASSERT_NE(tomorrow, nullptr);
    // The popover is a window of its own, so the button's centre is taken in that window's root
    // coordinates and clicked there.
    const ui::Rect r = tomorrow->convertToRoot(tomorrow->bounds());
    QTest::mouseClick(shown, Qt::LeftButton, Qt::NoModifier, QPoint(qRound(r.midX()), qRound(r.midY())));
    // Work scheduled up to 400 ms ahead becomes due only once the manual clock moves; runDue alone
    // would leave it waiting.
    clock->advance(std::chrono::milliseconds(400));
    queue.runDue();
    settle();
    EXPECT_EQ(cell->reminderHooks().reminderPopover(), nullptr);
    // Tomorrow counts from the fixed now, not from the reminder's old date: the 4th becomes the
    // 7th, not the 5th. The time 09:00 is kept.
    EXPECT_EQ(toUTF8(editor.session->snapshot()),
              "Calls\n\n| task | when |\n| --- | --- |\n| call Bob | (@2026-03-07 09:00) |\n\nend\n");
    EXPECT_EQ(editor.session->undoManager()->undoActionName(), "Change Reminder");
    editor.session->undoManager()->undo();
    queue.runDue();
    // One undo must bring back the whole note, which shows that the change was a single step.
    EXPECT_EQ(platform::toUTF16(toUTF8(editor.session->snapshot())), note);

    // The test's table views are removed while the text view they were attached to still exists.
    tables.removeAll();
    NativeMarkdownTextView::dismantleView(*static_cast<ui::ScrollView*>(widget.host().rootView()), *coordinator);
}

}  // namespace
}  // namespace tovu
