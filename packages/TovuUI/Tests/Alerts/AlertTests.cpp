/*
 * Drives alert sheets and the one-line text field through the events a user would cause, then
 * checks what they answer. Each alert test puts an Alert over a view of a ViewHost, sends keys and
 * clicks to the alert's own host, and collects in a vector the responses that the completion is
 * given. The Alert works with a MainQueue owned by the test, so work left for a later turn runs
 * when runDue() is called. The layout test shows no sheet, and the last test uses a TextField as
 * the root view of a host, without an alert.
 */
#include "TovuUI/Alerts/Alert.h"

#include "TovuPlatform/queues/MainQueue.h"
#include "TovuUI/Pasteboard/Pasteboard.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace tovu::ui {
namespace {

KeyEvent key(Key k, unsigned modifiers = 0) {
    KeyEvent event;
    event.key = k;
    event.modifiers = modifiers;
    return event;
}

// Carries the text in both character members and leaves the key at its default, so a field takes
// it as typing and not as a command key.
KeyEvent typed(std::u16string text) {
    KeyEvent event;
    event.characters = text;
    event.charactersIgnoringModifiers = text;
    return event;
}

// The view has to be in the tree of this host: its middle is converted to root coordinates, which
// is where dispatchMouse looks for a target. Down and up land on the same point, so the pair
// counts as a click.
void click(ViewHost& host, const View& view) {
    const Rect r = view.convertToRoot(view.bounds());
    const Point at{r.midX(), r.midY()};
    host.dispatchMouse({MouseEvent::Type::down, MouseEvent::Button::left, at});
    host.dispatchMouse({MouseEvent::Type::up, MouseEvent::Button::left, at});
}

// A window's content with a view deep inside it that a sheet is begun over.
struct Window {
    ViewHost host;
    View* inner = nullptr;
    Window() {
        auto root = std::make_unique<View>(Rect{0, 0, 600, 400});
        // The tree owns this view, and inner is a plain pointer into it, taken before root is
        // moved into the host. It is valid while the window lives.
        inner = root->addSubview(std::make_unique<View>(Rect{20, 20, 200, 100}));
        host.setRootView(std::move(root));
    }
};

// An alert with Save, Cancel and Remove Link, in that order, and two fields. The order decides the
// answers: Cancel is the second button, so Escape answers secondButtonReturn.
struct LinkAlert {
    // Declared before the alert, which is given its address: members are made in this order and
    // destroyed in reverse, so the queue exists for as long as this struct holds the alert.
    platform::MainQueue queue;
    std::shared_ptr<Alert> alert = std::make_shared<Alert>(&queue);
    TextField* address = nullptr;
    TextField* text = nullptr;
    std::vector<Alert::Response> answers;
    std::vector<std::u16string> seen;  // the fields' values when the completion ran

    LinkAlert() {
        alert->setMessageText(u"Edit Link");
        alert->addButton(u"Save");
        alert->addButton(u"Cancel");
        alert->addButton(u"Remove Link");
        address = alert->addTextField(u"Address", u"https://old.example", u"https://example.com");
        text = alert->addTextField(u"Text", u"", u"Text to show (optional)");
    }
    bool begin(View& over) {
        // The completion captures this struct, which therefore has to stay in place until the
        // alert has ended.
        return alert->beginSheetModal(over, [this](Alert::Response r) {
            answers.push_back(r);
            // Reading the fields here checks that their views still exist, with the edited text,
            // while the completion runs.
            seen = {address->stringValue(), text->stringValue()};
        });
    }
};

TEST(Alert, KeysMoveBetweenFieldsAndEachWayOfEndingAnswersOnce) {
    // One way of ending the sheet and the response it must give. The function gets the whole
    // LinkAlert, so a case can send a key to the host or click one of the buttons.
    struct Case {
        const char* name;
        std::function<void(LinkAlert&)> end;
        Alert::Response response;
    };
    const Case cases[] = {
        {"Return in a field", [](LinkAlert& a) { a.alert->host().dispatchKey(key(Key::returnKey)); },
         Alert::firstButtonReturn},
        {"Enter", [](LinkAlert& a) { a.alert->host().dispatchKey(key(Key::enter)); }, Alert::firstButtonReturn},
        {"Escape", [](LinkAlert& a) { a.alert->host().dispatchKey(key(Key::escape)); }, Alert::secondButtonReturn},
        {"a click on the third button", [](LinkAlert& a) { click(a.alert->host(), *a.alert->buttons()[2]); },
         Alert::thirdButtonReturn},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new window and alert for each case, since an alert is ended once per pass and the
        // answers are counted from empty.
        Window window;
        LinkAlert a;
        ASSERT_TRUE(a.begin(*window.inner));
        EXPECT_EQ(Alert::sheet(window.host), a.alert.get());
        EXPECT_EQ(a.alert->parentHost(), &window.host);

        // The keyboard starts in the first field with its text selected, so typing replaces it.
        ASSERT_EQ(a.alert->host().firstResponder(), a.address);
        EXPECT_EQ(a.address->selectedRange(), (Utf16Range{0, 19}));
        a.alert->host().dispatchKey(typed(u"https://new.example"));
        a.alert->host().dispatchKey(key(Key::tab));
        EXPECT_EQ(a.alert->host().firstResponder(), a.text);
        a.alert->host().dispatchKey(typed(u"New"));
        // Tab wraps around, Shift-Tab goes back; neither types a tab.
        a.alert->host().dispatchKey(key(Key::tab));
        EXPECT_EQ(a.alert->host().firstResponder(), a.address);
        a.alert->host().dispatchKey(key(Key::backtab));
        EXPECT_EQ(a.alert->host().firstResponder(), a.text);
        // The text would hold a tab character here if one of the Tab keys had been typed into the
        // field instead of moving the focus.
        EXPECT_EQ(a.text->stringValue(), u"New");

        c.end(a);
        ASSERT_EQ(a.answers, std::vector<Alert::Response>{c.response});
        EXPECT_EQ(a.seen, (std::vector<std::u16string>{u"https://new.example", u"New"}));
        EXPECT_FALSE(a.alert->isShown());
        EXPECT_EQ(Alert::sheet(window.host), nullptr);

        // Keys after the end answer nothing more; the sheet's views live until the next turn.
        a.alert->host().dispatchKey(key(Key::returnKey));
        // Ending an alert that has already ended is ignored: the completion does not run a second
        // time and the count stays at 1.
        a.alert->end(Alert::firstButtonReturn);
        EXPECT_EQ(a.answers.size(), 1u);
        std::weak_ptr<Alert> weak = a.alert;
        // Drops the test's own reference. The alert still lives, because work waiting in the queue
        // holds it, and it goes when runDue() has run that work. This lets an alert be ended from
        // inside an event of its own views.
        a.alert.reset();
        EXPECT_FALSE(weak.expired());
        a.queue.runDue();
        EXPECT_TRUE(weak.expired());
    }
}

TEST(Alert, RefusesAViewInNoWindowAndASecondSheetOverOneWindow) {
    Window window;
    View orphan;
    LinkAlert first;
    // A view without a host gives the sheet no window to cover, so begin answers false and leaves
    // the alert unshown and usable for the next call.
    EXPECT_FALSE(first.begin(orphan));
    EXPECT_FALSE(first.alert->isShown());

    ASSERT_TRUE(first.begin(*window.inner));
    LinkAlert second;
    EXPECT_FALSE(second.begin(*window.host.rootView())) << "one sheet per window";
    EXPECT_FALSE(first.begin(*window.inner)) << "a shown alert is not begun again";
    // Escape ends the first sheet at once, which frees the window for the second without a turn of
    // the queue.
    first.alert->host().dispatchKey(key(Key::escape));
    ASSERT_TRUE(second.begin(*window.host.rootView()));
    // A response given to end() reaches the completion unchanged, even one that belongs to no
    // button.
    second.alert->end(Alert::abortResponse);
    EXPECT_EQ(first.answers, std::vector<Alert::Response>{Alert::secondButtonReturn});
    EXPECT_EQ(second.answers, std::vector<Alert::Response>{Alert::abortResponse});

    // The window going ends its sheet, which then blocks no later window.
    auto gone = std::make_unique<Window>();
    LinkAlert third;
    ASSERT_TRUE(third.begin(*gone->inner));
    // Destroys the host under a shown sheet. The alert outlives it, so it must answer
    // abortResponse and give up its pointer to the host, which would dangle otherwise.
    gone.reset();
    EXPECT_EQ(third.answers, std::vector<Alert::Response>{Alert::abortResponse});
    EXPECT_FALSE(third.alert->isShown());
    EXPECT_EQ(third.alert->parentHost(), nullptr);
}

TEST(Alert, TheFocusStartsWhereAskedAndEscapeNeedsACancelButton) {
    Window window;
    platform::MainQueue queue;
    auto alert = std::make_shared<Alert>(&queue);
    alert->setMessageText(u"Rename");
    alert->addButton(u"OK");
    TextField* name = alert->addTextField(u"Name", u"Plan");
    TextField* folder = alert->addTextField(u"Folder", u"Work");
    // Without this call the focus would start in the first field, as the first test shows; the
    // field has to be one added to this alert.
    alert->setInitialFirstResponder(folder);
    std::vector<Alert::Response> answers;
    ASSERT_TRUE(alert->beginSheetModal(*window.inner, [&](Alert::Response r) { answers.push_back(r); }));
    EXPECT_EQ(alert->host().firstResponder(), folder);
    // A click into a field places the caret instead of selecting the whole text.
    click(alert->host(), *name);
    EXPECT_EQ(alert->host().firstResponder(), name);
    EXPECT_EQ(name->selectedRange().length, 0);
    alert->host().dispatchKey(key(Key::escape));
    EXPECT_TRUE(answers.empty()) << "without a Cancel button Escape ends nothing";
    // Return still works after the ignored Escape, and it answers for the first button although no
    // button has the focus.
    alert->host().dispatchKey(key(Key::returnKey));
    EXPECT_EQ(answers, std::vector<Alert::Response>{Alert::firstButtonReturn});
}

TEST(Alert, LaysTheFieldsOutUnderTheMessageAndTheButtonsFromTheRight) {
    LinkAlert a;
    // The size is known before the alert is shown over a window, so the frames below are checked
    // without one.
    const Size size = a.alert->size();
    const View* fields = a.address->superview();
    EXPECT_EQ(fields->frame().size, (Size{Alert::fieldWidth, 104}));
    EXPECT_EQ(a.address->frame(),
              (Rect{0, Alert::captionHeight + Alert::captionSpacing, 300, TextField::defaultHeight}));
    EXPECT_EQ(a.text->frame().maxY(), 104);
    EXPECT_EQ(size.width, Alert::fieldWidth + 2 * Alert::margin);
    const auto& buttons = a.alert->buttons();
    EXPECT_TRUE(buttons[0]->isDefault);
    EXPECT_FALSE(buttons[1]->isDefault);
    // The first button added is the rightmost one, ending at the margin, and later ones follow to
    // its left. Y grows downwards, so a larger minY means lower in the sheet.
    EXPECT_EQ(buttons[0]->frame().maxX(), size.width - Alert::margin);
    EXPECT_LT(buttons[1]->frame().maxX(), buttons[0]->frame().minX());
    EXPECT_LT(buttons[2]->frame().maxX(), buttons[1]->frame().minX());
    EXPECT_GT(buttons[0]->frame().minY(), fields->frame().maxY());
    EXPECT_EQ(buttons[0]->frame().maxY(), size.height - Alert::margin);
}

TEST(TextField, HoldsOneLineAndKeepsTheCaretInSight) {
    ViewHost host;
    auto owned = std::make_unique<TextField>(Rect{0, 0, 120, TextField::defaultHeight});
    TextField* field = owned.get();
    host.setRootView(std::move(owned));
    ASSERT_TRUE(host.makeFirstResponder(field));

    // Typed, pasted and composed breaks become spaces; Return types nothing.
    field->insertText(u"one\ntwo\r\nthree\u2028four");
    EXPECT_EQ(field->stringValue(), u"one two three four");
    host.dispatchKey(key(Key::returnKey));
    EXPECT_EQ(field->stringValue(), u"one two three four");
    Pasteboard board;
    board.setString("\nfive\rsix");
    field->setPasteboard(&board);
    // The leading break of the pasted text is kept as a space, which is what separates "four" from
    // "five" in the result.
    ASSERT_TRUE(field->doCommand("paste:"));
    EXPECT_EQ(field->stringValue(), u"one two three four five six");
    field->setStringValue(u"a\nb");
    EXPECT_EQ(field->stringValue(), u"a b");

    // A text wider than the field slides so that the caret shows, and back again.
    field->setStringValue(u"https://example.com/a/long/path/that/runs/past/the/edge");
    const double atEnd = field->horizontalOffset();
    EXPECT_GT(atEnd, 100);
    // The caret's x is in the coordinates of the laid-out text. Taking the offset away gives its
    // place in the field, which must not be past the width of 120.
    const double caret = field->layoutManager().boundingRect({field->selectedRange().location, 0}).x();
    EXPECT_LE(caret - atEnd, 120);
    field->setSelectedRange({0, 0});
    EXPECT_EQ(field->horizontalOffset(), 0);
    // A text that fits needs no sliding, so the offset is 0 even with a new value set.
    field->setStringValue(u"short");
    EXPECT_EQ(field->horizontalOffset(), 0);
}

}  // namespace
}  // namespace tovu::ui
