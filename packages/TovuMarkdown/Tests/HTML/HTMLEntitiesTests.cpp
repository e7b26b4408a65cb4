/*
 * Checks the decoding of HTML character references in its two readings: the strict one for
 * documents and the looser one for pages. Both run over tables of input and expected output, the
 * page reading is also tested at the edge of its look-ahead, and the document reading is compared
 * with an independent decoder run in Node. That last test is skipped where Node or its package is
 * absent.
 */
#include "TovuMarkdown/HTML/HTMLEntities.h"

#include "TovuTestSupport/Commands.h"
#include "TovuTestSupport/TemporaryDirectory.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fmt/format.h>

namespace tovu::html {
namespace {

std::string asDocument(std::string_view text) { return HTMLEntities::decode(text, HTMLEntities::Reading::document); }
std::string asPage(std::string_view text) { return HTMLEntities::decode(text, HTMLEntities::Reading::page); }

// A document's references: pasted HTML and a page's title and description going into a note.
TEST(HTMLEntities, DocumentReadingDecodesReferencesAndLeavesTheRestAsWritten) {
    // Decoding is a single pass, so "&amp;amp;" gives "&amp;" and not "&". A reference needs its
    // ";" and a name in the right case; whatever fails stays as written, including surrogates,
    // numbers above 0x10FFFF and overlong runs of digits. Numbers from 128 to 159 are read as
    // Windows-1252 where that defines a character, so 128 is the euro sign. NUL bytes are dropped
    // and invalid UTF-8 becomes U+FFFD. The explicit length 8 keeps the NUL in the test string,
    // which would otherwise end it.
    const std::pair<std::string, std::string> cases[] = {
        {"no references", "no references"},
        {"Tom &amp; Jerry", "Tom & Jerry"},
        {"&amp;amp;", "&amp;"},
        {"&amp;lt;", "&lt;"},
        {"&amp", "&amp"},
        {"&#x41;&#X42;&#67;", "ABC"},
        {"&#65;&#x42;", "AB"},
        {"&#128; &#x9F;", "\u20AC \u0178"},
        {"&#x81;", "\u0081"},
        {"&#0;", "\uFFFD"},
        {"&#xD800;", "&#xD800;"},
        {"&#x110000;", "&#x110000;"},
        {"&#99999999999;", "&#99999999999;"},
        {"&unknown;", "&unknown;"},
        {"&nosuch;", "&nosuch;"},
        {"&AMP;", "&AMP;"},
        {"&#;&#x;&;", "&#;&#x;&;"},
        {"&abcdefghijk;", "&abcdefghijk;"},
        {"&abcdefghijkl;", "&abcdefghijkl;"},
        {"&#0000065;", "A"},
        {"&#00000000065;", "&#00000000065;"},
        {"& amp;", "& amp;"},
        {"&&amp;", "&&"},
        {"trailing &", "trailing &"},
        {"&eacute;t&eacute;", "\u00E9t\u00E9"},
        {"&#233;t&#xE9;", "\u00E9t\u00E9"},
        {"&#x1F600;", "\U0001F600"},
        {"&nbsp;&mdash;&frac34;&thinsp;&minus;&shy;", "\u00A0\u2014\u00BE\u2009\u2212\u00AD"},
        {"&\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9;",
         "&\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9;"},
        {"bad \xFF byte&amp;", "bad \uFFFD byte&"},
        {std::string("a\0b&amp;", 8), "ab&"},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(asDocument(text), expected) << text;
}

// A fetched page's references, read for a model: the legacy names without ";", spaces made plain.
TEST(HTMLEntities, PageReadingFollowsBrowsersLooserRules) {
    // Some names count without ";", but not when a digit follows: "&copy 2026" is decoded and
    // "&copy2026" is not. Unlike in the document reading, 150 stays U+0096, and surrogates and
    // numbers that are too large become U+FFFD. A number that no longer fits 32 bits, from
    // 4294967296 on, is left as written.
    const std::pair<std::string, std::string> cases[] = {
        {"&amp", "&"},
        {"&amp;&lt;&gt;&quot;&apos;", "&<>\"'"},
        {"a&nbsp;b&shy;c&zwj;d&ensp;e", "a bcd e"},
        {"&hellip", "&hellip"},
        {"&hellip;", "\u2026"},
        {"&copy2026", "&copy2026"},
        {"&copy 2026", "\u00A9 2026"},
        {"&AMP;", "&AMP;"},
        {"&#x41;&#X41&#65;&#65", "AAAA"},
        {"&#0;&#xD800;&#x110000;", "\uFFFD\uFFFD\uFFFD"},
        {"&#150;", "\u0096"},
        {"&#;&#x;&#xZ", "&#;&#x;&#xZ"},
        {"&#4294967296;", "&#4294967296;"},
        {"&#4294967295;", "\uFFFD"},
        {"&", "&"},
        {"&&amp;", "&&"},
        {"\xFF&amp;", "\uFFFD&"},
        {std::string("a\0b", 3), "ab"},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(asPage(text), expected) << text;
}

// Counted after the "&", "#x" takes 2 bytes, 28 zeros bring it to 30, "41" to 32, and the ";" is
// byte 33, the last one seen.
TEST(HTMLEntities, PageReadingLooksNoFurtherThanThirtyThreeBytesPastTheAmpersand) {
    // "&#x" and 28 zeros leave "41;" inside the window; one more zero pushes the ";" out of it,
    // and one more still cuts the digits to "4".
    EXPECT_EQ(asPage("&#x" + std::string(28, '0') + "41;."), "A.");
    // The digits end at byte 33, so the number is complete but its ";" stays in the text.
    EXPECT_EQ(asPage("&#x" + std::string(29, '0') + "41;."), "A;.");
    // The literal is split because a hex escape takes all the hex digits that follow: "\x041"
    // would be one escape.
    EXPECT_EQ(asPage("&#x" + std::string(30, '0') + "41;."),
              "\x04"
              "1;.");
}

// The npm package "entities" is a decoder the browsers' tables were checked against; on every
// name of the table and on numeric references in range the two must agree.
TEST(HTMLEntities, DocumentReadingAgreesWithTheEntitiesPackage) {
    const auto module = testing::sourceRoot() / "third_party/node_modules/entities/dist/index.js";
    if (!std::filesystem::exists(module) || !testing::runCommand("command -v node").succeeded) {
        GTEST_SKIP() << "node or the entities package is missing";
    }
    // The loop below walks the table itself, so a lost name would go unnoticed without this count.
    // Adding a name means changing it.
    ASSERT_EQ(HTMLEntities::named().size(), 147u);
    std::vector<std::string> references;
    for (const auto& [name, text] : HTMLEntities::named()) references.push_back("&" + std::string(name) + ";");
    std::vector<std::uint32_t> numbers;
    for (std::uint32_t number = 1; number < 0x300; ++number) numbers.push_back(number);
    // The edges of the valid range: 0xD7FF and 0xE000 enclose the surrogates, 0x10000 is the first
    // to need four bytes in UTF-8, and 0x10FFFF is the last code point. Surrogates themselves are
    // left out because the document reading keeps them as written.
    for (const std::uint32_t number :
         {0x2026u, 0x20ACu, 0xD7FFu, 0xE000u, 0xFFFDu, 0xFFFFu, 0x10000u, 0x1F600u, 0x10FFFFu}) {
        numbers.push_back(number);
    }
    for (const auto number : numbers) {
        // Decimal, then hex in upper and lower case: 767 gives "&#767;", "&#x2FF;" and "&#x2ff;".
        references.push_back(fmt::format("&#{};", number));
        references.push_back(fmt::format("&#x{:X};", number));
        references.push_back(fmt::format("&#x{:x};", number));
    }

    testing::TemporaryDirectory folder;
    // The references travel in a file because "&" and ";" mean something to a shell.
    testing::writeFile(folder / "in.json", nlohmann::json(references).dump());
    // The .mjs extension makes Node read the script as a module, which its import lines need.
    testing::writeFile(folder / "judge.mjs",
                       "import { decodeHTML } from '" + module.string() +
                           "';\nimport { readFileSync } from 'node:fs';\n"
                           "const input = JSON.parse(readFileSync(process.argv[2], 'utf8'));\n"
                           "process.stdout.write(JSON.stringify(input.map((t) => decodeHTML(t))));\n");
    const auto judged =
        testing::runCommand("node " + (folder / "judge.mjs").string() + " " + (folder / "in.json").string());
    ASSERT_TRUE(judged.succeeded);
    const auto expected = nlohmann::json::parse(judged.output).get<std::vector<std::string>>();
    // The results are matched by index, so a differing count must stop the test before the loop.
    ASSERT_EQ(expected.size(), references.size());
    for (std::size_t index = 0; index < references.size(); ++index) {
        EXPECT_EQ(asDocument(references[index]), expected[index]) << references[index];
    }
}

}  // namespace
}  // namespace tovu::html
