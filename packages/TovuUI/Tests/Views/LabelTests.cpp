/*
 * Draws a Label into a RecordingContext and reads back the glyph runs and the strikethrough line.
 * The label's font and colour fill in what the attributed text leaves open. TestFont gives fixed
 * advances, so widths can be worked out by hand. The later checks reuse the label with its text,
 * so their order matters.
 */
#include "TovuUI/Views/Label.h"

#include "TovuUI/Fonts/TestFont.h"
#include "TovuUI/Graphics/SystemColors.h"

#include <gtest/gtest.h>

namespace tovu::ui {
namespace {

using Kind = RecordingContext::Kind;

TEST(Label, TheTextsOwnAttributesWinAndATooLongTextIsCut) {
    auto backend = std::make_shared<TestFont>();
    const Font font = Font::system(10, FontWeight::regular, false, backend);  // units 5 wide
    const Font bold = Font::system(10, FontWeight::bold, false, backend);
    Label label(Rect{0, 0, 100, 20});
    label.setFont(font);
    label.setTextColor(Color{0, 0, 1, 1});
    AttributedString text(u"ab", {{AttributeKey::foregroundColor(), Color{1, 0, 0, 1}}});
    // This run names a font but no colour, so it is drawn in the label's blue; the first run names
    // red but no font.
    text.append(u"cd", Attributes{{AttributeKey::font(), bold}});
    label.setAttributedText(text);
    EXPECT_EQ(label.text(), u"abcd");
    EXPECT_EQ(label.accessibilityLabel(), "abcd");
    // Four units of 5 give 20.
    EXPECT_DOUBLE_EQ(label.fittingWidth(), 20);

    RecordingContext context;
    label.draw(context, label.bounds());
    std::vector<std::pair<std::u16string, Color>> runs;
    for (const auto& item : context.items())
        if (item.kind == Kind::glyphs) runs.emplace_back(item.characters, item.color);
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0], (std::pair<std::u16string, Color>{u"ab", Color{1, 0, 0, 1}}));
    EXPECT_EQ(runs[1], (std::pair<std::u16string, Color>{u"cd", Color{0, 0, 1, 1}}));

    // Struck through: one line across the text's width in the label's colour.
    label.setStrikethrough(true);
    // Without clearing, the commands of the earlier draw would be counted again.
    context.clear();
    label.draw(context, label.bounds());
    int lines = 0;
    for (const auto& item : context.items())
        if (item.kind == Kind::fillPath && item.color == Color{0, 0, 1, 1}) {
            ++lines;
            EXPECT_DOUBLE_EQ(item.bounds.width(), 20);
        }
    EXPECT_EQ(lines, 1);

    // Wider than the label: cut with an ellipsis.
    label.setFrame({0, 0, 12, 20});
    context.clear();
    label.draw(context, label.bounds());
    std::u16string drawn;
    for (const auto& item : context.items())
        if (item.kind == Kind::glyphs) drawn += item.characters;
    EXPECT_EQ(drawn.back(), u'\u2026');
    // The text needs 20 but has 12, so fewer than four units remain, the ellipsis included.
    EXPECT_LT(drawn.size(), 4u);
}

}  // namespace
}  // namespace tovu::ui
