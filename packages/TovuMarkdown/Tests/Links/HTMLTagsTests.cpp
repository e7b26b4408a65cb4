#include "TovuMarkdown/Links/HTMLTags.h"

#include "TovuPlatform/text/Regex.h"

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

namespace tovu {
namespace {

using HTMLTags::Attribute;

// The attribute syntax as a regular expression: what the hand-written reader must agree with.
std::vector<Attribute> byRegularExpression(std::string_view tag) {
    static const auto expression =
        platform::Regex::cached("(?is)([a-z_:][-a-z0-9_:.]*)\\s*=\\s*(?:\"([^\"]*)\"|'([^']*)'|([^\\s>]+))");
    std::vector<Attribute> found;
    for (const auto& match : expression->allMatches(tag)) {
        std::optional<std::string_view> value;
        for (std::size_t group = 2; group <= 4 && !value; ++group) value = match.group(tag, group);
        found.push_back({*match.group(tag, 1), *value});
    }
    return found;
}

TEST(HTMLTagsTests, readsAttributesWithValues) {
    struct Case {
        std::string tag;
        std::vector<Attribute> expected;
    };
    const Case cases[] = {
        {R"(<meta property="og:title" content='It''s' data-x=bare>)",
         {{"property", "og:title"}, {"content", "It"}, {"data-x", "bare"}}},
        {"<link REL = \"icon\"\n\thref=\n/i.png>", {{"REL", "icon"}, {"href", "/i.png"}}},
        // A value ends a bare run at white space or ">", an empty quoted value counts.
        {"<meta content=a\"b'c>x name=\"\">", {{"content", "a\"b'c"}, {"name", ""}}},
        // A quote that is never closed starts a bare value.
        {"<meta content=\"open name=x>", {{"content", "\"open"}, {"name", "x"}}},
        // Names without a value, or with nothing after "=", give nothing; a name may start inside
        // a word that cannot start one.
        {"<meta checked content= > 9x=1 -y=2 .z=3>", {{"x", "1"}, {"y", "2"}, {"z", "3"}}},
        // Case folding lets the long s and the Kelvin sign into names; other letters end them.
        {"<meta \u017Fize=1 \u212Aind=2 caf\u00E9=3>", {{"\u017Fize", "1"}, {"\u212Aind", "2"}}},
        // Unicode white space, also the vertical tab, around "=" and ending a bare value.
        {"<meta a\u00A0=\u3000b\u0085c d\v=\ve>", {{"a", "b"}, {"d", "e"}}},
        // A quoted value holds every character, the bytes that are not UTF-8 too.
        {"<meta a=\"\xFF\xE2\x80 > \u00E9\" b=\xC3>", {{"a", "\xFF\xE2\x80 > \u00E9"}, {"b", "\xC3"}}},
        {"", {}},
    };
    for (const Case& each : cases) {
        EXPECT_EQ(HTMLTags::attributes(each.tag), each.expected) << each.tag;
        EXPECT_EQ(byRegularExpression(each.tag), each.expected) << each.tag;
    }
}

// Many tags made of the characters the syntax turns on read alike both ways.
TEST(HTMLTagsTests, agreesWithTheRegularExpressionOnGeneratedTags) {
    const std::vector<std::string> pieces = {"a", "Z", "x", "_", ":", "-", ".", "7", "=", "=", " ", "\t", "\v", "\n",
                                             "\u0085", "\u00A0", "\u3000", "\"", "'", ">", "<", "/", "\u00E9", "\u017F",
                                             "\u212A", "\xFF", "\xE2\x80", "content", "name=", "=\""};
    std::mt19937 random(17);
    for (int round = 0; round < 20'000; ++round) {
        std::string tag;
        for (std::size_t length = random() % 24; length > 0; --length) tag += pieces[random() % pieces.size()];
        ASSERT_EQ(HTMLTags::attributes(tag), byRegularExpression(tag)) << tag;
    }
}

}  // namespace
}  // namespace tovu
