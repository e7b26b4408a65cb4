/*
 * Pins the code highlighting palette by resolving the colour of a token kind under several
 * appearances and comparing it with a table of expected values.
 */
#include "TovuMarkdownEditor/Highlighting/CursorCodePalette.h"

#include <gtest/gtest.h>

namespace tovu {
namespace {

using TokenKind = MarkdownCodeTokenKind;
using Name = ui::Appearance::Name;

ui::Color hex(uint32_t value, double alpha) {
    // Takes red, green and blue from the top byte down and scales them to the range 0 to 1, so
    // 0xA30034 has a red of 163 / 255.
    return {((value >> 16) & 0xFF) / 255.0, ((value >> 8) & 0xFF) / 255.0, (value & 0xFF) / 255.0, alpha};
}

TEST(CursorCodePaletteTests, everyKindHasItsLightAndDarkPair) {
    struct Pair {
        TokenKind kind;
        uint32_t light;
        uint32_t dark;
        double alpha;
    };
    const Pair pairs[] = {
        {TokenKind::keyword, 0xA30034, 0x82D2CE, 1.0},   {TokenKind::type, 0x005293, 0x87C3FF, 1.0},
        {TokenKind::string, 0x7565CC, 0xE394DC, 1.0},    {TokenKind::number, 0x92156A, 0xEBC88D, 1.0},
        {TokenKind::comment, 0x141414, 0xF0F0F0, 0.6},   {TokenKind::function, 0xCD4500, 0xEFB080, 1.0},
        {TokenKind::property, 0x654DC0, 0xAAA0FA, 1.0},  {TokenKind::constant, 0x005293, 0xF8C762, 1.0},
        {TokenKind::attribute, 0x007041, 0xA8CC7C, 1.0},
    };
    const auto& colours = CursorCodePalette::colours();
    // Compares the palette with the list of kinds, not with the table above, so a new kind also
    // needs a row there to have its colours checked.
    ASSERT_EQ(colours.size(), MarkdownCodeTokenKinds::allCases.size());
    for (const auto& pair : pairs) {
        const auto& colour = colours.at(pair.kind);
        const auto name = MarkdownCodeTokenKinds::name(pair.kind);
        EXPECT_EQ(colour.resolved(ui::Appearance(Name::light)), hex(pair.light, pair.alpha)) << name;
        EXPECT_EQ(colour.resolved(ui::Appearance(Name::dark)), hex(pair.dark, pair.alpha)) << name;
        // High contrast dark has no colours of its own and resolves to the dark ones.
        EXPECT_EQ(colour.resolved(ui::Appearance(Name::highContrastDark)), hex(pair.dark, pair.alpha)) << name;
    }
}

}  // namespace
}  // namespace tovu
