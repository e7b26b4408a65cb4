/*
 * Checks how typed keys, style toggles and deletions behave where the text is Markdown but its
 * markers are not what the user thinks about. A small typist object keeps text, selection and
 * typing state together and passes the state returned for one key into the next, because pending
 * styles and carried spaces exist only in that state. The later tests call the rules directly and
 * compare ranges, which are a location and a length in UTF-16 units. Ranges that are missing or
 * run past the text are expected to change nothing.
 */
#include "TovuMarkdown/Commands/MarkdownCommandEngine.h"
#include "TovuMarkdown/Commands/MarkdownRichTextEditing.h"
#include "TovuPlatform/text/Utf.h"

#include <gtest/gtest.h>

namespace tovu {
namespace {

using platform::Utf16Range;
namespace Rich = MarkdownRichTextEditing;

// A rich-text typist: the text with its caret written as "|", the typing state kept between
// keys, typed text inserted as the view does (the rule's edit, or the text itself).
struct Typist {
    std::u16string text;
    Utf16Range selection;
    MarkdownRichTypingState state;

    explicit Typist(std::u16string_view marked) {
        // The bar marks the caret and is cut out of the text, so its index is also the caret's
        // offset: "a *b|" gives the text "a *b" and a caret at 4.
        const auto bar = marked.find(u'|');
        text = std::u16string(marked.substr(0, bar)) + std::u16string(marked.substr(bar + 1));
        selection = {static_cast<int64_t>(bar), 0};
    }
    // Sends one UTF-16 unit at a time, so each key sees the text, caret and state the previous one
    // left. Typing " x" is therefore two keys, and the second can still move what the first
    // inserted. The last argument of the rule is false: these carets are never in code.
    void type(std::u16string_view typed) {
        for (std::size_t i = 0; i < typed.size(); ++i) {
            const std::u16string one(1, typed[i]);
            auto result = Rich::typing(one, text, selection, state, false);
            // Stored whether or not there is an edit, since a key that is inserted as it stands
            // can also end or move the state.
            state = result.state;
            if (result.edit) {
                text = result.edit->applied(text);
                selection = result.edit->selectedRange;
            } else {
                // Without an edit the key replaces the selection, and the caret lands one unit
                // after its start.
                text.replace(static_cast<std::size_t>(selection.location), static_cast<std::size_t>(selection.length),
                             one);
                selection = {selection.location + 1, 0};
            }
        }
    }
    // The current styles are read from the text just before the toggle, so the same command can
    // open a style in plain text or leave one the caret is already in. When the rule declines, the
    // old state stays.
    void toggle(MarkdownCommand::Case command) {
        const auto current = MarkdownCommandEngine::selectionState(text, selection);
        if (auto next = Rich::pendingToggle(command, selection, current, state)) state = *next;
    }
    std::string shown() const {
        std::u16string s = text;
        s.insert(static_cast<std::size_t>(selection.location), u"|");
        return platform::toUTF8(s);
    }
};

// Each row toggles first and types afterwards. A pending style writes no markers until a visible
// character arrives: strong and then " x" gives " **x|**", with the space outside. At the end of a
// styled span a space goes behind the closers, "**bold** |", and an x typed next brings it back
// inside as "**bold x|**".
TEST(MarkdownRichTextTypingTests, pendingStylesWhitespaceAndCarriedMarkers) {
    using C = MarkdownCommand::Case;
    struct Case {
        const char16_t* start;
        std::vector<C> toggles;
        const char16_t* typed;
        const char* expected;
    };
    // The escape rows depend on what stands before the caret. After "a *b" a typed star would
    // close emphasis, so it becomes "\*", while after "a b" it stays bare. A backslash is doubled
    // so that it reads as itself.
    const Case cases[] = {
        {u"|", {C::toggleStrong}, u"a", "**a|**"},
        {u"|", {C::toggleStrong}, u"ab", "**ab|**"},
        {u"|", {C::toggleStrong}, u" x", " **x|**"},
        {u"|", {C::toggleStrong, C::toggleStrong}, u"a", "a|"},
        {u"|", {C::toggleStrong, C::toggleInlineCode}, u"a", "**`a|`**"},
        {u"say |", {C::toggleEmphasis, C::toggleHighlight}, u"hi", "say *==hi|==*"},
        {u"**bold|**", {}, u" ", "**bold** |"},
        {u"**bold|**", {}, u" x", "**bold x|**"},
        {u"**bold|**", {}, u"  x", "**bold  x|**"},
        {u"a ~~gone|~~ b", {}, u" z", "a ~~gone z|~~ b"},
        // Nested closers all move: the space goes behind both.
        {u"***both|***", {}, u" ", "***both*** |"},
        {u"**bold|**", {C::toggleStrong}, u"x", "**bold**x|"},
        {u"**bold|**", {C::toggleStrong}, u" ", "**bold** |"},
        // A link's closers are left only by an explicit toggle.
        {u"[**a|**](u)", {}, u" ", "[**a** |](u)"},
        // Blank before the caret: no closing markers are looked for.
        {u"**a |**", {}, u" ", "**a  |**"},
        {u"a *b|", {}, u"*", "a *b\\*|"},
        {u"a b|", {}, u"*", "a b*|"},
        {u"x|", {}, u"\\", "x\\\\|"},
        {u"a |", {}, u"_", "a _|"},
    };
    // A new typist for each row keeps pending styles from leaking into the next.
    for (const auto& c : cases) {
        Typist typist(c.start);
        for (const auto t : c.toggles) typist.toggle(t);
        typist.type(c.typed);
        EXPECT_EQ(typist.shown(), c.expected) << platform::toUTF8(c.start) << " + " << platform::toUTF8(c.typed);
    }
}

TEST(MarkdownRichTextTypingTests, newlinesCodeAndMovedCaretsEndTheState) {
    Typist typist(u"ab|");
    typist.toggle(MarkdownCommand::Case::toggleStrong);
    ASSERT_FALSE(typist.state.isEmpty());
    // The two passes are a newline outside code and a star inside it. The results are not written
    // back to the typist, so its strong style is still pending for the moved caret below.
    for (const bool inCode : {false, true}) {
        const auto result = Rich::typing(inCode ? u"*" : u"\n", typist.text, typist.selection, typist.state, inCode);
        EXPECT_FALSE(result.edit);
        EXPECT_TRUE(result.state.isEmpty());
    }
    // The pending style belongs to its caret: typed elsewhere, it is gone.
    typist.selection = {0, 0};
    // The style was toggled at caret 2 and the caret is now at 0, so the x goes in without
    // markers.
    typist.type(u"x");
    EXPECT_EQ(typist.shown(), "x|ab");
    // A selection is replaced by the typed text, and an escape is made for the text as it will read.
    Typist replacing(u"a b c");
    // Selects the "b" at offset 2. The star takes its place, and the anchor becomes 3, the caret
    // after the inserted unit.
    replacing.selection = {2, 1};
    const auto result = Rich::typing(u"*", replacing.text, replacing.selection, {}, false);
    EXPECT_FALSE(result.edit);
    EXPECT_EQ(result.state.anchor, 3);
    // A selection that was not found gives back an empty state, and one of length 5 in a text of
    // two units makes no edit.
    EXPECT_EQ(Rich::typing(u"x", u"ab", {Utf16Range::notFound, 0}, {}, false).state, MarkdownRichTypingState{});
    EXPECT_FALSE(Rich::typing(u"x", u"ab", {1, 5}, {}, false).edit);
}

// An empty optional means the toggle cannot be held pending and the caller's state stands, which
// differs from a state whose pending part is empty.
TEST(MarkdownRichTextTypingTests, togglesAndTheDisplayedState) {
    const MarkdownSelectionState plain;
    MarkdownSelectionState bold;
    bold.isStrong = true;
    bold.isEmphasis = true;
    const auto strong = MarkdownCommand(MarkdownCommand::Case::toggleStrong);
    // Only a caret can hold a pending style, so a selection of two units is declined. The coloured
    // highlight and the link below are declined even at a caret.
    EXPECT_FALSE(Rich::pendingToggle(strong, {0, 2}, plain, {}));
    EXPECT_FALSE(
        Rich::pendingToggle(MarkdownCommand::toggleHighlightColor(MarkdownHighlightColor::red), {0, 0}, plain, {}));
    EXPECT_FALSE(Rich::pendingToggle(MarkdownCommand::Case::insertLink, {0, 0}, plain, {}));

    auto once = Rich::pendingToggle(strong, {3, 0}, plain, {});
    ASSERT_TRUE(once);
    EXPECT_EQ(once->pending.opening, std::set{MarkdownPendingStyle::strong});
    EXPECT_EQ(once->anchor, 3);
    // Another caret starts afresh; the same caret takes the style back.
    EXPECT_EQ(Rich::pendingToggle(strong, {4, 0}, plain, *once)->pending.opening.size(), 1u);
    // Taking the style back still returns a state, now with nothing pending, so the caller
    // overwrites the old one.
    EXPECT_TRUE(Rich::pendingToggle(strong, {3, 0}, plain, *once)->pending.isEmpty());
    // Where the text is already strong the toggle means leaving the style, and a second toggle at
    // the same caret cancels that.
    const auto leaving = Rich::pendingToggle(strong, {3, 0}, bold, {});
    EXPECT_TRUE(leaving->pending.leavesStyle);
    EXPECT_FALSE(Rich::pendingToggle(strong, {3, 0}, bold, *leaving)->pending.leavesStyle);

    MarkdownPendingTyping pending;
    pending.leavesStyle = true;
    pending.opening = {MarkdownPendingStyle::inlineCode};
    // Leaving drops strong and emphasis together, though only one command was used to leave, and
    // then the opening styles are added. The heading level belongs to the line and is kept.
    const auto shown = Rich::displayedState(bold, pending);
    EXPECT_FALSE(shown.isStrong);
    EXPECT_FALSE(shown.isEmphasis);
    EXPECT_TRUE(shown.isInlineCode);
    EXPECT_EQ(shown.headingLevel, bold.headingLevel);
    EXPECT_EQ(Rich::displayedState(bold, {}), bold);
}

// A deletion grows only when it takes the whole content of a closed span. In "x ***a*** y"
// deleting the "a" at 5 becomes 2 to 9, which takes the nested markers on both sides, while
// deleting the "b" of "**ab**" leaves content behind and stays as it is. Empty ranges and ranges
// past the end come back unchanged.
TEST(MarkdownRichTextTypingTests, emptiedSpansAreDeletedWithTheirMarkers) {
    struct Case {
        const char16_t* text;
        Utf16Range range, expected;
    };
    const Case cases[] = {
        {u"**a**", {2, 1}, {0, 5}},
        {u"**ab**", {3, 1}, {3, 1}},
        {u"x ***a*** y", {5, 1}, {2, 7}},
        {u"[go](u) x", {1, 2}, {0, 7}},
        {u"`c` and ==h==", {10, 1}, {8, 5}},
        {u"**a**\nb", {2, 3}, {2, 3}},
        {u"**a**", {2, 0}, {2, 0}},
        {u"**a**", {2, 9}, {2, 9}},
        // An unclosed span is tentative: only the character goes.
        {u"**a", {2, 1}, {2, 1}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Rich::expandingEmptiedSpans(c.range, c.text), c.expected) << platform::toUTF8(c.text);
}

TEST(MarkdownRichTextTypingTests, closingMarkersStartAtTheCaretAfterText) {
    const std::u16string text = u"*a* **b** [c](d) `e` x";
    // The last argument says whether a link's closers count. At 12, after the "c", the answer is
    // nothing when it is false and the four units "](d)" when it is true.
    EXPECT_EQ(Rich::closingMarkers(2, text, false), (Utf16Range{2, 1}));
    EXPECT_EQ(Rich::closingMarkers(7, text, false), (Utf16Range{7, 2}));
    EXPECT_FALSE(Rich::closingMarkers(12, text, false));
    EXPECT_EQ(Rich::closingMarkers(12, text, true), (Utf16Range{12, 4}));
    EXPECT_EQ(Rich::closingMarkers(19, text, true), (Utf16Range{19, 1}));
    EXPECT_FALSE(Rich::closingMarkers(0, text, true));
    EXPECT_FALSE(Rich::closingMarkers(static_cast<int64_t>(text.size()), text, true));
    // Offset 4 stands before the opening stars of "**b**" and after a space, so the markers there
    // open a span and do not close one.
    EXPECT_FALSE(Rich::closingMarkers(4, text, true));
}

TEST(MarkdownRichTextTypingTests, linkContextFindsTheLinkAroundTheSelection) {
    const std::u16string text = u"see [docs](guide.md) and [two](<a b.md>)\nnext";
    struct Case {
        Utf16Range selection;
        Rich::LinkContext expected;
    };
    // A caret anywhere in the link, also right behind its closing parenthesis at 20, finds the
    // whole link. The selection from 3 to 8 starts outside it and ends in its label, so it counts
    // as plain text to be linked.
    const Case cases[] = {
        {{6, 0}, {{4, 16}, u"docs", u"guide.md", true}},
        {{4, 16}, {{4, 16}, u"docs", u"guide.md", true}},
        {{20, 0}, {{4, 16}, u"docs", u"guide.md", true}},
        {{27, 0}, {{25, 15}, u"two", u"a b.md", true}},
        {{0, 3}, {{0, 3}, u"see", u"", false}},
        {{3, 5}, {{3, 5}, u" [doc", u"", false}},
        {{43, 0}, {{43, 0}, u"", u"", false}},
    };
    for (const auto& c : cases) EXPECT_EQ(Rich::linkContext(text, c.selection), c.expected) << c.selection.location;
    EXPECT_EQ(Rich::linkContext(u"", {0, 0}), (Rich::LinkContext{{0, 0}, u"", u"", false}));
    // Written back, a context edited with a new label and a spaced destination round-trips.
    const auto edit = Rich::linkEdit(Rich::linkContext(text, {6, 0}), u"a [b]", u" my file ");
    EXPECT_EQ(edit.applied(text).substr(0, 26), u"see [a \\[b\\]](<my file>) a");
    // Offset 6 still lies in the new label, so the link is found again and its destination comes
    // back without the angle brackets.
    const auto again = Rich::linkContext(edit.applied(text), {6, 0});
    EXPECT_EQ(again.destination, u"my file");
}

}  // namespace
}  // namespace tovu
