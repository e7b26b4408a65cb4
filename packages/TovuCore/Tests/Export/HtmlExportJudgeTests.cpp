#include "TovuCore/Export/NoteExport.h"
#include "TovuCore/Export/NoteHTMLRenderer.h"

#include "OutsideJudges.h"
#include "TestPictures.h"
#include "TovuPlatform/crypto/ByteEncoding.h"
#include "TovuPlatform/image/PictureCodec.h"
#include "TovuTestSupport/Commands.h"
#include "TovuTestSupport/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

namespace tovu {
namespace {

namespace fs = std::filesystem;
using testing::runCommand;
using testing::shellQuoted;

// A note with every kind of block and the marks the judges below look for: the blue highlight,
// a danger callout and a picture red on its left half and blue on its right.
fs::path fixture() { return testing::sourceRoot() / "packages/TovuCore/Tests/Export/Fixtures/harbour-walk"; }

NoteExport harbourWalk() {
    return NoteExport("Harbour walk", testing::readFile(fixture() / "note.md"),
                      [](std::string_view name) -> std::optional<fs::path> {
                          const fs::path file = fixture() / std::string(name);
                          if (name.empty() || !fs::exists(file)) return std::nullopt;
                          return file;
                      });
}

TEST(HtmlExportGoldenTests, theFixtureNoteIsTheReviewedDocument) {
    testing::expectGolden(harbourWalk().html(true), "harbour-walk.html");
}

// What parse5 builds from the HTML, one element a line with its attributes (html_outline.mjs).
std::string parse5Outline(const std::string& html, const char* mode) {
    testing::TemporaryDirectory folder;
    testing::writeFile(folder / "in.html", html);
    const auto parsed =
        runCommand("node " + shellQuoted(testing::sourceRoot() / "packages/TovuCore/Tests/Export/html_outline.mjs") +
                   " " + shellQuoted(testing::sourceRoot() / "third_party/node_modules/parse5") + " " + mode + " < " +
                   shellQuoted(folder / "in.html"));
    EXPECT_TRUE(parsed.succeeded) << parsed.output;
    return parsed.output;
}

#define TOVU_REQUIRE_PARSE5()                                                                 \
    if (!testing::haveProgram("node") ||                                                      \
        !fs::exists(testing::sourceRoot() / "third_party/node_modules/parse5/dist/index.js")) \
    GTEST_SKIP() << "node or the npm package parse5 is missing (npm ci in third_party installs it)"

// The document parses without a single error into the reviewed outline: the elements and
// attributes the renderer wrote, nothing more.
TEST(HtmlExportParse5Tests, theFixtureNoteParsesIntoTheWrittenElements) {
    TOVU_REQUIRE_PARSE5();
    const std::string outline = parse5Outline(harbourWalk().html(true), "document");
    EXPECT_EQ(outline.find("!error"), std::string::npos) << outline;
    testing::expectGolden(outline, "harbour-walk.parse5.txt");
}

// Controls and noncharacters anywhere in the note give parse5 no error to report.
TEST(HtmlExportParse5Tests, controlsInTheNoteGiveNoParseError) {
    TOVU_REQUIRE_PARSE5();
    const std::string c = "\x01\x0B\x1F\x7F\xC2\x9B\xEF\xB7\x90\xEF\xBF\xBE\xEF\xBF\xBF\xF0\x9F\xBF\xBF";
    const std::string markdown = "a" + c + "b `" + c + "` [x" + c + "](https://x.org/" + c + ")\n\n```" + c + "\n" + c +
                                 "\n```\n\n![alt" + c + "](https://x.org/p" + c + ".png)\n";
    const std::string outline = parse5Outline(
        NoteExport("T" + c, markdown, [](std::string_view) { return std::nullopt; }).html(true), "document");
    EXPECT_EQ(outline.find("!error"), std::string::npos) << outline;
}

// Hostile texts stay text: each yields exactly the outline a harmless text of its shape would,
// and a value that holds quotes reads back whole as one attribute.
TEST(HtmlExportParse5Tests, hostileTextsAddNoElementOrAttribute) {
    TOVU_REQUIRE_PARSE5();
    struct Case {
        std::string markdown, outline;
    };
    const Case cases[] = {
        {"![x\"\u0301 onerror=\"alert(1)](https://x.org/p.png)",
         "meta charset=\"utf-8\"\np\n  img src=\"https://x.org/p.png\" alt=\"x\\\"\u0301 onerror=\\\"alert(1)\"\n"},
        {"\"\u0301<\u0301script>alert(1)</script>&\u0301amp; <\u0301b>x", "meta charset=\"utf-8\"\np\n"},
        {"[a](javascript:alert(1)) <a href=\"javascript:alert(1)\">b</a>", "meta charset=\"utf-8\"\np\n"},
        {"[a](https://x.org/\" onclick=\"y)", "meta charset=\"utf-8\"\np\n  a href=\"https://x.org/\\\"\"\n"},
        {"```js\" onload=\"x\ncode\n```", "meta charset=\"utf-8\"\npre\n  code class=\"language-js\\\"\"\n"},
        {"[[x\" onclick=\"y]] ![[a\"\u0301b.png]]",
         "meta charset=\"utf-8\"\np\n  span class=\"wikilink\"\n  span class=\"embed\"\n"},
        {"> [!x\"\u0301 onclick=\"y] t", "meta charset=\"utf-8\"\nblockquote\n  p\n"},
        {"> [!danger] t\"\u0301 <b onclick=\"y\">\n> <\u0301img src=x>",
         "meta charset=\"utf-8\"\ndiv class=\"callout callout-danger\"\n  div class=\"callout-title\"\n  p\n"},
        {"| a\"\u0301 |\n|:-|\n| <img src=x onerror=y> |",
         "meta charset=\"utf-8\"\ntable\n  thead\n    tr\n      th style=\"text-align: left\"\n  tbody\n    tr\n      "
         "td style=\"text-align: left\"\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parse5Outline(NoteHTMLExport::fragment(c.markdown), "fragment"), c.outline) << c.markdown;
    }
}

// pandoc's HTML reader keeps the structure: heading levels, the list's start, the columns'
// alignments, link targets, the picture and the struck words.
TEST(HtmlExportPandocTests, pandocReadsTheStructureBack) {
    if (!testing::haveProgram("pandoc")) GTEST_SKIP() << "pandoc is not installed";
    testing::TemporaryDirectory folder;
    testing::writeFile(folder / "note.html", harbourWalk().html(true));
    const auto judged = runCommand("pandoc -f html -t json " + shellQuoted(folder / "note.html") +
                                   " | /usr/bin/python3 " + shellQuoted(testing::pandocStructureScript()));
    ASSERT_TRUE(judged.succeeded) << judged.output;
    EXPECT_EQ(judged.output,
              "{\"aligns\": [[\"AlignLeft\", \"AlignCenter\", \"AlignRight\"]], \"headers\": [1, 2, 3, 4, 5, 6], "
              "\"images\": [\"data:image/png;base64,\"], \"links\": [\"https://tides.example.org/?port=a&day=2\", "
              "\"timetable.pdf\"], \"starts\": [3], \"strikes\": 1}\n");
}

// Rows of the screenshot where a colour shows, the first and last, with its leftmost column.
struct Seen {
    int firstRow = -1, lastRow = -1, leftColumn = -1, count = 0;
};

Seen find(const testing::Raster& raster, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    Seen seen;
    for (int y = 0; y < raster.height; ++y) {
        for (int x = 0; x < raster.width; ++x) {
            const auto* p = raster.at(x, y);
            if (p[0] != r || p[1] != g || p[2] != b) continue;
            if (seen.firstRow < 0) seen.firstRow = y;
            seen.lastRow = y;
            if (seen.leftColumn < 0 || x < seen.leftColumn) seen.leftColumn = x;
            ++seen.count;
        }
    }
    return seen;
}

// Headless Chromium opens the note exported into `folder` with the action flags given.
testing::CommandOutput chromiumOn(const testing::TemporaryDirectory& folder, const std::string& actionFlags) {
    testing::writeFile(folder / "note.html", harbourWalk().html(true));
    return runCommand(testing::chromiumCommand(folder / "profile") + " " + actionFlags + " " +
                      shellQuoted("file://" + (folder / "note.html").string()) + " 2>&1");
}

#define TOVU_REQUIRE_CHROMIUM() \
    if (!testing::haveProgram("chromium")) GTEST_SKIP() << "chromium is not installed (Debian's chromium package)"

// A note of one HEIC picture (libheif's encoder) and one TIFF, each red on its left half and blue
// on its right, written into `folder`: types the browsers cannot draw.
NoteExport undrawablePictures(const testing::TemporaryDirectory& folder) {
    testing::writeFile(folder / "photo.png", testing::testPicture(240, 120, ".png"));
    EXPECT_TRUE(runCommand("heif-enc -q 90 -o " + shellQuoted(folder / "photo.heic") + " " +
                           shellQuoted(folder / "photo.png") + " >/dev/null 2>&1")
                    .succeeded);
    testing::writeFile(folder / "scan.tif", testing::testPicture(240, 120, ".tif"));
    return NoteExport("Pictures", "![[photo.heic]]\n\n![[scan.tif]]\n",
                      [&](std::string_view name) -> std::optional<fs::path> { return folder / std::string(name); });
}

#define TOVU_REQUIRE_HEIF_ENC() \
    if (!testing::haveProgram("heif-enc")) GTEST_SKIP() << "heif-enc is not installed (Debian's libheif-examples)"

// The pictures travel as JPEG, which the project's own codec reads back at their size.
TEST(HtmlExportPictureTests, picturesBrowsersCannotDrawAreRedrawnAsJPEG) {
    TOVU_REQUIRE_HEIF_ENC();
    testing::TemporaryDirectory folder;
    const std::string html = undrawablePictures(folder).html(true);
    EXPECT_EQ(html.find("data:image/heic"), std::string::npos);
    EXPECT_EQ(html.find("data:image/tiff"), std::string::npos);
    int pictures = 0;
    for (std::size_t at = html.find("src=\"data:"); at != std::string::npos; at = html.find("src=\"data:", at + 1)) {
        const std::size_t start = at + 5;
        const std::string url = html.substr(start, html.find('"', start) - start);
        ASSERT_TRUE(url.starts_with("data:image/jpeg;base64,")) << url.substr(0, 40);
        const auto bytes = platform::base64Decode(url.substr(url.find(',') + 1));
        ASSERT_TRUE(bytes);
        const auto header = platform::PictureCodec::header(
            std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
        ASSERT_TRUE(header);
        EXPECT_EQ(header->loader, "jpegload_buffer");
        EXPECT_EQ(header->pixelWidth, 240);
        EXPECT_EQ(header->pixelHeight, 120);
        ++pictures;
    }
    EXPECT_EQ(pictures, 2);
}

// Pixels within a few steps of a colour, for pictures that went through JPEG.
int nearly(const testing::Raster& raster, int r, int g, int b) {
    int count = 0;
    for (int y = 0; y < raster.height; ++y) {
        for (int x = 0; x < raster.width; ++x) {
            const auto* p = raster.at(x, y);
            if (std::abs(p[0] - r) < 30 && std::abs(p[1] - g) < 30 && std::abs(p[2] - b) < 30) ++count;
        }
    }
    return count;
}

// Chromium draws both pictures: each one's red half and blue half show at full size.
TEST(HtmlExportChromiumTests, heicAndTiffPicturesShow) {
    TOVU_REQUIRE_CHROMIUM();
    TOVU_REQUIRE_HEIF_ENC();
    testing::TemporaryDirectory folder;
    testing::writeFile(folder / "note.html", undrawablePictures(folder).html(true));
    const auto shot = runCommand(testing::chromiumCommand(folder / "profile") +
                                 " --window-size=800,800 --screenshot=" + shellQuoted(folder / "shot.png") + " " +
                                 shellQuoted("file://" + (folder / "note.html").string()) + " 2>&1");
    ASSERT_TRUE(shot.succeeded && fs::exists(folder / "shot.png")) << shot.output;
    testing::keepForLooking(folder / "shot.png", "heic-tiff-chromium.png");
    const auto raster = testing::loadRaster(folder / "shot.png");
    // Two pictures, each with 120 × 120 pixels of either colour; JPEG blurs the seam a little.
    EXPECT_GT(nearly(raster, 220, 20, 20), 2 * 120 * 110);
    EXPECT_GT(nearly(raster, 20, 20, 220), 2 * 120 * 110);
}

// A browser draws the exported note: the highlight, the danger callout's border and the
// picture's two halves show in the note's order, the picture at its own size.
TEST(HtmlExportChromiumTests, theScreenshotShowsTheColoursInPlace) {
    TOVU_REQUIRE_CHROMIUM();
    testing::TemporaryDirectory folder;
    const auto shot = chromiumOn(folder, "--window-size=1000,1600 --screenshot=" + shellQuoted(folder / "shot.png"));
    ASSERT_TRUE(shot.succeeded && fs::exists(folder / "shot.png")) << shot.output;
    testing::keepForLooking(folder / "shot.png", "harbour-walk-chromium.png");
    const auto raster = testing::loadRaster(folder / "shot.png");
    ASSERT_EQ(raster.width, 1000);
    const Seen highlight = find(raster, 0xB5, 0xD3, 0xF5);
    const Seen danger = find(raster, 0xD9, 0x30, 0x25);
    const Seen red = find(raster, 220, 20, 20);
    const Seen blue = find(raster, 20, 20, 220);
    ASSERT_GT(highlight.count, 100);
    ASSERT_GT(danger.count, 100);
    // The callout's border is 3 pixels wide and runs down the callout's left side.
    EXPECT_EQ(danger.count % 3, 0);
    EXPECT_LT(highlight.lastRow, danger.firstRow);
    EXPECT_LT(danger.lastRow, red.firstRow);
    // The picture's 240 × 120 pixels: red on the left half, blue on the right, side by side.
    EXPECT_EQ(red.count, 120 * 120);
    EXPECT_EQ(blue.count, 120 * 120);
    EXPECT_EQ(blue.firstRow, red.firstRow);
    EXPECT_EQ(blue.leftColumn, red.leftColumn + 120);
    EXPECT_LT(red.lastRow, raster.height - 1) << "the note is taller than the window";
}

// Printed to PDF, the note reads in its own order, from the title to the last line.
TEST(HtmlExportChromiumTests, thePrintedNoteReadsInOrder) {
    TOVU_REQUIRE_CHROMIUM();
    if (!testing::haveProgram("pdftotext")) GTEST_SKIP() << "pdftotext is not installed (poppler-utils)";
    testing::TemporaryDirectory folder;
    const auto printed =
        chromiumOn(folder, "--no-pdf-header-footer --print-to-pdf=" + shellQuoted(folder / "note.pdf"));
    ASSERT_TRUE(printed.succeeded && fs::exists(folder / "note.pdf")) << printed.output;
    const std::string text = testing::pdfText(folder / "note.pdf");
    EXPECT_TRUE(testing::appearInOrder(text, {"Harbour walk",
                                              "calm water",
                                              "strong wind",
                                              "no ferry",
                                              "Plan",
                                              "Pack the bag",
                                              "tide table",
                                              "Book the room",
                                              "Buy a map",
                                              "Hire a boat",
                                              "Costs",
                                              "Ticket",
                                              "14.50",
                                              "Map",
                                              "3.00",
                                              "Low bridge",
                                              "must wait",
                                              "Before the picture",
                                              "print(\"a < b\")",
                                              "Packing list",
                                              "Shoes",
                                              "timetable.pdf",
                                              "Four",
                                              "Five",
                                              "Six",
                                              "Last line."}))
        << text;
}

}  // namespace
}  // namespace tovu
