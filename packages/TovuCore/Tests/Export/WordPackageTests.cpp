/*
 * Exports one fixture note to .docx and lets outside programs judge the result, among them unzip,
 * xmllint, pandoc, python-docx and LibreOffice. The fixture's constructor fills a temporary vault,
 * export_ turns a fixed Markdown text into document bytes for the paper asked for, and a test
 * writes these to its own output folder and runs readers on them. The expectations hang on that
 * one text and the order of its pictures, so a change there shifts list numbers, media names and
 * link lists together. The last test stands apart and checks how the locale chooses the paper.
 */
#include "TovuCore/Export/NoteExport.h"
#include "TovuCore/Export/WordDocumentWriter.h"

#include "OutsideJudges.h"
#include "TestPictures.h"
#include "TovuTestSupport/Commands.h"
#include "TovuTestSupport/PinnedTimeZone.h"
#include "TovuTestSupport/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

namespace tovu {
namespace {

namespace fs = std::filesystem;
using testing::runCommand;

std::string encodedPicture(int width, int height, const char* suffix, std::optional<int> orientation = std::nullopt) {
    return testing::testPicture(width, height, suffix, orientation);
}

// One note with what a Word document carries, exported on both papers, judged from outside.
class WordPackageTests : public ::testing::Test {
protected:
    // The four files take different paths through the export. chart.png is wider than the text
    // column, turned.jpg is stored as 400 × 200 but stands 200 × 400 once its orientation is
    // applied, web.webp ends up as a JPEG in the package, and notes.pdf is no picture and becomes
    // a link.
    WordPackageTests() {
        testing::writeFile(vault_ / "chart.png", encodedPicture(1200, 800, ".png"));
        testing::writeFile(vault_ / "turned.jpg", encodedPicture(400, 200, ".jpg", 6));
        testing::writeFile(vault_ / "web.webp", encodedPicture(300, 100, ".webp"));
        testing::writeFile(vault_ / "notes.pdf", "%PDF-1.4");
    }

    // Returns the bytes of the document; the caller saves them. Title, text and date are fixed, so
    // two calls differ in the paper alone. The first callback reads vault_, so the files must be
    // in place before the call.
    std::string export_(WordPaper paper) {
        // The outer list starts at 5 and its nested list at 1, which the tests look for as start
        // values. The done task, the cancelled task and the word "gone" make three strikeouts. One
        // address is linked twice, so a reader that keeps repeats can be told from one that does
        // not.
        const std::string markdown =
            "# One\n## Two\n### Three\n#### Four\n##### Five\n###### Six\n\n"
            "5. five\n6. six\n   1. nested\n\n- [x] done task\n- [-] cancelled task\n\n"
            "| Left | Middle | Right |\n|:--|:-:|--:|\n| a | b | c |\n\n"
            "> > [!danger] Careful\n> > inside\n\n"
            "A [link](https://example.com/a) and [again](https://example.com/a) and [`code`](https://example.com/c) "
            "~~gone~~\n\n"
            "![[chart.png]]\n\n![[turned.jpg]]\n\n![[web.webp]]\n\n![[notes.pdf]]\n\n"
            "```richlink\nurl: \"https://example.com/card\"\ntitle: \"Card\"\n"
            "image: \"https://example.com/card.png\"\n```\n";
        // The link card's picture, 3000 × 1000, comes as if downloaded; nothing else is fetched.
        const NoteExport note(
            "Fixture & more", markdown,
            [this](std::string_view name) -> std::optional<fs::path> {
                if (!fs::exists(vault_ / std::string(name))) return std::nullopt;
                return vault_ / std::string(name);
            },
            [](std::string_view url) -> std::optional<std::string> {
                if (url != "https://example.com/card.png") return std::nullopt;
                // At 3:1 the picture has to lose width to fill a 3:2 frame: 1500 of its 3000
                // columns stay and 750 go on either side.
                return encodedPicture(3000, 1000, ".png");
            });
        // A fixed instant keeps the output repeatable. core.xml must show it both as the time of
        // creation and as the time of the last change.
        return note.word(paper, Date::fromUnix(1709646359));  // 2024-03-05T13:45:59Z
    }

    // GoogleTest builds a new fixture for each test, so both folders start empty and several tests
    // can use the name letter.docx.
    testing::TemporaryDirectory vault_;
    testing::TemporaryDirectory out_;
};

TEST_F(WordPackageTests, everyPartIsWellFormedAndInPackageOrder) {
    testing::writeFile(out_ / "letter.docx", export_(WordPaper::letter));
    const std::string docx = "'" + (out_ / "letter.docx").string() + "'";
    const auto listed = runCommand(
        "/usr/bin/python3 -c \"import sys, zipfile; z = zipfile.ZipFile(sys.argv[1]); "
        "assert z.testzip() is None; print(' '.join(z.namelist()))\" " +
        docx);
    // The list is compared as a whole, so an added, missing or moved part fails. The media numbers
    // follow the note: chart, turned photo, web picture, link card. If testzip finds a bad
    // checksum, the assert stops the script before it prints any names, and the comparison fails
    // as well.
    EXPECT_EQ(listed.output,
              "[Content_Types].xml _rels/.rels docProps/core.xml docProps/app.xml word/document.xml "
              "word/_rels/document.xml.rels word/styles.xml word/settings.xml word/numbering.xml word/theme/theme1.xml "
              "word/media/image1.png word/media/image2.jpeg word/media/image3.jpeg word/media/image4.png\n");
    // An assertion, because the checks below read the unpacked files.
    ASSERT_TRUE(
        runCommand("cd '" + out_.path().string() + "' && mkdir x && cd x && unzip -qq ../letter.docx").succeeded);
    // Names are split at newlines alone. xmllint reports on stderr, which is merged into the
    // output so that a failure names the broken part.
    const auto wellFormed = runCommand("cd '" + (out_ / "x").string() +
                                       "' && find . -name '*.xml' -o -name '*.rels' | "
                                       "xargs -d '\\n' xmllint --noout 2>&1");
    EXPECT_TRUE(wellFormed.succeeded) << wellFormed.output;
    const std::string core = testing::readFile(out_ / "x/docProps/core.xml");
    EXPECT_NE(core.find("<dc:title>Fixture &amp; more</dc:title>"), std::string::npos);
    EXPECT_NE(core.find(">2024-03-05T13:45:59Z</dcterms:created><dcterms:modified "
                        "xsi:type=\"dcterms:W3CDTF\">2024-03-05T13:45:59Z<"),
              std::string::npos);
    const std::string styles = testing::readFile(out_ / "x/word/styles.xml");
    // A style id that the body uses but styles.xml lacks is no XML error, so the check for
    // well-formed parts would not notice it.
    for (const char* id : {"Title", "Heading1", "Heading2", "Heading3", "Heading4", "Heading5", "Heading6", "Quote",
                           "ListParagraph", "Code", "InlineCode", "Hyperlink", "TableGrid"}) {
        EXPECT_NE(styles.find(std::string("w:styleId=\"") + id + "\""), std::string::npos) << id;
    }
    const std::string numbering = testing::readFile(out_ / "x/word/numbering.xml");
    // Levels count from 0. List 3 overrides level 0 to start at 5, for "5. five", and list 4
    // overrides level 1 to start at 1, for the nested item. Both share abstract list 1, so the
    // overrides alone carry the start values.
    EXPECT_NE(numbering.find(
                  "<w:num w:numId=\"3\"><w:abstractNumId w:val=\"1\"/><w:lvlOverride w:ilvl=\"0\"><w:startOverride "
                  "w:val=\"5\"/></w:lvlOverride></w:num><w:num w:numId=\"4\"><w:abstractNumId w:val=\"1\"/>"
                  "<w:lvlOverride w:ilvl=\"1\"><w:startOverride w:val=\"1\"/></w:lvlOverride></w:num>"),
              std::string::npos);
    // The third level: %3 prints that level's own counter. Indents are in twentieths of a point,
    // so 2160 is 1.5 inches and the hanging 180 is an eighth of an inch.
    EXPECT_NE(numbering.find(
                  "<w:lvl w:ilvl=\"2\"><w:start w:val=\"1\"/><w:numFmt w:val=\"lowerRoman\"/><w:lvlText w:val=\"%3.\"/>"
                  "<w:lvlJc w:val=\"right\"/><w:pPr><w:ind w:left=\"2160\" w:hanging=\"180\"/></w:pPr></w:lvl>"),
              std::string::npos);
    EXPECT_TRUE(runCommand("7z t -bso0 -bsp0 " + docx).succeeded);
}

// The parts that hold no note text are kept as reviewed files: the styles, the numbering, the
// settings and the content types.
TEST_F(WordPackageTests, thePackagePartsAreTheReviewedOnes) {
    testing::writeFile(out_ / "letter.docx", export_(WordPaper::letter));
    // unzip reads the part names as patterns, in which "[" opens a set of characters. The set
    // "[[]" holds just "[", so the last pattern matches [Content_Types].xml literally.
    const struct {
        const char* part;
        const char* golden;
    } parts[] = {{"word/styles.xml", "word-styles.xml"},
                 {"word/numbering.xml", "word-numbering.xml"},
                 {"word/settings.xml", "word-settings.xml"},
                 {"[[]Content_Types].xml", "word-content-types.xml"}};
    for (const auto& p : parts) {
        const auto part = runCommand("unzip -p " + testing::shellQuoted(out_ / "letter.docx") + " '" + p.part + "'");
        ASSERT_TRUE(part.succeeded) << p.part;
        testing::expectGolden(part.output, p.golden);
    }
}

// pandoc reads back what the body says: headings, the list's start, strikeouts, links and
// pictures. (Its Word reader gives every table column the default alignment, even for documents
// pandoc wrote itself, so python-docx judges the alignments below.)
TEST_F(WordPackageTests, pandocReadsTheStructureBack) {
    testing::writeFile(out_ / "a4.docx", export_(WordPaper::a4));
    const auto judged = runCommand("pandoc -f docx -t json '" + (out_ / "a4.docx").string() + "' | /usr/bin/python3 " +
                                   testing::shellQuoted(testing::pandocStructureScript()));
    ASSERT_TRUE(judged.succeeded) << judged.output;
    // Looks for exact pieces of what the script printed, spacing and quotes included, so a change
    // to its output format fails here too.
    const auto has = [&](const std::string& piece) { return judged.output.find(piece) != std::string::npos; };
    // The closing bracket matters: the note's title must not come back as a seventh heading.
    EXPECT_TRUE(has("\"headers\": [1, 2, 3, 4, 5, 6]")) << judged.output;
    EXPECT_TRUE(has("\"starts\": [5, 1]")) << judged.output;
    EXPECT_TRUE(has("\"strikes\": 3")) << judged.output;  // the done task, the cancelled one, the struck word
    EXPECT_TRUE(
        has("\"images\": [\"media/image1.png\", \"media/image2.jpeg\", \"media/image3.jpeg\", \"media/image4.png\"]"))
        << judged.output;
    // Links come in reading order with repeats kept, so the address used twice shows up twice.
    EXPECT_TRUE(has("\"https://example.com/a\", \"https://example.com/a\", \"https://example.com/c\""))
        << judged.output;
    EXPECT_TRUE(has("notes.pdf")) << judged.output;
}

// python-docx sees the style names, the picture held to the column and the upright JPEG.
TEST_F(WordPackageTests, pythonDocxReadsStylesAndPictureSizes) {
    // The import is tried apart from the real script, so that a missing library skips the test
    // while an error in reading the document fails it.
    if (!runCommand("/usr/bin/python3 -c 'import docx'").succeeded) GTEST_SKIP() << "python3-docx is not installed";
    testing::writeFile(out_ / "letter.docx", export_(WordPaper::letter));
    const auto judged = runCommand(
        "/usr/bin/python3 -c \"\n"
        "import docx, sys\n"
        "d = docx.Document(sys.argv[1])\n"
        "print(sorted(set(p.style.name for p in d.paragraphs)))\n"
        "print([(s.width, s.height) for s in d.inline_shapes])\n"
        "print(sorted(set(r.target_ref for r in d.part.rels.values() if r.reltype.endswith('hyperlink'))))\n"
        "print([str(c.paragraphs[0].alignment) for c in d.tables[0].rows[1].cells])\n"
        "\" '" +
        (out_ / "letter.docx").string() + "'");
    ASSERT_TRUE(judged.succeeded) << judged.output;
    EXPECT_NE(judged.output.find("'Heading 1'"), std::string::npos) << judged.output;
    EXPECT_NE(judged.output.find("'List Paragraph'"), std::string::npos) << judged.output;
    // Sizes are in EMU, 914,400 to the inch. The chart is held to 6.5 inches, 5943600, and its
    // height follows at two thirds, 3962400. The turned JPEG counts 9525 per pixel: 200 × 9525 =
    // 1905000 wide and 400 × 9525 = 3810000 high; left on its side, the two numbers would be
    // swapped.
    EXPECT_NE(judged.output.find("(5943600, 3962400), (1905000, 3810000)"), std::string::npos) << judged.output;
    // The link card's wide picture, cropped from its middle to the card's 3:2 frame.
    EXPECT_NE(judged.output.find(", (1042670, 695113)]"), std::string::npos) << judged.output;
    // The script gathers relationship targets in a set and sorts them, so the address linked twice
    // appears once. The PDF is linked by its bare file name.
    EXPECT_NE(judged.output.find(
                  "['https://example.com/a', 'https://example.com/c', 'https://example.com/card', 'notes.pdf']"),
              std::string::npos)
        << judged.output;
    // Row 1 is the first row below the header; its cells must carry the alignments set by :--, :-:
    // and --: in the Markdown.
    EXPECT_NE(judged.output.find("['LEFT (0)', 'CENTER (1)', 'RIGHT (2)']"), std::string::npos) << judged.output;
}

// Whether some column of the page shows red directly above blue: only the picture stored on its
// side with orientation 6 does, once it stands upright (the others are red beside blue, and one
// turned the wrong way would show blue above red).
bool redAboveBlue(const testing::Raster& page) {
    // One strong channel and two weak ones are required, so white, black and grey match neither
    // test, while the slight colour shifts of JPEG compression are tolerated.
    const auto red = [](const std::uint8_t* p) { return p[0] > 150 && p[1] < 90 && p[2] < 90; };
    const auto blue = [](const std::uint8_t* p) { return p[2] > 150 && p[0] < 90 && p[1] < 90; };
    for (int x = 0; x < page.width; ++x) {
        // Stopping three rows early keeps y + below inside the raster. A page of fewer than four
        // rows gives false.
        for (int y = 0; y + 3 < page.height; ++y) {
            if (!red(page.at(x, y))) continue;
            // Scaling can blend the rows where the colours meet, so up to two rows may lie between
            // them: red in row 10 with blue in row 13 still counts.
            for (int below = 1; below <= 3; ++below) {
                if (blue(page.at(x, y + below))) return true;
            }
        }
    }
    return false;
}

// LibreOffice lays the document out on the paper it names and prints it: the page size, the text
// in the note's order, and the turned JPEG upright on the page that holds it.
TEST_F(WordPackageTests, libreOfficePrintsItOnItsPaper) {
    if (!testing::haveProgram("soffice")) GTEST_SKIP() << "LibreOffice is not installed (libreoffice-writer-nogui)";
    if (!testing::haveProgram("pdfinfo") || !testing::haveProgram("pdftoppm"))
        GTEST_SKIP() << "poppler-utils is not installed";
    struct Case {
        WordPaper paper;
        const char* name;
        int width, height;
    };
    // Sizes are in points, 72 to the inch. Letter is 8.5 × 11 inches, so 612 × 792. A4 is 210 ×
    // 297 mm, about 595.28 × 841.89, which is why the measured values are rounded before they are
    // compared.
    for (const auto& c : {Case{WordPaper::letter, "letter", 612, 792}, Case{WordPaper::a4, "a4", 595, 842}}) {
        const fs::path docx = out_ / (std::string(c.name) + ".docx");
        testing::writeFile(docx, export_(c.paper));
        // A profile of its own keeps this run apart from the user's settings and from a
        // LibreOffice that is already open. No output folder is named, so the PDF lands in the
        // working directory, hence the cd.
        const auto converted = runCommand("cd " + testing::shellQuoted(out_.path()) +
                                          " && soffice -env:UserInstallation=file://" + (out_ / "office").string() +
                                          " --headless --convert-to pdf " + testing::shellQuoted(docx) + " 2>&1");
        const fs::path pdf = out_ / (std::string(c.name) + ".pdf");
        ASSERT_TRUE(converted.succeeded && fs::exists(pdf)) << converted.output;
        const auto info = runCommand("pdfinfo " + testing::shellQuoted(pdf));
        double width = 0, height = 0;
        const auto at = info.output.find("Page size:");
        ASSERT_NE(at, std::string::npos) << info.output;
        // A space in the format matches any run of blanks, so pdfinfo's column padding does no
        // harm.
        ASSERT_EQ(std::sscanf(info.output.c_str() + at, "Page size: %lf x %lf", &width, &height), 2) << info.output;
        EXPECT_EQ(std::lround(width), c.width) << c.name;
        EXPECT_EQ(std::lround(height), c.height) << c.name;
        const std::string text = testing::pdfText(pdf);
        // The title comes first although the Markdown lacks it: it is the first argument given to
        // NoteExport. The card, last in the note, comes last.
        EXPECT_TRUE(testing::appearInOrder(
            text, {"Fixture & more", "One",     "Two",    "Three",     "Four",           "Five", "Six",
                   "five",           "six",     "nested", "done task", "cancelled task", "Left", "Middle",
                   "Right",          "Careful", "inside", "link",      "again",          "code", "gone",
                   "notes.pdf",      "Card"}))
            << c.name << "\n"
            << text;
        // At 40 dots per inch a letter page is 340 pixels wide and the turned picture about 83,
        // enough for the colour search.
        ASSERT_TRUE(
            runCommand("pdftoppm -r 40 -png " + testing::shellQuoted(pdf) + " " + testing::shellQuoted(out_ / c.name))
                .succeeded);
        bool upright = false;
        // The folder also holds the documents, the office profile and, in the second round, the
        // letter pages. The prefix test keeps those pages from passing for A4 ones.
        for (const auto& entry : fs::directory_iterator(out_.path())) {
            const std::string file = entry.path().filename().string();
            if (file.rfind(std::string(c.name) + "-", 0) != 0 || entry.path().extension() != ".png") continue;
            testing::keepForLooking(entry.path(), "word-" + file);
            // Once a page has matched, the remaining ones are no longer loaded, though they are
            // still handed to keepForLooking.
            upright = upright || redAboveBlue(testing::loadRaster(entry.path()));
        }
        EXPECT_TRUE(upright) << c.name;
    }
}

TEST(WordPaperTests, theRegionPicksThePaper) {
    struct Case {
        const char* locale;
        WordPaper paper;
    };
    // The region decides and not the language: es_PR gives letter while en_GB gives A4. A bare
    // "en", which has no region, gives letter.
    for (const auto& c : {Case{"en_CA", WordPaper::letter}, Case{"es_PR", WordPaper::letter},
                          Case{"en_US", WordPaper::letter}, Case{"en", WordPaper::letter}, Case{"en_GB", WordPaper::a4},
                          Case{"de_DE", WordPaper::a4}, Case{"hi_IN", WordPaper::a4}}) {
        // Lives for one pass of the loop, so the locale is in place when currentWordPaper() is
        // called.
        testing::PinnedTimeZone pinned("UTC", c.locale);
        EXPECT_EQ(currentWordPaper(), c.paper) << c.locale;
    }
}

}  // namespace
}  // namespace tovu
