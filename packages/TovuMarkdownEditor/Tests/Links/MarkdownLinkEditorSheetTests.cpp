/*
 * Tests the sheet for adding, editing and removing a Markdown link, from opening it to the edit it
 * makes in the note. Most tests drive an editor without a real window: LinkEditor sets up a note
 * and selection, Command-K opens the sheet, and keys or clicks sent to the sheet's own host answer
 * it. The note's text, caret and keyboard focus are then compared. The last test repeats the path
 * through real Qt windows, once light and once dark, and saves a screenshot of each.
 */
#include "../QtTestApplication.h"
#include "../TextView/EditorHarness.h"
#include "TovuMarkdownEditor/Links/MarkdownLinkEditorSheet.h"
#include "TovuMarkdownEditor/TextView/NativeMarkdownTextView.h"
#include "TovuUI/Alerts/Alert.h"
#include "TovuUI/Qt/QtSheetWindow.h"
#include "TovuUI/Qt/QtViewHostWidget.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QPainter>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

namespace tovu {
namespace {

using platform::toUTF8;
using testing::key;
using testing::typed;

// An editor in rich-text mode; Command-K opens the link sheet over its window.
struct LinkEditor : testing::Editor {
    // The mode is set and announced before the selection is made, so the selection lands in an
    // editor already in rich text. The range counts UTF-16 units of the Markdown source, not of
    // the text as drawn.
    LinkEditor(const std::u16string& note, platform::Utf16Range selection) : Editor(note) {
        coordinator->mode = MarkdownEditorMode::richText;
        coordinator->editorModeChanged();
        view->setSelectedRange(selection);
    }
    ui::Alert* open() {
        host.dispatchKey(typed(u"k", ui::commandKey));
        // Null when the key opened no sheet, so callers check it before use.
        return ui::Alert::sheet(host);
    }
    // Marks the start of the selection with a bar in a copy of the note: a caret at 6 in "see
    // [docs](guide.md) now" gives "see [d|ocs](guide.md) now". The selection's length is not
    // shown.
    std::string shown() const {
        std::u16string s(view->string());
        s.insert(static_cast<std::size_t>(view->selectedRange().location), u"|");
        return toUTF8(s);
    }
};

void click(ui::ViewHost& host, const ui::View& view) {
    // Mouse events are given in the root view's coordinates, so the button's own bounds must be
    // converted first.
    const ui::Rect r = view.convertToRoot(view.bounds());
    host.dispatchMouse({ui::MouseEvent::Type::down, ui::MouseEvent::Button::left, {r.midX(), r.midY()}});
    host.dispatchMouse({ui::MouseEvent::Type::up, ui::MouseEvent::Button::left, {r.midX(), r.midY()}});
}

void type(ui::Alert& sheet, std::u16string_view text) {
    // Sends one key press for each UTF-16 unit, which suits the plain characters used here; a
    // character made of two units would arrive as two halves.
    for (char16_t c : text) sheet.host().dispatchKey(typed(std::u16string(1, c)));
}

TEST(MarkdownLinkEditorSheet, ShowsTheLinkAndEachAnswerMakesItsOneEdit) {
    {
        LinkEditor e(u"see [docs](guide.md) now", {6, 0});
        ui::Alert* sheet = e.open();
        ASSERT_NE(sheet, nullptr);
        EXPECT_EQ(sheet->messageText(), u"Edit Link");
        std::vector<std::u16string> titles;
        for (const ui::Button* b : sheet->buttons()) titles.push_back(b->title().value_or(u""));
        EXPECT_EQ(titles, (std::vector<std::u16string>{u"Save", u"Cancel", u"Remove Link"}));
        ASSERT_EQ(sheet->textFields().size(), 2u);
        const ui::TextField* address = sheet->textFields()[0];
        const ui::TextField* text = sheet->textFields()[1];
        EXPECT_EQ(address->stringValue(), u"guide.md");
        EXPECT_EQ(address->placeholder(), MarkdownLinkEditor::addressPlaceholder);
        EXPECT_EQ(text->stringValue(), u"docs");
        EXPECT_EQ(text->placeholder(), u"Text to show (optional)");
        EXPECT_EQ(sheet->host().firstResponder(), text) << "a link with an address starts in its text";
        EXPECT_EQ(e.view->string(), u"see [docs](guide.md) now") << "opening edits nothing";
    }
    struct Case {
        const char* name;
        std::function<void(ui::Alert&)> answer;
        std::string expected;
    };
    const Case cases[] = {
        {"Save with both fields changed",
         [](ui::Alert& s) {
             // The field that has the focus starts with its contents selected, so typing replaces
             // "docs". Tab then goes to the address, where typing replaces "guide.md" in the same
             // way.
             type(s, u"guide");
             s.host().dispatchKey(key(ui::Key::tab));
             type(s, u"https://tovu.app/guide");
             s.host().dispatchKey(key(ui::Key::returnKey));
         },
         "see [guide](https://tovu.app/guide)| now"},
        {"Save with an empty text takes the address as the text",
         [](ui::Alert& s) {
             // One press empties the field, because the whole text is selected.
             s.host().dispatchKey(key(ui::Key::deleteBackward));
             click(s.host(), *s.buttons()[0]);
         },
         "see [guide.md](guide.md)| now"},
        {"Save with a blank address does nothing",
         [](ui::Alert& s) {
             s.host().dispatchKey(key(ui::Key::tab));
             // Spaces and a tab count as no address. The sheet still closes, but the caret stays
             // at its old place inside the link, while a real edit leaves it after the link.
             type(s, u" \t ");
             s.host().dispatchKey(key(ui::Key::returnKey));
         },
         "see [d|ocs](guide.md) now"},
        {"Remove Link keeps the text the link had",
         [](ui::Alert& s) {
             // Typed only to show that it is thrown away: removing the link brings back "docs",
             // not "changed".
             type(s, u"changed");
             click(s.host(), *s.buttons()[2]);
         },
         "see docs| now"},
        {"Cancel", [](ui::Alert& s) { s.host().dispatchKey(key(ui::Key::escape)); }, "see [d|ocs](guide.md) now"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new editor for each answer, since the edits change the note and the caret.
        LinkEditor e(u"see [docs](guide.md) now", {6, 0});
        ui::Alert* sheet = e.open();
        ASSERT_NE(sheet, nullptr);
        c.answer(*sheet);
        EXPECT_EQ(ui::Alert::sheet(e.host), nullptr);
        EXPECT_EQ(e.shown(), c.expected);
        // Whatever the answer, the keyboard goes back to the text.
        EXPECT_EQ(e.host.firstResponder(), e.view);
        e.kinds();
    }
}

TEST(MarkdownLinkEditorSheet, ANewLinkStartsInItsAddressAndAMovedLinkIsLeftAlone) {
    {
        LinkEditor e(u"plain words", {0, 5});
        ui::Alert* sheet = e.open();
        ASSERT_NE(sheet, nullptr);
        EXPECT_EQ(sheet->messageText(), u"Add Link");
        // There is no link yet, so Remove Link is not offered.
        EXPECT_EQ(sheet->buttons().size(), 2u);
        EXPECT_EQ(sheet->buttons()[0]->title(), u"Add");
        EXPECT_EQ(sheet->host().firstResponder(), sheet->textFields()[0]);
        EXPECT_EQ(sheet->textFields()[1]->stringValue(), u"plain");
        // An address with a space would end early in Markdown, so the edit wraps it in angle
        // brackets.
        type(*sheet, u"https://a.example/x y");
        sheet->host().dispatchKey(key(ui::Key::enter));
        EXPECT_EQ(e.shown(), "[plain](<https://a.example/x y>)| words");
    }
    {
        // A sync changes the note while the sheet is open: the answer would replace other text.
        LinkEditor e(u"see [docs](guide.md) now", {6, 0});
        ui::Alert* sheet = e.open();
        ASSERT_NE(sheet, nullptr);
        // Replacing "see" with the longer "look at" moves the link from 4 to 8, so the range it
        // had when the sheet opened now covers other characters.
        ASSERT_TRUE(e.session->applyExternalEdit({0, 3}, u"look at"));
        type(*sheet, u"guide");
        sheet->host().dispatchKey(key(ui::Key::returnKey));
        EXPECT_EQ(toUTF8(e.view->string()), "look at [docs](guide.md) now");
    }
    {
        // A view in no window shows nothing and never answers.
        ui::View orphan;
        bool applied = false;
        // The false result is how a caller learns that no answer will come.
        EXPECT_FALSE(MarkdownLinkEditor::present({{0, 0}, u"", u"", false}, orphan,
                                                 [&](const MarkdownEdit&) { applied = true; }));
        EXPECT_FALSE(applied);
    }
}

ui::QtSheetWindow* shownSheetWindow() {
    // Looks through the application's top-level windows and passes over hidden ones, so a sheet
    // that was closed but still exists is not taken for the open one.
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* sheet = dynamic_cast<ui::QtSheetWindow*>(widget); sheet && sheet->isVisible()) return sheet;
    return nullptr;
}

// "Edit Link…" from the link's context menu (light) and Command-K (dark), typed into the sheet's
// Qt window with QTest, in the assembled editor view.
TEST(MarkdownLinkEditorSheetQt, EditLinkWorksEndToEndInTheEditorWindow) {
    testing::ensureQtApplication();
    // Without the presenters the sheet would have no Qt window for shownSheetWindow to find. They
    // come after the application object, which Qt widgets need.
    ui::installQtSheetPresenters();
    for (const auto appearance : {ui::Appearance::Name::light, ui::Appearance::Name::dark}) {
        const bool light = appearance == ui::Appearance::Name::light;
        // The clock moves only by hand, so queued work runs at the runDue calls below and not at
        // moments that vary from run to run.
        platform::MainQueue queue(std::make_shared<platform::ManualClock>());
        NativeMarkdownTextView editor;
        editor.mode = MarkdownEditorMode::richText;
        editor.session = std::make_shared<MarkdownEditorSession>(u"Read the [release notes](notes.md) first.\n",
                                                                 platform::Uuid::random(), 0);
        auto coordinator = editor.makeCoordinator(&queue);
        ui::QtViewHostWidget widget;
        widget.host().setAppearance(ui::Appearance(appearance));
        widget.setRootView(editor.makeView(*coordinator));
        widget.setGeometry(100, 100, 560, 300);
        widget.show();
        auto* text = NativeMarkdownTextView::textView(*static_cast<ui::ScrollView*>(widget.host().rootView()));
        widget.host().makeFirstResponder(text);
        queue.runDue();
        QCoreApplication::processEvents();

        if (light) {
            // Position 12 is the "l" of "release": "Read the " takes 0 to 8, the bracket 9, and
            // the word starts at 10.
            const ui::Rect glyph = text->layoutManager().boundingRect({12, 1});
            const ui::Point at = text->convertToRoot(
                {glyph.midX() + text->textContainerOrigin().x, glyph.midY() + text->textContainerOrigin().y});
            const QPointF point(at.x, at.y);
            QMouseEvent press(QEvent::MouseButtonPress, point, widget.viewport()->mapToGlobal(point), Qt::RightButton,
                              Qt::RightButton, Qt::NoModifier);
            QCoreApplication::sendEvent(widget.viewport(), &press);
            QCoreApplication::processEvents();
            QMenu* menu = widget.shownMenu();
            ASSERT_NE(menu, nullptr);
            QAction* edit = nullptr;
            for (QAction* a : menu->actions())
                if (a->text() == QString::fromUtf8("Edit Link…")) edit = a;
            ASSERT_NE(edit, nullptr);
            edit->trigger();
            // Triggering the action from code does not close the menu as a real click would.
            menu->close();
        } else {
            text->setSelectedRange({12, 0});
            // The editor takes Qt's Control modifier as its command key.
            QTest::keyClick(&widget, Qt::Key_K, Qt::ControlModifier);
        }
        testing::spinQtUntil([] { return shownSheetWindow() != nullptr; });
        ui::QtSheetWindow* sheet = shownSheetWindow();
        ASSERT_NE(sheet, nullptr);
        EXPECT_EQ(sheet->parentWidget(), &widget);
        EXPECT_EQ(dynamic_cast<ui::Alert&>(sheet->sheet()).messageText(), u"Edit Link");

        // The keyboard is in the text field with its words selected: typing replaces them.
        QTest::keyClicks(sheet, light ? "changelog" : "notes");
        QTest::keyClick(sheet, Qt::Key_Tab);
        QTest::keyClicks(sheet, "https://tovu.app/changes");
        QCoreApplication::processEvents();

        // The sheet over the top of the editor window, as a person sees them.
        QImage shot = widget.grab().toImage();
        {
            QPainter painter(&shot);
            // Both windows are placed in screen coordinates, so the difference of their x gives
            // the sheet's place within the shot; vertically it is put at the top edge.
            painter.drawImage(sheet->x() - widget.x(), 0, sheet->grab().toImage());
        }
        ASSERT_TRUE(shot.save(QString::fromStdString(
            (testing::screenshotFolder() / (std::string("link-sheet-") + (light ? "light" : "dark") + ".png"))
                .string())));

        QTest::keyClick(sheet, Qt::Key_Return);
        EXPECT_FALSE(sheet->isVisible());
        // The edit and the focus are compared only after the queue has run what the answer left in
        // it.
        queue.runDue();
        EXPECT_EQ(toUTF8(text->string()), light ? "Read the [changelog](https://tovu.app/changes) first.\n"
                                                : "Read the [notes](https://tovu.app/changes) first.\n");
        EXPECT_EQ(widget.host().firstResponder(), text);
        // The condition is never true, so this spends its full limit letting Qt deal with events
        // still pending before the view is taken apart.
        testing::spinQtUntil([] { return false; }, 50);
        // Done while the widget, its root view and the coordinator are all still alive; the next
        // round builds its own.
        NativeMarkdownTextView::dismantleView(*static_cast<ui::ScrollView*>(widget.host().rootView()), *coordinator);
    }
}

}  // namespace
}  // namespace tovu
