#include "TovuPlatform/text/NumberFormatting.h"

#include <gtest/gtest.h>

namespace tovu::platform {
namespace {

TEST(NumberFormatting, OrdinalsFollowTheLocale) {
    EXPECT_EQ(ordinalString(1, "en_US"), "1st");
    EXPECT_EQ(ordinalString(22, "en_US"), "22nd");
    EXPECT_EQ(ordinalString(13, "en_US"), "13th");
    EXPECT_EQ(ordinalString(1, "de_DE"), "1.");
}

TEST(NumberFormatting, ByteCountsInDecimalUnits) {
    const std::pair<std::int64_t, std::string> cases[] = {
        {0, "Zero KB"},       {1, "1 byte"},        {999, "999 bytes"},   {1000, "1 KB"},
        {1499, "1 KB"},       {1500, "2 KB"},       {999'499, "999 KB"},  {999'500, "1 MB"},
        {1'500'000, "1.5 MB"}, {12'000'000, "12 MB"}, {1'234'567'890, "1.23 GB"}, {2'000'000'000'000, "2 TB"},
    };
    for (const auto& [bytes, expected] : cases) EXPECT_EQ(byteCountString(bytes, "en_US"), expected) << bytes;
    EXPECT_EQ(byteCountString(1'500'000, "de_DE"), "1,5 MB");
}

}  // namespace
}  // namespace tovu::platform
