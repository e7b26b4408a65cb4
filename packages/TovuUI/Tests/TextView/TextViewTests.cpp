/*
 * Drives a text view mostly as a host would, by sending key and mouse events, and checks the
 * resulting text, selection, undo steps, pasteboard contents and drawing. A shared fixture wires
 * the view to a pasteboard, a queue on a hand-driven clock and a font with fixed measures, so that
 * points and times in the tests can be exact. Events enter at the host and reach the view as first
 * responder or by position, and the tests then read the state back from the view. Undo tests rely
 * on caret moves to close a typing step.
 */
#include "TovuUI/TextView/TextView.h"

#include "TovuPlatform/queues/MainQueue.h"
#include "TovuPlatform/text/Utf.h"
#include "TovuUI/Fonts/TestFont.h"

#include <QString>
#include <QTextBoundaryFinder>

#include <gtest/gtest.h>

#include <limits>
#include <random>
#include <set>
#include <vector>

namespace tovu::ui {
namespace {

KeyEvent key(Key k, unsigned modifiers = 0) { return {k, {}, {}, modifiers}; }
KeyEvent typed(std::u16string text, unsigned modifiers = 0) { return {Key::character, text, text, modifiers}; }

// A text view as the root of a host, first responder, on the test font, with its own pasteboard
// and a main queue on a manual clock.
struct TextViewFixture {
    // The order of these members matters. The queue is built from the clock, so the clock comes
    // first. Members are destroyed in reverse, so the host, which owns the view, goes before the
    // pasteboard and the queue whose addresses the view was given.
    std::shared_ptr<platform::ManualClock> clock = std::make_shared<platform::ManualClock>();
    platform::MainQueue queue{clock};
    Pasteboard board;
    ViewHost host;
    TextView* view;

    explicit TextViewFixture(std::shared_ptr<UndoManager> undo = nullptr) {
        auto made = std::make_unique<TextView>(Rect{0, 0, 200, 100});
        view = made.get();
        view->setMainQueue(&queue);
        view->setPasteboard(&board);
        // Without padding the text starts at x = 0. At size 10 the test font gives the first
        // letter a box 5 wide and 10 high, which is what the literal mouse points further down are
        // worked out from.
        view->textContainer().setLineFragmentPadding(0);
        Attributes typing;
        typing.set(AttributeKey::font(), Font::system(10, FontWeight::regular, false, std::make_shared<TestFont>()));
        view->setTypingAttributes(typing);
        if (undo) view->setUndoManager(undo);
        host.setRootView(std::move(made));
        host.makeFirstResponder(view);
    }
    // Sends one key event for each UTF-16 unit, so a character outside the basic plane would
    // arrive as two separate halves. The callers pass plain letters and spaces.
    void type(std::u16string_view text) {
        for (char16_t c : text) host.dispatchKey(typed(std::u16string(1, c)));
    }
};

TEST(TextView, TypingCoalescesUntilTheCaretMoves) {
    TextViewFixture f;
    f.type(u"abc");
    // The caret moves between "b" and "c", so "d" lands in the middle and begins a second undo
    // step. That is why two undos are needed to empty the view.
    f.host.dispatchKey(key(Key::left));
    f.type(u"d");
    EXPECT_EQ(f.view->string(), u"abdc");
    UndoManager& undo = *f.view->undoManager();
    EXPECT_EQ(undo.undoActionName(), "Typing");
    undo.undo();
    EXPECT_EQ(f.view->string(), u"abc");
    undo.undo();
    EXPECT_EQ(f.view->string(), u"");
    EXPECT_FALSE(undo.canUndo());
    undo.redo();
    undo.redo();
    EXPECT_EQ(f.view->string(), u"abdc");
}

TEST(TextView, ACompositionIsOneStepAndItsMarkedTextLivesInTheStorage) {
    TextViewFixture f;
    f.type(u"x ");
    // The marked text sits at 2, after the "x " typed before it. The second call replaces "k" by
    // "ka" instead of adding to it, and insertText then replaces the marked range with one unit,
    // which leaves the caret at 3. One undo takes back the whole composition but not the earlier
    // typing.
    f.view->setMarkedText(u"k", {1, 0});
    EXPECT_EQ(f.view->string(), u"x k");
    EXPECT_EQ(f.view->markedRange(), (Utf16Range{2, 1}));
    EXPECT_TRUE(f.view->textStorage().attribute(AttributeKey::underlineStyle(), 2).has_value());
    f.view->setMarkedText(u"ka", {2, 0});
    f.view->insertText(u"\u304B");
    EXPECT_EQ(f.view->string(), u"x \u304B");
    EXPECT_FALSE(f.view->hasMarkedText());
    EXPECT_FALSE(f.view->textStorage().attribute(AttributeKey::underlineStyle(), 2).has_value());
    EXPECT_EQ(f.view->selectedRange(), (Utf16Range{3, 0}));
    f.view->undoManager()->undo();
    EXPECT_EQ(f.view->string(), u"x ");
    f.view->undoManager()->redo();
    EXPECT_EQ(f.view->string(), u"x \u304B");
}

TEST(TextView, TwoViewsOnOneManagerUndoInOrderAndTargetsAreWeak) {
    auto undo = std::make_shared<UndoManager>();
    TextViewFixture a(undo), b(undo);
    a.type(u"one");
    b.type(u"two");
    a.view->doCommand("selectAll:");
    a.type(u"X");
    // The shared manager holds three steps by now: "one" in the first view, "two" in the second,
    // and "X" over the selected text in the first. Each undo must find its way to the view that
    // made the step, newest first.
    undo->undo();
    EXPECT_EQ(a.view->string(), u"one");
    undo->undo();
    EXPECT_EQ(b.view->string(), u"");
    EXPECT_EQ(a.view->string(), u"one");
    undo->undo();
    EXPECT_EQ(a.view->string(), u"");

    // Typing in one view after the other typed in between starts a new step.
    a.type(u"ab");
    b.type(u"cd");
    a.type(u"ef");
    undo->undo();
    EXPECT_EQ(a.view->string(), u"ab");
    EXPECT_EQ(b.view->string(), u"cd");
    undo->undo();
    EXPECT_EQ(b.view->string(), u"");
    EXPECT_EQ(a.view->string(), u"ab");

    // A gone view leaves actions that do nothing; its actions can also be dropped.
    auto shared = std::make_shared<UndoManager>();
    auto c = std::make_unique<TextViewFixture>(shared);
    c->type(u"abc");
    // The manager outlives the view, and its recorded step remains on the stack. Undoing it must
    // use up the step without touching the destroyed view.
    c.reset();
    EXPECT_TRUE(shared->canUndo());
    shared->undo();
    EXPECT_FALSE(shared->canUndo());
}

TEST(TextView, RandomEditingScriptsUndoAndRedoToEveryState) {
    // The fixed seed repeats the same scripts from run to run. The mapping from generator output
    // to a range is left to the standard library, so another library may play different scripts.
    std::mt19937 random(11);
    auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); };
    for (int script = 0; script < 20; ++script) {
        TextViewFixture f;
        f.view->setString(u"start\r\nline\u2029x\xD83D\xDE00y");
        std::vector<std::u16string> states{std::u16string(f.view->string())};
        // Counts calls of the manager's change callback. It is compared for a difference and not
        // for an exact number, so an edit may report more than once. The callback is installed
        // after setString, so loading the text is not counted, and the first saved state is the
        // loaded text.
        int registered = 0;
        f.view->undoManager()->setOnChange([&] { ++registered; });
        for (int step = 0; step < 40; ++step) {
            const std::int64_t n = f.view->textStorage().length();
            const int before = registered;
            switch (pick(7)) {
                case 0:
                    f.type(u"ab");
                    break;
                case 1:
                    f.host.dispatchKey(key(Key::deleteBackward));
                    break;
                case 2:
                    f.host.dispatchKey(key(Key::deleteForward));
                    break;
                case 3:
                    // The location runs from 0 to the text length and the span from 0 to 2, so the
                    // request can reach past the end or fall between the halves of a surrogate
                    // pair. The view has to bring such a range into order itself.
                    f.view->setSelectedRange({pick(static_cast<int>(n) + 1), pick(3)});
                    // Moving the selection changes no text, so the step skips the bookkeeping
                    // below. The same holds for the arrow keys in the default case.
                    continue;
                case 4:
                    f.host.dispatchKey(key(Key::returnKey));
                    break;
                case 5:
                    f.view->setMarkedText(u"mm", {1, 0});
                    f.view->insertText(u"M");
                    break;
                default:
                    f.host.dispatchKey(key(pick(2) ? Key::left : Key::right, pick(2) ? shiftKey : 0u));
                    continue;
            }
            // A step that replaced text by the same text is still a step.
            if (registered != before) states.push_back(std::u16string(f.view->string()));
            f.host.dispatchKey(key(Key::left));  // ends typing, so that every state is a step
        }
        UndoManager& undo = *f.view->undoManager();
        // The last state is the text now in the view, so the walk starts one before it. With
        // states S0, S1 and S2, the first undo must give S1 and the second S0, after which nothing
        // may be left to undo. The redo loop then climbs from S1 back to S2.
        for (auto it = states.rbegin() + 1; it != states.rend(); ++it) {
            ASSERT_TRUE(undo.canUndo());
            undo.undo();
            ASSERT_EQ(f.view->string(), *it);
        }
        EXPECT_FALSE(undo.canUndo());
        for (std::size_t i = 1; i < states.size(); ++i) {
            undo.redo();
            ASSERT_EQ(f.view->string(), states[i]);
        }
    }
}

TEST(TextView, KeysMoveDeleteAndSelectByCharacterWordAndParagraph) {
    TextViewFixture f;
    f.view->setString(u"ab\r\ncd \xD83D\xDE00 ef");
    f.view->setSelectedRange({4, 0});
    f.host.dispatchKey(key(Key::deleteBackward));  // CR LF goes whole
    EXPECT_EQ(f.view->string(), u"abcd \xD83D\xDE00 ef");
    f.view->setSelectedRange({7, 0});
    f.host.dispatchKey(key(Key::deleteBackward));  // the pair goes whole
    EXPECT_EQ(f.view->string(), u"abcd  ef");
    // The text is now "abcd  ef" with the caret at 5, between the two spaces. Moving left by a
    // word skips the space and stops at 0. Extending right by a word then covers "abcd", and End
    // drops that selection for a caret at 8.
    f.host.dispatchKey(key(Key::left, optionKey));
    EXPECT_EQ(f.view->selectedRange(), (Utf16Range{0, 0}));
    f.host.dispatchKey(key(Key::right, optionKey | shiftKey));
    EXPECT_EQ(f.view->selectedRange(), (Utf16Range{0, 4}));
    f.host.dispatchKey(key(Key::end));
    EXPECT_EQ(f.view->selectedRange(), (Utf16Range{8, 0}));
    EXPECT_EQ(f.view->selectionRange({1, 0}, SelectionGranularity::word), (Utf16Range{0, 4}));
    EXPECT_EQ(TextView::selectorForKey(key(Key::left, shiftKey)), "moveLeftAndModifySelection:");
    EXPECT_EQ(TextView::selectorForKey(key(Key::deleteBackward)), "deleteBackward:");

    // Double click selects a word, triple a paragraph, drags extend by the same unit.
    f.view->setString(u"one two\nthree");
    // With letters 5 wide, x = 7 falls on the "n" of "one" and x = 27 on the "w" of "two", so the
    // drag grows the selection from {0, 3} to {0, 7}. The later y = 15 is on the second line,
    // whose paragraph starts at 8.
    MouseEvent down{MouseEvent::Type::down, MouseEvent::Button::left, {7, 5}, 2};
    f.host.dispatchMouse(down);
    EXPECT_EQ(f.view->selectedRange(), (Utf16Range{0, 3}));
    f.host.dispatchMouse({MouseEvent::Type::dragged, MouseEvent::Button::left, {27, 5}, 2});
    EXPECT_EQ(f.view->selectedRange(), (Utf16Range{0, 7}));
    f.host.dispatchMouse({MouseEvent::Type::up, MouseEvent::Button::left, {27, 5}, 2});
    f.host.dispatchMouse({MouseEvent::Type::down, MouseEvent::Button::left, {7, 15}, 3});
    EXPECT_EQ(f.view->selectedRange(), (Utf16Range{8, 5}));
}

// Clicks, drags and double clicks anywhere across a cluster put the caret on one of its edges,
// never between its units, by Qt's own reading of the clusters.
TEST(TextView, PointsOnAClusterLandOnItsBoundaries) {
    const std::vector<std::pair<const char*, std::u16string>> clusters = {
        {"ZWJ family", u"\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466"},
        {"skin tone", u"\U0001F44D\U0001F3FD"},
        {"flag", u"\U0001F1E8\U0001F1ED"},
        {"tag flag", u"\U0001F3F4\U000E0067\U000E0062\U000E0065\U000E006E\U000E0067\U000E007F"},
        {"keycap", u"1\uFE0F\u20E3"},
        {"emoji presentation", u"\u2764\uFE0F"},
        {"e + acute", u"e\u0301"},
        {"two marks", u"a\u0308\u0301"},
        {"Hangul jamo", u"\u1112\u1161\u11AB"},
        {"Hangul LV + T", u"\uD55C\u11AB"},
        {"Devanagari", u"\u0915\u093F"},
        {"Thai", u"\u0E01\u0E35\u0E48"},
        {"astral + mark", u"\U0001D400\u0301"},
    };
    for (const auto& [name, cluster] : clusters) {
        SCOPED_TRACE(name);
        TextViewFixture f;
        // The plain letters on both sides put the cluster's edges inside the text, at 1 and at 1
        // plus its size. A caret stopping there is then distinct from one stopping at the start or
        // end of the text.
        const std::u16string text = u"x" + cluster + u"y";
        f.view->setString(text);
        const QString qtText(reinterpret_cast<const QChar*>(text.data()), static_cast<qsizetype>(text.size()));
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, qtText);
        auto onBoundary = [&](std::int64_t i) {
            finder.setPosition(static_cast<qsizetype>(i));
            return finder.isAtBoundary();
        };
        const double end = f.view->layoutManager().boundingRect({0, static_cast<std::int64_t>(text.size())}).maxX();
        std::set<std::int64_t> reached;
        // Half-point steps sample each glyph at many places, and the run goes just past the right
        // end. The drag target is mirrored, so it crosses the cluster the other way and finishes
        // left of the text.
        for (double x = 0; x <= end + 1; x += 0.5) {
            // The double click of the previous round may have left a selection under this point.
            // This host has no drag handler, so the press still places the caret instead of
            // waiting to drag the selection out.
            f.host.dispatchMouse({MouseEvent::Type::down, MouseEvent::Button::left, {x, 5}, 1});
            const std::int64_t at = f.view->selectedRange().location;
            EXPECT_TRUE(onBoundary(at)) << "click at " << x << " gave " << at;
            reached.insert(at);
            f.host.dispatchMouse({MouseEvent::Type::dragged, MouseEvent::Button::left, {end - x, 5}, 1});
            EXPECT_TRUE(onBoundary(f.view->selectedRange().location) && onBoundary(f.view->selectedRange().end()))
                << "drag to " << end - x;
            f.host.dispatchMouse({MouseEvent::Type::up, MouseEvent::Button::left, {end - x, 5}, 1});
            f.host.dispatchMouse({MouseEvent::Type::down, MouseEvent::Button::left, {x, 5}, 2});
            EXPECT_TRUE(onBoundary(f.view->selectedRange().location) && onBoundary(f.view->selectedRange().end()))
                << "double click at " << x;
            f.host.dispatchMouse({MouseEvent::Type::up, MouseEvent::Button::left, {x, 5}, 2});
        }
        // Both edges of the cluster stay reachable.
        EXPECT_TRUE(reached.count(1) && reached.count(1 + static_cast<std::int64_t>(cluster.size())));
        // Typing after a click keeps the cluster whole.
        f.host.dispatchMouse({MouseEvent::Type::down, MouseEvent::Button::left, {end / 2, 5}, 1});
        f.type(u"z");
        EXPECT_NE(f.view->string().find(cluster), std::u16string::npos);
    }
}

struct Adjusting : TextViewDelegate {
    // Turns a selection proposed at 1 into a caret at 0 and lets others pass. Typing "abc" also
    // takes the caret through 1, yet the test expects the letters in order, so the caret that
    // follows typing must not be moved by this.
    Utf16Range willChangeSelection(TextView&, Utf16Range, Utf16Range proposed) override {
        return proposed.location == 1 ? Utf16Range{0, 0} : proposed;
    }
    // Refuses edits that start at 5. The letters typed first go in at 0, 1 and 2 and the spaces at
    // 0, so the later "z" is the edit that runs into it.
    bool shouldChangeText(TextView&, Utf16Range range, const std::optional<std::u16string>&) override {
        return range.location != 5;
    }
    bool doCommand(TextView& view, const std::string& selector) override {
        if (selector != "insertTab:") return false;
        view.insertText(u"    ");
        // Returning true marks the command as handled, so the view adds no tab of its own after
        // the four spaces.
        return true;
    }
};

TEST(TextView, TheDelegateAdjustsSelectionsRefusesEditsAndTakesCommands) {
    TextViewFixture f;
    Adjusting delegate;
    f.view->setDelegate(&delegate);
    f.type(u"abc");
    f.view->setSelectedRange({1, 0});
    EXPECT_EQ(f.view->selectedRange(), (Utf16Range{0, 0}));
    f.host.dispatchKey(key(Key::tab));
    EXPECT_EQ(f.view->string(), u"    abc");
    f.view->setSelectedRange({5, 0});
    f.type(u"z");
    EXPECT_EQ(f.view->string(), u"    abc");
}

TEST(TextView, CopyCutAndPasteGoThroughThePasteboardUnitForUnit) {
    TextViewFixture f;
    // The corpus mixes several kinds of line break with an object replacement character, a
    // no-break space and a surrogate pair. Any normalising on the way through the pasteboard would
    // show up as a difference.
    const std::u16string corpus = u"a\rb\r\nc\u0085d\u2028e\u2029f\uFFFC\u00A0g\xD83D\xDE00h";
    f.view->setString(corpus);
    f.host.dispatchKey(typed(u"a", commandKey));
    f.host.dispatchKey(typed(u"c", commandKey));
    EXPECT_EQ(f.board.stringForType(), platform::toUTF8(corpus));
    f.host.dispatchKey(typed(u"x", commandKey));
    EXPECT_EQ(f.view->string(), u"");
    f.host.dispatchKey(typed(u"v", commandKey));
    f.host.dispatchKey(typed(u"v", commandKey));
    EXPECT_EQ(f.view->string(), corpus + corpus);
    // Three undos take back the second paste, the first paste and the cut, in that order. Two
    // pastes in a row must therefore stay separate steps.
    f.host.dispatchKey(typed(u"z", commandKey));
    f.host.dispatchKey(typed(u"z", commandKey));
    f.host.dispatchKey(typed(u"z", commandKey));
    EXPECT_EQ(f.view->string(), corpus);

    Pasteboard board;
    board.clearContents();
    board.setData(Pasteboard::markdown, "# raw\r\n");
    board.setData(Pasteboard::string, "plain");
    EXPECT_EQ(board.data("app.tovu.markdown"), "# raw\r\n");
    // No PNG data was set, so the request falls through to markdown, the next type asked for that
    // the board holds.
    EXPECT_EQ(board.availableType({Pasteboard::png, Pasteboard::markdown, Pasteboard::string}), Pasteboard::markdown);
    EXPECT_EQ(board.types(), (std::vector<std::string>{Pasteboard::markdown, Pasteboard::string}));
}

TEST(TextView, TheCaretBlinksOnTheMainQueueWhileFirstResponder) {
    TextViewFixture f;
    f.type(u"a");
    EXPECT_TRUE(f.view->isCaretVisible());
    // Time moves when the test advances the clock, and the blink then takes effect when the queue
    // runs what has come due. Both calls are needed, in this order, and there is no real waiting.
    f.clock->advance(std::chrono::milliseconds(500));
    f.queue.runDue();
    EXPECT_FALSE(f.view->isCaretVisible());
    f.clock->advance(std::chrono::milliseconds(500));
    f.queue.runDue();
    EXPECT_TRUE(f.view->isCaretVisible());
    f.type(u"b");  // typing shows it again and restarts the beat
    f.clock->advance(std::chrono::milliseconds(400));
    f.queue.runDue();
    EXPECT_TRUE(f.view->isCaretVisible());
    f.host.makeFirstResponder(nullptr);
    // Two seconds would span several blinks, so a timer left running after the view lost focus
    // would have had its chance to show the caret again.
    f.clock->advance(std::chrono::seconds(2));
    f.queue.runDue();
    EXPECT_FALSE(f.view->isCaretVisible());
}

TEST(TextView, DrawingAndHitTestingLeaveTheTextAlone) {
    TextViewFixture f;
    // This text also holds unpaired surrogates, a high half before "h" and a low half before "i".
    // Drawing and hit testing must cope with them without repairing the stored units.
    const std::u16string corpus = u"a\rb\r\nc\u0085d\u2028e\u2029f\uFFFC\u00A0g\xD800h\xDC00i\xD83D\xDE00";
    f.view->setString(corpus);
    f.view->setSelectedRange({2, 5});
    RecordingContext context;
    f.host.display(context, {0, 0, 200, 100});
    for (int y = 0; y < 100; y += 3)
        for (int x = 0; x < 200; x += 7)
            f.view->layoutManager().characterIndexForInsertion({static_cast<double>(x), static_cast<double>(y)});
    EXPECT_EQ(f.view->string(), corpus);
    bool sawGlyphs = false;
    for (const auto& item : context.items()) sawGlyphs |= item.kind == RecordingContext::Kind::glyphs;
    EXPECT_TRUE(sawGlyphs);
    const Rect first = f.view->firstRect({0, 1});
    EXPECT_EQ(first, (Rect{0, 0, 5, 10}));
}

// Read-only text laid over a background of its own: selectable and copyable, but neither the
// view's background nor a caret covers what is beneath, and nothing can be cut.
TEST(TextView, AReadOnlyViewWithoutItsBackgroundSelectsAndCopiesAndDrawsNoCaret) {
    TextViewFixture f;
    f.view->setString(u"let x = 1");
    f.view->setEditable(false);
    f.view->setDrawsBackground(false);
    f.view->setSelectedRange({4, 0});
    RecordingContext context;
    // The view is drawn while its selection is an empty one at 4, where an editable view would
    // show a caret. No selected text is there to be highlighted, so a filled path could come from
    // the background or the caret.
    f.host.display(context, {0, 0, 200, 100});
    for (const auto& item : context.items()) {
        EXPECT_NE(item.kind, RecordingContext::Kind::fillPath) << item.bounds.x() << " " << item.bounds.width();
    }
    f.host.dispatchKey(typed(u"a", commandKey));
    f.host.dispatchKey(typed(u"c", commandKey));
    EXPECT_EQ(f.board.stringForType(), "let x = 1");
    f.host.dispatchKey(typed(u"x", commandKey));
    EXPECT_EQ(f.view->string(), u"let x = 1");
}

TEST(TextView, HugeAndNegativeRangesClampInsteadOfFailing) {
    TextViewFixture f;
    // The literal is split because a hex escape takes in every hex digit that follows it, and "c"
    // and "d" are hex digits. Written as one piece, they would become part of the last escape.
    f.view->setString(
        u"ab\xD83D\xDE00"
        u"cd");
    const std::int64_t huge = std::numeric_limits<std::int64_t>::max();
    // Adding this location and length would overflow 64 bits, so the range has to be limited
    // without first computing its end. The text has 6 units, which makes the result an empty range
    // at 6.
    f.view->setSelectedRange({huge - 1, huge});
    EXPECT_EQ(f.view->selectedRange(), (Utf16Range{6, 0}));
    f.view->setSelectedRange({3, 0});  // between the halves of the pair: before it
    EXPECT_EQ(f.view->selectedRange(), (Utf16Range{2, 0}));
    // This range ends at -2, before the text begins, so nothing of it remains and the caret goes
    // to 0 with no length.
    f.view->setSelectedRange({-5, 3});
    EXPECT_EQ(f.view->selectedRange(), (Utf16Range{0, 0}));
    f.view->insertText(u"X", {huge - 2, huge});
    EXPECT_EQ(f.view->string(),
              u"ab\xD83D\xDE00"
              u"cdX");
    EXPECT_EQ(f.view->firstRect({huge, huge}).height(), 10);
    EXPECT_EQ(f.view->layoutManager().boundingRect({huge - 1, huge}).height(), 10);
    EXPECT_EQ(f.view->layoutManager().lineFragmentRect(-3), f.view->layoutManager().lineFragmentRect(0));
}

// A view whose selection carries nothing: a drag of it falls back to selecting.
struct WritingNothing : TextView {
    using TextView::TextView;
    std::vector<std::string> writablePasteboardTypes() const override { return {}; }
};

// A press inside the selection and a move of three points or more drag the selection out through
// the host, from the press point; a press there released in place places the caret; a host that
// does not drag, or a selection that carries nothing, selects as before.
TEST(TextView, APressInTheSelectionDragsItOutOrPlacesTheCaret) {
    TextViewFixture f;
    f.view->setString(u"one two three");
    // Aims at the centre of a character's box, so the result follows the layout. A press there may
    // settle on either side of the character, which is why some checks below accept a span of
    // positions.
    const auto pointAt = [&](std::int64_t index) {
        const Rect r = f.view->layoutManager().boundingRect({index, 1});
        return Point{r.midX(), r.midY()};
    };
    const auto mouse = [&](MouseEvent::Type type, Point at) {
        f.host.dispatchMouse({type, MouseEvent::Button::left, at, 1});
    };
    const Point inTwo = pointAt(5);
    const Point inThree = pointAt(10);

    // No host that drags: a press in the selection places the caret and a drag selects.
    f.view->setSelectedRange({4, 3});
    mouse(MouseEvent::Type::down, inTwo);
    EXPECT_EQ(f.view->selectedRange().length, 0);
    mouse(MouseEvent::Type::dragged, inThree);
    mouse(MouseEvent::Type::up, inThree);
    EXPECT_GT(f.view->selectedRange().length, 0);

    std::vector<std::pair<std::string, Point>> drags;
    f.host.onBeginDrag = [&](std::shared_ptr<Pasteboard> board, Point from) {
        drags.emplace_back(board->stringForType().value_or("<none>"), from);
    };
    f.view->setSelectedRange({4, 3});
    mouse(MouseEvent::Type::down, inTwo);
    EXPECT_EQ(f.view->selectedRange(), (Utf16Range{4, 3})) << "the press keeps the selection";
    // Two points of movement stay below the threshold, so the press is still undecided and the
    // selection must not change. The next move goes far enough to start the drag.
    mouse(MouseEvent::Type::dragged, {inTwo.x + 2, inTwo.y});
    EXPECT_TRUE(drags.empty()) << "under three points is no drag";
    mouse(MouseEvent::Type::dragged, inThree);
    ASSERT_EQ(drags.size(), 1u);
    EXPECT_EQ(drags[0].first, "two");
    EXPECT_EQ(drags[0].second, inTwo);
    EXPECT_EQ(f.view->selectedRange(), (Utf16Range{4, 3}));
    mouse(MouseEvent::Type::dragged, pointAt(12));
    EXPECT_EQ(drags.size(), 1u) << "one drag a press";
    EXPECT_EQ(f.view->selectedRange(), (Utf16Range{4, 3}));

    // Released in place: the caret goes where the press was.
    mouse(MouseEvent::Type::down, inTwo);
    mouse(MouseEvent::Type::up, inTwo);
    EXPECT_EQ(f.view->selectedRange().length, 0);
    EXPECT_GT(f.view->selectedRange().location, 4);
    EXPECT_LT(f.view->selectedRange().location, 7);
    // Outside the selection a press selects as ever.
    f.view->setSelectedRange({4, 3});
    mouse(MouseEvent::Type::down, pointAt(1));
    mouse(MouseEvent::Type::dragged, pointAt(2));
    mouse(MouseEvent::Type::up, pointAt(2));
    EXPECT_EQ(f.view->selectedRange().location, 1);
    EXPECT_EQ(drags.size(), 1u);

    // A selection that carries nothing: the drag selects from the press.
    auto made = std::make_unique<WritingNothing>(Rect{0, 0, 200, 100});
    WritingNothing* quiet = made.get();
    // The host now has a different root, and f.view refers to the one it replaced. The rest of the
    // test therefore goes through quiet, and pointAt, which asks f.view for its layout, is no
    // longer used.
    f.host.setRootView(std::move(made));
    quiet->setString(u"one two three");
    quiet->setSelectedRange({4, 3});
    // This view was not given the fixture's test font or zero padding, so its letters need not be
    // 5 wide. The points have to come from its own layout.
    const Rect five = quiet->layoutManager().boundingRect({5, 1});
    const Rect ten = quiet->layoutManager().boundingRect({10, 1});
    mouse(MouseEvent::Type::down, {five.midX(), five.midY()});
    mouse(MouseEvent::Type::dragged, {ten.midX(), ten.midY()});
    mouse(MouseEvent::Type::up, {ten.midX(), ten.midY()});
    // The count is still the one from the earlier drag, although the host's drag handler remains
    // installed. The press at 5 became the start of an ordinary selection.
    EXPECT_EQ(drags.size(), 1u);
    EXPECT_EQ(quiet->selectedRange().location, 5);
    EXPECT_GE(quiet->selectedRange().end(), 10);
}

}  // namespace
}  // namespace tovu::ui
