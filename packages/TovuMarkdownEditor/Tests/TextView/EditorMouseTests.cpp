/*
 * Sends mouse events to a note shown in a Qt widget and checks what opens, how the text and
 * selection change and which pointer shape appears. The fixture wires record, coordinator and
 * widget together and replaces the opening hooks with ones that log a line of text. A test turns a
 * text offset into a layout point and then a widget point, sends the event, lets the queue and Qt
 * settle, and compares the results. Where the caret stands matters, since a link holding it reacts
 * differently to a click, so the tests place it first.
 */
#include "../QtTestApplication.h"
#include "TovuMarkdown/Highlighting/MarkdownCodeLanguage.h"
#include "TovuMarkdownEditor/Basics/MarkdownAttributeKeys.h"
#include "TovuMarkdownEditor/Drawing/MarkdownLayoutManager.h"
#include "TovuMarkdownEditor/TextView/MarkdownImageInteraction.h"
#include "TovuMarkdownEditor/TextView/NativeMarkdownTextView.h"
#include "TovuPlatform/dates/Calendar.h"
#include "TovuPlatform/queues/MainQueue.h"
#include "TovuPlatform/text/Utf.h"
#include "TovuTestSupport/MainQueueDriving.h"
#include "TovuTestSupport/TemporaryDirectory.h"
#include "TovuUI/Menus/Menu.h"
#include "TovuUI/Qt/QtViewHostWidget.h"

#include <QCoreApplication>
#include <QEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace tovu {
namespace {

using platform::toUTF8;
using platform::Utf16Range;
namespace Keys = MarkdownAttributeKeys;

ui::Point centre(const ui::Rect& r) { return {r.x() + r.width() / 2, r.y() + r.height() / 2}; }

// A note in the editor view inside an offscreen widget, clicked as a user would, with every
// opening hook recorded.
struct ClickedEditor {
    // Time moves when a test advances this clock, so timed effects are checked without waiting. It
    // is declared before the queue, which is built from it.
    std::shared_ptr<platform::ManualClock> clock = std::make_shared<platform::ManualClock>();
    platform::MainQueue queue{clock};
    // A pasteboard of the test's own, so that copying leaves the system's clipboard alone and the
    // result can be read directly.
    ui::Pasteboard board;
    NativeMarkdownTextView record;
    std::shared_ptr<NativeMarkdownTextView::Coordinator> coordinator;
    std::unique_ptr<ui::QtViewHostWidget> widget;
    // Borrowed from the widget's view tree, so it is valid only while the widget lives.
    NativeMarkdownBackingTextView* text = nullptr;
    std::vector<std::string> opened;

    // The configure step runs before the coordinator is made, so both start from the finished
    // record. It also runs before the two recording hooks are set: a wikilink or tag hook given
    // there would be replaced.
    explicit ClickedEditor(const std::u16string& note, MarkdownEditorMode mode = MarkdownEditorMode::markdown,
                           const std::function<void(NativeMarkdownTextView&)>& configure = {}) {
        // Qt needs an application object before the first widget is created.
        testing::ensureQtApplication();
        record.session = std::make_shared<MarkdownEditorSession>(note, platform::Uuid::random(), 0);
        record.mode = mode;
        if (configure) configure(record);
        record.onOpenWikilink = [this](const std::u16string& target) { opened.push_back("note " + toUTF8(target)); };
        record.onOpenTag = [this](const std::u16string& tag) { opened.push_back("tag " + toUTF8(tag)); };
        coordinator = record.makeCoordinator(&queue);
        widget = std::make_unique<ui::QtViewHostWidget>();
        widget->setRootView(record.makeView(*coordinator));
        widget->resize(600, 400);
        widget->show();
        text = NativeMarkdownTextView::textView(*static_cast<ui::ScrollView*>(widget->host().rootView()));
        text->setPasteboard(&board);
        text->openURL = [this](const platform::URL& url) { opened.push_back("url " + url.absoluteString()); };
        // Returning true tells the view that the file link was dealt with.
        text->onOpenFileLink = [this](const std::string& file) {
            opened.push_back("file " + file);
            return true;
        };
        widget->host().makeFirstResponder(text);
        settle();
    }
    ~ClickedEditor() {
        // Done in the destructor's body, while the widget, its root view and the coordinator all
        // still exist; the members are destroyed after it.
        NativeMarkdownTextView::dismantleView(*static_cast<ui::ScrollView*>(widget->host().rootView()), *coordinator);
    }
    void settle() {
        // Work that queues more work gets further rounds, up to eight. The loop ends early at a
        // round that ran nothing, and the limit keeps work that requeues itself from hanging the
        // test.
        for (int i = 0; i < 8 && queue.runDue() > 0; ++i) {
        }
        QCoreApplication::processEvents();
    }
    ui::Point layoutPoint(std::int64_t index) {
        // The layout manager measures in the container's coordinates; adding the container's
        // origin gives a point in the view.
        const ui::Rect r = text->layoutManager().boundingRect({index, 1});
        return {r.x() + r.width() / 2 + text->textContainerOrigin().x,
                r.y() + r.height() / 2 + text->textContainerOrigin().y};
    }
    QPoint widgetPoint(ui::Point inView) {
        const ui::Point root = text->convertToRoot(inView);
        // Dropping the fraction moves a point left and up by less than a pixel, so a click aimed
        // at the middle of a character does not slip into its right half, and the caret goes
        // before that character.
        return {static_cast<int>(root.x), static_cast<int>(root.y)};
    }
    // The middle of the character at a unit, in the widget.
    QPoint at(std::int64_t index) { return widgetPoint(layoutPoint(index)); }
    std::int64_t find(std::u16string_view needle) const {
        // Gives the first match. Text that is not there comes back as -1, which a caller adding 1
        // would turn into offset 0, so pass text the note is known to hold.
        return static_cast<std::int64_t>(text->string().find(needle));
    }
    void click(QPoint point, Qt::MouseButton button = Qt::LeftButton) {
        QTest::mouseClick(widget->viewport(), button, Qt::NoModifier, point);
        settle();
    }
    Qt::CursorShape pointerOver(QPoint point) {
        // The event goes straight to the viewport with no button held; the real pointer is not
        // involved. The shape is read after settling, once the view has answered the move.
        QMouseEvent move(QEvent::MouseMove, point, widget->viewport()->mapToGlobal(point), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        QCoreApplication::sendEvent(widget->viewport(), &move);
        settle();
        return widget->viewport()->cursor().shape();
    }
    // Empties the log as it reads it, so each check sees what was opened since the last one.
    std::vector<std::string> takeOpened() { return std::exchange(opened, {}); }
};

const std::u16string linkNote =
    u"see [site](https://example.com/a) and [[Other Note]] then #plans and [doc](report.pdf) and "
    u"[page](Notes/Page.md) end";

TEST(EditorMouse, ASingleClickOpensWhatItLandsOnThroughTheHooks) {
    ClickedEditor e(linkNote);
    struct Case {
        const char16_t* on;
        std::vector<std::string> left, middle;
    };
    // The left and middle buttons agree except on a tag, which a middle click does not open. The
    // link to Notes/Page.md is reported as a note without its extension, while report.pdf goes to
    // the file hook as written.
    const Case cases[] = {
        {u"site", {"url https://example.com/a"}, {"url https://example.com/a"}},
        {u"Other", {"note Other Note"}, {"note Other Note"}},
        {u"plans", {"tag plans"}, {}},
        {u"doc]", {"file report.pdf"}, {"file report.pdf"}},
        {u"page]", {"note Notes/Page"}, {"note Notes/Page"}},
        {u"end", {}, {}},
    };
    for (const auto& c : cases) {
        const auto index = e.find(c.on) + 1;
        // Offset 0 is outside every link, so the click follows the link instead of editing it, and
        // a caret that did not move is easy to tell from one placed at the click.
        e.text->setSelectedRange({0, 0});
        e.click(e.at(index));
        EXPECT_EQ(e.takeOpened(), c.left) << toUTF8(c.on);
        EXPECT_EQ(e.text->selectedRange().location, c.left.empty() ? index : 0) << "a followed click places no caret";
        e.text->setSelectedRange({0, 0});
        e.click(e.at(index), Qt::MiddleButton);
        EXPECT_EQ(e.takeOpened(), c.middle) << "middle " << toUTF8(c.on);
        EXPECT_EQ(e.text->selectedRange().location, 0) << "a middle click places no caret";
    }
    // The second press of a double click selects the word, it does not open again.
    const QPoint site = e.at(e.find(u"site") + 1);
    // Sent to the host directly so that the click count of 2 is stated, not left to the timing
    // between two presses.
    e.widget->host().dispatchMouse({ui::MouseEvent::Type::down,
                                    ui::MouseEvent::Button::left,
                                    {static_cast<double>(site.x()), static_cast<double>(site.y())},
                                    2});
    e.settle();
    EXPECT_TRUE(e.takeOpened().empty());
    EXPECT_EQ(e.text->selectedRange(), (Utf16Range{e.find(u"site"), 4}));
}

TEST(EditorMouse, ALinkHoldingTheCaretIsEditedInMarkdownAndFollowedInRichText) {
    for (const auto mode : {MarkdownEditorMode::markdown, MarkdownEditorMode::richText}) {
        ClickedEditor e(linkNote, mode);
        const auto site = e.find(u"site");
        // The caret stands at site + 2 and the click lands at site + 1, so a caret placed by the
        // click differs from one that stayed.
        e.text->setSelectedRange({site + 2, 0});
        e.click(e.at(site + 1));
        if (mode == MarkdownEditorMode::markdown) {
            EXPECT_TRUE(e.takeOpened().empty());
            EXPECT_EQ(e.text->selectedRange().location, site + 1);
        } else {
            EXPECT_EQ(e.takeOpened(), std::vector<std::string>{"url https://example.com/a"});
        }
    }
}

TEST(EditorMouse, TaskBoxesToggleByClickAndUndo) {
    const std::u16string note = u"- [ ] open\n- [x] done\n- [X] Done\n- [/] doing\n- [-] dropped\nnot [ ] a box";
    ClickedEditor e(note);
    struct Case {
        std::int64_t line;
        char16_t after;
        const char* state;
    };
    // An open or half-done task becomes done; a done task, with either case of x, and a dropped
    // one become open.
    const Case cases[] = {
        {0, u'x', "done"}, {1, u' ', "open"}, {2, u' ', "open"}, {3, u'x', "done"}, {4, u' ', "open"}};
    const auto lineStart = [&](std::int64_t line) {
        std::int64_t at = 0;
        for (std::int64_t i = 0; i < line; ++i) at = e.text->string().find(u'\n', at) + 1;
        return at;
    };
    // The caret on the last line: the boxes are folded, not revealed as source.
    const Utf16Range caret{static_cast<std::int64_t>(note.size()), 0};
    for (const auto& c : cases) {
        const std::int64_t box = lineStart(c.line) + 2;
        e.text->setSelectedRange(caret);
        e.click(e.at(box + 1));
        EXPECT_EQ(e.text->string()[box + 1], c.after) << c.line;
        // The state is an attribute on the opening bracket, one unit before the mark that was
        // clicked.
        const auto state = e.text->textStorage().attribute(Keys::markdownCheckbox(), box);
        ASSERT_TRUE(state) << c.line;
        EXPECT_EQ(std::get<std::string>(state->storage()), c.state) << c.line;
        EXPECT_EQ(e.text->selectedRange(), caret) << "the caret stays where it was";
    }
    EXPECT_EQ(toUTF8(e.record.session->snapshot()),
              "- [x] open\n- [ ] done\n- [ ] Done\n- [x] doing\n- [ ] dropped\nnot [ ] a box");
    // A box that is not a task's is text; undo takes the toggles back one by one.
    const auto plainBox = e.find(u"[ ] a") + 1;
    e.click(e.at(plainBox));
    EXPECT_EQ(e.text->string()[plainBox], u' ');
    EXPECT_EQ(e.text->selectedRange().location, plainBox);
    // Five undos for five toggles: they would fall short of the first note if the click on the
    // plain box had added a step.
    for (int i = 0; i < 5; ++i) e.record.session->undoManager()->undo();
    EXPECT_EQ(e.text->string(), note);
    // A view that is not editable leaves boxes alone.
    e.text->setEditable(false);
    // Unit 3 is the mark of the first task, which did toggle while the view was editable.
    e.click(e.at(3));
    EXPECT_EQ(e.text->string(), note);
}

TEST(EditorMouse, CheckingTheBoxOfARepeatingReminderTicksTheReminder) {
    const std::u16string note = u"- [ ] walk (@2026-03-01 9:00 AM, every day)\n- [ ] once (@2026-03-01)\nend";
    for (const bool allows : {true, false}) {
        ClickedEditor e(note);
        e.text->allowsReminders = allows;
        // A fixed day, so the date written into the reminder is known: 10 March 2026 gives "done
        // 2026-03-10".
        e.text->now = [] { return *platform::Calendar::current().gregorianDate(2026, 3, 10, 12, 0); };
        const Utf16Range caret{static_cast<std::int64_t>(note.size()), 0};
        e.text->setSelectedRange(caret);
        e.click(e.at(3));
        // Looked up after the first click, because ticking the repeating reminder adds 17 units to
        // the line above. Three units before "once" is the mark of its box.
        e.click(e.at(e.find(u"once") - 3));
        // With reminders allowed the repeating task stays open and records the day; without them
        // its box is checked like any other. The reminder that does not repeat is checked in both
        // cases.
        const std::string expected = allows ? "- [ ] walk (@2026-03-01 9:00 AM, every day, done 2026-03-10)\n"
                                            : "- [x] walk (@2026-03-01 9:00 AM, every day)\n";
        EXPECT_EQ(toUTF8(e.record.session->snapshot()), expected + "- [x] once (@2026-03-01)\nend") << allows;
        EXPECT_EQ(e.text->selectedRange().location, e.text->textStorage().length()) << "the caret moved with the text";
    }
}

TEST(EditorMouse, ThePointerShowsWhatAClickDoes) {
    ClickedEditor e(u"- [ ] task with [site](https://example.com) and #tag and [[Note]] words");
    e.text->setSelectedRange({e.text->textStorage().length(), 0});
    EXPECT_EQ(e.pointerOver(e.at(e.find(u"site") + 1)), Qt::PointingHandCursor);
    EXPECT_EQ(e.pointerOver(e.at(e.find(u"tag") + 1)), Qt::PointingHandCursor);
    EXPECT_EQ(e.pointerOver(e.at(e.find(u"Note") + 1)), Qt::PointingHandCursor);
    EXPECT_EQ(e.pointerOver(e.at(3)), Qt::ArrowCursor) << "over the task box";
    EXPECT_EQ(e.pointerOver(e.at(e.find(u"words") + 1)), Qt::IBeamCursor);
    // Without a tag hook a tag is text.
    e.text->onOpenTag = nullptr;
    // The same spot as before, hovered after the hook was removed from the live view: the pointer
    // follows the hook's present value.
    EXPECT_EQ(e.pointerOver(e.at(e.find(u"tag") + 1)), Qt::IBeamCursor);
}

TEST(EditorMouse, CodeBlockChipsCopyAndPickTheLanguage) {
    ClickedEditor e(u"Intro\n\n```Swift\nlet x = 1\nprint(x)\n```\n\nafter\n");
    // Three units into the name, for the last check: "Swift" starts at 10, so the caret is at 13.
    // Removing five units would put it at 8, inside the text before the name, and it must stop at
    // 10.
    e.text->setSelectedRange({e.find(u"Swift") + 3, 0});
    const auto inCode = e.find(u"let") + 1;
    e.pointerOver(e.at(inCode));
    MarkdownChipBar* bar = e.text->codeBlockChips();
    ASSERT_NE(bar, nullptr);
    EXPECT_TRUE(bar->isShown());
    // Item 0 is the language and item 1 is copy; frameOfButton below takes the same numbers.
    EXPECT_EQ(bar->items()[0].title, std::optional<std::string>("Swift"));
    EXPECT_EQ(bar->items()[1].symbol, "doc");
    e.pointerOver(e.at(e.find(u"after") + 1));
    EXPECT_FALSE(bar->isShown()) << "off the block the bar hides";
    // Brings the bar back, since its buttons are clicked next.
    e.pointerOver(e.at(inCode));

    // Copy: the code without its fences, and a checkmark for 1.4 s.
    e.click(e.widgetPoint(centre(bar->frameOfButton(1))));
    EXPECT_EQ(e.board.stringForType(), std::optional<std::string>("let x = 1\nprint(x)\n"));
    EXPECT_EQ(bar->items()[1].symbol, "checkmark");
    // 1300 ms is just short of the 1.4 s and the next 200 ms go past it, to 1500. Advancing the
    // clock only makes the reset due; settling runs it.
    e.clock->advance(std::chrono::milliseconds(1300));
    e.settle();
    EXPECT_EQ(bar->items()[1].symbol, "checkmark");
    e.clock->advance(std::chrono::milliseconds(200));
    e.settle();
    EXPECT_EQ(bar->items()[1].symbol, "doc");

    // The language menu pops up on the next turn, marks the fence's language read in lower case.
    e.click(e.widgetPoint(centre(bar->frameOfButton(0))));
    QMenu* shown = e.widget->shownMenu();
    ASSERT_NE(shown, nullptr);
    QStringList marked;
    int separators = 0;
    for (QAction* a : shown->actions()) {
        if (a->isSeparator()) ++separators;
        if (a->isChecked()) marked << a->text();
    }
    EXPECT_EQ(marked.join('|').toStdString(), "Swift");
    EXPECT_EQ(separators, 1);
    EXPECT_EQ(shown->actions().front()->text().toStdString(), "Plain");
    // The menu must outlive being closed, as its actions are read again and one is triggered by
    // hand.
    shown->close();
    // Choosing Plain empties the info string; the caret after it moves back, not before its start.
    const auto fence = e.find(u"Swift");
    for (QAction* a : shown->actions())
        if (a->text() == "Plain") a->trigger();
    e.settle();
    EXPECT_EQ(toUTF8(e.text->string()), "Intro\n\n```\nlet x = 1\nprint(x)\n```\n\nafter\n");
    EXPECT_EQ(e.text->selectedRange().location, fence);
}

TEST(EditorMouse, TheLanguageMenuListsAnUnknownFenceNameAndDrawnChromeTakesClicks) {
    ClickedEditor e(u"```Zig2\nconst a = 1;\n```\n");
    auto* layout = dynamic_cast<MarkdownLayoutManager*>(&e.text->layoutManager());
    ASSERT_NE(layout, nullptr);
    // The layout manager now draws the language and copy controls itself, so the clicks below aim
    // at the rectangles it reports and not at a chip bar.
    layout->drawsCodeBlockChrome = true;
    const auto chrome = layout->codeBlockChrome({0, e.text->textStorage().length()}, e.text->textContainer(),
                                                e.text->textContainerOrigin());
    ASSERT_TRUE(chrome);
    e.click(e.widgetPoint(centre(chrome->copy)));
    EXPECT_EQ(e.board.stringForType(), std::optional<std::string>("const a = 1;\n"));
    EXPECT_EQ(layout->copiedBlock, 0);
    e.click(e.widgetPoint(centre(chrome->picker)));
    QMenu* shown = e.widget->shownMenu();
    ASSERT_NE(shown, nullptr);
    const auto actions = shown->actions();
    // Checked first because the next lines index from the end of the list.
    ASSERT_GE(actions.size(), 4);
    // A fence name that the language list lacks gets its own entry after a separator, in lower
    // case and checked, so the menu still shows the block's present choice.
    EXPECT_TRUE(actions[actions.size() - 2]->isSeparator());
    EXPECT_EQ(actions.back()->text().toStdString(), "zig2");
    EXPECT_TRUE(actions.back()->isChecked());
    bool tipped = false;
    for (QAction* a : actions) tipped = tipped || a->toolTip() == "Named on the fence; not coloured";
    // The tip is expected only if the language table has an entry without highlighting, so the
    // test holds when the table changes.
    EXPECT_EQ(tipped, std::any_of(MarkdownCodeLanguage::all().begin(), MarkdownCodeLanguage::all().end(),
                                  [](const auto& entry) { return !entry.isHighlighted; }));
    shown->close();
    for (QAction* a : actions)
        if (a->text() == "Python") a->trigger();
    e.settle();
    // The menu's title is "Python", but the name written on the fence is in lower case.
    EXPECT_EQ(toUTF8(e.text->string()), "```python\nconst a = 1;\n```\n");
    // A choice made when no menu is open does nothing.
    e.text->setCodeLanguage("rust");
    EXPECT_EQ(toUTF8(e.text->string()), "```python\nconst a = 1;\n```\n");
}

}  // namespace
}  // namespace tovu

namespace tovu {
namespace {

// A picture on a line of its own: the pointer over it brings its two corner chips, leaving the
// view takes them away, and a single click on the picture or on its first chip opens it large in
// the preview panel (the one diagrams open in), while a click on a link below still opens the link.
TEST(EditorMouse, APictureShowsItsChipsUnderThePointerAndOpensLargeByAClick) {
    // Declared before the editor, whose image resolver refers to it, so the folder outlives the
    // editor.
    testing::TemporaryDirectory folder;
    const std::string made = "ffmpeg -loglevel error -y -f lavfi -i color=c=red:s=160x80 -frames:v 1 '" +
                             (folder / "pic.png").string() + "'";
    // A missing or failing ffmpeg stops the test here, not after the long wait for a picture that
    // cannot load.
    ASSERT_EQ(std::system(made.c_str()), 0);
    ClickedEditor e(u"Intro\n\n![a](pic.png)\n\n[site](https://example.com/a) end\n", MarkdownEditorMode::markdown,
                    [&](NativeMarkdownTextView& record) {
                        record.resolveImage = [&](const std::u16string& name) -> std::optional<std::filesystem::path> {
                            const auto file = folder / toUTF8(name);
                            // A name with no file behind it resolves to nothing.
                            return std::filesystem::exists(file) ? std::optional(file) : std::nullopt;
                        };
                    });
    e.text->setSelectedRange({0, 0});  // the caret away from the picture, which shows drawn
    MarkdownImageInteraction* interaction = e.coordinator->imageInteraction();
    ASSERT_NE(interaction, nullptr);
    ui::PreviewPanel panel;
    interaction->panel = &panel;
    // The middle of the picture's line, once the picture has loaded and its line grew.
    const std::int64_t picture = e.find(u"![a]");
    ui::Point over;
    const auto moved = [&](ui::Point inView) {
        return ui::MouseEvent{ui::MouseEvent::Type::moved, ui::MouseEvent::Button::left, e.text->convertToRoot(inView)};
    };
    // The picture loads some time after the view is made, so the condition is polled for up to 20
    // seconds while Qt's events are handled.
    ASSERT_TRUE(testing::runMainQueueUntil(
        e.queue,
        [&] {
            QCoreApplication::processEvents();
            // Layout is brought up to date first, otherwise the line's rectangle could be the one
            // from before the picture loaded.
            e.text->layoutManager().ensureLayoutForContainer();
            const ui::Rect line = e.text->layoutManager().lineFragmentRect(picture);
            over = {e.text->textContainerOrigin().x + 40, e.text->textContainerOrigin().y + line.midY()};
            // The picture is 80 pixels high, so a line above 60 has grown past plain text. The
            // second half makes sure that the point, 40 from the left of a picture 160 wide,
            // really hits it.
            return line.height() > 60 && interaction->imageContext(moved(over)).has_value();
        },
        std::chrono::seconds(20)));
    const ui::Rect frame = interaction->imageContext(moved(over))->hit.frame;

    EXPECT_EQ(e.pointerOver(e.widgetPoint(over)), Qt::ArrowCursor) << "a picture is no text";
    MarkdownChipBar* chips = interaction->imageChips();
    ASSERT_NE(chips, nullptr);
    EXPECT_TRUE(chips->isShown());
    const double offset = chips->style().cornerOffset;
    // The chips sit in the upper right corner, inside the picture by the same offset on both
    // sides.
    EXPECT_EQ(chips->frame().maxX(), frame.maxX() - offset);
    EXPECT_EQ(chips->frame().minY(), frame.minY() + offset);
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(e.widget->viewport(), &leave);
    EXPECT_FALSE(chips->isShown()) << "leaving the view hides them";

    // The first chip, clicked through the widget, opens the picture large.
    e.pointerOver(e.widgetPoint(over));
    ASSERT_TRUE(chips->isShown());
    e.click(e.widgetPoint(centre(chips->frameOfButton(0))));
    EXPECT_TRUE(panel.isVisible());
    EXPECT_EQ(panel.currentItem(), folder / "pic.png");
    // Escape is taken by the panel and closes it, which also leaves it closed for the next way of
    // opening.
    EXPECT_TRUE(panel.handleKey({ui::Key::escape, u"\x1b", u"\x1b"}));
    EXPECT_FALSE(panel.isVisible());
    EXPECT_EQ(e.text->selectedRange(), (Utf16Range{0, 0})) << "the click went to the chip, not the text";

    // A click on the picture itself, away from the chips, does the same.
    e.pointerOver(e.widgetPoint({frame.minX() + 10, frame.maxY() - 10}));
    // Ten units in from the lower left corner, the one opposite the chips, so the click meets the
    // picture and not a button.
    e.click(e.widgetPoint({frame.minX() + 10, frame.maxY() - 10}));
    EXPECT_TRUE(panel.isVisible());
    EXPECT_EQ(panel.currentItem(), folder / "pic.png");
    EXPECT_TRUE(panel.handleKey({ui::Key::escape, u"\x1b", u"\x1b"}));
    EXPECT_TRUE(e.takeOpened().empty());

    // Off the picture, the pointer takes the chips away and a click on the link opens the link.
    e.pointerOver(e.at(e.find(u"site")));
    EXPECT_FALSE(chips->isShown());
    e.click(e.at(e.find(u"site")));
    EXPECT_EQ(e.takeOpened(), std::vector<std::string>{"url https://example.com/a"});
    EXPECT_FALSE(panel.isVisible());
}

}  // namespace
}  // namespace tovu
