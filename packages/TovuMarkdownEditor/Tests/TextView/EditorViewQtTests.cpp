/*
 * Exercises the native editor view with and without a Qt widget around it. The first tests replay
 * one script through both routes, compare screen contents after a key with a full repaint, and
 * open the context menu. The later ones use ShownNote, a windowless host, to check that long notes
 * laid out piecemeal keep their geometry, scroll position and inset. Deferred work sits in a
 * MainQueue with a manual clock and runs when a test calls runDue, so the tests decide when
 * styling and layout proceed. A view shown in a widget or a ShownNote is dismantled while its
 * coordinator still exists.
 */
#include "../QtTestApplication.h"
#include "TovuMarkdownEditor/TextView/NativeMarkdownTextView.h"
#include "TovuPlatform/queues/MainQueue.h"
#include "TovuPlatform/text/Utf.h"
#include "TovuUI/Qt/QtViewHostWidget.h"

#include <QAction>
#include <QCoreApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>

namespace tovu {
namespace {

using platform::toUTF8;

// One step of a session, as the host of a widget would send it and as a view tree hears it.
struct Step {
    // The kind decides which of the other fields count. Text, preedit and commit steps use the
    // string, while a key step uses the key fields as well.
    enum class Kind { text, key, preedit, commit } kind;
    std::u16string text;
    // throughQt reads qtKey and modifiers, headless reads key and flags. A row has to describe the
    // same key in both forms, for example Qt's control modifier with commandKey, or the two runs
    // differ for reasons that have nothing to do with the widget.
    Qt::Key qtKey = Qt::Key_unknown;
    Qt::KeyboardModifiers modifiers = Qt::NoModifier;
    ui::Key key = ui::Key::character;
    unsigned flags = 0;
};

// The steps build on each other. Return continues the list, Tab indents the new item and Alt+Up
// moves it above "- one". Bold then wraps "two", the composition replaces that word with two kana,
// and backspace removes the second. The "(" is undone at the end, so it shows in the records but
// not in the final text.
const std::vector<Step>& script() {
    using K = Step::Kind;
    static const std::vector<Step> steps = {
        {K::text, u"- one"},
        {K::key, u"", Qt::Key_Return, Qt::NoModifier, ui::Key::returnKey},
        {K::text, u"two"},
        {K::key, u"", Qt::Key_Tab, Qt::NoModifier, ui::Key::tab},
        {K::key, u"", Qt::Key_Up, Qt::AltModifier, ui::Key::up, ui::optionKey},
        {K::key, u"b", Qt::Key_B, Qt::ControlModifier, ui::Key::character, ui::commandKey},
        {K::preedit, u"ka"},
        {K::preedit, u"kan"},
        {K::commit, u"\u304B\u3093"},
        {K::key, u"", Qt::Key_Backspace, Qt::NoModifier, ui::Key::deleteBackward},
        {K::text, u"("},
        {K::key, u"z", Qt::Key_Z, Qt::ControlModifier, ui::Key::character, ui::commandKey},
    };
    return steps;
}

// What the two runs are compared by: the edits in the order they were reported, and the final text
// as UTF-8.
struct SessionRun {
    std::vector<std::string> records;
    std::string snapshot;
};

// Flattens a transaction into one line, so that a failed comparison prints readable text. Typing
// "-" into the empty note gives "0+0 [-] r101 s1+0 k0": nothing replaced at 0, the inserted text,
// revision 101, the caret at 1 and kind 0.
std::string describe(const MarkdownEditTransaction& t) {
    return std::to_string(t.replacedRange.location) + "+" + std::to_string(t.replacedRange.length) + " [" +
           toUTF8(t.replacementText) + "] r" + std::to_string(t.resultingRevision) + " s" +
           std::to_string(t.selection.location) + "+" + std::to_string(t.selection.length) + " k" +
           std::to_string(static_cast<int>(t.kind));
}

// The callback keeps a reference to the vector, so the vector has to outlive the editor and any
// edit made through it.
NativeMarkdownTextView record(std::vector<std::string>& out) {
    NativeMarkdownTextView editor;
    // The session starts at revision 100, which makes the first edit 101. The random identifier
    // differs between runs but is not part of a record, so it cannot upset the comparison.
    editor.session = std::make_shared<MarkdownEditorSession>(u"", platform::Uuid::random(), 100);
    editor.onEdit = [&out](const MarkdownEditTransaction& t) { out.push_back(describe(t)); };
    return editor;
}

// Plays the script straight into a ViewHost. It gives the reference records that the Qt run has to
// match.
SessionRun headless() {
    SessionRun run;
    platform::MainQueue queue(std::make_shared<platform::ManualClock>());
    const NativeMarkdownTextView editor = record(run.records);
    auto coordinator = editor.makeCoordinator(&queue);
    ui::ViewHost host;
    host.setRootView(editor.makeView(*coordinator));
    auto* text = NativeMarkdownTextView::textView(*static_cast<ui::ScrollView*>(host.rootView()));
    // Key events go to the first responder, so without this the script would not reach the text
    // view.
    host.makeFirstResponder(text);
    for (const auto& step : script()) {
        switch (step.kind) {
            case Step::Kind::text:
                for (char16_t c : step.text)
                    host.dispatchKey({ui::Key::character, std::u16string(1, c), std::u16string(1, c), 0});
                break;
            case Step::Kind::key:
                host.dispatchKey({step.key, step.text, step.text, step.flags});
                break;
            case Step::Kind::preedit:
                // The composition's caret sits behind its last character with nothing selected.
                // The Qt route states the same position through a cursor attribute.
                text->setMarkedText(step.text, {static_cast<std::int64_t>(step.text.size()), 0});
                break;
            case Step::Kind::commit:
                // Committing inserts the final string in place of the marked text left by the
                // preedit steps.
                text->insertText(step.text);
                break;
        }
        // Deferred work runs after every step, at the same points as in the Qt run. Draining at
        // other moments could change what the next key finds.
        queue.runDue();
    }
    run.snapshot = toUTF8(editor.session->snapshot());
    return run;
}

// Plays the same script through real Qt events, so the widget's translation of keys and
// input-method events is part of what is compared.
SessionRun throughQt() {
    testing::ensureQtApplication();
    SessionRun run;
    platform::MainQueue queue(std::make_shared<platform::ManualClock>());
    const NativeMarkdownTextView editor = record(run.records);
    auto coordinator = editor.makeCoordinator(&queue);
    ui::QtViewHostWidget widget;
    widget.setRootView(editor.makeView(*coordinator));
    widget.resize(500, 300);
    widget.show();
    widget.setFocus();
    auto* text = NativeMarkdownTextView::textView(*static_cast<ui::ScrollView*>(widget.host().rootView()));
    widget.host().makeFirstResponder(text);
    for (const auto& step : script()) {
        switch (step.kind) {
            case Step::Kind::text:
                // toLatin1 restricts text steps to Latin-1 characters. The kana go through the
                // commit event instead.
                for (QChar c : QString::fromStdU16String(step.text)) QTest::keyClick(&widget, c.toLatin1());
                break;
            case Step::Kind::key:
                QTest::keyClick(&widget, step.qtKey, step.modifiers);
                break;
            case Step::Kind::preedit: {
                const QString preedit = QString::fromStdU16String(step.text);
                // The cursor attribute starts at the end of the preedit, matching the range
                // headless passes to setMarkedText. Its length of 1 makes the cursor visible.
                QInputMethodEvent event(preedit,
                                        {{QInputMethodEvent::Cursor, static_cast<int>(preedit.size()), 1, QVariant()}});
                QCoreApplication::sendEvent(&widget, &event);
                break;
            }
            case Step::Kind::commit: {
                // The event has an empty preedit and a commit string, which ends the composition
                // and inserts the text in one go.
                QInputMethodEvent event;
                event.setCommitString(QString::fromStdU16String(step.text));
                QCoreApplication::sendEvent(&widget, &event);
                break;
            }
        }
        queue.runDue();
    }
    run.snapshot = toUTF8(editor.session->snapshot());
    // Dismantled after the snapshot is taken and while the widget, which holds the view, is still
    // alive.
    NativeMarkdownTextView::dismantleView(*static_cast<ui::ScrollView*>(widget.host().rootView()), *coordinator);
    return run;
}

TEST(EditorViewQt, KeysAndInputMethodThroughTheWidgetGiveTheHeadlessRecords) {
    const SessionRun a = headless();
    const SessionRun b = throughQt();
    EXPECT_EQ(a.records, b.records);
    EXPECT_EQ(a.snapshot, b.snapshot);
    // Bold around the word at the caret, whose selection the composition then replaces.
    EXPECT_EQ(a.snapshot, "\t- **\u304B**\n- one");
    ASSERT_FALSE(a.records.empty());
    // Pins the first record to a literal value. Comparing the two runs alone would also pass if
    // both went wrong in the same way.
    EXPECT_EQ(a.records.front(), "0+0 [-] r101 s1+0 k0");
}

// A key redraws the lines its styling changed, not the paragraphs around it that a restyle sets
// again unchanged; what is on the screen afterwards is what a full repaint draws, also where the
// key changes the styling of its whole paragraph.
TEST(EditorViewQt, AKeyRedrawsWhatItsStylingChangedAndTheScreenIsAFullRepaint) {
    testing::ensureQtApplication();
    const std::u16string words = u"with some words, a [link](https://example.com/a), `code()` and *emphasis* in it";
    // A heading, six paragraphs with inline styles and one list item, so that a key can fall into
    // differently styled text.
    std::u16string note = u"## Heading\n\n";
    for (int i = 0; i < 6; ++i) note += u"Paragraph " + platform::toUTF16(std::to_string(i)) + u" " + words + u".\n\n";
    note += u"- a list item " + words + u".\n";
    const auto n = static_cast<std::int64_t>(note.size());
    const std::int64_t third = static_cast<std::int64_t>(note.find(u"Paragraph 2"));
    // The search starts at "Paragraph 2", because the same link text occurs in every paragraph and
    // the first match would be in another one.
    const std::int64_t link = static_cast<std::int64_t>(note.find(u"[link]", static_cast<std::size_t>(third)));
    const std::int64_t item = static_cast<std::int64_t>(note.find(u"- a list"));
    // The offsets are caret positions before the key. In "Paragraph 2 with some", offset 14 falls
    // inside "with" and 20 inside "some". One past the start of the list item lies between the
    // dash and its space, so a "k" there stops the dash from being a list marker.
    const struct {
        const char* what;
        std::int64_t at;
        QString typed;
        // True where the redraw must stay inside the paragraph typed into. The other two cases can
        // move or restyle lines outside it, so for them only the final screen is compared.
        bool withinItsParagraph;
    } cases[] = {
        {"a letter inside a plain word", third + 14, QStringLiteral("k"), true},
        {"a letter inside a link's text", link + 2, QStringLiteral("k"), true},
        {"a star that starts emphasis", third + 11, QStringLiteral("*"), true},
        {"a letter that breaks a list marker", item + 1, QStringLiteral("k"), false},
        {"a line break in a paragraph", third + 20, QStringLiteral("\r"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        platform::MainQueue queue(std::make_shared<platform::ManualClock>());
        NativeMarkdownTextView editor;
        editor.session = std::make_shared<MarkdownEditorSession>(note, platform::Uuid::random(), 0);
        auto coordinator = editor.makeCoordinator(&queue);
        ui::QtViewHostWidget widget;
        widget.setRootView(editor.makeView(*coordinator));
        widget.resize(500, 400);
        widget.show();
        // The test later grabs the window from the screen, which needs the window to be exposed
        // first.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&widget));
        auto* text = NativeMarkdownTextView::textView(*static_cast<ui::ScrollView*>(widget.host().rootView()));
        widget.host().makeFirstResponder(text);
        // Styling of the whole note is finished before anything is measured. Otherwise redraws
        // asked for by the progressive styling would be counted as the key's. The loop also ends
        // when a turn has nothing to run.
        while (coordinator->progressiveStyledThrough() < n && queue.runDue() > 0) {
        }
        // Moving the caret asks for redraws of its own, so they are processed before recording
        // starts.
        text->setSelectedRange({c.at, 0});
        queue.runDue();
        QCoreApplication::processEvents();
        std::vector<ui::Rect> asked;
        // The widget's own handler is kept and called from the recording one; without it the
        // widget would not repaint and the screen comparison would fail.
        auto display = widget.host().onNeedsDisplay;
        widget.host().onNeedsDisplay = [&](const ui::Rect& r) {
            asked.push_back(r);
            display(r);
        };
        ui::LayoutManager& layout = text->layoutManager();
        // The paragraph is measured before the key, so the bounds are those of the lines as they
        // stood on the screen.
        const platform::Utf16Range paragraph = text->textStorage().paragraphRange({c.at, 0});
        const ui::Rect drawn = layout.boundingRect(paragraph);
        // The layout's rectangle is relative to the text container. Adding the container's origin
        // and converting to root coordinates makes it comparable with the rectangles the host is
        // asked to redraw.
        const double top = text->convertToRoot({0, drawn.minY() + text->textContainerOrigin().y}).y;
        const double bottom = top + drawn.height();
        if (c.typed == QStringLiteral("\r"))
            QTest::keyClick(&widget, Qt::Key_Return);
        else
            QTest::keyClick(&widget, c.typed.front().toLatin1());
        // The queue runs while recording is still on, so redraws from styling deferred by the key
        // are included.
        queue.runDue();
        widget.host().onNeedsDisplay = display;
        // What lies below the viewport is never painted.
        std::erase_if(asked, [&](const ui::Rect& r) { return r.minY() >= widget.viewport()->height(); });
        ASSERT_FALSE(asked.empty());
        ui::Rect redrawn = asked.front();
        // The union is checked rather than single rectangles, so one stray request above or below
        // the paragraph is enough to fail.
        for (const ui::Rect& r : asked) redrawn = redrawn.unionWith(r);
        if (c.withinItsParagraph) {
            // One unit of slack on both sides leaves room for rounding of the edges.
            EXPECT_GE(redrawn.minY(), top - 1);
            EXPECT_LE(redrawn.maxY(), bottom + 1);
        }
        QCoreApplication::processEvents();
        // Delivers a pending update request now, so that the first grab shows the result of the
        // partial redraw and not the screen before it.
        QCoreApplication::sendPostedEvents(widget.window(), QEvent::UpdateRequest);
        const QImage shown = widget.screen()->grabWindow(widget.winId()).toImage();
        // repaint draws the whole viewport at once. If the partial redraw missed a changed spot,
        // the two grabs differ there.
        widget.viewport()->repaint();
        EXPECT_TRUE(shown == widget.screen()->grabWindow(widget.winId()).toImage())
            << "the screen is what a full repaint draws";
        NativeMarkdownTextView::dismantleView(*static_cast<ui::ScrollView*>(widget.host().rootView()), *coordinator);
    }
}

TEST(EditorViewQt, TheContextMenuPopsUpAsAQMenu) {
    testing::ensureQtApplication();
    platform::MainQueue queue(std::make_shared<platform::ManualClock>());
    NativeMarkdownTextView editor;
    editor.session =
        std::make_shared<MarkdownEditorSession>(u"## Heading\n\nsome **bold** text\n", platform::Uuid::random(), 0);
    editor.session->templateMenuItems = {{"daily", u"Daily Note"}};
    auto coordinator = editor.makeCoordinator(&queue);
    ui::QtViewHostWidget widget;
    widget.setRootView(editor.makeView(*coordinator));
    widget.resize(500, 300);
    widget.show();
    auto* text = NativeMarkdownTextView::textView(*static_cast<ui::ScrollView*>(widget.host().rootView()));
    widget.host().makeFirstResponder(text);
    // The caret goes right behind "## ", inside the heading, which is why Heading 2 is expected to
    // be the checked paragraph style.
    text->setSelectedRange({3, 0});
    QCoreApplication::processEvents();
    const QPointF at(60, 40);
    // A right-button press is sent without a release, so the menu has to open on the press. The
    // event carries the viewport position and the matching global one.
    QMouseEvent press(QEvent::MouseButtonPress, at, widget.viewport()->mapToGlobal(at), Qt::RightButton,
                      Qt::RightButton, Qt::NoModifier);
    QCoreApplication::sendEvent(widget.viewport(), &press);
    QCoreApplication::processEvents();
    QMenu* shown = widget.shownMenu();
    ASSERT_NE(shown, nullptr);
    QStringList titles;
    // Separators are written as "-", so that their place in the order is checked along with the
    // titles.
    for (QAction* a : shown->actions()) titles << (a->isSeparator() ? QStringLiteral("-") : a->text());
    EXPECT_EQ(titles.join('|').toStdString(), "Format|Paragraph|Insert|Insert Template|-|Cut|Copy|Paste");
    QStringList paragraph;
    // Index 1 is the Paragraph submenu, as the title check above expects. Collecting all checked
    // entries also catches a second one checked by mistake.
    for (QAction* a : shown->actions()[1]->menu()->actions())
        if (a->isChecked()) paragraph << a->text();
    EXPECT_EQ(paragraph.join('|').toStdString(), "Heading 2");

    // TOVU_SCREENSHOT_DIR chooses where the pictures go. When it is unset they go to a folder
    // below the system's temporary directory, created if needed.
    const char* folder = std::getenv("TOVU_SCREENSHOT_DIR");
    const std::filesystem::path dir = folder ? folder : std::filesystem::temp_directory_path() / "tovu-screenshots";
    std::filesystem::create_directories(dir);
    // The submenu is opened beside its parent before the grabs, so it is shown and laid out when
    // its picture is taken.
    shown->actions()[1]->menu()->popup(shown->pos() + QPoint(shown->width(), 0));
    QCoreApplication::processEvents();
    EXPECT_TRUE(shown->grab().save(QString::fromStdString((dir / "editor-context-menu.png").string())));
    EXPECT_TRUE(shown->actions()[1]->menu()->grab().save(
        QString::fromStdString((dir / "editor-context-menu-paragraph.png").string())));
    shown->close();
    NativeMarkdownTextView::dismantleView(*static_cast<ui::ScrollView*>(widget.host().rootView()), *coordinator);
}

}  // namespace
}  // namespace tovu

namespace tovu {
namespace {

// A note in an editor view 400 by 300 points, in a host without a window, its deferred work run
// by hand.
struct ShownNote {
    // Members are destroyed in reverse order, so the queue, declared first, outlives the
    // coordinator that was given a pointer to it.
    platform::MainQueue queue{std::make_shared<platform::ManualClock>()};
    NativeMarkdownTextView editor;
    std::shared_ptr<NativeMarkdownTextView::Coordinator> coordinator;
    ui::ViewHost host;
    ui::ScrollView* scroll = nullptr;
    NativeMarkdownBackingTextView* text = nullptr;

    // The frame is set before sizeToFit, because the width decides where lines wrap and so how
    // tall the text becomes.
    explicit ShownNote(const std::u16string& note) {
        editor.session = std::make_shared<MarkdownEditorSession>(note, platform::Uuid::random(), 0);
        coordinator = editor.makeCoordinator(&queue);
        host.setRootView(editor.makeView(*coordinator));
        scroll = static_cast<ui::ScrollView*>(host.rootView());
        scroll->setFrame({0, 0, 400, 300});
        text = NativeMarkdownTextView::textView(*scroll);
        text->sizeToFit();
    }
    // Runs before any member is destroyed, so the scroll view and the coordinator both still
    // exist.
    ~ShownNote() { NativeMarkdownTextView::dismantleView(*scroll, *coordinator); }
};

// A note too long to lay out whole before its first paint: opened, it is laid out only around
// what is shown; a scroll to the end shows laid-out text there before the rest is laid out. The
// progressive styling lays the rest out a step a turn, after which every line lies where a
// layout of the whole note in order puts it, also below the visible part, the text shown at the
// top of the view staying in place meanwhile.
TEST(EditorView, ALongNoteIsLaidOutWhereShownThenStepByStepToExactGeometry) {
    std::u16string note;
    // Grows the note to at least 200,000 UTF-16 units. The run of "w" changes length from
    // paragraph to paragraph, so a single assumed height would not fit them all.
    for (int i = 0; note.size() < 200'000; ++i) {
        if (i % 8 == 0) note += u"## Section " + platform::toUTF16(std::to_string(i)) + u"\n\n";
        note += u"A paragraph of the note with **strong** words, `code` and some more words that wrap. " +
                std::u16string(static_cast<std::size_t>(i % 7) * 9, u'w') + u"\n\n";
    }
    ShownNote shown(note);
    // The names bind to the members in declaration order, so reordering the fields of ShownNote
    // would change what they refer to.
    auto& [queue, editor, coordinator, host, scroll, text] = shown;
    ui::LayoutManager& layout = text->layoutManager();
    const auto n = static_cast<std::int64_t>(note.size());
    // The middle is still not laid out although the height is already known, so that height must
    // be partly an estimate.
    EXPECT_FALSE(layout.isLaidOut(n / 2));
    EXPECT_GT(text->frame().height(), 10'000) << "the whole note's height, estimated";

    // The view is 300 high, so this offset puts the bottom of the text at the bottom of the view.
    scroll->scrollTo({0, text->frame().height() - 300});
    const ui::Rect visible = scroll->documentVisibleRect();
    // The visible rectangle is in the text view's coordinates. Taking off the container's origin
    // turns it into the ones the layout manager expects.
    const platform::Utf16Range atEnd = layout.glyphRangeForBoundingRect(
        visible.offsetBy(-text->textContainerOrigin().x, -text->textContainerOrigin().y));
    ASSERT_GT(atEnd.length, 0);
    EXPECT_GE(atEnd.end(), n - 1) << "the end of the note is in view (all but its final empty line)";
    EXPECT_TRUE(layout.isLaidOut(atEnd.location));
    EXPECT_FALSE(layout.hasFullLayout());

    // Back near the top; the steps then lay out everything below it without moving it.
    scroll->scrollTo({0, 500});
    // The character at the top edge of the view serves as an anchor. Its distance from that edge
    // is compared again once the rest has been laid out.
    const std::int64_t top = layout.characterIndex({0, 500 - text->textContainerOrigin().y});
    const double topOnScreen = layout.lineFragmentRect(top).y() - scroll->contentOffset().y;
    // The limit of 100 turns keeps a stalled styling pass from hanging the test; the assertion
    // after the loop reports it instead.
    for (int turn = 0; turn < 100 && coordinator->progressiveStyledThrough() < n; ++turn) queue.runDue();
    ASSERT_EQ(coordinator->progressiveStyledThrough(), n);
    // Every paragraph was laid out for its height; far from the view only the height is kept.
    EXPECT_TRUE(layout.isLaidOut(top));
    // Styling has passed the middle, but its line layout was not kept. Asking for a line there
    // lays it out again, which the probes below rely on.
    EXPECT_FALSE(layout.isLaidOut(n / 2));
    EXPECT_NEAR(layout.lineFragmentRect(top).y() - scroll->contentOffset().y, topOnScreen, 0.01);
    // The frame is the height used by the text plus the inset above and below it, now without an
    // estimate in it.
    EXPECT_NEAR(text->frame().height(), layout.usedRect().maxY() + 2 * text->textContainerOrigin().y, 0.01);
    const double usedHeight = layout.usedRect().maxY();

    std::vector<ui::Rect> lines, carets;
    // The probes take in both ends, the middle and the position after the last character, where
    // there is a caret but no character.
    const std::int64_t probes[] = {0, n / 3, n / 2, n - 100, n - 1, n};
    for (const std::int64_t at : probes) {
        lines.push_back(layout.lineFragmentRect(at));
        carets.push_back(text->firstRect({at, 0}));
    }
    // The same text laid out whole, in order: the heights kept were exact.
    layout.setAllowsNonContiguousLayout(false);
    layout.ensureLayoutForContainer();
    // Compared for exact equality, since the kept heights must be the ones a full layout gives.
    // Small errors would add up over a note this long.
    EXPECT_EQ(layout.usedRect().maxY(), usedHeight);
    for (std::size_t k = 0; k < std::size(probes); ++k) {
        EXPECT_EQ(layout.lineFragmentRect(probes[k]), lines[k]) << probes[k];
        EXPECT_EQ(text->firstRect({probes[k], 0}), carets[k]) << probes[k];
    }
}

TEST(EditorView, AScrollRequestLandsOnceOnTheNextTurn) {
    std::u16string note;
    for (int i = 0; i < 200; ++i) note += u"line of the note\n";
    ShownNote shown(note);
    auto& [queue, editor, coordinator, host, scroll, text] = shown;

    struct Case {
        MarkdownScrollRequest request;
        std::int64_t caret;
        // Says whether the request is expected to take effect; the check of the scroll offset is
        // skipped when it is not.
        bool moves;
    };
    // The cases share one view, so their order matters. The second repeats token 1 with another
    // range and must leave the caret at 1700. The range starting at -5 is brought back to 0, and a
    // requested length still ends as a plain caret.
    const Case cases[] = {
        {{1, {17 * 100, 5}, MarkdownScrollRequest::Placement::top}, 17 * 100, true},
        {{1, {0, 0}, MarkdownScrollRequest::Placement::top}, 17 * 100, false},  // the same token again
        {MarkdownScrollRequest::end(2), static_cast<std::int64_t>(note.size()), true},
        {{3, {-5, 3}, MarkdownScrollRequest::Placement::visible}, 0, true},
    };
    for (const auto& c : cases) {
        editor.scrollRequest = c.request;
        // updateView hands the request over, and the queue's next turn carries it out, so the
        // selection is read after runDue.
        editor.updateView(*scroll, *coordinator);
        queue.runDue();
        EXPECT_EQ(text->selectedRange(), (platform::Utf16Range{c.caret, 0})) << c.request.token;
        EXPECT_TRUE(text->isFirstResponder());
        if (c.request.token == 1 && c.moves) {
            // The line's position is relative to the text container, so the inset is added before
            // comparing it with the scroll offset.
            const double lineTop = text->layoutManager().lineFragmentRect(c.caret).y() + text->textContainerOrigin().y;
            EXPECT_NEAR(scroll->contentOffset().y, lineTop - MarkdownScrollRequest::topMargin, 0.5)
                << "12 points below the top";
        }
    }
}

}  // namespace
}  // namespace tovu

namespace tovu {
namespace {

// Typing at the start of a long note keeps the text's top inset above its first line: the
// layout that follows the key, and the progressive styling after it, never scroll it away.
TEST(EditorView, TypingAtTheStartOfALongNoteKeepsTheTopInset) {
    std::u16string note;
    for (int i = 0; note.size() < 200'000; ++i)
        note += u"## Part " + platform::toUTF16(std::to_string(i)) +
                u"\n\nWords of a paragraph that wraps once or "
                u"twice in a narrow view, with **bold** and `code` in it.\n\n";
    ShownNote shown(note);
    auto& [queue, editor, coordinator, host, scroll, text] = shown;
    // From the end of the note back to its start, as a person gets there.
    ASSERT_TRUE(text->doCommand("moveToEndOfDocument:"));
    for (int turn = 0; turn < 5; ++turn) queue.runDue();
    // The trip to the end has to scroll for real. If the view had stayed at the top, finding it
    // there afterwards would prove nothing.
    ASSERT_GT(scroll->contentOffset().y, 1000);
    ASSERT_TRUE(text->doCommand("moveToBeginningOfDocument:"));
    for (int turn = 0; turn < 5; ++turn) queue.runDue();
    ASSERT_EQ(text->selectedRange(), (platform::Utf16Range{0, 0}));
    EXPECT_EQ(scroll->contentOffset().y, 0) << "back at the start, the inset shows above the first line";
    // Typing "Abc d" in front of "## Part 0" turns the heading into an ordinary paragraph with the
    // first letter, so the height of the first line may change while the view has to stay at the
    // top.
    for (const char16_t* typed : {u"A", u"b", u"c", u" ", u"d"}) {
        text->insertText(typed);
        for (int turn = 0; turn < 3; ++turn) queue.runDue();
        EXPECT_EQ(scroll->contentOffset().y, 0) << platform::toUTF8(typed);
        // With the offset at 0, the caret rectangle at the start has to begin exactly one inset
        // below the top of the view.
        EXPECT_EQ(text->firstRect({0, 0}).y(), text->textContainerOrigin().y) << platform::toUTF8(typed);
    }
    // The length is read again on every pass from the storage, because the typed characters have
    // made the note longer than the original string.
    for (int turn = 0; turn < 200 && coordinator->progressiveStyledThrough() < text->textStorage().length(); ++turn)
        queue.runDue();
    EXPECT_EQ(scroll->contentOffset().y, 0);
    EXPECT_EQ(text->firstRect({0, 0}).y(), text->textContainerOrigin().y);
}

}  // namespace
}  // namespace tovu

namespace tovu {
namespace {

// Scrolling a note too long to lay out whole with the wheel: the line the wheel brings under the
// pointer stays there while what is drawn around it is laid out, and while progressive styling
// restyles and lays out the rest (headings there grow), however far the turn reached into text
// not laid out yet.
TEST(EditorView, TheWheelKeepsTheLineUnderThePointerWhileLazyLayoutFillsIn) {
    std::u16string note;
    // Headings stand before every second paragraph, so the styling still to come changes heights
    // throughout the note, above the anchored line as well as below it.
    for (int i = 0; note.size() < 200'000; ++i) {
        if (i % 2 == 0) note += u"# Heading " + platform::toUTF16(std::to_string(i)) + u"\n\n";
        note += u"A paragraph with **strong** words that wraps over several lines of the narrow view, " +
                std::u16string(static_cast<std::size_t>(i % 9) * 11, u'w') + u" end.\n\n";
    }
    const ui::Point pointer{200, 250};
    // The turns range from a little more than one view height to far into text not laid out yet.
    // Each gets a fresh view, since layout left by an earlier turn would hide the effect.
    for (const double delta : {-360.0, -4000.0, -15000.0, -25000.0}) {
        ShownNote shown(note);
        auto& [queue, editor, coordinator, host, scroll, text] = shown;
        ui::LayoutManager& layout = text->layoutManager();
        ASSERT_FALSE(layout.hasFullLayout());
        // Finds the start of the line at the pointer's height. The horizontal position is fixed at
        // 0, so the result does not depend on where in the line the pointer is.
        const auto lineUnderPointer = [&] {
            const ui::Point inText = text->convertFromRoot(pointer);
            return layout.characterIndex({0, inText.y - text->textContainerOrigin().y});
        };
        // The distance of a line from the top of the view. It changes if the text above it changes
        // height without the scroll offset following.
        const auto onScreen = [&](std::int64_t at) {
            return layout.lineFragmentRect(at).y() + text->textContainerOrigin().y - scroll->contentOffset().y;
        };
        host.dispatchScroll({pointer, 0, delta});
        // Short of the end, where the view cannot follow a line when the text below it shrinks.
        ASSERT_LT(scroll->contentOffset().y + 300, text->frame().height() - 1000) << delta;
        // The line and its place are taken right after the turn, before painting or styling can
        // lay out more text around it.
        const std::int64_t under = lineUnderPointer();
        const double y = onScreen(under);
        // What a paint lays out, then the progressive styling of the whole note.
        ui::RecordingContext paint;
        // Painting into a recording context makes the view lay out what it shows, without needing
        // a window.
        host.display(paint, {0, 0, 400, 300});
        EXPECT_NEAR(onScreen(under), y, 0.5) << "painted after a turn of " << delta;
        for (int turn = 0; turn < 200 && coordinator->progressiveStyledThrough() < text->textStorage().length(); ++turn)
            queue.runDue();
        ASSERT_EQ(coordinator->progressiveStyledThrough(), text->textStorage().length());
        EXPECT_NEAR(onScreen(under), y, 0.5) << "styled after a turn of " << delta;
        // The same check from the other side: looking up the pointer's position again must find
        // the same line, not just a line at a similar height.
        EXPECT_EQ(lineUnderPointer(), under) << delta;
    }
}

}  // namespace
}  // namespace tovu
