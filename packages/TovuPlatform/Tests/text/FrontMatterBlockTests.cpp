/*
 * Checks where a note's front matter block opens and closes, and where its lines end. Each text is
 * searched as UTF-8 and again as UTF-16, and the second result must be the first with its offsets
 * converted.
 */
#include "TovuPlatform/text/FrontMatterBlock.h"

#include "TovuPlatform/text/Utf.h"

#include <gtest/gtest.h>

#include <string>

namespace tovu::platform {
namespace {

// One rule in both encodings: the note model's UTF-8 and the editor's UTF-16 find the same block,
// at the same places once the offsets are counted in the other encoding's units.
TEST(FrontMatterBlock, BothEncodingsFindTheSameBlock) {
    const struct {
        std::string text;
        // The offsets are the end of the opening line, the start of the closing line and its end,
        // line breaks included. For "---\na: 1\n---\nBody" they are 4, 9 and 13. A leading
        // byte-order mark shifts them by its three bytes, and "---  " with trailing spaces closes
        // nothing, so the later "---" at 16 does.
        std::optional<FrontMatterBlock> block;
    } cases[] = {
        {"---\na: 1\n---\nBody", FrontMatterBlock{4, 9, 13}},
        {"---\r\na: 1\r\n---\r\nBody", FrontMatterBlock{5, 11, 16}},
        {"---\ra: 1\r---\rBody", FrontMatterBlock{4, 9, 13}},
        {"---\xC2\x85"
         "a: 1\xC2\x85---\xC2\x85"
         "Body",
         FrontMatterBlock{5, 11, 16}},
        {"---\xE2\x80\xA9"
         "a: 1\xE2\x80\xA9---\xE2\x80\xA9"
         "Body",
         FrontMatterBlock{6, 13, 19}},
        {"\xEF\xBB\xBF---\na: 1\n---", FrontMatterBlock{7, 12, 15}},
        {"---\na: 1\n---  \n\n---\n", FrontMatterBlock{4, 16, 20}},
        // U+2028 ends no line, so the block is one line that never closes.
        {"---\xE2\x80\xA8"
         "a: 1\xE2\x80\xA8---\xE2\x80\xA8",
         std::nullopt},
        {"--- \na: 1\n---\n", std::nullopt},
        {"\n---\na: 1\n---\n", std::nullopt},
        {"---\na: 1\nnever closed\n", std::nullopt},
        {"---", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(::testing::PrintToString(text));
        EXPECT_EQ(frontMatterBlock(text), expected);
        const auto wide = frontMatterBlock(toUTF16(text));
        ASSERT_EQ(wide.has_value(), expected.has_value());
        if (!wide) continue;
        // Converts the text before a byte offset and counts its units. With U+2029, three bytes
        // but one unit, 6, 13 and 19 become 4, 9 and 13.
        const auto units = [&](std::size_t bytes) { return toUTF16(text.substr(0, bytes)).size(); };
        EXPECT_EQ(*wide, (FrontMatterBlock{units(expected->openingEnd), units(expected->closingStart),
                                           units(expected->closingEnd)}));
    }
}

TEST(FrontMatterBlock, LinesEndWhereTheBlockEndsThem) {
    EXPECT_EQ(noteLineEnd("a\r\nb", 0), 3u);
    EXPECT_EQ(noteLineEnd("a\rb", 0), 2u);
    // U+2028 is passed over as ordinary text: 1 + 3 + 1 bytes, then 2 for U+0085, make 7.
    EXPECT_EQ(noteLineEnd("a\xE2\x80\xA8"
                          "b\xC2\x85",
                          0),
              7u);
    EXPECT_EQ(noteLineEnd(u"a\u2028b\u0085c", 0), 4u);
    // Without a line break the line ends with the text.
    EXPECT_EQ(noteLineEnd("abc", 1), 3u);
    for (const std::string end : {"\n", "\r\n", "\r", "\xC2\x85", "\xE2\x80\xA9"}) {
        // Measures the break a text finishes with, so \r\n counts as one break of length 2.
        EXPECT_EQ(noteLineEndLength("a" + end), end.size());
    }
    EXPECT_EQ(noteLineEndLength("a\xE2\x80\xA8"), 0u);
    EXPECT_EQ(noteLineEndLength(""), 0u);
}

}  // namespace
}  // namespace tovu::platform
