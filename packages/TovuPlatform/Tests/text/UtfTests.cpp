#include "TovuPlatform/text/Utf.h"

#include <gtest/gtest.h>

#include <string>

using tovu::platform::isWellFormedUTF8;

namespace {

TEST(UtfTest, WellFormedUTF8IsDecidedStrictly) {
    struct Case {
        std::string bytes;
        bool wellFormed;
    };
    const Case cases[] = {
        {"", true},
        {std::string("a\0b", 3), true},
        {"caf\xC3\xA9 \xE2\x80\xA6 \xF0\x9F\x98\x80", true},  // é, …, an emoji
        {"\xEF\xBF\xBF", true},                               // a noncharacter is still well-formed
        {"\xC3", false},                                      // cut after the lead byte
        {"\xE2\x80", false},                                  // cut inside a three-byte sequence
        {"\x80", false},                                      // a lone continuation byte
        {"\xC0\xAF", false},                                  // overlong "/"
        {"\xED\xA0\x80", false},                              // a surrogate
        {"\xF4\x90\x80\x80", false},                          // past U+10FFFF
        {"\xFF", false},
        {"abcdefgh\xFFijklmnop", false},  // inside a run of ASCII read eight bytes at a time
        {"abcdefghijklmno\xC3", false},
        {"abcdefghijklmno\xC3\xA9", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(isWellFormedUTF8(c.bytes), c.wellFormed) << ::testing::PrintToString(c.bytes);
    }
}

}  // namespace
