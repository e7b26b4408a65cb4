/*
 * Checks the text edits behind adding, changing and removing a Markdown link, all as plain values
 * with no window shown. The first test covers how label and destination are written, the second
 * what the dialog shows and how its answer becomes such an edit, and the third the way back from a
 * link to its bare text. Ranges count UTF-16 units, and an edit carries the range it replaces, the
 * new text and the selection to show afterwards.
 */
#include "TovuMarkdown/Links/MarkdownLinkEditor.h"
#include "TovuMarkdown/Links/MarkdownLinkRemoval.h"
#include "TovuPlatform/text/Utf.h"

#include <gtest/gtest.h>

namespace tovu {
namespace {

using MarkdownRichTextEditing::LinkContext;
using platform::Utf16Range;

// An empty label borrows the trimmed destination, and a blank destination leaves the label as
// plain text. Angle brackets around the destination appear only where spaces would otherwise end
// it.
TEST(MarkdownLinkEditingTests, linkEditsEscapeTheLabelAndWrapAwkwardDestinations) {
    const LinkContext context{{4, 3}, u"old", u"", false};
    struct Case {
        std::u16string label, destination, replacement;
    };
    const Case cases[] = {
        {u"Page", u"https://e.com/a", u"[Page](https://e.com/a)"},
        {u"", u" \thttps://e.com/a\n", u"[https://e.com/a](https://e.com/a)"},
        {u"a [b] c", u"https://e.com", u"[a \\[b\\] c](https://e.com)"},
        {u"Note", u"My Note (draft).md", u"[Note](<My Note (draft).md>)"},
        {u"Just text", u"  ", u"Just text"},
        // A backslash that would escape the label's closing bracket, or an escape of our own.
        {u"ends in \\", u"https://e.com", u"[ends in \\\\](https://e.com)"},
        {u"a \\[b\\] c", u"https://e.com", u"[a \\\\\\[b\\\\\\] c](https://e.com)"},
        {u"x\\y", u"https://e.com", u"[x\\y](https://e.com)"},
        // Inside <...>: angle brackets escaped, a backslash before one or before the closing one doubled.
        {u"Note", u"a <b> c", u"[Note](<a \\<b\\> c>)"},
        {u"N", u"C:\\My Docs\\", u"[N](<C:\\My Docs\\\\>)"},
        {u"N", u"a b\\<c", u"[N](<a b\\\\\\<c>)"},
        {u"", u"", u""},
    };
    for (const auto& c : cases) {
        const auto edit = MarkdownRichTextEditing::linkEdit(context, c.label, c.destination);
        EXPECT_EQ(edit.range, (Utf16Range{4, 3}));
        EXPECT_EQ(edit.replacement, c.replacement) << platform::toUTF8(c.destination);
        EXPECT_EQ(edit.selectedRange, (Utf16Range{4 + static_cast<int64_t>(c.replacement.size()), 0}));
    }
}

TEST(MarkdownLinkEditingTests, theSheetAsksAndAnswersThroughItsModel) {
    const LinkContext fresh{{0, 5}, u"hello", u"", false};
    const auto added = MarkdownLinkEditor::sheet(fresh);
    EXPECT_EQ(added.messageText, "Add Link");
    EXPECT_EQ(added.buttons, (std::vector<std::string>{"Add", "Cancel"}));
    EXPECT_TRUE(added.focusesAddress);
    // A blank address counts as no answer here, although linkEdit itself would turn it into plain
    // text.
    EXPECT_EQ(MarkdownLinkEditor::answer(fresh, MarkdownLinkEditor::Choice::confirm, u" \t ", u"x"), std::nullopt);
    EXPECT_EQ(MarkdownLinkEditor::answer(fresh, MarkdownLinkEditor::Choice::cancel, u"https://e.com", u"x"),
              std::nullopt);
    EXPECT_EQ(
        MarkdownLinkEditor::answer(fresh, MarkdownLinkEditor::Choice::confirm, u"https://e.com", u"")->replacement,
        u"[https://e.com](https://e.com)");

    const LinkContext existing{{2, 20}, u"first", u"https://e.com", true};
    const auto edited = MarkdownLinkEditor::sheet(existing);
    EXPECT_EQ(edited.messageText, "Edit Link");
    EXPECT_EQ(edited.buttons, (std::vector<std::string>{"Save", "Cancel", "Remove Link"}));
    EXPECT_FALSE(edited.focusesAddress);
    EXPECT_EQ(edited.address, u"https://e.com");
    EXPECT_EQ(edited.text, u"first");
    // Remove Link keeps the text the link had, whatever was typed since.
    const auto removed =
        MarkdownLinkEditor::answer(existing, MarkdownLinkEditor::Choice::removeLink, u"https://other", u"typed");
    ASSERT_TRUE(removed);
    EXPECT_EQ(removed->replacement, u"first");
    EXPECT_EQ(MarkdownLinkEditor::answer(existing, MarkdownLinkEditor::Choice::confirm, u"https://f.org", u"typed")
                  ->replacement,
              u"[typed](https://f.org)");
}

TEST(MarkdownLinkEditingTests, removingALinkKeepsItsTextAndMovesTheSelection) {
    const std::u16string text = u"Go [the page](https://e.com/a) and [[Note|alias]] now\nhttps://bare.example";
    struct Case {
        int64_t location;
        std::optional<MarkdownRemovableLink> link;
    };
    // The end of a link is exclusive: {3, 27} holds units 3 to 29, so 29 finds it and 30 does not.
    // For the wiki link the kept text is the alias alone, at 42. The bare address at 60 has no
    // separate text to keep, so it gives nothing.
    const Case cases[] = {
        {3, MarkdownRemovableLink{{3, 27}, {4, 8}}},
        {29, MarkdownRemovableLink{{3, 27}, {4, 8}}},
        {30, std::nullopt},
        {40, MarkdownRemovableLink{{35, 14}, {42, 5}}},
        {1, std::nullopt},
        {60, std::nullopt},
        {-1, std::nullopt},
        {static_cast<int64_t>(text.size()), std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(MarkdownLinkRemoval::link(c.location, text), c.link) << c.location;

    const MarkdownRemovableLink link{{3, 27}, {4, 8}};
    struct Selection {
        Utf16Range before, after;
    };
    // Text behind the link moves up by the units removed, 27 - 8 = 19, so 31 becomes 12. A
    // selection that reaches into the link collapses to a caret after the kept text, at 3 + 8 =
    // 11, while one that ends at 3 stays as it is.
    const Selection selections[] = {
        {{0, 2}, {0, 2}},   {{0, 3}, {0, 3}}, {{10, 0}, {11, 0}}, {{2, 5}, {11, 0}}, {{31, 3}, {31 + 8 - 27, 3}},
        {{30, 0}, {11, 0}},
    };
    for (const auto& s : selections) {
        const auto edit = MarkdownLinkRemoval::edit(link, text, s.before);
        ASSERT_TRUE(edit);
        EXPECT_EQ(edit->applied(text).substr(0, 15), u"Go the page and");
        EXPECT_EQ(edit->selectedRange, s.after) << s.before.location << "+" << s.before.length;
    }
    // This link would end at 100, past the 74 units of text, so there is no edit.
    EXPECT_EQ(MarkdownLinkRemoval::edit({{70, 30}, {71, 2}}, text, {0, 0}), std::nullopt);
}

}  // namespace
}  // namespace tovu
