/*
 * Checks which appearance names count as dark and how bestMatch picks from a list of candidates.
 */
#include "TovuUI/Appearance/Appearance.h"

#include <gtest/gtest.h>

using tovu::ui::Appearance;
using Name = tovu::ui::Appearance::Name;

namespace {

TEST(AppearanceTest, IsDarkExactlyForTheDarkAppearancesAndMatchesThePlainOne) {
    EXPECT_FALSE(Appearance(Name::light).isDark());
    EXPECT_FALSE(Appearance(Name::highContrastLight).isDark());
    EXPECT_TRUE(Appearance(Name::dark).isDark());
    EXPECT_TRUE(Appearance(Name::highContrastDark).isDark());

    const Appearance highContrastDark(Name::highContrastDark);
    EXPECT_EQ(highContrastDark.bestMatch({Name::highContrastDark, Name::dark}), Name::highContrastDark);
    // A dark appearance does not fall back to a light candidate; the answer is then empty.
    EXPECT_EQ(highContrastDark.bestMatch({Name::light}), std::nullopt);
}

}  // namespace
