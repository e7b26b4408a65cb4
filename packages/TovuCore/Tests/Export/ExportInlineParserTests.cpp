/*
 * Parses single lines into inline trees and compares their written form with expected strings. The
 * fixture makes a temporary folder of known files and hands the parser two callbacks, one
 * resolving names in that folder and one returning fixed picture bytes for two addresses. Most
 * cases get a fresh parser through parsed, while the attachment test keeps one parser, since
 * archive names are made unique across its embeds. Further tests hold link decisions against
 * platform::URL, check that inlines copy by value, and bound time and depth on very long lines.
 */
#include "TovuCore/Export/ExportMarkdownParser.h"

#include "ExportTreeText.h"
#include "TovuNetwork/URLLoading/URL.h"
#include "TovuTestSupport/Slowdown.h"
#include "TovuTestSupport/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace tovu {
namespace {

namespace fs = std::filesystem;

// A vault folder whose names resolve beneath it, as the note export's resolver would.
class ExportInlineParserTests : public ::testing::Test {
protected:
    // gtest builds a new fixture for each test, so these files are made afresh each time. The root
    // and "sub" both hold a doc.pdf and a README, which makes their archive names collide. The
    // embed cases expect pic.png to come out as image/png although its content is plain text, so
    // the type of a local file cannot rest on its bytes.
    ExportInlineParserTests() {
        testing::writeFile(folder_ / "pic.png", "not really a png");
        testing::writeFile(folder_ / "doc.pdf", "%PDF-1.4");
        testing::writeFile(folder_ / "sub" / "doc.pdf", "another");
        testing::writeFile(folder_ / "My File.txt", "text");
        testing::writeFile(folder_ / "README", "one");
        testing::writeFile(folder_ / "sub" / "README", "two");
        testing::writeFile(folder_ / "note.html", "a name the export reserved");
        // The resolver returns this folder because it exists; the embed cases expect it to get no
        // archive entry.
        fs::create_directories(folder_ / "folder");
    }

    // The resolver captures `this`, so the parser must not outlive the fixture. `reserved` holds
    // archive names that attachments may not take.
    ExportMarkdownParser parser(std::set<std::string> reserved = {}) {
        return ExportMarkdownParser(
            [this](std::string_view name) -> std::optional<fs::path> {
                const fs::path file = folder_ / std::string(name);
                // The empty name needs its own test: joined to folder_ it gives the folder itself,
                // which exists.
                if (name.empty() || !fs::exists(file)) return std::nullopt;
                return file;
            },
            [](std::string_view url) -> std::optional<std::string> {
                // The length is passed because the bytes hold zeros, at which a bare literal would
                // end: 4 for RIFF, 4 zeros and 8 for the rest make 16.
                if (url == "https://example.com/card.webp") return std::string("RIFF\0\0\0\0WEBPVP8 ", 16);
                // The literal is split after \x18 because a hex escape takes in all hex digits
                // that follow, and the "f" of "ftyp" is one.
                if (url == "https://example.com/card.heic")
                    return std::string(
                        "\0\0\0\x18"
                        "ftypheic\0\0\0\0",
                        16);
                return std::nullopt;
            },
            reserved);
    }

    std::string parsed(const std::string& line) {
        auto p = parser();
        const auto inlines = p.inlines(line);
        // expectInvariants takes blocks, so the inlines are wrapped as the single line of one. The
        // block keeps its default kind; lines are walked for paragraphs only.
        testing::expectInvariants({[&] {
            ExportBlock block;
            block.lines = {inlines};
            return block;
        }()});
        return testing::text(inlines);
    }

    testing::TemporaryDirectory folder_;
};

struct InlineCase {
    std::string line, expected;
};

// A code span closes at a run of ticks as long as its opener and loses one space at either end.
// Tag names match in either case. A span, small or font tag vanishes and leaves its content, a div
// or an unclosed b stays as written, and a link to a relative address keeps just its words.
TEST_F(ExportInlineParserTests, escapesCodeAndHtml) {
    const InlineCase cases[] = {
        {R"(\*star\* \a)", R"("*star* \a")"},
        {"`` a ` b ``", R"(code "a ` b")"},
        {"lone ` tick", R"("lone ` tick")"},
        {"`%%x%%` ``` `` ```x", R"(code "%%x%%" " " code "``" "x")"},
        {"<B>bold</b> <u>u</u><ins>i</ins>", R"(strong["bold"] " " u["u"] u["i"])"},
        {"<b>a <b>b</b> c</b>", R"(strong["a " strong["b"] " c"])"},
        {"a<br>b<br/>c<BR />d", R"("a\nb\nc\nd")"},
        {"x<!-- hidden -->y", R"("xy")"},
        {"<div>d</div> <b>open", R"("<div>d</div> <b>open")"},
        {"a<span>b</span><small>c</small><font color=red>d</font>e", R"("abcde")"},
        {"<kbd>Ctrl + *x*</kbd>", R"(code "Ctrl + *x*")"},
        {"<a href=\"notes/a.md\">note</a> <a HREF=' https://x.org/ '>web</a> <a href=mailto:a@b.c>m</a>",
         R"("note " link<https://x.org/>["web"] " " link<mailto:a@b.c>["m"])"},
        {"<s>s</s><del>d</del><strike>k</strike><sup>p</sup><sub>b</sub><mark>m</mark><i>i</i><em>e</em>",
         R"(del["s"] del["d"] del["k"] sup["p"] sub["b"] mark["m"] em["i"] em["e"])"},
        {"<b title=\"a>b\">q</b>", R"(strong["q"])"},
        {"<b/>x</b>", R"("<b/>x</b>")"},
    };
    for (const auto& c : cases) EXPECT_EQ(parsed(c.line), c.expected) << c.line;
}

TEST_F(ExportInlineParserTests, linksWikiLinksAndAddresses) {
    const InlineCase cases[] = {
        {"[[Note#Heading]] [[Note|Alias]] [[Note#^block]] [[#Only]]",
         R"(wiki "Note > Heading" " " wiki "Alias" " " wiki "Note > ^block" " " wiki "Only")"},
        {"[[]] [[x]", R"(wiki "" " [[x]")"},
        {"[label](other.md) [web](https://x.org \"Title\") [a](<https://x.org/a b>)",
         R"("label " link<https://x.org>["web"] " " link<https://x.org/a b>["a"])"},
        {"[**bold**](mailto:a@b.c)", R"(link<mailto:a@b.c>[strong["bold"]])"},
        {"[x](https://a.org/(b)) [y](", R"(link<https://a.org/(b)>["x"] " [y](")"},
        {"[\\]](https://a.org)", R"(link<https://a.org>["]"])"},
        {"<https://x.org/p> <mailto:a@b.c> <not a link>",
         R"(link<https://x.org/p>["https://x.org/p"] " " link<mailto:a@b.c>["mailto:a@b.c"] " <not a link>")"},
        {"see https://x.org/a). and xhttps://y.org",
         R"("see " link<https://x.org/a>["https://x.org/a"] "). and xhttps://y.org")"},
        {"HTTPS://x.org", R"("HTTPS://x.org")"},
    };
    for (const auto& c : cases) EXPECT_EQ(parsed(c.line), c.expected) << c.line;
}

// A link is made exactly when the URL reader takes its address for a web or mail address, also
// for the plain addresses decided without asking it: the edge cases of that form, and addresses
// generated around it.
TEST_F(ExportInlineParserTests, linkAddressesAreDecidedAsTheURLReaderDecides) {
    // No expected result stands beside these addresses; the loop below takes it from
    // platform::URL.
    std::vector<std::string> destinations{"https://example.org/a#b",
                                          "HtTpS://Example.ORG",
                                          "http://a",
                                          "http://-a",
                                          "https://a..b/",
                                          "https://a./?",
                                          "http:///x",
                                          "https://",
                                          "http:x",
                                          "https://a:99999/",
                                          "https://a:80/",
                                          "https://user@a/",
                                          "https://[::1]/",
                                          "https://1.2.3.4/",
                                          "https://0x7f.1/",
                                          "https://a/%zz",
                                          "https://a/b#c#d",
                                          "https://a?b?c",
                                          "https://a_b/",
                                          "https://a%2eb/",
                                          "https://\xC3\xA9.org/",
                                          "https://a/\xC3\xA9",
                                          "ftp://a/",
                                          "mailto:a@b.c",
                                          "https://a/\x7F",
                                          "https://a/\x01",
                                          "https://a.org/" + std::string(5000, 'x')};
    // The fixed seed yields the same 2000 addresses on each run, so a failure can be repeated.
    std::mt19937 random(3);
    // Bytes are drawn one at a time, so \xC3 and \xA9 also turn up alone as malformed UTF-8.
    // Parentheses, spaces and backslashes are left out: they mean something to the Markdown around
    // the address, and the parser could then read a different destination from the one given to
    // URL::parse.
    const std::string alphabet = "aZ9-._~:/?#[]@!$*+,;=%^{}|\x7F\x01\xC3\xA9";
    for (int index = 0; index < 2000; ++index) {
        std::string destination = random() % 2 ? "https://" : "HTTP://";
        // The length runs from 0 to 11, so the bare scheme with nothing after it is drawn too.
        for (auto length = random() % 12; length > 0; --length) destination += alphabet[random() % alphabet.size()];
        destinations.push_back(destination);
    }
    for (const auto& destination : destinations) {
        const auto url = platform::URL::parse(destination);
        // An address that fails to parse counts as no link, the same as one with another scheme.
        const bool address = url && (url->scheme() == "http" || url->scheme() == "https" || url->scheme() == "mailto");
        const std::string tree = parsed("[x](" + destination + ")");
        // The line holds nothing but the link, so the first characters decide: text would start
        // with a quote mark.
        EXPECT_EQ(tree.starts_with("link<"), address) << destination << ": " << tree;
    }
}

// Underscores inside a word open nothing, while asterisks do: "a*b*c" stresses the b. A leading
// circle gives a highlight its colour and is taken out of the text, unless nothing follows it or
// U+FE0F comes right after it; then it stays as text in a highlight without colour.
TEST_F(ExportInlineParserTests, emphasisFamily) {
    const InlineCase cases[] = {
        {"***word***", R"(strong[em["word"]])"},
        {"snake_case_name and a*b*c", R"("snake_case_name and a" em["b"] "c")"},
        {"* not* *not *", R"("* not* *not *")"},
        {"__strong__ ~~gone~~ ==mark==", R"(strong["strong"] " " del["gone"] " " mark["mark"])"},
        {"==\U0001F534 red== ==\U0001F7E6x== ==\U0001F534==", R"(mark:red[" red"] " " mark:blue["x"] " " mark["🔴"])"},
        {"==\U0001F534\uFE0F x==", R"(mark["🔴️ x"])"},
        {"**a** b**", R"(strong["a"] " b**")"},
        // The inner closer stands at the end of the outer content, where the whole line has one
        // more "*" after it.
        {"**x *y***", R"(strong["x " em["y"]])"},
        {"==a ==b==== c", R"(mark["a " mark["b"]] " c")"},
    };
    for (const auto& c : cases) EXPECT_EQ(parsed(c.line), c.expected) << c.line;
}

// "300x200" keeps only the 300, and "x150" comes out as 150. What follows the bar counts as a size
// only if it reads as one, so "a|b" stays the description. A destination is percent-decoded before
// the file is looked up, as "My%20File.txt" shows.
TEST_F(ExportInlineParserTests, embedsPicturesAndAttachments) {
    const InlineCase cases[] = {
        {"![[pic.png|300]] ![[pic.png|300x200]] ![[pic.png|x150]]",
         R"(img<data:image/png "pic.png" 300> " " img<data:image/png "pic.png" 300> " " img<data:image/png "pic.png" 150>)"},
        {"![[sub/doc.pdf]] ![[missing.pdf]] ![[folder]]",
         R"(embed "doc.pdf"@doc.pdf " " embed "missing.pdf" " " embed "folder")"},
        {"![Chart|300](pic.png) ![a|b](https://x.org/p.png) ![](nothing.png)",
         R"(img<data:image/png "Chart" 300> " " img<remote:https://x.org/p.png "a|b"> " " embed "nothing.png")"},
        {"![](My%20File.txt) ![alt](doc.pdf)", R"(embed "My File.txt"@My File.txt " " embed "alt"@doc.pdf)"},
    };
    for (const auto& c : cases) EXPECT_EQ(parsed(c.line), c.expected) << c.line;
}

// One file keeps one entry however its path is spelled: "./sub/../doc.pdf" reuses "doc.pdf". A
// different file of the same name gets a number before its extension, "doc 2.pdf", or at the end
// when it has none, "README 2". The reserved "Note.HTML" already takes "note.html", as case is
// ignored.
TEST_F(ExportInlineParserTests, attachmentNamesAreUniqueIgnoringCase) {
    auto p = parser({"Note.HTML"});
    const auto inlines = p.inlines(
        "![[doc.pdf]] ![[./sub/../doc.pdf]] ![[sub/doc.pdf]] ![[README]] ![[sub/README]] ![[note.html]] ![[folder]]");
    EXPECT_EQ(
        testing::text(inlines),
        R"(embed "doc.pdf"@doc.pdf " " embed "doc.pdf"@doc.pdf " " embed "doc.pdf"@doc 2.pdf " " )"
        R"(embed "README"@README " " embed "README"@README 2 " " embed "note.html"@note 2.html " " embed "folder")");
    // Entries stand in the order of first use. The repeated doc.pdf and the folder add none, so
    // seven embeds give five names and index 1 is the file in "sub".
    std::vector<std::string> names;
    for (const auto& attachment : p.attachments()) names.push_back(attachment.archiveName);
    EXPECT_EQ(names, (std::vector<std::string>{"doc.pdf", "doc 2.pdf", "README", "README 2", "note 2.html"}));
    EXPECT_EQ(p.attachments()[1].fileURL, folder_ / "sub/doc.pdf");
}

// The first bytes alone do not settle a container format: after RIFF the four bytes at offset 8
// must read WEBP, and after "ftyp" the brand at the same offset must be one that is accepted,
// which "avif" is and "heic" is not.
TEST_F(ExportInlineParserTests, linkCardPicturesAreTypedByTheirBytes) {
    EXPECT_EQ(ExportMarkdownParser::imageMIMEType("\x89PNG\r\n"), "image/png");
    EXPECT_EQ(ExportMarkdownParser::imageMIMEType("\xFF\xD8\xFF\xE0"), "image/jpeg");
    EXPECT_EQ(ExportMarkdownParser::imageMIMEType("GIF89a"), "image/gif");
    EXPECT_EQ(ExportMarkdownParser::imageMIMEType(std::string("RIFF\0\0\0\0WEBP", 12)), "image/webp");
    EXPECT_EQ(ExportMarkdownParser::imageMIMEType(std::string("RIFF\0\0\0\0WAVE", 12)), std::nullopt);
    EXPECT_EQ(ExportMarkdownParser::imageMIMEType(std::string("\0\0\0\x1c"
                                                              "ftypavif",
                                                              12)),
              "image/avif");
    EXPECT_EQ(ExportMarkdownParser::imageMIMEType(std::string("\0\0\0\x1c"
                                                              "ftypheic",
                                                              12)),
              std::nullopt);
    EXPECT_EQ(ExportMarkdownParser::imageMIMEType("RIFF"), std::nullopt);

    // The callback returns bytes for both pictures. The webp bytes can be typed and go in as data;
    // the heic bytes cannot, so that card keeps the remote address.
    auto p = parser();
    const std::vector<std::string> lines{
        "```richlink", "url: \"https://example.com\"", "image: \"https://example.com/card.webp\"", "```",
        "```richlink", "url: \"https://example.com\"", "image: \"https://example.com/card.heic\"", "```"};
    EXPECT_EQ(testing::text(p.blocks(lines)),
              "card<https://example.com|example.com|-|example.com|img<data:image/webp>> "
              "card<https://example.com|example.com|-|example.com|img<remote:https://example.com/card.heic>>");
}

// Openers without closers and deep nesting on one long line: the results stay exact and the time
// grows near-linearly with the line.
TEST(ExportInlineTreeTests, picturesCopyAndCompareByValue) {
    const ExportInline original = ExportInline::picture(ExportImage::fromRemote("https://x.org/a.png", "a", 30));
    ExportInline copy = original;
    EXPECT_EQ(copy, original);
    // Writing through the copy would show in the original if the two shared one picture.
    copy.image->alt = "b";
    EXPECT_EQ(original.image->alt, "a");
    EXPECT_NE(copy, original);
    ExportInline assigned = ExportInline::plain("x");
    EXPECT_NE(assigned, original);
    // Assigns over a value that had no picture, a different path from copy construction.
    assigned = original;
    EXPECT_EQ(assigned, original);
    ExportInline moved = std::move(copy);
    EXPECT_EQ(moved.image->alt, "b");
    EXPECT_FALSE(ExportInline::plain("x").image);
    // Covers comparison where neither side holds a picture.
    EXPECT_EQ(ExportInline::plain("x"), ExportInline::plain("x"));
}

TEST_F(ExportInlineParserTests, hostileLinesStayLiteralAndFast) {
    // The parser is built before the clock starts, so only inlines is timed.
    const auto seconds = [&](const std::string& line) {
        auto p = parser();
        const auto start = std::chrono::steady_clock::now();
        const auto inlines = p.inlines(line);
        EXPECT_FALSE(inlines.empty());
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    // Appends whole pieces, so the line may run past `bytes` by less than one piece; an empty
    // piece would loop forever. Sizes are in bytes: below, 300000 of "<b>" and 400000 of "</b>"
    // each make 100,000 tags, so openers and closers balance.
    const auto repeated = [](std::string_view piece, std::size_t bytes) {
        std::string line;
        while (line.size() < bytes) line += piece;
        return line;
    };
    for (const std::string piece : {"<b>", "**a ", "[", "![x](", "[[", "<", "`", "<!--", "==", "_a "}) {
        // Rescanning the rest of the line at each opener would take about 5 billion steps for a
        // one-byte piece, 100,000 × 100,000 / 2, which this limit is there to catch.
        EXPECT_LT(seconds(repeated(piece, 100000)), testing::scaled(2.0)) << piece;
    }
    // 100,000 nested elements: 64 levels, then text.
    const std::string nestedTags = repeated("<b>", 300000) + "x" + repeated("</b>", 400000);
    auto p = parser();
    const auto inlines = p.inlines(nestedTags);
    std::size_t depth = 0;
    // Follows the first child down while the nodes are strong. front() needs a child to exist:
    // each level holds the next one or, at the bottom, the leftover text.
    for (const ExportInline* node = &inlines.front(); node->kind == ExportInline::Kind::strong;
         node = &node->children.front()) {
        ++depth;
    }
    // Equality checks both sides of the bound: a smaller depth would mean nesting given up early,
    // a larger one a bound not kept.
    EXPECT_EQ(depth, static_cast<std::size_t>(ExportMarkdownParser::maximumDepth));
}

}  // namespace
}  // namespace tovu
