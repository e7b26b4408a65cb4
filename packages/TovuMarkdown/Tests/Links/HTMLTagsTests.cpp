#include "TovuMarkdown/Links/HTMLTagScanner.h"
#include "TovuMarkdown/Links/HTMLTags.h"

#include "TovuPlatform/text/Regex.h"
#include "TovuTestSupport/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <clocale>
#include <filesystem>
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
    const std::vector<std::string> pieces = {"a",      "Z",    "x",        "_",       ":",     "-",  ".",      "7",
                                             "=",      "=",    " ",        "\t",      "\v",    "\n", "\u0085", "\u00A0",
                                             "\u3000", "\"",   "'",        ">",       "<",     "/",  "\u00E9", "\u017F",
                                             "\u212A", "\xFF", "\xE2\x80", "content", "name=", "=\""};
    std::mt19937 random(17);
    for (int round = 0; round < 20'000; ++round) {
        std::string tag;
        for (std::size_t length = random() % 24; length > 0; --length) tag += pieces[random() % pieces.size()];
        ASSERT_EQ(HTMLTags::attributes(tag), byRegularExpression(tag)) << tag;
    }
}

// The one-pass scan must give what the tree-sitter parse gives wherever it answers at all.
void expectScanAgrees(const std::string& html, bool scans) {
    const auto scanned = HTMLTags::scannedMetaAndLinkTags(html);
    EXPECT_EQ(scanned.has_value(), scans) << html;
    if (scanned) {
        EXPECT_EQ(*scanned, HTMLTags::parsedMetaAndLinkTags(html)) << html;
    }
    EXPECT_EQ(HTMLTags::metaAndLinkTags(html), HTMLTags::parsedMetaAndLinkTags(html)) << html;
}

TEST(HTMLTagsTests, scanFindsWhatTheParseFinds) {
    struct Case {
        std::string html;
        std::vector<std::string_view> tags;
    };
    const Case cases[] = {
        {"<!doctype html><html><head><meta charset=\"utf-8\"><title>T &amp; x</title><link rel=icon href=/i.png></head>"
         "<body><p>a<p>b<div>c</div></body></html>",
         {"<meta charset=\"utf-8\">", "<link rel=icon href=/i.png>"}},
        // Comments and the raw text of scripts and styles hide tags; "<</script>" does not end a
        // script, since a character that breaks a partial match of the end is passed over.
        {"<head><!-- <meta name=\"x\" content=\"hidden\"> --><meta name=a content=b><!----></head>",
         {"<meta name=a content=b>"}},
        {"<script>var s = \"<meta name=x>\"; if (a<b) {}</script><style>a>b{}</STYLE ><meta name=a content=b>"
         "<script>x<</script><meta name=hidden></script><link rel=icon href=c>",
         {"<meta name=a content=b>", "<link rel=icon href=c>"}},
        // Self-closing tags, bare and single-quoted values, names without values, any letter case.
        {"<meta name=\"a\" content='b'/><link rel=\"icon\" href=/x/ hidden data-x /><META NAME=A><Link\nrel = "
         "icon\thref='y' >",
         {"<meta name=\"a\" content='b'/>", "<link rel=\"icon\" href=/x/ hidden data-x />", "<META NAME=A>",
          "<Link\nrel = icon\thref='y' >"}},
        // Implicit end tags, an end tag that closes nothing, elements left open only where the end
        // of the page closes them, a custom element, entities and text that is not ASCII.
        {"<html><body><ul><li>a<li>b<meta name=a></ul><table><colgroup><col><tr><td>x<td>y</table><div></span>"
         "<x-card><link rel=icon href=z></x-card></div><p>caf\u00E9 &#169; &#x1F600; &nbsp;\u65E5\u672C</p>",
         {"<meta name=a>", "<link rel=icon href=z>"}},
        // White space between "<" and the name belongs to the tag; so does a quoted "<".
        {"<div>< meta name=a content=\"<b>\"></div>", {"< meta name=a content=\"<b>\">"}},
        {"", {}},
    };
    for (const Case& each : cases) {
        EXPECT_EQ(HTMLTags::parsedMetaAndLinkTags(each.html), each.tags) << each.html;
        expectScanAgrees(each.html, true);
    }
}

TEST(HTMLTagsTests, scanLeavesPagesWithSyntaxErrorsToTheParse) {
    std::string deep;
    for (int level = 0; level < 1100; ++level) deep += "<div>";
    deep += "<meta name=a>";
    for (int level = 0; level < 1100; ++level) deep += "</div>";
    const std::string cases[] = {
        "<p>a > b</p><meta name=a>",  // a bare ">" in text
        "<p>Tom & Jerry</p><meta name=a>",
        "<svg><![CDATA[<meta name=x>]]></svg><meta name=a>",
        "<div><meta name=a>",  // an element the end of the page leaves open
        "<script>var x; <meta name=a>",
        "<!-- x <meta name=a>",
        "</p><meta name=a>",  // an end tag outside every element
        "<meta name=\"a content=b><link rel=icon href=x>",
        "<meta <!-- c --> name=a><link rel=icon href=x>",
        "<meta name=a/x><br/ ><link rel=icon href=x>",
        "<script/><meta name=a>",
        std::string("<meta name=a>\0<link rel=icon href=x>", 36),
        deep,  // more open elements than the grammar's scanner keeps whole
    };
    for (const auto& html : cases) expectScanAgrees(html, false);
}

// Pages put together from pieces of markup, valid or not, under the C locale and a UTF-8 one (the
// grammar's scanner classifies characters by the locale).
TEST(HTMLTagsTests, scanAgreesWithTheParseOnGeneratedPages) {
    // Markup that is mostly well formed, and pieces that break it.
    const std::vector<std::string> pieces = {"<div>",
                                             "</div>",
                                             "<p>",
                                             "</p>",
                                             "<li>",
                                             "<ul>",
                                             "</ul>",
                                             "<dt>",
                                             "<dd>",
                                             "<td>",
                                             "<tr>",
                                             "<th>",
                                             "<table>",
                                             "</table>",
                                             "<colgroup>",
                                             "<col>",
                                             "<rb>",
                                             "<rt>",
                                             "<optgroup>",
                                             "<html>",
                                             "<head>",
                                             "<body>",
                                             "</body>",
                                             "<x-a>",
                                             "</x-a>",
                                             "<X-B>",
                                             "</x-b>",
                                             "<meta name=a content=b>",
                                             "<link rel=icon href=/i>",
                                             "<META\tcontent='x'/>",
                                             "<meta name=\"<!-- x -->\">",
                                             "<link rel = 'icon' hidden href=a/b/>",
                                             "<script>x<y</script>",
                                             "<style>p>q</STYLE >",
                                             "<script>\u017F<</script >",
                                             "<!---->",
                                             "<!-- <meta name=c> -->",
                                             "<!doctype html>",
                                             "text ",
                                             "&amp;",
                                             "&#169;",
                                             "&#x1F600;",
                                             "&nbsp",
                                             " ",
                                             "\n",
                                             "\v",
                                             "<br/>",
                                             "<img src=x>",
                                             "\u00E9",
                                             "\u00A0",
                                             "\u3000",
                                             "\u017F",
                                             "\u0131",
                                             "<\u00E9t\u00E9>",
                                             "<meta\u00E9>",
                                             "< meta\u3000/>",
                                             "\xFF",
                                             "\xE2\x80",
                                             "<title>",
                                             "</title>"};
    const std::vector<std::string> breakers = {
        "<meta",     "<link", " name=\"a\"", " hidden",  " x=y",      "=",    ">",     "/>",      "/",     "<",
        "</",        "< ",    "</ ",         "<script>", "</script>", "</sc", "ript>", "<style>", "<!--",  "-->",
        "<!DOCTYPE", "<!",    "<![CDATA[",   "]]>",      "&#x",       "&",    "\"",    "'",       "\u2028"};
    const std::string previous = std::setlocale(LC_CTYPE, nullptr);
    for (const char* locale : {"C", "C.UTF-8"}) {
        ASSERT_NE(std::setlocale(LC_CTYPE, locale), nullptr) << locale;
        std::mt19937 random(23);
        int scanned = 0;
        constexpr int rounds = 6000;
        for (int round = 0; round < rounds; ++round) {
            std::string html;
            for (std::size_t length = random() % 40; length > 0; --length) {
                const auto& from = random() % 40 == 0 ? breakers : pieces;
                html += from[random() % from.size()];
            }
            // The end tags close what the pieces leave open, as far as the markup lets them.
            html = "<html><body><div>" + html + "</div></body></html>";
            const auto scan = HTMLTags::scannedMetaAndLinkTags(html);
            if (!scan) continue;
            ++scanned;
            ASSERT_EQ(*scan, HTMLTags::parsedMetaAndLinkTags(html)) << locale << ": " << html;
        }
        // Enough of them are scanned for the comparison to mean something.
        EXPECT_GT(scanned, rounds / 5) << locale;
    }
    std::setlocale(LC_CTYPE, previous.c_str());
}

TEST(HTMLTagsTests, scanAgreesWithTheParseOnTheTestPages) {
    for (const auto& entry : std::filesystem::directory_iterator(testing::sourceRoot() / "testdata/richlink")) {
        if (entry.path().extension() != ".html") continue;
        const std::string html = testing::readFile(entry.path());
        const auto scanned = HTMLTags::scannedMetaAndLinkTags(html);
        ASSERT_TRUE(scanned.has_value()) << entry.path();
        EXPECT_EQ(*scanned, HTMLTags::parsedMetaAndLinkTags(html)) << entry.path();
    }
}

}  // namespace
}  // namespace tovu
