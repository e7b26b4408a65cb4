/*
 * Resolves semantic colors under the light and the dark appearance and compares the results with
 * fixed component values. The hue table drives one loop, whose component checks go through a
 * shared helper; the label test compares alphas instead, as the levels of that hierarchy differ in
 * opacity. The last test moves up to the wrapper that holds either a dynamic or a fixed color, and
 * checks that changing its alpha leaves that kind unchanged.
 */
#include "TovuUI/Graphics/SystemColors.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace tovu::ui {
namespace {

struct Hue {
    std::string name;
    // Held as a function, not a finished color, so that the test can ask twice and compare the two
    // answers.
    std::function<DynamicColor()> color;
    int light[3];
    int dark[3];
};

// Components are fractions of 1 and the table counts to 255, so 59 stands for 59/255. The
// tolerance of 0.01 is far below one level: a neighbouring value such as 60 fails. Taking the
// array by reference fixes its length at three.
void expectRGB(const Color& c, const int (&rgb)[3], const std::string& what) {
    EXPECT_NEAR(c.red * 255, rgb[0], 0.01) << what;
    EXPECT_NEAR(c.green * 255, rgb[1], 0.01) << what;
    EXPECT_NEAR(c.blue * 255, rgb[2], 0.01) << what;
    EXPECT_EQ(c.alpha, 1) << what;
}

TEST(SystemColors, NamedHuesResolveToTheirLightAndDarkValues) {
    const std::vector<Hue> hues = {
        {"red", SystemColors::systemRed, {255, 59, 48}, {255, 69, 58}},
        {"orange", SystemColors::systemOrange, {255, 149, 0}, {255, 159, 10}},
        {"yellow", SystemColors::systemYellow, {255, 204, 0}, {255, 214, 10}},
        {"green", SystemColors::systemGreen, {40, 205, 65}, {50, 215, 75}},
        {"blue", SystemColors::systemBlue, {0, 122, 255}, {10, 132, 255}},
        {"purple", SystemColors::systemPurple, {175, 82, 222}, {191, 90, 242}},
        {"pink", SystemColors::systemPink, {255, 45, 85}, {255, 55, 95}},
        {"brown", SystemColors::systemBrown, {162, 132, 94}, {172, 142, 104}},
        {"gray", SystemColors::systemGray, {142, 142, 147}, {152, 152, 157}},
        {"cyan", SystemColors::systemCyan, {50, 173, 230}, {100, 210, 255}},
        {"teal", SystemColors::systemTeal, {48, 176, 199}, {64, 200, 224}},
        {"indigo", SystemColors::systemIndigo, {88, 86, 214}, {94, 92, 230}},
    };
    for (const Hue& hue : hues) {
        expectRGB(hue.color().resolved(Appearance(Appearance::Name::light)), hue.light, hue.name + " light");
        expectRGB(hue.color().resolved(Appearance(Appearance::Name::dark)), hue.dark, hue.name + " dark");
        // Made once: text attributes written twice compare equal.
        EXPECT_EQ(hue.color(), hue.color()) << hue.name;
    }
}

TEST(SystemColors, QuaternaryLabelIsFaintestOfTheLabelHierarchy) {
    for (const Appearance& appearance : {Appearance(Appearance::Name::light), Appearance(Appearance::Name::dark)}) {
        const Color q = SystemColors::quaternaryLabel().resolved(appearance);
        EXPECT_NEAR(q.alpha, 0.1, 1e-9);
        EXPECT_LT(q.alpha, SystemColors::tertiaryLabel().resolved(appearance).alpha);
        // The base color flips with the appearance, so the faint label contrasts with its
        // background: red is 1 in dark and 0 in light.
        EXPECT_EQ(q.red, appearance.isDark() ? 1 : 0);
    }
    EXPECT_EQ(SystemColors::quaternaryLabel(), SystemColors::quaternaryLabel());
}

TEST(ColorValue, WithAlphaKeepsTheHueInEveryAppearance) {
    // The alpha is set before an appearance is known, so the value has to carry it along and apply
    // it when resolved, not settle on one appearance's orange here.
    const ColorValue dynamic = ColorValue(SystemColors::systemOrange()).withAlpha(0.16);
    EXPECT_TRUE(dynamic.isDynamic());
    for (const Appearance& appearance : {Appearance(Appearance::Name::light), Appearance(Appearance::Name::dark)}) {
        const Color base = SystemColors::systemOrange().resolved(appearance);
        EXPECT_EQ(dynamic.resolved(appearance), base.withAlpha(0.16));
    }
    const ColorValue fixed = ColorValue(Color{0.2, 0.4, 0.6, 1}).withAlpha(0.5);
    EXPECT_FALSE(fixed.isDynamic());
    EXPECT_EQ(fixed.resolved(Appearance(Appearance::Name::dark)), (Color{0.2, 0.4, 0.6, 0.5}));
    // A copy of the result is the same colour; the translucent colour is not the opaque one.
    const ColorValue copy = dynamic;
    EXPECT_EQ(copy, dynamic);
    EXPECT_FALSE(dynamic == ColorValue(SystemColors::systemOrange()));
}

}  // namespace
}  // namespace tovu::ui
