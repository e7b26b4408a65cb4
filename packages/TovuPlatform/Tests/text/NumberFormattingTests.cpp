/*
 * Pins the exact strings that the ordinal, byte-count and road-distance formatters return, with
 * the locale passed in on every call.
 */
#include "TovuPlatform/text/NumberFormatting.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace tovu::platform {
namespace {

TEST(NumberFormatting, OrdinalsFollowTheLocale) {
    EXPECT_EQ(ordinalString(1, "en_US"), "1st");
    EXPECT_EQ(ordinalString(22, "en_US"), "22nd");
    EXPECT_EQ(ordinalString(13, "en_US"), "13th");
    EXPECT_EQ(ordinalString(1, "de_DE"), "1.");
}

TEST(NumberFormatting, ByteCountsInDecimalUnits) {
    // The unit is picked after rounding: 999'499 bytes give 999 KB, but 999'500 would round to
    // 1000 KB and so moves up to 1 MB. Zero is spelled out as a word.
    const std::pair<std::int64_t, std::string> cases[] = {
        {0, "Zero KB"},        {1, "1 byte"},         {999, "999 bytes"},         {1000, "1 KB"},
        {1499, "1 KB"},        {1500, "2 KB"},        {999'499, "999 KB"},        {999'500, "1 MB"},
        {1'500'000, "1.5 MB"}, {12'000'000, "12 MB"}, {1'234'567'890, "1.23 GB"}, {2'000'000'000'000, "2 TB"},
    };
    for (const auto& [bytes, expected] : cases) EXPECT_EQ(byteCountString(bytes, "en_US"), expected) << bytes;
    EXPECT_EQ(byteCountString(1'500'000, "de_DE"), "1,5 MB");
}

TEST(NumberFormatting, RoadDistancesInTheUnitsAndRoundingOfTheRegion) {
    // Rounding is coarser than the conversion: 350 metres are about 1,148 feet, shown as 1,150,
    // and about 383 yards, shown as 400.
    const struct {
        double metres;
        const char* locale;
        std::string expected;
    } cases[] = {
        {12.5, "de_DE", "10 m"},   {87, "de_DE", "90 m"},     {350, "de_DE", "350 m"},
        {1234, "de_DE", "1,2 km"}, {25000, "fr_FR", "25 km"}, {350, "en_US", "1,150 ft"},
        {5000, "en_US", "3.1 mi"}, {350, "en_GB", "400 yd"},  {0, "en_US", "0 ft"},
    };
    for (const auto& c : cases) {
        std::string shown = roadDistanceString(c.metres, c.locale);
        // ICU may put a no-break space (narrow in French) between number and unit.
        for (const std::string space : {"\u00A0", "\u202F"})
            for (std::size_t at; (at = shown.find(space)) != std::string::npos;) shown.replace(at, space.size(), " ");
        EXPECT_EQ(shown, c.expected) << c.metres << " " << c.locale;
    }
    // A negative distance or a NaN gives an empty string, whereas zero is an ordinary distance
    // with its unit.
    EXPECT_EQ(roadDistanceString(-1, "en_US"), "");
    EXPECT_EQ(roadDistanceString(std::numeric_limits<double>::quiet_NaN(), "en_US"), "");
}

}  // namespace
}  // namespace tovu::platform
