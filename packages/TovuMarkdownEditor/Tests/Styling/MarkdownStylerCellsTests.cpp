/*
 * Checks the inline-only pass for table cells and the lookup that finds the table around a
 * position. The cell tests load a text, style it with a caret (-1 means the caret is outside the
 * cell) and read attributes back at positions found by searching that text. The last test runs a
 * full pass over a note first, since the lookup works on the styled storage.
 */
#include "MarkdownStylerFixture.h"

#include "TovuMarkdownEditor/Basics/AdaptiveColors.h"
#include "TovuMarkdownEditor/Reminders/MarkdownReminderChip.h"
#include "TovuMarkdownEditor/Tables/MarkdownTableRun.h"

namespace tovu {
namespace {

namespace keys = MarkdownAttributeKeys;
using testing::StylerTest;

class CellStylerTest : public StylerTest {
protected:
    void styleCell(const std::u16string& text, int64_t cursor) {
        load(text);
        styler->applyInlineCellStyling(*storage, cursor);
    }
};

TEST_F(CellStylerTest, EmptyCellIsLeftUntouched) {
    load(u"");
    styler->applyInlineCellStyling(*storage, -1);
    EXPECT_EQ(storage->runCount(), 0u);
}

TEST_F(CellStylerTest, LinksWithTheCaretOutsideTheCell) {
    styleCell(u"[site](https://x.org) and [[Note]]", -1);
    EXPECT_EQ(*value(keys::markdownURL(), 0)->get<std::string>(), "https://x.org");
    EXPECT_TRUE(hidden(0));
    EXPECT_TRUE(hidden(at(u"](")));
    EXPECT_EQ(foreground(at(u"site")), ui::ColorValue(ui::SystemColors::link()));
    EXPECT_EQ(*value(ui::AttributeKey::underlineStyle(), at(u"site"))->get<int64_t>(), 1);
    EXPECT_FALSE(value(ui::AttributeKey::link(), at(u"site")));  // the cell carries the address as text
    EXPECT_EQ(*value(keys::markdownWikilink(), at(u"[[Note"))->get<std::string>(), "Note");
    // With the caret in the cell, its markers show.
    styleCell(u"[site](https://x.org)", 2);
    EXPECT_EQ(foreground(0), ui::ColorValue(ui::SystemColors::secondaryLabel()));
    EXPECT_EQ(font(0), system(16));
}

TEST_F(CellStylerTest, OnlyInlineConstructs) {
    styleCell(u"# not a heading `code` <kbd>K</kbd> ==hi==", -1);
    // In a full pass "# " opens a heading. The body size on the marker itself shows that block
    // syntax is not interpreted in a cell.
    EXPECT_EQ(font(0), system(16));
    EXPECT_EQ(font(at(u"code")), ui::Font::monospaced(15));
    EXPECT_EQ(*value(ui::AttributeKey::backgroundColor(), at(u"code"))->get<ui::ColorValue>(),
              ui::ColorValue(inlineCodeFillColor()));
    // Keyboard keys get the inline-code fill instead of a pill.
    EXPECT_FALSE(value(keys::markdownInlineCode(), at(u"K<")));
    EXPECT_EQ(*value(ui::AttributeKey::backgroundColor(), at(u"K<"))->get<ui::ColorValue>(),
              ui::ColorValue(inlineCodeFillColor()));
    EXPECT_EQ(*value(ui::AttributeKey::backgroundColor(), at(u"hi"))->get<ui::ColorValue>(),
              ui::ColorValue(MarkdownStyler::highlightFill(MarkdownHighlightColor::yellow)));
    styleCell(u"- not a list", -1);
    EXPECT_FALSE(value(keys::markdownBullet(), 0));
    EXPECT_DOUBLE_EQ(paragraph(0).headIndent, 0);
}

TEST_F(CellStylerTest, RemindersFoldUnlessTheCaretIsOnThem) {
    const std::u16string cell = u"due (@2026-03-04 09:00)";
    styleCell(cell, -1);
    EXPECT_TRUE(value(keys::markdownReminder(), at(u"(@"))->object<MarkdownReminderChip>());
    // The token covers units 4 to 22 of the 23, so a caret at 23 stands just behind the closing
    // parenthesis and still reveals the source.
    styleCell(cell, static_cast<int64_t>(cell.size()));  // at its end counts as on it
    EXPECT_FALSE(value(keys::markdownReminder(), at(u"(@")));
    EXPECT_EQ(foreground(at(u"(@")), ui::ColorValue(ui::SystemColors::systemOrange()));
}

TEST_F(StylerTest, TableRunIsTheStyledTableAroundAPosition) {
    const std::u16string text = u"intro\n| a | b |\n| - | - |\n| 1 | 2 |";
    style(text, 0);
    const int64_t start = at(u"| a");
    // The text has no final line break, so the table runs to its very end: from 6, behind "intro"
    // and its break, to 35.
    const Utf16Range table = platform::rangeFromBounds(start, static_cast<int64_t>(text.size()));
    EXPECT_EQ(markdownTableRun(*storage, start + 3), table);
    // Position 40 lies beyond the 35 units and still yields the table that ends the text, while
    // position 2, inside "intro", yields none.
    EXPECT_EQ(markdownTableRun(*storage, static_cast<int64_t>(text.size()) + 5), table);  // past the end
    EXPECT_EQ(markdownTableRun(*storage, 2), std::nullopt);
    load(u"");
    EXPECT_EQ(markdownTableRun(*storage, 0), std::nullopt);
}

}  // namespace
}  // namespace tovu
