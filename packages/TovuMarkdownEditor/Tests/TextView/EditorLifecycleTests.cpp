/*
 * Drives a whole editor through the shared harness and checks how it answers a new frame width, a
 * draw, a change of focus and a running input method composition. Styling is watched through the
 * coordinator's onStyled hook, so a test counts the calls instead of comparing attributes across
 * the note. Changes to the selection are followed by a run of the harness's queue, and the list of
 * calls is cleared after that, so that what is counted comes from the step under test.
 */
#include "EditorHarness.h"

#include "TovuMarkdownEditor/Links/MarkdownFoldedBlocks.h"
#include "TovuUI/Graphics/GraphicsContext.h"

#include <gtest/gtest.h>

namespace tovu {
namespace {

using platform::Utf16Range;
using testing::Editor;
using Launch = NativeMarkdownBackingTextView::LaunchEvent;

TEST(EditorLifecycle, TheTextColumnIsCentredAndAtMost700PointsWide) {
    Editor editor(u"text");
    // Half of what exceeds 700 goes on each side, but at least 32: 900 leaves 200, so 100 each. At
    // 764 both rules meet (764 - 64 = 700), 765 shows that the half point is not rounded away, and
    // 500 keeps 32 and a column of 436.
    const struct { double width, inset; } cases[] = {{900, 100}, {764, 32}, {765, 32.5}, {500, 32}, {1400, 350}};
    for (const auto& c : cases) {
        editor.view->setFrame({0, 0, c.width, 300});
        EXPECT_EQ(editor.view->textContainerInset().width, c.inset) << c.width;
        EXPECT_EQ(editor.view->textContainer().size().width, c.width - 2 * c.inset);
    }
    EXPECT_EQ(editor.view->textContainerInset().height, 0) << "the vertical inset is kept";
}

TEST(EditorLifecycle, TheLaunchObserverHearsDrawsAndFocusOfEveryView) {
    std::vector<Launch> heard;
    // The observer is shared by all views, so it is set before the editor exists to hear it take
    // focus. It holds a reference to a local vector and must be cleared before the test returns.
    NativeMarkdownBackingTextView::launchObserver() = [&heard](NativeMarkdownBackingTextView&, Launch event) {
        heard.push_back(event);
    };
    Editor editor(u"text");  // made first responder
    ui::RecordingContext context;
    editor.view->draw(context, editor.view->bounds());
    NativeMarkdownBackingTextView::launchObserver() = nullptr;
    // Drawn once more with no observer: the expected list still ends after a single draw.
    editor.view->draw(context, editor.view->bounds());
    EXPECT_EQ(heard, (std::vector<Launch>{Launch::becameFirstResponder, Launch::drew}));
}

// Leaving the editor folds what the caret revealed, entering reveals it again; a card appearing
// or going away lays the text out again.
TEST(EditorLifecycle, FocusFoldsAndRevealsTheCaretsParagraph) {
    const std::u16string note = u"intro **bold**\n```richlink\nurl: https://tovu.app/\ntitle: Tovu\n```\nafter\n";
    Editor editor(note);
    std::vector<std::int64_t> styled;
    editor.coordinator->onStyled = [&styled](std::int64_t length) { styled.push_back(length); };
    // The first line takes 15 units, and the block is 12 + 23 + 12 + 4 = 51, counting the newline
    // after the closing fence.
    const Utf16Range card{15, 51};
    editor.view->setSelectedRange({20, 0});  // inside the card's block: shown as its source
    editor.queue.runDue();
    ASSERT_FALSE(drawsFoldedBlock(editor.view->textStorage(), card));
    const double revealedHeight = editor.view->fittingHeight();
    // Drops the calls caused by moving the caret, so the count below belongs to the loss of focus.
    styled.clear();
    editor.host.makeFirstResponder(nullptr);
    EXPECT_FALSE(editor.session->isFocused);
    EXPECT_TRUE(drawsFoldedBlock(editor.view->textStorage(), card)) << "the card folds back";
    EXPECT_NE(editor.view->fittingHeight(), revealedHeight) << "and the view is laid out again";
    EXPECT_EQ(styled.size(), 1u) << "one paragraph restyled";
    const double foldedHeight = editor.view->fittingHeight();
    editor.host.makeFirstResponder(editor.view);
    EXPECT_TRUE(editor.session->isFocused);
    EXPECT_FALSE(drawsFoldedBlock(editor.view->textStorage(), card));
    EXPECT_NE(editor.view->fittingHeight(), foldedHeight);

    // In a plain paragraph only the markers fold.
    editor.view->setSelectedRange({9, 0});
    // Offset 9 is between the b and the o of "bold"; unit 6, read below, is the first asterisk of
    // the opening marker.
    editor.queue.runDue();
    const auto markerColor = [&] {
        return editor.view->textStorage().attribute(ui::AttributeKey::foregroundColor(), 6);
    };
    const auto revealed = markerColor();
    editor.host.makeFirstResponder(nullptr);
    EXPECT_NE(markerColor(), revealed);
    EXPECT_TRUE(drawsFoldedBlock(editor.view->textStorage(), card));
}

TEST(EditorLifecycle, AnEmptyNoteOrAComposingInputMethodRestylesNothing) {
    Editor empty(u"");
    std::vector<std::int64_t> styled;
    empty.coordinator->onStyled = [&styled](std::int64_t length) { styled.push_back(length); };
    empty.host.makeFirstResponder(nullptr);
    empty.host.makeFirstResponder(empty.view);
    EXPECT_TRUE(styled.empty());
    EXPECT_TRUE(empty.session->isFocused);

    Editor composing(u"# title\n");
    composing.coordinator->onStyled = [&styled](std::int64_t length) { styled.push_back(length); };
    composing.view->setSelectedRange({8, 0});
    // From here until unmarkText the view holds marked text, on the empty line after the title.
    composing.view->setMarkedText(u"k", {1, 0});
    composing.queue.runDue();
    styled.clear();
    composing.coordinator->applyFullStyling();
    composing.queue.runDue();
    EXPECT_TRUE(styled.empty());
    // The same call now styles, so it was the composition that held it back and not an empty or
    // unchanged note.
    composing.view->unmarkText();
    composing.coordinator->applyFullStyling();
    EXPECT_FALSE(styled.empty());
}

}  // namespace
}  // namespace tovu
