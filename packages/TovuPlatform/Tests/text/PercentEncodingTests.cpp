#include "TovuPlatform/text/PercentEncoding.h"

#include <gtest/gtest.h>

namespace tovu::platform {
namespace {

TEST(PercentEncoding, DecodesEscapesAndRefusesBrokenOnes) {
    EXPECT_EQ(removingPercentEncoding("My%20Note%2Emd"), "My Note.md");
    EXPECT_EQ(removingPercentEncoding("Zo%C3%AB"), "Zo\u00EB");
    EXPECT_EQ(removingPercentEncoding("plain"), "plain");
    EXPECT_EQ(removingPercentEncoding("100%"), std::nullopt);
    EXPECT_EQ(removingPercentEncoding("%2"), std::nullopt);
    EXPECT_EQ(removingPercentEncoding("%zz"), std::nullopt);
    // A lone continuation byte is not UTF-8.
    EXPECT_EQ(removingPercentEncoding("%80"), std::nullopt);
}

}  // namespace
}  // namespace tovu::platform
