/*
 * Checks that the brand purple resolves to one colour in both light appearances and to a lighter
 * one in both dark appearances.
 */
#include "TovuUI/Brand/TovuBrand.h"

#include <gtest/gtest.h>

using tovu::ui::Appearance;
using tovu::ui::Color;
using Name = tovu::ui::Appearance::Name;

namespace {

TEST(TovuBrandTest, PurpleIsLighterInDarkAppearancesAndMadeOnce) {
    const Color light{0.447, 0.094, 0.780, 1};
    const Color dark{0.639, 0.353, 0.945, 1};
    const auto& purple = tovu::TovuBrand::purple();
    EXPECT_EQ(purple.resolved(Appearance(Name::light)), light);
    EXPECT_EQ(purple.resolved(Appearance(Name::highContrastLight)), light);
    EXPECT_EQ(purple.resolved(Appearance(Name::dark)), dark);
    EXPECT_EQ(purple.resolved(Appearance(Name::highContrastDark)), dark);
    // Equal addresses show that both calls return the same object.
    EXPECT_EQ(&purple, &tovu::TovuBrand::purple());
}

}  // namespace
