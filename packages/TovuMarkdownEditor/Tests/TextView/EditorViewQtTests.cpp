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
    enum class Kind { text, key, preedit, commit } kind;
    std::u16string text;
    Qt::Key qtKey = Qt::Key_unknown;
    Qt::KeyboardModifiers modifiers = Qt::NoModifier;
    ui::Key key = ui::Key::character;
    unsigned flags = 0;
};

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

struct SessionRun {
    std::vector<std::string> records;
    std::string snapshot;
};

std::string describe(const MarkdownEditTransaction& t) {
    return std::to_string(t.replacedRange.location) + "+" + std::to_string(t.replacedRange.length) + " [" +
           toUTF8(t.replacementText) + "] r" + std::to_string(t.resultingRevision) + " s" +
           std::to_string(t.selection.location) + "+" + std::to_string(t.selection.length) + " k" +
           std::to_string(static_cast<int>(t.kind));
}

NativeMarkdownTextView record(std::vector<std::string>& out) {
    NativeMarkdownTextView editor;
    editor.session = std::make_shared<MarkdownEditorSession>(u"", platform::Uuid::random(), 100);
    editor.onEdit = [&out](const MarkdownEditTransaction& t) { out.push_back(describe(t)); };
    return editor;
}

SessionRun headless() {
    SessionRun run;
    platform::MainQueue queue(std::make_shared<platform::ManualClock>());
    const NativeMarkdownTextView editor = record(run.records);
    auto coordinator = editor.makeCoordinator(&queue);
    ui::ViewHost host;
    host.setRootView(editor.makeView(*coordinator));
    auto* text = NativeMarkdownTextView::textView(*static_cast<ui::ScrollView*>(host.rootView()));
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
                text->setMarkedText(step.text, {static_cast<std::int64_t>(step.text.size()), 0});
                break;
            case Step::Kind::commit:
                text->insertText(step.text);
                break;
        }
        queue.runDue();
    }
    run.snapshot = toUTF8(editor.session->snapshot());
    return run;
}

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
                for (QChar c : QString::fromStdU16String(step.text)) QTest::keyClick(&widget, c.toLatin1());
                break;
            case Step::Kind::key:
                QTest::keyClick(&widget, step.qtKey, step.modifiers);
                break;
            case Step::Kind::preedit: {
                const QString preedit = QString::fromStdU16String(step.text);
                QInputMethodEvent event(preedit,
                                        {{QInputMethodEvent::Cursor, static_cast<int>(preedit.size()), 1, QVariant()}});
                QCoreApplication::sendEvent(&widget, &event);
                break;
            }
            case Step::Kind::commit: {
                QInputMethodEvent event;
                event.setCommitString(QString::fromStdU16String(step.text));
                QCoreApplication::sendEvent(&widget, &event);
                break;
            }
        }
        queue.runDue();
    }
    run.snapshot = toUTF8(editor.session->snapshot());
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
    EXPECT_EQ(a.records.front(), "0+0 [-] r101 s1+0 k0");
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
    text->setSelectedRange({3, 0});
    QCoreApplication::processEvents();
    const QPointF at(60, 40);
    QMouseEvent press(QEvent::MouseButtonPress, at, widget.viewport()->mapToGlobal(at), Qt::RightButton,
                      Qt::RightButton, Qt::NoModifier);
    QCoreApplication::sendEvent(widget.viewport(), &press);
    QCoreApplication::processEvents();
    QMenu* shown = widget.shownMenu();
    ASSERT_NE(shown, nullptr);
    QStringList titles;
    for (QAction* a : shown->actions()) titles << (a->isSeparator() ? QStringLiteral("-") : a->text());
    EXPECT_EQ(titles.join('|').toStdString(), "Format|Paragraph|Insert|Insert Template|-|Cut|Copy|Paste");
    QStringList paragraph;
    for (QAction* a : shown->actions()[1]->menu()->actions())
        if (a->isChecked()) paragraph << a->text();
    EXPECT_EQ(paragraph.join('|').toStdString(), "Heading 2");

    const char* folder = std::getenv("TOVU_SCREENSHOT_DIR");
    const std::filesystem::path dir = folder ? folder : std::filesystem::temp_directory_path() / "tovu-screenshots";
    std::filesystem::create_directories(dir);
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

TEST(EditorView, AScrollRequestLandsOnceOnTheNextTurn) {
    platform::MainQueue queue(std::make_shared<platform::ManualClock>());
    NativeMarkdownTextView editor;
    std::u16string note;
    for (int i = 0; i < 200; ++i) note += u"line of the note\n";
    editor.session = std::make_shared<MarkdownEditorSession>(note, platform::Uuid::random(), 0);
    auto coordinator = editor.makeCoordinator(&queue);
    ui::ViewHost host;
    host.setRootView(editor.makeView(*coordinator));
    auto* scroll = static_cast<ui::ScrollView*>(host.rootView());
    scroll->setFrame({0, 0, 400, 300});
    auto* text = NativeMarkdownTextView::textView(*scroll);
    text->sizeToFit();

    struct Case {
        MarkdownScrollRequest request;
        std::int64_t caret;
        bool moves;
    };
    const Case cases[] = {
        {{1, {17 * 100, 5}, MarkdownScrollRequest::Placement::top}, 17 * 100, true},
        {{1, {0, 0}, MarkdownScrollRequest::Placement::top}, 17 * 100, false},  // the same token again
        {MarkdownScrollRequest::end(2), static_cast<std::int64_t>(note.size()), true},
        {{3, {-5, 3}, MarkdownScrollRequest::Placement::visible}, 0, true},
    };
    for (const auto& c : cases) {
        editor.scrollRequest = c.request;
        editor.updateView(*scroll, *coordinator);
        queue.runDue();
        EXPECT_EQ(text->selectedRange(), (platform::Utf16Range{c.caret, 0})) << c.request.token;
        EXPECT_TRUE(text->isFirstResponder());
        if (c.request.token == 1 && c.moves) {
            const double lineTop = text->layoutManager().lineFragmentRect(c.caret).y() + text->textContainerOrigin().y;
            EXPECT_NEAR(scroll->contentOffset().y, lineTop - MarkdownScrollRequest::topMargin, 0.5)
                << "12 points below the top";
        }
    }
    NativeMarkdownTextView::dismantleView(*scroll, *coordinator);
}

}  // namespace
}  // namespace tovu
