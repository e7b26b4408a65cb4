/*
 * Checks percent-decoding and two encoders against exact strings. One encoder escapes all but the
 * unreserved characters, while the other also keeps the characters a path may hold.
 */
#include "TovuPlatform/text/PercentEncoding.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace tovu::platform {
namespace {

TEST(PercentEncoding, DecodesEscapesAndRefusesBrokenOnes) {
    EXPECT_EQ(removingPercentEncoding("My%20Note%2Emd"), "My Note.md");
    EXPECT_EQ(removingPercentEncoding("Zo%C3%AB"), "Zo\u00EB");
    EXPECT_EQ(removingPercentEncoding("plain"), "plain");
    // A percent sign needs two hex digits after it. One broken escape makes the whole result
    // nullopt, so a caller gets no partly decoded text.
    EXPECT_EQ(removingPercentEncoding("100%"), std::nullopt);
    EXPECT_EQ(removingPercentEncoding("%2"), std::nullopt);
    EXPECT_EQ(removingPercentEncoding("%zz"), std::nullopt);
    // A lone continuation byte is not UTF-8.
    EXPECT_EQ(removingPercentEncoding("%80"), std::nullopt);
}

TEST(PercentEncoding, EncodesAllButUnreservedCharactersAndDecodesBack) {
    EXPECT_EQ(addingPercentEncoding("a b&c=d/e?f#g+h"), "a%20b%26c%3Dd%2Fe%3Ff%23g%2Bh");
    EXPECT_EQ(addingPercentEncoding("Zo\u00EB-1.2_x~"), "Zo%C3%AB-1.2_x~");
    EXPECT_EQ(addingPercentEncoding(""), "");
    // The leading percent sign must itself become %25, or decoding would take it for the start of
    // an escape.
    const std::string everything = "%\x01\x7F \u00EB\u2028";
    EXPECT_EQ(removingPercentEncoding(addingPercentEncoding(everything)), everything);
}

// Every ASCII byte, judged one by one: exactly the path characters stay.
TEST(PercentEncoding, PathEncodingKeepsExactlyThePathCharacters) {
    const std::string kept = "!$&'()*+,-./0123456789:=@ABCDEFGHIJKLMNOPQRSTUVWXYZ_abcdefghijklmnopqrstuvwxyz~";
    for (int byte = 0; byte < 0x80; ++byte) {
        // Building the string with a length keeps byte 0 as a real one-character string, which is
        // expected to become %00.
        const std::string one(1, static_cast<char>(byte));
        const bool stays = kept.find(static_cast<char>(byte)) != std::string::npos;
        EXPECT_EQ(addingPathPercentEncoding(one), stays ? one : fmt::format("%{:02X}", byte)) << byte;
    }
    EXPECT_EQ(addingPathPercentEncoding("attachments/My \"pic\"; #1?.png"),
              "attachments/My%20%22pic%22%3B%20%231%3F.png");
    EXPECT_EQ(addingPathPercentEncoding("Caf\u00E9/100%"), "Caf%C3%A9/100%25");
}

}  // namespace
}  // namespace tovu::platform
