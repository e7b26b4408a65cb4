/*
 * Drives the Markdown editor in rich-text mode through key events and checks the Markdown source
 * and caret they leave. RichEditor opens a note, switches the mode and runs the deferred styling,
 * because the caret and delete rules depend on syntax already marked hidden. Its helpers send keys
 * and drain the queue after each one, and shown() renders text and caret as one string to compare.
 * The last test needs no editor: it checks how a stored mode name is read and when it takes
 * effect.
 */
#include "EditorHarness.h"
#include "TovuMarkdown/Commands/MarkdownRichTextEditing.h"
#include "TovuMarkdownEditor/Basics/MarkdownAttributeKeys.h"
#include "TovuMarkdownEditor/TextView/MarkdownRichTextCaret.h"

#include <gtest/gtest.h>

namespace tovu {
namespace {

using platform::toUTF8;
using platform::Utf16Range;
using testing::Editor;
using testing::key;
using testing::typed;
namespace Keys = MarkdownAttributeKeys;
using Case = MarkdownCommand::Case;

// An editor in rich-text mode with its note styled: hidden syntax marked.
struct RichEditor : Editor {
    // The caret is set while the editor is still in Markdown mode, so it may start inside markers.
    // Switching the mode then moves it: in "# Title\n**x** y", caret 9 between the two stars ends
    // at 10.
    explicit RichEditor(const std::u16string& note, std::int64_t caret = 0) : Editor(note) {
        view->setSelectedRange({caret, 0});
        coordinator->mode = MarkdownEditorMode::richText;
        coordinator->editorModeChanged();
        settle();
    }
    // Runs the queue until a turn finds nothing due. The limit of 8 turns ends the loop even if
    // work keeps queueing more work. Work due later stays queued until a test advances the clock.
    void settle() {
        for (int i = 0; i < 8 && queue.runDue() > 0;) ++i;
    }
    void press(ui::Key k) {
        host.dispatchKey(key(k));
        settle();
    }
    // Sends one key per UTF-16 unit and settles after each, so that a character meets text already
    // restyled for the one before it.
    void typeSettled(std::u16string_view text) {
        for (char16_t c : text) {
            host.dispatchKey(typed(std::u16string(1, c)));
            settle();
        }
    }
    void bold() {
        host.dispatchKey(typed(u"b", ui::commandKey));
        settle();
    }
    // The text with the caret as "|".
    std::string shown() const {
        // The bar goes in before the conversion to UTF-8, because the location counts UTF-16
        // units. For a selection with a length, the bar marks its start.
        std::u16string s(view->string());
        s.insert(static_cast<std::size_t>(view->selectedRange().location), u"|");
        return toUTF8(s);
    }
};

TEST(EditorRichText, TypingThroughTheViewWrapsLeavesAndEscapes) {
    struct Step {
        const char16_t* note;
        std::int64_t caret;
        bool toggleFirst;
        const char16_t* typed;
        const char* expected;
    };
    // A space does not open a pending style: with bold pending at the end of "x ", typing " y"
    // puts the space before the markers and wraps the y alone. In "a *b" a typed star could pair
    // with the earlier one, so it is escaped; in "a b" it has no partner and stays bare.
    const Step steps[] = {
        {u"", 0, true, u"ab", "**ab|**"},
        {u"x ", 2, true, u" y", "x  **y|**"},
        {u"**bold**", 6, false, u" x", "**bold x|**"},
        {u"**bold** end", 6, false, u"  x", "**bold  x|** end"},
        {u"**bold**", 6, true, u"x", "**bold**x|"},
        {u"a *b", 4, false, u"*", "a *b\\*|"},
        {u"a b", 3, false, u"*", "a b*|"},
        {u"a", 1, false, u"\\", "a\\\\|"},
        // Only "[" is paired in rich text; other pairs are typed as they are.
        {u"", 0, false, u"(", "(|"},
        {u"", 0, false, u"[", "[|]"},
        // Code takes text as typed.
        {u"`co`", 3, false, u"*", "`co*|`"},
    };
    for (const auto& s : steps) {
        RichEditor e(s.note, s.caret);
        // With no selection the toggle leaves the text alone and sets a pending style for the next
        // characters. At the end of bold text it means leaving the style, so "x" lands after the
        // closing markers.
        if (s.toggleFirst) e.bold();
        e.typeSettled(s.typed);
        EXPECT_EQ(e.shown(), s.expected) << toUTF8(s.note) << " + " << toUTF8(s.typed);
        e.kinds();  // the host's copy followed every edit
    }
}

TEST(EditorRichText, PendingStylesLiveAtTheirCaretAndShowInTheToolbar) {
    RichEditor e(u"plain **bold** end", 3);
    int told = 0;
    // The callback already installed is kept and called from the counting one. Replacing it
    // outright would cut off the toolbar state checked below.
    auto publish = e.view->onRichTypingChanged;
    e.view->onRichTypingChanged = [&] {
        ++told;
        publish();
    };
    e.bold();
    EXPECT_EQ(told, 1);
    EXPECT_EQ(e.view->richTyping.pending.opening, std::set{MarkdownPendingStyle::strong});
    EXPECT_TRUE(e.session->formatting().selection().isStrong) << "shown at once, before any text";
    // The second toggle at the same caret cancels the first, leaving nothing pending and no text
    // changed.
    e.bold();
    EXPECT_TRUE(e.view->richTyping.pending.isEmpty());
    EXPECT_FALSE(e.session->formatting().selection().isStrong);

    // Inside bold the toggle leaves the style: the toolbar shows it off.
    e.view->setSelectedRange({10, 0});
    // Offset 10 lies between "o" and "l" of "bold". The toolbar follows a caret move after 80 ms,
    // so 100 ms is enough to see strong switched on.
    e.clock->advance(std::chrono::milliseconds(100));
    e.settle();
    EXPECT_TRUE(e.session->formatting().selection().isStrong);
    e.bold();
    EXPECT_TRUE(e.view->richTyping.pending.leavesStyle);
    EXPECT_FALSE(e.session->formatting().selection().isStrong);
    // A click elsewhere drops it, and the toolbar follows 0.08 s after the move.
    e.view->setSelectedRange({1, 0});
    EXPECT_TRUE(e.view->richTyping.isEmpty());
    e.clock->advance(std::chrono::milliseconds(50));
    e.settle();
    EXPECT_FALSE(e.session->formatting().selection().isStrong);
    e.view->setSelectedRange({10, 0});
    // This move restarts the wait: 100 ms have passed since the caret went to 1, but 50 since it
    // went to 10, so the toolbar still shows the old state. Another 40 ms make 90, past the 80 ms
    // delay.
    e.clock->advance(std::chrono::milliseconds(50));
    e.settle();
    EXPECT_FALSE(e.session->formatting().selection().isStrong) << "not yet";
    e.clock->advance(std::chrono::milliseconds(40));
    e.settle();
    EXPECT_TRUE(e.session->formatting().selection().isStrong);

    // Back in Markdown mode the toggle edits the text and nothing more is published.
    e.coordinator->mode = MarkdownEditorMode::markdown;
    e.coordinator->editorModeChanged();
    e.settle();
    e.view->setSelectedRange({1, 0});
    e.clock->advance(std::chrono::milliseconds(100));
    e.settle();
    // Offset 1 is in plain text, yet strong is still on: the state published for offset 10 has not
    // been replaced.
    EXPECT_TRUE(e.session->formatting().selection().isStrong);
    Utf16Range run;
    // Offset 6 is the first star of the opening markers, which rich-text mode had marked as
    // syntax.
    EXPECT_FALSE(e.view->textStorage().attribute(Keys::markdownSyntax(), 6, &run)) << "no syntax marked";
}

TEST(EditorRichText, TheCaretStepsOverHiddenMarkers) {
    RichEditor e(u"a**b**c", 1);
    EXPECT_EQ(e.shown(), "a|**b**c");
    // One press passes the hidden stars and one visible character, going from offset 1 to 4. The
    // next goes from 4 to 7, and the left key retraces the same stops.
    e.press(ui::Key::right);
    EXPECT_EQ(e.shown(), "a**b|**c");
    e.press(ui::Key::right);
    EXPECT_EQ(e.shown(), "a**b**c|");
    e.press(ui::Key::left);
    EXPECT_EQ(e.shown(), "a**b|**c");
    e.press(ui::Key::left);
    EXPECT_EQ(e.shown(), "a|**b**c");
    // A click between two marker characters lands before the markers.
    e.view->setSelectedRange({5, 0});
    EXPECT_EQ(e.shown(), "a**b|**c");
    // A selection is never moved by the syntax rules.
    e.view->setSelectedRange({2, 3});
    // The range runs from between the opening stars to between the closing ones, and both ends are
    // kept.
    EXPECT_EQ(e.view->selectedRange(), (Utf16Range{2, 3}));

    RichEditor end(u"a**b**", 4);
    end.press(ui::Key::right);
    EXPECT_EQ(end.shown(), "a**b|**") << "trailing markers: the caret stays";

    RichEditor heading(u"# Title\n**x** y", 9);
    EXPECT_EQ(heading.shown(), "# Title\n**|x** y") << "markers opening a line land after";
    heading.view->setSelectedRange({1, 0});
    EXPECT_EQ(heading.shown(), "# |Title\n**x** y");
    // Switching to rich text moves a caret inside hidden markers.
    Editor plain(u"## Two");
    plain.view->setSelectedRange({1, 0});
    plain.coordinator->mode = MarkdownEditorMode::richText;
    plain.coordinator->editorModeChanged();
    // Checked without running the queue, so the move from 1 to 3, past "## ", has to happen within
    // editorModeChanged itself.
    EXPECT_EQ(plain.view->selectedRange(), (Utf16Range{3, 0}));
}

TEST(EditorRichText, DeleteKeysTakeVisibleCharactersAndEmptiedSpans) {
    struct Step {
        const char16_t* note;
        std::int64_t caret;
        ui::Key key;
        const char* expected;
    };
    // Deletion is counted in visible characters. In "x **a**" with the caret after the closing
    // stars, backspace takes the "a", and the markers go too since they would enclose nothing. In
    // "**ab** y" it takes the "b" and leaves the caret inside the span. A list or heading marker
    // goes whole, and the emoji goes as both of its UTF-16 units.
    const Step steps[] = {
        {u"x **a**", 7, ui::Key::deleteBackward, "x |"},
        {u"**ab** y", 6, ui::Key::deleteBackward, "**a|** y"},
        {u"x ***a*** y", 9, ui::Key::deleteBackward, "x | y"},
        {u"a**b**c", 1, ui::Key::deleteForward, "a|c"},
        {u"a**bc**", 1, ui::Key::deleteForward, "a|**c**"},
        {u"- item", 2, ui::Key::deleteBackward, "|item"},
        {u"# Title", 2, ui::Key::deleteBackward, "|Title"},
        {u"x \U0001F600**y**", 4, ui::Key::deleteBackward, "x |**y**"},
        {u"[go](u) x", 3, ui::Key::deleteBackward, "[g|](u) x"},
        // Nothing visible left that way: the key removes no hidden marker.
        {u"a**b**", 4, ui::Key::deleteForward, "a**b|**"},
        {u"**a** b", 2, ui::Key::deleteBackward, "**|a** b"},
    };
    for (const auto& s : steps) {
        RichEditor e(s.note, s.caret);
        e.press(s.key);
        EXPECT_EQ(e.shown(), s.expected) << toUTF8(s.note) << " at " << s.caret;
        e.kinds();
    }
    // Undo brings a removed span back whole.
    RichEditor e(u"x **a**", 7);
    e.press(ui::Key::deleteBackward);
    // A single undo has to restore the character together with its markers, so they must have been
    // removed as one edit.
    e.session->undoManager()->undo();
    EXPECT_EQ(toUTF8(e.view->string()), "x **a**");
}

TEST(EditorRichText, InsertLinkHandsTheLinkToTheEditorAndItsAnswerIsOneEdit) {
    RichEditor e(u"see [docs](guide.md) now", 6);
    std::optional<MarkdownRichTextEditing::LinkContext> shown;
    e.view->presentLinkEditor = [&](const MarkdownRichTextEditing::LinkContext& context) { shown = context; };
    e.host.dispatchKey(typed(u"k", ui::commandKey));
    ASSERT_TRUE(shown);
    // The range covers the whole "[docs](guide.md)": it starts at 4 and is 16 units long, although
    // the caret was inside the label.
    EXPECT_EQ(*shown, (MarkdownRichTextEditing::LinkContext{{4, 16}, u"docs", u"guide.md", true}));
    EXPECT_EQ(toUTF8(e.view->string()), "see [docs](guide.md) now") << "the command itself edits nothing";
    // Brackets in the label are escaped so that they do not end it early. The destination loses
    // its outer spaces and gets angle brackets, because it still contains a space.
    ASSERT_TRUE(e.view->apply(MarkdownRichTextEditing::linkEdit(*shown, u"the [guide]", u" my guide.md ")));
    EXPECT_EQ(e.shown(), "see [the \\[guide\\]](<my guide.md>)| now");
    e.session->undoManager()->undo();
    EXPECT_EQ(toUTF8(e.view->string()), "see [docs](guide.md) now");
    e.kinds();

    // Without an editor the command runs as in Markdown mode.
    e.view->presentLinkEditor = nullptr;
    // Selects "now", the three units after the link, which ends at 20, and the space behind it.
    e.view->setSelectedRange({21, 3});
    EXPECT_TRUE(e.view->apply(MarkdownCommand(Case::insertLink)));
    EXPECT_NE(toUTF8(e.view->string()), "see [docs](guide.md) now");
}

}  // namespace
}  // namespace tovu

namespace tovu {
namespace {

TEST(EditorRichText, TheStoredModeCountsOnlyWhileRichTextIsAvailable) {
    using namespace MarkdownEditorModes;
    // Each mode must survive being written as its raw value and read back. Reading is
    // case-sensitive, so "RichText" gives no mode.
    for (const auto mode : allCases) EXPECT_EQ(fromRawValue(rawValue(mode)), mode);
    EXPECT_EQ(rawValue(MarkdownEditorMode::richText), "richText");
    EXPECT_FALSE(fromRawValue("RichText"));
    EXPECT_FALSE(fromRawValue(""));
    EXPECT_FALSE(isRichTextAvailable(true, false));
    EXPECT_FALSE(isRichTextAvailable(false, true));
    EXPECT_TRUE(isRichTextAvailable(true, true));
    // Markdown is the fallback in both cases: when rich text is stored but unavailable, and when
    // no mode is stored at all.
    EXPECT_EQ(effective(MarkdownEditorMode::richText, false), MarkdownEditorMode::markdown);
    EXPECT_EQ(effective(std::nullopt, true), MarkdownEditorMode::markdown);
    EXPECT_EQ(effective(MarkdownEditorMode::richText, true), MarkdownEditorMode::richText);
}

}  // namespace
}  // namespace tovu
