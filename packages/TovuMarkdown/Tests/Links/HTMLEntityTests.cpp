/*
 * Checks the decoding of HTML character references in two ways. The first test fixes the results
 * by hand, including input that must come back unchanged. The second writes a large set of
 * references to a file, has a Node script decode them with the "entities" package, and compares
 * the answers one by one.
 */
#include "TovuMarkdown/Links/HTMLEntity.h"

#include "TovuTestSupport/Commands.h"
#include "TovuTestSupport/TemporaryDirectory.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fmt/format.h>

namespace tovu {
namespace {

TEST(HTMLEntityTests, decodesReferencesAndLeavesTheRestAsWritten) {
    // Decoding is a single pass, so "&amp;amp;" gives "&amp;" and not "&". Numbers 128 to 159
    // follow the Windows-1252 mapping that HTML prescribes, so 128 is the euro sign, while 0x81
    // has no entry there and stays U+0081. Surrogates, numbers above 0x10FFFF, unknown names and
    // names in the wrong case stay as written. Length matters too: seven digits with leading zeros
    // decode to "A", but eleven digits with the same value do not.
    const std::pair<std::string, std::string> cases[] = {
        {"no references", "no references"},
        {"Tom &amp; Jerry", "Tom & Jerry"},
        {"&amp;amp;", "&amp;"},
        {"&#x41;&#X42;&#67;", "ABC"},
        {"&#128; &#x9F;", "\u20AC \u0178"},
        {"&#x81;", "\u0081"},
        {"&#xD800;", "&#xD800;"},
        {"&#x110000;", "&#x110000;"},
        {"&#99999999999;", "&#99999999999;"},
        {"&unknown;", "&unknown;"},
        {"&AMP;", "&AMP;"},
        {"&#;&#x;&;", "&#;&#x;&;"},
        {"&abcdefghijkl;", "&abcdefghijkl;"},
        {"&#0000065;", "A"},
        {"&#00000000065;", "&#00000000065;"},
        {"& amp;", "& amp;"},
        {"&&amp;", "&&"},
        {"trailing &", "trailing &"},
        {"&eacute;t&eacute;", "\u00E9t\u00E9"},
        {"&#x1F600;", "\U0001F600"},
        {"&\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9;",
         "&\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9;"},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(HTMLEntity::decode(text), expected) << text;
}

// The npm package "entities" is a decoder the browsers' tables were checked against; on every
// name of our table and on numeric references in range the two must agree.
TEST(HTMLEntityTests, agreesWithTheEntitiesPackage) {
    // Both Node and the installed package are optional, so their absence skips the test and does
    // not fail it.
    const auto module = testing::sourceRoot() / "third_party/node_modules/entities/dist/index.js";
    if (!std::filesystem::exists(module) || !testing::runCommand("command -v node").succeeded) {
        GTEST_SKIP() << "node or the entities package is missing";
    }
    const std::vector<std::string> names = {
        "amp",    "lt",     "gt",     "quot",   "apos",   "nbsp",   "shy",    "ensp",   "emsp",   "thinsp", "zwnj",
        "zwj",    "lrm",    "rlm",    "hellip", "mdash",  "ndash",  "horbar", "lsquo",  "rsquo",  "sbquo",  "ldquo",
        "rdquo",  "bdquo",  "laquo",  "raquo",  "lsaquo", "rsaquo", "bull",   "middot", "dagger", "Dagger", "prime",
        "Prime",  "permil", "sect",   "para",   "copy",   "reg",    "trade",  "deg",    "micro",  "plusmn", "times",
        "divide", "frac12", "frac14", "frac34", "sup1",   "sup2",   "sup3",   "ne",     "le",     "ge",     "asymp",
        "infin",  "larr",   "rarr",   "uarr",   "darr",   "harr",   "star",   "hearts", "check",  "cross",  "euro",
        "pound",  "yen",    "cent",   "curren", "iexcl",  "iquest", "brvbar", "uml",    "not",    "macr",   "acute",
        "cedil",  "ordf",   "ordm",   "Agrave", "Aacute", "Acirc",  "Atilde", "Auml",   "Aring",  "AElig",  "Ccedil",
        "Egrave", "Eacute", "Ecirc",  "Euml",   "Igrave", "Iacute", "Icirc",  "Iuml",   "Ntilde", "Ograve", "Oacute",
        "Ocirc",  "Otilde", "Ouml",   "Oslash", "Ugrave", "Uacute", "Ucirc",  "Uuml",   "Yacute", "THORN",  "szlig",
        "ETH",    "OElig",  "Scaron", "agrave", "aacute", "acirc",  "atilde", "auml",   "aring",  "aelig",  "ccedil",
        "egrave", "eacute", "ecirc",  "euml",   "igrave", "iacute", "icirc",  "iuml",   "ntilde", "ograve", "oacute",
        "ocirc",  "otilde", "ouml",   "oslash", "ugrave", "uacute", "ucirc",  "uuml",   "yacute", "thorn",  "yuml",
        "eth",    "oelig",  "scaron"};
    // Guards the hand-kept list, so that a name dropped or added by accident is noticed.
    ASSERT_EQ(names.size(), 146u);
    std::vector<std::string> references;
    for (const auto& name : names) references.push_back("&" + name + ";");
    std::vector<std::uint32_t> numbers;
    // Runs through 0x80 to 0x9F, where the Windows-1252 mapping applies, and the plain numbers on
    // both sides of it.
    for (std::uint32_t number = 1; number < 0x300; ++number) numbers.push_back(number);
    // These include the edges of the valid ranges: the last number before the surrogates and the
    // first after them, the step from 0xFFFF to 0x10000, and the highest code point. Surrogates
    // and larger numbers are left out because the HTML standard turns them into U+FFFD, whereas
    // the test above expects them unchanged.
    for (const std::uint32_t number :
         {0x2026u, 0x20ACu, 0xD7FFu, 0xE000u, 0xFFFDu, 0xFFFFu, 0x10000u, 0x1F600u, 0x10FFFFu}) {
        numbers.push_back(number);
    }
    // Each number is written in decimal and in both cases of hexadecimal: 0x20AC becomes
    // "&#8364;", "&#x20AC;" and "&#x20ac;".
    for (const auto number : numbers) {
        references.push_back(fmt::format("&#{};", number));
        references.push_back(fmt::format("&#x{:X};", number));
        references.push_back(fmt::format("&#x{:x};", number));
    }

    testing::TemporaryDirectory folder;
    // Passing the references in a file keeps their "&" and ";" away from the shell, and lets one
    // Node process judge them all.
    testing::writeFile(folder / "in.json", nlohmann::json(references).dump());
    // The ending ".mjs" makes Node accept `import` statements. The package is imported by its
    // path, because a bare name would be searched for from the script's own temporary folder.
    testing::writeFile(folder / "judge.mjs",
                       "import { decodeHTML } from '" + module.string() +
                           "';\nimport { readFileSync } from 'node:fs';\n"
                           "const input = JSON.parse(readFileSync(process.argv[2], 'utf8'));\n"
                           "process.stdout.write(JSON.stringify(input.map((t) => decodeHTML(t))));\n");
    const auto judged =
        testing::runCommand("node " + (folder / "judge.mjs").string() + " " + (folder / "in.json").string());
    ASSERT_TRUE(judged.succeeded);
    const auto expected = nlohmann::json::parse(judged.output).get<std::vector<std::string>>();
    // Answers are matched to references by position, so the counts must be equal before the loop
    // indexes both lists.
    ASSERT_EQ(expected.size(), references.size());
    for (std::size_t index = 0; index < references.size(); ++index) {
        EXPECT_EQ(HTMLEntity::decode(references[index]), expected[index]) << references[index];
    }
}

}  // namespace
}  // namespace tovu
