/*
 * Checks the WordprocessingML that WordDocumentWriter makes by comparing strings. Markdown goes
 * through linesOf and parsed to become blocks, body turns these into XML, and after that the tests
 * read the writer's relationships, ordered lists and media. Pictures and link cards are built as
 * blocks by hand. Expected sizes are in twips for pages and tables (1440 to an inch) and in EMU
 * for drawings (635 to a twip, 9525 to a pixel at 96 per inch).
 */
#include "TovuCore/Export/WordDocumentWriter.h"

#include "TestPictures.h"
#include "TovuCore/Export/ExportMarkdownParser.h"
#include "TovuTestSupport/Commands.h"
#include "TovuTestSupport/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tovu {
namespace {

// Splits at each line feed and keeps empty lines, the last one too: "a\n" gives "a" and "", and an
// empty text gives one empty line.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t from = 0;
    for (;;) {
        const std::size_t end = text.find('\n', from);
        lines.push_back(text.substr(from, end == std::string::npos ? std::string::npos : end - from));
        if (end == std::string::npos) return lines;
        from = end + 1;
    }
}

// The callback answers nullopt for everything, so an embed such as ![[file.pdf]] finds no target
// and the tests see its fallback. Comments are taken out of the lines before the blocks are
// parsed.
std::vector<ExportBlock> parsed(const std::string& markdown) {
    ExportMarkdownParser parser([](std::string_view) { return std::nullopt; });
    return parser.blocks(ExportMarkdownParser::removingComments(linesOf(markdown)));
}

// Moves on by one character after a match, so overlapping matches count too: "aa" is found twice
// in "aaa".
std::size_t count(const std::string& text, const std::string& piece) {
    std::size_t found = 0;
    for (std::size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++found;
    return found;
}

// US Letter, 8.5 by 11 inches, with one-inch margins. That leaves a column of 12240 - 2 * 1440 =
// 9360 twips, the width behind the table and picture sizes expected further down.
const std::string letterSection =
    "<w:sectPr><w:pgSz w:w=\"12240\" w:h=\"15840\"/><w:pgMar w:top=\"1440\" w:right=\"1440\" w:bottom=\"1440\" "
    "w:left=\"1440\" w:header=\"720\" w:footer=\"720\" w:gutter=\"0\"/><w:cols w:space=\"720\"/><w:docGrid "
    "w:linePitch=\"360\"/></w:sectPr>";

TEST(WordDocumentWriterTests, paragraphsRunsAndEscaping) {
    struct Case {
        std::string name, markdown, expected;
    };
    // Without xml:space="preserve" a reader may drop spaces at the ends of a run, such as the run
    // holding a single space between the two highlights below.
    const std::string t = "<w:t xml:space=\"preserve\">";
    // The vertical tab and U+FFFF stand between two spaces; both characters go and both spaces
    // stay, hence the two spaces before "b". The blue circle that opens a highlight chooses the
    // fill B5D3F5 and is not printed, while a highlight without a circle becomes Word's own
    // yellow. Underlined text in a link expects no w:u of its own, just the Hyperlink style.
    const Case cases[] = {
        {"two lines share a paragraph", "one\ntwo",
         "<w:p><w:r>" + t + "one</w:t></w:r><w:r><w:br/></w:r><w:r>" + t + "two</w:t></w:r></w:p>"},
        {"markup is escaped, forbidden scalars dropped", "a < & \" \v\uFFFF b",
         "<w:p><w:r>" + t + "a &lt; &amp; &quot;  b</w:t></w:r></w:p>"},
        {"code keeps tabs and breaks in one paragraph", "```\na\tb\nc\n```",
         "<w:p><w:pPr><w:pStyle w:val=\"Code\"/></w:pPr><w:r>" + t + "a</w:t></w:r><w:r><w:tab/></w:r><w:r>" + t +
             "b</w:t></w:r><w:r><w:br/></w:r><w:r>" + t + "c</w:t></w:r></w:p>"},
        {"a rule is an empty paragraph with a bottom border", "***",
         "<w:p><w:pPr><w:pBdr><w:bottom w:val=\"single\" w:sz=\"6\" w:space=\"1\" "
         "w:color=\"auto\"/></w:pBdr></w:pPr></w:p>"},
        {"bold underlined text in a link", "[<u>**x**</u>](https://a.org)",
         "<w:p><w:hyperlink r:id=\"rId5\" w:history=\"1\"><w:r><w:rPr><w:rStyle "
         "w:val=\"Hyperlink\"/><w:b/><w:bCs/></w:rPr>" +
             t + "x</w:t></w:r></w:hyperlink></w:p>"},
        {"code in a link", "[`c`](https://a.org)",
         "<w:p><w:hyperlink r:id=\"rId5\" w:history=\"1\"><w:r><w:rPr><w:rStyle w:val=\"Hyperlink\"/><w:rFonts "
         "w:ascii=\"Consolas\" "
         "w:hAnsi=\"Consolas\" w:cs=\"Consolas\"/></w:rPr>" +
             t + "c</w:t></w:r></w:hyperlink></w:p>"},
        {"highlights with and without colour", "==\U0001F535x== ==y==",
         "<w:p><w:r><w:rPr><w:shd w:val=\"clear\" w:color=\"auto\" w:fill=\"B5D3F5\"/></w:rPr>" + t +
             "x</w:t></w:r><w:r>" + t + " </w:t></w:r><w:r><w:rPr><w:highlight w:val=\"yellow\"/></w:rPr>" + t +
             "y</w:t></w:r></w:p>"},
        {"an embed without archive name is italic", "![[file.pdf]]",
         "<w:p><w:r><w:rPr><w:i/><w:iCs/></w:rPr>" + t + "file.pdf</w:t></w:r></w:p>"},
    };
    for (const auto& c : cases) {
        // A new writer for each case keeps relationship numbers from depending on the cases before
        // it.
        WordDocumentWriter writer(WordPaper::letter);
        const std::string body = writer.body("T", parsed(c.markdown));
        const std::string title = "<w:p><w:pPr><w:pStyle w:val=\"Title\"/></w:pPr><w:r>" + t + "T</w:t></w:r></w:p>";
        // The whole body is compared, so an extra paragraph or a changed order of elements fails
        // as well.
        EXPECT_EQ(body, title + c.expected + letterSection) << c.name;
    }
    // An empty title still gives its Title paragraph, with no run inside. The page is A4, 11906 by
    // 16838 twips.
    WordDocumentWriter empty(WordPaper::a4);
    EXPECT_EQ(empty.body("", {}),
              "<w:p><w:pPr><w:pStyle w:val=\"Title\"/></w:pPr></w:p><w:sectPr><w:pgSz w:w=\"11906\" "
              "w:h=\"16838\"/><w:pgMar w:top=\"1440\" w:right=\"1440\" w:bottom=\"1440\" w:left=\"1440\" "
              "w:header=\"720\" w:footer=\"720\" w:gutter=\"0\"/><w:cols w:space=\"720\"/><w:docGrid "
              "w:linePitch=\"360\"/></w:sectPr>");
}

TEST(WordDocumentWriterTests, hyperlinksShareRelationshipsInOrderOfUse) {
    WordDocumentWriter writer(WordPaper::letter);
    // The space in the first address is written as %20, which makes it equal to the second, so
    // both links use rId5. The outer link to z.org takes rId6, and the y.org link inside it gets
    // no relationship.
    const std::string body = writer.body(
        "T", parsed("[a](https://x.org/a b) [b](https://x.org/a%20b) [[[n]](https://y.org)](https://z.org)"));
    EXPECT_EQ(count(body, "<w:hyperlink r:id=\"rId5\""), 2u);
    EXPECT_EQ(count(body, "<w:hyperlink r:id=\"rId6\""), 1u);
    EXPECT_EQ(count(body, "<w:hyperlink "), 3u);  // the inner link of a link is not one of its own
    // Four fixed relationships come first, so rId5 is the first free number and sits at index 4.
    // ASSERT stops the test here if the count is wrong, before the indexing below.
    ASSERT_EQ(writer.relationships().size(), 6u);
    EXPECT_EQ(writer.relationships()[4],
              "<Relationship Id=\"rId5\" "
              "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/hyperlink\" "
              "Target=\"https://x.org/a%20b\" TargetMode=\"External\"/>");
    EXPECT_EQ(
        writer.relationships()[0],
        "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles\" "
        "Target=\"styles.xml\"/>");
}

TEST(WordDocumentWriterTests, listsTasksAndNumbering) {
    WordDocumentWriter writer(WordPaper::letter);
    // Each ordered list keeps its own start, 3 and 7, and gets its own numbering, numId 3 and 4.
    // Bullets share numId 1 and tasks numId 2, whatever their depth. The nesting puts "d" at level
    // 1, "e" at level 2 and the three tasks at level 3.
    const std::string body = writer.body("T", parsed("3. a\n\n- b\n\n7. c\n   - d\n     - e\n       - [x] done\n       "
                                                     "- [-] gone\n       - [/] going\n- ```\n  code\n  ```"));
    ASSERT_EQ(writer.orderedLists().size(), 2u);
    EXPECT_EQ(writer.orderedLists()[0].start, 3);
    EXPECT_EQ(writer.orderedLists()[1].start, 7);
    EXPECT_NE(body.find("<w:numPr><w:ilvl w:val=\"0\"/><w:numId w:val=\"3\"/></w:numPr>"), std::string::npos);
    EXPECT_NE(body.find("<w:numPr><w:ilvl w:val=\"0\"/><w:numId w:val=\"4\"/></w:numPr>"), std::string::npos);
    EXPECT_NE(body.find("<w:numPr><w:ilvl w:val=\"2\"/><w:numId w:val=\"1\"/></w:numPr>"), std::string::npos);
    EXPECT_EQ(count(body, "<w:numPr><w:ilvl w:val=\"3\"/><w:numId w:val=\"2\"/></w:numPr>"), 3u);
    // The closing w:pPr in the pattern limits the count to the properties of the paragraph mark,
    // so struck runs are not counted along with it.
    EXPECT_EQ(count(body, "<w:rPr><w:strike/></w:rPr></w:pPr>"), 2u);  // done and cancelled, not in progress
    // A list item whose first block is code: an empty numbered paragraph, then the code indented.
    EXPECT_NE(body.find("<w:numId w:val=\"1\"/></w:numPr></w:pPr></w:p><w:p><w:pPr><w:pStyle w:val=\"Code\"/><w:ind "
                        "w:left=\"720\"/></w:pPr>"),
              std::string::npos);
    std::string deep;
    // Ten nested items ask for levels 0 to 9, but Word's lists end at level 8. The tenth item is
    // held there, so level 8 is expected twice and level 9 not at all.
    for (int level = 0; level < 10; ++level) deep += std::string(static_cast<std::size_t>(level) * 2, ' ') + "- x\n";
    WordDocumentWriter deepWriter(WordPaper::letter);
    const std::string deepBody = deepWriter.body("T", parsed(deep));
    EXPECT_EQ(count(deepBody, "<w:ilvl w:val=\"8\"/>"), 2u);
    EXPECT_EQ(deepBody.find("<w:ilvl w:val=\"9\"/>"), std::string::npos);
}

TEST(WordDocumentWriterTests, calloutsQuotesAndTables) {
    WordDocumentWriter writer(WordPaper::letter);
    // The callout sits inside a plain quote and has no title, so its kind supplies the word
    // "Danger". Its title paragraph carries keepNext, which holds it on the same page as the text
    // after it; the last paragraph does not.
    const std::string body =
        writer.body("T", parsed("> > [!danger]\n> > inside\n\n| a | b | c |\n|-|:-:|-:|\n| xx | 0123456789 | " +
                                std::string(100, 'z') + " |"));
    EXPECT_NE(
        body.find(
            "<w:p><w:pPr><w:pStyle w:val=\"Quote\"/><w:keepNext/><w:pBdr><w:left w:val=\"single\" w:sz=\"24\" "
            "w:space=\"8\" w:color=\"D93025\"/></w:pBdr><w:shd w:val=\"clear\" w:color=\"auto\" w:fill=\"FDEEED\"/>"
            "</w:pPr><w:r><w:rPr><w:b/><w:bCs/></w:rPr><w:t xml:space=\"preserve\">Danger</w:t>"),
        std::string::npos);
    EXPECT_NE(
        body.find(
            "<w:p><w:pPr><w:pStyle w:val=\"Quote\"/><w:pBdr><w:left w:val=\"single\" w:sz=\"24\" w:space=\"8\" "
            "w:color=\"D93025\"/></w:pBdr><w:shd w:val=\"clear\" w:color=\"auto\" w:fill=\"FDEEED\"/></w:pPr><w:r>"
            "<w:t xml:space=\"preserve\">inside"),
        std::string::npos);
    // The widths share 9360 twips in the ratio 3 : 10 : 40, rounded down: 9360 * 3 / 53 = 529,
    // then 1766 and 7064. The two-character column thus counts as 3 and the one with 100
    // characters as 40, so neither extreme squeezes the others.
    EXPECT_NE(body.find("<w:gridCol w:w=\"529\"/><w:gridCol w:w=\"1766\"/><w:gridCol w:w=\"7064\"/>"),
              std::string::npos);
    // w:tblHeader makes Word repeat the row at the top of each page the table reaches.
    EXPECT_NE(
        body.find(
            "<w:tr><w:trPr><w:tblHeader/></w:trPr><w:tc><w:tcPr><w:tcW w:w=\"529\" w:type=\"dxa\"/></w:tcPr><w:p><w:r>"
            "<w:rPr><w:b/><w:bCs/></w:rPr>"),
        std::string::npos);
    EXPECT_NE(body.find("<w:p><w:pPr><w:jc w:val=\"right\"/></w:pPr>"), std::string::npos);
    WordDocumentWriter a4(WordPaper::a4);
    // A table in a list item is indented by 720 twips and loses the same from its width: the A4
    // column is 11906 - 2880 = 9026, and 9026 - 720 = 8306.
    const std::string inList = a4.body("T", parsed("- item\n\n  | a |\n  |-|\n  | b |"));
    EXPECT_NE(inList.find("<w:tblInd w:w=\"720\" w:type=\"dxa\"/>"), std::string::npos);
    EXPECT_NE(inList.find("<w:gridCol w:w=\"8306\"/>"), std::string::npos);
}

// Inside tovu the name `testing` finds tovu::testing; gtest's own namespace is reached as
// ::testing.
std::string picture(int width, int height, const char* suffix, std::optional<int> orientation = std::nullopt) {
    return testing::testPicture(width, height, suffix, orientation);
}

TEST(WordDocumentWriterTests, picturesAndLinkCards) {
    const std::string png = picture(1200, 800, ".png");
    WordDocumentWriter writer(WordPaper::letter);
    ExportBlock pictures;
    // One line with seven pictures, each for a different path: wider than the column, with a width
    // hint, turned by EXIF, WebP, an enormous hint, undecodable bytes and a remote address.
    // Multiplying the enormous hint by 9525 would overflow 64 bits, so it has to be limited before
    // it is converted.
    pictures.lines = {{ExportInline::picture(ExportImage::fromData(png, "image/png", "Chart")),
                       ExportInline::picture(ExportImage::fromData(png, "image/png", "Small", 300)),
                       ExportInline::picture(ExportImage::fromData(picture(40, 20, ".jpg", 6), "image/jpeg")),
                       ExportInline::picture(ExportImage::fromData(picture(30, 10, ".webp"), "image/webp")),
                       ExportInline::picture(ExportImage::fromData(png, "image/png", "Huge", INT64_MAX / 2)),
                       ExportInline::picture(ExportImage::fromData("not a picture", "image/png", "Broken")),
                       ExportInline::picture(ExportImage::fromRemote("https://x.org/p.png"))}};
    const std::string body = writer.body("T", {pictures});
    // 1200 pixels would be 11430000 EMU, more than the column's 9360 * 635 = 5943600, so the
    // picture shrinks to the column and its height follows at two thirds.
    EXPECT_NE(body.find("<wp:extent cx=\"5943600\" cy=\"3962400\"/>"), std::string::npos);
    // The hint of 300 pixels gives 300 * 9525 = 2857500, with the height in proportion.
    EXPECT_NE(body.find("<wp:extent cx=\"2857500\" cy=\"1905000\"/>"), std::string::npos);
    EXPECT_NE(body.find("<wp:docPr id=\"1\" name=\"Picture 1\" descr=\"Chart\"/>"), std::string::npos);
    EXPECT_NE(body.find("<a:blip r:embed=\"rId5\"/>"), std::string::npos);
    // The same PNG is stored once for each of its three uses, beside the JPEG and the WebP. The
    // broken and the remote picture store nothing and appear as text below.
    ASSERT_EQ(writer.media().size(), 5u);
    EXPECT_EQ(writer.media()[0].name, "image1.png");
    // An upright PNG is passed on byte for byte.
    EXPECT_EQ(writer.media()[0].data, png);
    EXPECT_EQ(writer.media()[2].name, "image3.jpeg");  // turned upright, so redrawn
    EXPECT_NE(writer.media()[2].data, picture(40, 20, ".jpg", 6));
    EXPECT_NE(body.find("<wp:extent cx=\"190500\" cy=\"381000\"/>"), std::string::npos);  // 20 x 40 upright
    // The WebP picture is stored under a JPEG name.
    EXPECT_EQ(writer.media()[3].name, "image4.jpeg");
    EXPECT_EQ(count(body, "cx=\"5943600\""), 4u);  // the huge hint is held to the column, twice per picture
    EXPECT_NE(body.find("<w:t xml:space=\"preserve\">Broken</w:t>"), std::string::npos);
    EXPECT_NE(body.find("<w:t xml:space=\"preserve\">https://x.org/p.png</w:t></w:r></w:hyperlink>"),
              std::string::npos);

    WordDocumentWriter cards(WordPaper::a4);
    ExportRichLink square{"https://a.org", "Title", std::string("About"), "a.org",
                          ExportImage::fromData(picture(1000, 1000, ".png"), "image/png")};
    ExportRichLink wide{"https://b.org", "Wide", std::nullopt, "b.org",
                        ExportImage::fromData(picture(3000, 1000, ".png"), "image/png")};
    ExportBlock first, second, plain;
    first.kind = second.kind = plain.kind = ExportBlock::Kind::richLink;
    first.richLink = square;
    second.richLink = wide;
    plain.richLink = ExportRichLink{"https://c.org", "Plain", std::nullopt, "c.org", std::nullopt};
    const std::string cardBody = cards.body("T", {first, second, plain});
    // Card pictures are cropped evenly to 3 : 2, in thousandths of a percent. The square keeps two
    // thirds of its height and loses 16.666 % at the top and at the bottom; the 3000 by 1000 one
    // keeps 1500 columns and loses 25 % on each side.
    EXPECT_NE(cardBody.find("<a:srcRect t=\"16666\" b=\"16666\"/>"), std::string::npos);
    EXPECT_NE(cardBody.find("<a:srcRect l=\"25000\" r=\"25000\"/>"), std::string::npos);
    // The width is 1642 twips, 230 less than the 1872 of its table column, and the height is two
    // thirds of it, rounded down. The card without a picture adds no third match.
    EXPECT_EQ(count(cardBody, "<wp:extent cx=\"1042670\" cy=\"695113\"/>"), 2u);
    EXPECT_NE(cardBody.find("<w:gridCol w:w=\"1872\"/><w:gridCol w:w=\"7154\"/>"), std::string::npos);
    EXPECT_NE(cardBody.find("<w:tblW w:w=\"9026\" w:type=\"dxa\"/><w:tblBorders>"), std::string::npos);
    EXPECT_EQ(count(cardBody, "<w:color w:val=\"595959\"/>"), 1u);  // one description
    EXPECT_EQ(count(cardBody, "<w:color w:val=\"7F7F7F\"/>"), 3u);  // three hosts
}

// Every body parses as XML inside a document root that declares the prefixes.
TEST(WordDocumentWriterTests, bodiesAreWellFormedXml) {
    testing::TemporaryDirectory folder;
    WordDocumentWriter writer(WordPaper::letter);
    // Puts the risky content into one body: markup characters in the title, in code and in an
    // address, nested lists, a table, and U+0001, which XML 1.0 does not allow even when escaped.
    const std::string body = writer.body(
        "A <title> & \"more\"",
        parsed("# H\n> [!tip] t\n> x\n- [x] a\n  1. b\n| a | b |\n|-|-|\n| `c` | [d](https://e.org/?a=1&b=2) |\n"
               "```\n<code> & \x01\n```\n==\U0001F534 r== <sup>s</sup><sub>t</sub> ~~u~~ ![[x.pdf]]"));
    testing::writeFile(folder / "document.xml",
                       "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<w:document "
                       "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\" "
                       "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" "
                       "xmlns:wp=\"http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing\" "
                       "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
                       "xmlns:pic=\"http://schemas.openxmlformats.org/drawingml/2006/picture\"><w:body>" +
                           body + "</w:body></w:document>");
    // xmllint reports on stderr, so 2>&1 brings its messages into the output shown on failure. The
    // program has to be installed, as the test does not skip itself without it.
    const auto checked = testing::runCommand("xmllint --noout '" + (folder / "document.xml").string() + "' 2>&1");
    EXPECT_TRUE(checked.succeeded) << checked.output;
}

}  // namespace
}  // namespace tovu
