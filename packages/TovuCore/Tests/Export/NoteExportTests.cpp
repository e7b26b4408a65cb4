#include "TovuCore/Export/NoteExport.h"

#include "OutsideJudges.h"
#include "TovuCore/Export/ExportArchiveName.h"
#include "TovuCore/Export/NoteHTMLRenderer.h"
#include "TovuCore/Export/WordPaper.h"
#include "TovuCore/Export/ZipArchiveWriter.h"
#include "TovuPlatform/fs/FileDescriptor.h"
#include "TovuPlatform/fs/FileError.h"
#include "TovuTestSupport/ChildProcesses.h"
#include "TovuTestSupport/Commands.h"
#include "TovuTestSupport/Slowdown.h"
#include "TovuTestSupport/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace tovu {
namespace {

namespace fs = std::filesystem;
using testing::runCommand;

ExportMarkdownParser::ResolveAttachment resolverIn(const fs::path& folder) {
    return [folder](std::string_view name) -> std::optional<fs::path> {
        const fs::path file = folder / std::string(name);
        if (name.empty() || !fs::exists(file)) return std::nullopt;
        return file;
    };
}

TEST(NoteExportTests, theStyleSheetHasItsFortyNineLines) {
    const std::string_view sheet = NoteExport::styleSheet();
    EXPECT_EQ(sheet.size(), 3454u);
    EXPECT_EQ(std::count(sheet.begin(), sheet.end(), '\n'), 48);
    EXPECT_NE(sheet.back(), '\n');
    EXPECT_NE(sheet.find("token \u2014 a URL, a command name \u2014 would"), std::string_view::npos);
}

// One note through every block and inline kind, compared with the document byte for byte.
TEST(NoteExportTests, theHtmlDocumentOfAFixtureNote) {
    testing::TemporaryDirectory vault;
    testing::writeFile(vault / "pic.png", "PNGBYTES");
    testing::writeFile(vault / "Trip & <Plans>.html", "an attachment with the document's name");
    const std::string markdown =
        "---\ntags: [a]\n---\n# trip & <PLANS>\n"
        "First line with ==\U0001F535 blue== and **bold**\r\nsecond<br>line %%hidden%%\n\n"
        "3. three\n4. [x] done\n\n"
        "> [!danger]\n> Careful \"quoted\"\n\n"
        "| L | C |\n|:-|:-:|\n| `a` | [b](https://b.org/?q=1&r=2) |\n\n"
        "```js\nif (a < b) {}\n```\n"
        "![[pic.png]] ![[Trip & <Plans>.html]] [[Other#Part]]\n"
        "```richlink\nurl: \"https://example.com/x\"\n```\n"
        "***";
    const NoteExport note("Trip & <Plans>", markdown, resolverIn(vault.path()));
    const std::string expected =
        std::string(
            "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n<meta name=\"viewport\" "
            "content=\"width=device-width, initial-scale=1\">\n<title>Trip &amp; &lt;Plans&gt;</title>\n<style>\n") +
        std::string(NoteExport::styleSheet()) +
        "\n</style>\n</head>\n<body>\n<article>\n<h1 class=\"note-title\">Trip &amp; &lt;Plans&gt;</h1>\n"
        "<p>First line with <mark data-highlight=\"blue\" style=\"background-color: #B5D3F5\"> blue</mark> and "
        "<strong>bold</strong><br>\nsecond<br>\nline</p>\n"
        "<ol start=\"3\">\n<li>three\n</li>\n<li class=\"task done\"><span class=\"checkbox\">&#9745;&#xFE0E;</span>"
        "<span class=\"task-text\">done\n</span></li>\n</ol>\n"
        "<div class=\"callout callout-danger\">\n<div class=\"callout-title\">Danger</div>\n<p>Careful "
        "&quot;quoted&quot;</p>\n"
        "</div>\n"
        "<table>\n<thead><tr><th style=\"text-align: left\">L</th><th style=\"text-align: "
        "center\">C</th></tr></thead>\n"
        "<tbody>\n<tr><td style=\"text-align: left\"><code>a</code></td><td style=\"text-align: center\">"
        "<a href=\"https://b.org/?q=1&amp;r=2\">b</a></td></tr>\n</tbody>\n</table>\n"
        "<pre><code class=\"language-js\">if (a &lt; b) {}</code></pre>\n"
        "<p><img src=\"data:image/png;base64,UE5HQllURVM=\" alt=\"pic.png\"> "
        "<a class=\"embed\" href=\"Trip%20&amp;%20%20Plans%20%202.html\">Trip &amp; &lt;Plans&gt;.html</a> "
        "<span class=\"wikilink\">Other &gt; Part</span></p>\n"
        "<div class=\"richlink\"><table class=\"richlink-card\"><tr><td class=\"richlink-text\"><div "
        "class=\"richlink-title\">"
        "<a href=\"https://example.com/x\">example.com</a></div><div "
        "class=\"richlink-host\">example.com</div></td></tr>"
        "</table></div>\n"
        "<hr>\n"
        "</article>\n</body>\n</html>\n";
    EXPECT_EQ(note.html(true), expected);
    ASSERT_EQ(note.attachments().size(), 1u);
    EXPECT_EQ(note.attachments()[0].archiveName, "Trip &  Plans  2.html");
    // Without links, the archived embed is a span.
    EXPECT_NE(note.html(false).find("<span class=\"embed\">Trip &amp; &lt;Plans&gt;.html</span>"), std::string::npos);
}

TEST(NoteExportTests, markdownTextAndTheTitleHeading) {
    struct Case {
        std::string markdown, expected;
    };
    const Case cases[] = {
        {"", "# Trip & Co\n"},
        {"---\na: b\n---\n%%only a comment%%\n", "# Trip & Co\n"},
        {"\n# TRIP & CO\n\nBody\n", "# Trip & Co\n\nBody\n"},
        {"# Trip & **Co**\nBody", "# Trip & Co\n\n# Trip & **Co**\nBody\n"},
        {"## Trip & Co\nBody", "# Trip & Co\n\n## Trip & Co\nBody\n"},
        {"# Trip and Co\nBody", "# Trip & Co\n\n# Trip and Co\nBody\n"},
    };
    for (const auto& c : cases) {
        const NoteExport note("Trip & Co", c.markdown, [](std::string_view) { return std::nullopt; });
        EXPECT_EQ(note.markdown(), c.expected) << c.markdown;
    }
    const NoteExport empty("T", "", [](std::string_view) { return std::nullopt; });
    EXPECT_NE(empty.html(true).find("<h1 class=\"note-title\">T</h1>\n</article>"), std::string::npos);
}

TEST(NoteExportTests, fragmentsAndTightLists) {
    EXPECT_EQ(NoteHTMLExport::fragment("- item"), "<meta charset=\"utf-8\"><ul>\n<li>item\n</li>\n</ul>\n");
    EXPECT_EQ(NoteHTMLExport::fragment("1. a\n\n2. b"),
              "<meta charset=\"utf-8\"><ol>\n<li><p>a</p>\n</li>\n<li><p>b</p>\n</li>\n</ol>\n");
    EXPECT_EQ(NoteHTMLExport::fragment("![[file.pdf]]"),
              "<meta charset=\"utf-8\"><p><span class=\"embed\">file.pdf</span></p>\n");
    EXPECT_EQ(NoteHTMLExport::fragment("> [!note] Title\n> body"),
              "<meta charset=\"utf-8\"><div class=\"callout callout-note\">\n<div class=\"callout-title\">Title</div>\n"
              "<p>body</p>\n</div>\n");
}

// Whatever the note holds, the document gains no element or attribute from it: the four markup
// characters are written as entities wherever they stand, a combining mark after one included.
TEST(NoteExportTests, hostileTextsAddNoMarkup) {
    const std::string cases[] = {
        "![x\"\u0301 onerror=\"alert(1)](p.png)",
        "\"\u0301<\u0301script>&\u0301",
        "[a](javascript:alert(1)) <a href=\"javascript:alert(1)\">b</a>",
        "```js\" onload=\"x\ncode\n```",
        "[[x\" onclick=\"y]] ![[a\"b.png]]",
        "> [!x\"y]",
    };
    for (const auto& markdown : cases) {
        const std::string html = NoteHTMLExport::fragment(markdown);
        EXPECT_EQ(html.find("onerror=\""), std::string::npos) << markdown;
        EXPECT_EQ(html.find("onclick=\""), std::string::npos) << markdown;
        EXPECT_EQ(html.find("onload=\""), std::string::npos) << markdown;
        EXPECT_EQ(html.find("<script"), std::string::npos) << markdown;
        EXPECT_EQ(html.find("javascript:alert(1)\""), std::string::npos) << markdown;
        EXPECT_EQ(html.find("\"\u0301"), std::string::npos) << markdown;
    }
    EXPECT_EQ(NoteHTMLExport::escape("a&b<c>d\"e'f\"\u0301"), "a&amp;b&lt;c&gt;d&quot;e'f&quot;\u0301");
}

// Front matter often holds private fields and the export is for others: with CR LF or CR line
// ends it is as absent from the HTML, the Word document and the Markdown as with LF.
TEST(NoteExportTests, frontMatterOfEveryLineEndStaysOutOfEveryOutput) {
    const std::string notes[] = {
        "---\r\nsecret: s3cr3t\r\n---\r\nBody\r\n",
        "---\r\nsecret: s3cr3t\r\n---\r\n\r\nBody",
        "---\rsecret: s3cr3t\r---\rBody\r",
        "\xEF\xBB\xBF---\nsecret: s3cr3t\n---\nBody\n",
    };
    testing::TemporaryDirectory folder;
    for (const auto& markdown : notes) {
        SCOPED_TRACE(markdown);
        const NoteExport note("Note", markdown, [](std::string_view) { return std::nullopt; });
        const std::string html = note.html(true);
        EXPECT_EQ(html.find("s3cr3t"), std::string::npos);
        EXPECT_EQ(html.find("<hr>"), std::string::npos);
        EXPECT_NE(html.find("<p>Body"), std::string::npos);
        EXPECT_EQ(note.markdown().find("s3cr3t"), std::string::npos);
        testing::writeFile(folder / "note.docx", note.word(WordPaper::letter, Date::fromUnix(1709646359)));
        const auto body = runCommand("unzip -p " + testing::shellQuoted(folder / "note.docx") + " word/document.xml");
        ASSERT_TRUE(body.succeeded);
        EXPECT_EQ(body.output.find("s3cr3t"), std::string::npos);
        EXPECT_NE(body.output.find(">Body"), std::string::npos);
    }
}

// The block elements of an HTML text, in order.
std::vector<std::string> blockElements(std::string_view html) {
    static const std::set<std::string, std::less<>> blocks{"h1",    "h2", "h3", "h4",  "h5",         "h6",    "p",
                                                           "ul",    "ol", "li", "pre", "blockquote", "table", "thead",
                                                           "tbody", "tr", "th", "td",  "hr"};
    std::vector<std::string> names;
    for (std::size_t at = html.find('<'); at != std::string_view::npos; at = html.find('<', at + 1)) {
        const std::string_view name = html.substr(at + 1, html.find_first_of(" />", at + 1) - at - 1);
        if (blocks.contains(name)) names.emplace_back(name);
    }
    return names;
}

// CommonMark ends lines at LF, CR LF and a lone CR alike: a note whose lines end in CR, or in a
// mix of the three, exports as it does with LF line ends, in the blocks cmark-gfm reads from it.
TEST(NoteExportTests, aLoneCarriageReturnEndsALineAsCmarkReadsIt) {
    const struct {
        std::string markdown;
        // Callouts and comments are Tovu's own: cmark-gfm reads a quote and a paragraph there.
        bool cmarkReadsTheSameBlocks;
    } notes[] = {
        {"# Heading\r\rBody text.\r- item\r", true},
        {"# A\r\nPara one\rcontinues\n\n- x\r- y\r\n\r1. one\r2. two\r", true},
        {"| a | b |\r|---|:-:|\r| 1 | *2* |\r| 3 | 4 |\r\rAfter the table\r", true},
        {"```\rcode\r\rmore\r```\r> quote\r> more\r", true},
        {"Text\r\r---\r\r## After\r\r- [ ] task\r  - [x] nested\r\n\r\nend\r", true},
        {"> [!note] Callout\r> text\r%%\rhidden\r%%\rend %%gone%%\r", false},
    };
    testing::TemporaryDirectory folder;
    const bool haveCmark = testing::haveProgram("cmark-gfm");
    for (const auto& [markdown, cmarkReadsTheSameBlocks] : notes) {
        SCOPED_TRACE(::testing::PrintToString(markdown));
        std::string lineFeeds;
        for (std::size_t at = 0; at < markdown.size(); ++at) {
            if (markdown.compare(at, 2, "\r\n") == 0) continue;
            lineFeeds += markdown[at] == '\r' ? '\n' : markdown[at];
        }
        const std::string html = NoteHTMLExport::fragment(markdown);
        EXPECT_EQ(html, NoteHTMLExport::fragment(lineFeeds));
        const auto none = [](std::string_view) { return std::nullopt; };
        EXPECT_EQ(NoteExport("Note", markdown, none).markdown(), NoteExport("Note", lineFeeds, none).markdown());
        if (!haveCmark || !cmarkReadsTheSameBlocks) continue;
        testing::writeFile(folder / "note.md", markdown);
        const auto cmark = runCommand("cmark-gfm -e table -e strikethrough -e autolink -e tasklist " +
                                      testing::shellQuoted(folder / "note.md"));
        ASSERT_TRUE(cmark.succeeded);
        EXPECT_EQ(blockElements(html), blockElements(cmark.output)) << html << "\n" << cmark.output;
    }
    if (!haveCmark) GTEST_SKIP() << "cmark-gfm is not installed: only the LF reading was compared";
}

// What an HTML parser reports as an error in the input never reaches the document: controls other
// than tab, line feed and carriage return, and noncharacters, wherever the note holds them.
TEST(NoteExportTests, controlsAndNoncharactersAreLeftOutOfTheHtml) {
    const std::string unwanted[] = {"\x01",
                                    "\x08",
                                    "\x0B",
                                    "\x0C",
                                    "\x1B",
                                    "\x1F",
                                    "\x7F",
                                    "\xC2\x80",
                                    "\xC2\x9F",
                                    "\xEF\xB7\x90",
                                    "\xEF\xB7\xAF",
                                    "\xEF\xBF\xBE",
                                    "\xEF\xBF\xBF",
                                    "\xF0\x9F\xBF\xBE",
                                    "\xF4\x8F\xBF\xBF"};
    for (const auto& c : unwanted) {
        const std::string markdown = "a" + c + "b `c" + c + "d` [e" + c + "](https://x.org/" + c + ")\n\n```x" + c +
                                     "\ncode" + c + "\n```\n| t" + c + " |\n|-|\n| u" + c + " |\n";
        const std::string html =
            NoteExport("Title" + c, markdown, [](std::string_view) { return std::nullopt; }).html(true);
        EXPECT_EQ(html.find(c), std::string::npos) << testing::shellQuoted(c);
        EXPECT_NE(html.find("<p>ab <code>cd</code> "), std::string::npos) << html;
        EXPECT_NE(html.find("<title>Title</title>"), std::string::npos);
    }
    // Neighbours of the dropped characters stay: tab, line ends, NEL's neighbour U+00A0, U+FDCF,
    // U+FFFD and the last scalar value of a plane but one.
    const std::string kept = "a\tb\xC2\xA0\xEF\xB7\x8F\xEF\xBF\xBD\xF0\x9F\xBF\xBD\xE2\x80\xA8";
    EXPECT_EQ(NoteHTMLExport::escape(kept), kept);
}

class NoteBundleTests : public ::testing::Test {
protected:
    NoteBundleTests() {
        testing::writeFile(vault_ / "a.pdf", "pdf bytes");
        testing::writeFile(vault_ / "sub" / "a.pdf", "other pdf");
        testing::writeFile(out_ / "Trip.docx", "the document");
    }

    std::vector<std::string> names(const fs::path& archive) {
        const auto listed = runCommand(
            "/usr/bin/python3 -c \"import sys, zipfile; z = zipfile.ZipFile(sys.argv[1]); "
            "assert z.testzip() is None; print('\\n'.join(z.namelist()))\" '" +
            archive.string() + "'");
        EXPECT_TRUE(listed.succeeded);
        std::vector<std::string> lines;
        std::size_t from = 0;
        for (std::size_t end; (end = listed.output.find('\n', from)) != std::string::npos; from = end + 1) {
            lines.push_back(listed.output.substr(from, end - from));
        }
        return lines;
    }

    testing::TemporaryDirectory vault_;
    testing::TemporaryDirectory out_;
};

TEST_F(NoteBundleTests, theBundleHoldsOneFolderWithTheDocumentAndTheAttachments) {
    const NoteExport note("Trip", "![[a.pdf]] ![[sub/a.pdf]] ![[a.pdf]]", resolverIn(vault_.path()));
    note.writeBundle(out_ / "Trip.docx", "docx", out_ / "Trip.zip");
    EXPECT_EQ(names(out_ / "Trip.zip"), (std::vector<std::string>{"Trip - docx/", "Trip - docx/Trip.docx",
                                                                  "Trip - docx/a.pdf", "Trip - docx/a 2.pdf"}));
    EXPECT_TRUE(runCommand("unzip -tqq '" + (out_ / "Trip.zip").string() + "'").succeeded);
    // The document may be the destination itself: it is read before anything replaces it.
    note.writeBundle(out_ / "Trip.docx", "docx", out_ / "Trip.docx");
    EXPECT_TRUE(
        runCommand("unzip -p '" + (out_ / "Trip.docx").string() + "' 'Trip - docx/Trip.docx' | grep -qx 'the document'")
            .succeeded);
}

TEST_F(NoteBundleTests, aFailureLeavesTheOldDestinationAndNoTemporaryFile) {
    testing::writeFile(out_ / "Trip.zip", "the old archive");
    const NoteExport note("Trip", "![[a.pdf]]", resolverIn(vault_.path()));
    fs::remove(vault_ / "a.pdf");
    EXPECT_THROW(note.writeBundle(out_ / "Trip.docx", "docx", out_ / "Trip.zip"), platform::FileError);
    EXPECT_EQ(testing::readFile(out_ / "Trip.zip"), "the old archive");
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(out_.path())) ++files;
    EXPECT_EQ(files, 2u);
}

// A bundling process killed at any moment leaves the old archive or a complete new one.
TEST_F(NoteBundleTests, aKilledWriterLeavesTheOldOrTheNewArchive) {
    std::string large(4 << 20, '\0');
    for (std::size_t at = 0; at < large.size(); at += 4096) large[at] = static_cast<char>(at / 4096);
    testing::writeFile(vault_ / "large.bin", large);
    testing::writeFile(out_ / "Trip.zip", "the old archive");
    const NoteExport note("Trip", "![[large.bin]] ![[a.pdf]]", resolverIn(vault_.path()));
    testing::RandomKills kills(2, 17);
    int replaced = 0;
    for (int round = 0; round < 100; ++round) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            note.writeBundle(out_ / "Trip.docx", "docx", out_ / "Trip.zip");
            ::_exit(0);
        }
        // Killed at a random moment within twice the time a writer takes here.
        kills.end(child);
        const std::string now = testing::readFile(out_ / "Trip.zip");
        if (now == "the old archive") continue;
        ++replaced;
        ASSERT_TRUE(runCommand("unzip -tqq '" + (out_ / "Trip.zip").string() + "'").succeeded) << round;
        testing::writeFile(out_ / "Trip.zip", "the old archive");
    }
    // Some rounds finished before the kill, some did not: both outcomes were seen.
    EXPECT_GT(replaced, 0);
    EXPECT_LT(replaced, 100);
}

TEST_F(NoteBundleTests, titlesCannotPutEntriesOutsideTheFolder) {
    EXPECT_EQ(NoteExport::bundleName("Trip", "docx"), "Trip - docx");
    EXPECT_EQ(NoteExport::bundleName("../a/b\\c\nd", "html"), ".. a b c d - html");
    EXPECT_EQ(NoteExport::bundleName("a:b*c?d\"e<f>g|h\x7F", "zip"), "a b c d e f g h  - zip");
    const NoteExport note("../../escape", "", [](std::string_view) { return std::nullopt; });
    note.writeBundle(out_ / "Trip.docx", "docx", out_ / "b.zip");
    EXPECT_EQ(names(out_ / "b.zip"),
              (std::vector<std::string>{".. .. escape - docx/", ".. .. escape - docx/Trip.docx"}));
}

TEST(ExportArchiveNameTests, partsAreSafeAndFitTheLimit) {
    std::string oneCharacter = "e";
    for (int i = 0; i < 125; ++i) oneCharacter += "\u0301";
    const std::string cjk300 = [] {
        std::string text;
        for (int i = 0; i < 100; ++i) text += "\xE6\xBC\xA2";  // 漢
        return text;
    }();
    struct Case {
        std::string base, suffix, expected;
    };
    const Case cases[] = {
        {"Trip", ".pdf", "Trip.pdf"},
        {"..\\..\\evil", ".pdf", ".. .. evil.pdf"},
        {"a:b|c", " 2.txt", "a b c 2.txt"},
        {std::string(300, 'x'), " - docx", std::string(248, 'x') + " - docx"},
        {cjk300, " - html", cjk300.substr(0, 246) + " - html"},
        // A letter and its combining mark stay together: cut before the pair, not between.
        {std::string(250, 'x') + "e\xCC\x81" + "f", ".pdf", std::string(250, 'x') + ".pdf"},
        // A suffix that leaves no room gives way at its end; the base keeps a character.
        {"x", std::string(300, 'y'), "x" + std::string(254, 'y')},
        // One character longer than the room is cut between its code points, never to nothing.
        {oneCharacter, " - html", oneCharacter.substr(0, 247) + " - html"},
        {oneCharacter, " 2.pdf", oneCharacter.substr(0, 249) + " 2.pdf"},
    };
    for (const auto& c : cases) {
        const std::string part = ExportArchiveName::part(c.base, c.suffix);
        EXPECT_EQ(part, c.expected) << c.base;
        EXPECT_LE(part.size(), ExportArchiveName::largestPart);
    }
}

// Names that Linux allows but unpackers elsewhere read as paths, or that no file system takes:
// a 300-byte title, a backslash path, Windows' forbidden characters, a long name that needs " 2".
// bsdtar and unzip unpack every entry into the one folder, and the document links what is there.
TEST_F(NoteBundleTests, longAndWindowsHostileNamesUnpackIntoTheFolder) {
    const std::string longName = std::string(250, 'n') + ".pdf";
    testing::writeFile(vault_ / "..\\..\\evil.pdf", "evil");
    testing::writeFile(vault_ / "a:b?.txt", "colon");
    testing::writeFile(vault_ / longName, "long one");
    testing::writeFile(vault_ / "sub" / longName, "long two");
    std::string cjkTitle;
    for (int i = 0; i < 100; ++i) cjkTitle += "\xE6\xBC\xA2";
    for (const std::string& title : {std::string(300, 'T'), cjkTitle}) {
        SCOPED_TRACE(title.size());
        const NoteExport note(title,
                              "![[..\\..\\evil.pdf]] ![[a:b?.txt]] ![[" + longName + "]] ![[sub/" + longName + "]]",
                              resolverIn(vault_.path()));
        const fs::path archive = out_ / "bundle.zip";
        note.writeBundle(out_ / "Trip.docx", "docx", archive);
        const auto entries = names(archive);
        ASSERT_EQ(entries.size(), 6u);
        const std::string folder = NoteExport::bundleName(title, "docx");
        EXPECT_TRUE(folder.ends_with(" - docx"));
        for (const auto& entry : entries) {
            EXPECT_TRUE(entry.starts_with(folder + "/")) << entry;
            EXPECT_EQ(entry.find('\\'), std::string::npos) << entry;
            for (std::size_t from = 0, slash; from < entry.size(); from = slash + 1) {
                slash = std::min(entry.find('/', from), entry.size());
                EXPECT_LE(slash - from, ExportArchiveName::largestPart) << entry;
            }
        }
        EXPECT_EQ(entries[2], folder + "/.. .. evil.pdf");
        EXPECT_EQ(entries[3], folder + "/a b .txt");
        EXPECT_EQ(entries[4], folder + "/" + longName);
        EXPECT_EQ(entries[5], folder + "/" + std::string(249, 'n') + " 2.pdf");
        const std::string html = note.html(true);
        EXPECT_NE(html.find("href=\"..%20..%20evil.pdf\""), std::string::npos);
        for (const std::string& unpack : {std::string("bsdtar -xf "), std::string("unzip -qq ")}) {
            // Debian's unzip reads names of archives made on FAT as code page 437, whatever their
            // UTF-8 flag says, so it takes the CJK title apart byte by byte.
            if (unpack.starts_with("unzip") && title == cjkTitle) continue;
            testing::TemporaryDirectory into;
            const auto unpacked = runCommand("cd " + testing::shellQuoted(into.path()) + " && " + unpack +
                                             testing::shellQuoted(archive) + " 2>&1");
            ASSERT_TRUE(unpacked.succeeded) << unpack << unpacked.output;
            EXPECT_EQ(testing::readFile(into / folder / ".. .. evil.pdf"), "evil") << unpack;
            EXPECT_EQ(testing::readFile(into / folder / (std::string(249, 'n') + " 2.pdf")), "long two") << unpack;
            std::size_t top = 0;
            for ([[maybe_unused]] const auto& item : fs::directory_iterator(into.path())) ++top;
            EXPECT_EQ(top, 1u) << unpack;
        }
    }
}

// Names one unpacker or another takes for the same file: "café" composed and decomposed in two
// folders, a 255-byte name in twelve folders (so " 2" to " 12" must fit), a name of one character
// longer than the room, in two folders, and that character as the title. Every entry gets a name
// of its own after normalisation, keeps a stem, and bsdtar unpacks each into a file of its own.
TEST_F(NoteBundleTests, lookAlikeAndLongNamesEachUnpackToAFileOfTheirOwn) {
    std::string oneCharacter = "e";
    for (int i = 0; i < 125; ++i) oneCharacter += "\u0301";
    const std::string longName = std::string(251, 'n') + ".pdf";
    std::string markdown = "![[nfc/caf\u00E9.pdf]] ![[nfd/cafe\u0301.pdf]]";
    testing::writeFile(vault_ / "nfc" / "caf\u00E9.pdf", "composed");
    testing::writeFile(vault_ / "nfd" / "cafe\u0301.pdf", "decomposed");
    for (int folder = 1; folder <= 12; ++folder) {
        const std::string path = "long" + std::to_string(folder) + "/" + longName;
        testing::writeFile(vault_ / path, "long " + std::to_string(folder));
        markdown += " ![[" + path + "]]";
    }
    for (const std::string folder : {"one", "two"}) {
        testing::writeFile(vault_ / folder / (oneCharacter + ".pdf"), folder);
        markdown += " ![[" + folder + "/" + oneCharacter + ".pdf]]";
    }
    const NoteExport note(oneCharacter, markdown, resolverIn(vault_.path()));
    ASSERT_EQ(note.attachments().size(), 16u);
    const fs::path archive = out_ / "bundle.zip";
    note.writeBundle(out_ / "Trip.docx", "docx", archive);
    const auto entries = names(archive);
    ASSERT_EQ(entries.size(), 18u);
    const std::string folder = NoteExport::bundleName(oneCharacter, "docx");
    EXPECT_EQ(folder, oneCharacter.substr(0, 247) + " - docx");
    std::set<std::string> keys;
    for (const auto& entry : entries) {
        ASSERT_TRUE(entry.starts_with(folder + "/")) << entry;
        const std::string part = entry.substr(folder.size() + 1);
        if (part.empty()) continue;
        EXPECT_LE(part.size(), ExportArchiveName::largestPart) << part;
        EXPECT_NE(part.front(), ' ') << part;
        EXPECT_TRUE(keys.insert(ExportArchiveName::key(part)).second) << part;
    }
    EXPECT_NE(std::find(entries.begin(), entries.end(), folder + "/" + std::string(248, 'n') + " 12.pdf"),
              entries.end());
    testing::TemporaryDirectory into;
    const auto unpacked = runCommand("cd " + testing::shellQuoted(into.path()) + " && bsdtar -xf " +
                                     testing::shellQuoted(archive) + " 2>&1");
    ASSERT_TRUE(unpacked.succeeded) << unpacked.output;
    // bsdtar writes names in NFC, so the folder is found as it unpacked.
    std::set<std::string> contents;
    for (const auto& top : fs::directory_iterator(into.path())) {
        for (const auto& item : fs::directory_iterator(top.path())) contents.insert(testing::readFile(item.path()));
    }
    EXPECT_EQ(contents.size(), 17u) << "an entry unpacked over another";
}

// Pipes and devices in a vault are no attachments: embedding one neither hangs the export nor
// streams without end.
TEST_F(NoteBundleTests, pipesAndDevicesAreNoAttachments) {
    ASSERT_EQ(::mkfifo((vault_ / "pipe.pdf").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo((vault_ / "pipe.png").c_str(), 0600), 0);
    fs::create_symlink("/dev/zero", vault_ / "zero.bin");
    const auto started = std::chrono::steady_clock::now();
    const NoteExport note("Trip", "![[pipe.pdf]] ![[pipe.png]] ![[zero.bin]] ![[a.pdf]]", resolverIn(vault_.path()));
    EXPECT_EQ(note.attachments().size(), 1u);
    const fs::path pipe = vault_ / "pipe.pdf";
    EXPECT_THROW(ZipArchiveWriter([](std::string_view) {}, Date::now()).addContentsOf("pipe", pipe),
                 platform::FileError);
    EXPECT_LT(std::chrono::steady_clock::now() - started, testing::scaled(std::chrono::seconds(5)));
    note.writeBundle(out_ / "Trip.docx", "docx", out_ / "Trip.zip");
    EXPECT_EQ(names(out_ / "Trip.zip").size(), 3u);
}

// Stops a child process also when an assertion ends the test early.
struct StoppedOnExit {
    pid_t child;
    ~StoppedOnExit() {
        if (child <= 0) return;  // never started: -1 would signal every process
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
    }
};

// Another program writing `file`: `script` run by python3 with the file's path as its argument,
// stopped when the returned value goes.
StoppedOnExit startWriter(const fs::path& scratch, std::string_view script, const fs::path& file) {
    const fs::path program = scratch / "writer.py";
    testing::writeFile(program, std::string(script));
    std::array<std::string, 3> arguments{"python3", program.string(), file.string()};
    std::array<char*, 4> argv{arguments[0].data(), arguments[1].data(), arguments[2].data(), nullptr};
    pid_t writer = -1;
    EXPECT_EQ(::posix_spawn(&writer, "/usr/bin/python3", nullptr, nullptr, argv.data(), environ), 0);
    return StoppedOnExit{writer};
}

// A note and its twenty attachments (half of them empty) bundled the moment they were written
// take about as long as the same bundle made once they are old: holding still is seen in one
// reading, not waited for. And an empty attachment costs no pause either way.
TEST_F(NoteBundleTests, aFreshlyWrittenNoteBundlesAsFastAsAnAgedOne) {
    std::string markdown;
    const auto writeAll = [&] {
        testing::writeFile(out_ / "Trip.docx", "the document");
        for (int n = 0; n < 20; ++n) {
            testing::writeFile(vault_ / ("file " + std::to_string(n) + ".bin"),
                               n % 2 ? std::string(256 << 10, static_cast<char>('a' + n)) : std::string());
        }
    };
    for (int n = 0; n < 20; ++n) markdown += "![[file " + std::to_string(n) + ".bin]]\n";
    writeAll();
    const NoteExport note("Trip", markdown, resolverIn(vault_.path()));
    ASSERT_EQ(note.attachments().size(), 20u);
    const auto bundled = [&] {
        const auto started = std::chrono::steady_clock::now();
        note.writeBundle(out_ / "Trip.docx", "docx", out_ / "Trip.zip");
        return std::chrono::steady_clock::now() - started;
    };
    // Fresh and aged in turn, the best of five each, so that a busy moment of the machine (the
    // bundle's own flush to disk waits on whatever else is being written) weighs on neither. A
    // fixed wait for fresh files, the fault this guards against, costs a second a bundle: well
    // past the room left for noise.
    auto fresh = std::chrono::steady_clock::duration::max(), aged = fresh;
    for (int round = 0; round < 5; ++round) {
        writeAll();
        fresh = std::min(fresh, bundled());
        std::this_thread::sleep_for(std::chrono::milliseconds(1100));
        aged = std::min(aged, bundled());
    }
    EXPECT_EQ(names(out_ / "Trip.zip").size(), 22u);
    EXPECT_LT(aged, testing::scaled(std::chrono::milliseconds(500)));
    EXPECT_LT(fresh, 2 * aged + testing::scaled(std::chrono::milliseconds(200)))
        << std::chrono::duration<double>(fresh).count() << " s fresh, " << std::chrono::duration<double>(aged).count()
        << " s aged";
}

// A file that never holds still (written over without pause by another process) is refused,
// by name, within two seconds or so, and the bundle is not started over for it.
TEST_F(NoteBundleTests, aFileThatKeepsChangingIsRefusedByNameWithinTwoSeconds) {
    const fs::path attachment = vault_ / "busy.log";
    testing::writeFile(attachment, std::string(4096, 'x'));
    const NoteExport note("Trip", "![[busy.log]]", resolverIn(vault_.path()));
    testing::TemporaryDirectory scratch;
    const StoppedOnExit stop = startWriter(scratch.path(),
                                           "import os, sys\n"
                                           "fd = os.open(sys.argv[1], os.O_WRONLY)\n"
                                           "n = 0\n"
                                           "while True:\n"
                                           "    os.pwrite(fd, bytes([65 + n % 26]), n % 4096)\n"
                                           "    n += 1\n",
                                           attachment);
    ASSERT_GT(stop.child, 0);
    // Under way once the file's change time moves.
    const auto changedAt = [&] {
        struct stat status {};
        ::stat(attachment.c_str(), &status);
        return status.st_ctim.tv_sec * 1'000'000'000LL + status.st_ctim.tv_nsec;
    };
    const auto first = changedAt();
    while (changedAt() == first) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const auto started = std::chrono::steady_clock::now();
    try {
        note.writeBundle(out_ / "Trip.docx", "docx", out_ / "Trip.zip");
        ADD_FAILURE() << "a file that never held still was archived";
    } catch (const ZipArchiveWriter::FileChanged& error) {
        EXPECT_TRUE(error.keptChanging());
        EXPECT_NE(std::string(error.what()).find("\u201Cbusy.log\u201D"), std::string::npos) << error.what();
    }
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_GT(took, std::chrono::seconds(1));
    EXPECT_LT(took, testing::scaled(std::chrono::seconds(3)));
    EXPECT_FALSE(fs::exists(out_ / "Trip.zip"));
}

// A file that holds still while a writer keeps it open after its last change (an editor that
// saved and stays open) never changed while it was read: it is not refused as one that kept
// changing, but taken, whole, once it has not changed for a while.
TEST_F(NoteBundleTests, aFileHeldOpenAfterItsLastChangeIsTakenOnceItHeldStill) {
    const fs::path attachment = vault_ / "held.pdf";
    testing::writeFile(attachment, std::string(4096, 'x'));
    const NoteExport note("Trip", "![[held.pdf]]", resolverIn(vault_.path()));
    testing::TemporaryDirectory scratch;
    const StoppedOnExit stop = startWriter(scratch.path(),
                                           "import os, sys, time\n"
                                           "fd = os.open(sys.argv[1], os.O_WRONLY)\n"
                                           "os.write(fd, b'saved')\n"
                                           "time.sleep(60)\n",
                                           attachment);
    ASSERT_GT(stop.child, 0);
    while (testing::readFile(attachment).substr(0, 5) != "saved")
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const auto started = std::chrono::steady_clock::now();
    note.writeBundle(out_ / "Trip.docx", "docx", out_ / "Trip.zip");
    EXPECT_LT(std::chrono::steady_clock::now() - started, testing::scaled(std::chrono::seconds(6)));
    testing::TemporaryDirectory into;
    const auto unpacked = runCommand("cd " + testing::shellQuoted(into.path()) + " && bsdtar -xf " +
                                     testing::shellQuoted(out_ / "Trip.zip") + " 2>&1");
    ASSERT_TRUE(unpacked.succeeded) << unpacked.output;
    EXPECT_EQ(testing::readFile(into / NoteExport::bundleName("Trip", "docx") / "held.pdf"),
              "saved" + std::string(4091, 'x'));
}

// The rewriter of the test below, another process as an editor or a shell would be: it watches
// the bundle's temporary file, and while the attachment's copy is under way (the file holds an
// eighth to a half of it) it rewrites the attachment in place, for every other copy it sees: in
// turn truncating it first as ">" does, which cuts the copy short, and writing over it without
// truncating, which leaves the size as it was and only the bytes and times changed. A rewrite whose truncation came
// while the copy still had bytes to go is reported on standard output: once the first piece was written, the temporary
// file was still short of the attachment's size, or had been given up on rather than put in place as the bundle. That
// copy must notice it.
constexpr std::string_view rewriterScript = R"py(
import os, random, sys
folder, attachment, size, bundle = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4]
versions = [b"a" * size, b"b" * size]
random.seed(5)
seen, rounds = set(), 0
while True:
    for entry in os.scandir(folder):
        if not entry.name.startswith(".tovu-pending-") or entry.name in seen:
            continue
        try:
            copied = entry.stat().st_size
        except FileNotFoundError:
            continue
        if not size // 8 <= copied <= size // 2:
            continue
        seen.add(entry.name)
        if random.random() < 0.5:
            continue
        rounds += 1
        # Truncated first, as ">" does, or written over in place without truncating; either way
        # the file has changed once its first piece is out.
        version = versions[rounds % 2]
        with open(attachment, "wb" if rounds % 2 else "r+b") as rewritten:
            rewritten.write(version[:1 << 20])
            rewritten.flush()
            try:
                during = os.stat(entry.path).st_size < size
            except FileNotFoundError:
                # Gone: put in place as the bundle if its copy had ended, else given up.
                try:
                    during = os.stat(bundle).st_ino != entry.inode()
                except FileNotFoundError:
                    during = True
            for at in range(1 << 20, size, 1 << 20):
                rewritten.write(version[at:at + (1 << 20)])
        if during:
            print("hit", flush=True)
)py";

// A file rewritten in place while it is bundled is never stored empty, cut or mixed: every bundle
// written holds one whole version of it, and a bundle that cannot be leaves the previous one in
// place. The rewrites come during copies by construction, and the bundling repeats until several
// of them fell inside a copy that was still under way and a bundle was written.
TEST_F(NoteBundleTests, aFileRewrittenInPlaceIsNeverStoredPartly) {
    constexpr std::size_t size = 24 << 20;
    const std::array<std::string, 2> versions{std::string(size, 'a'), std::string(size, 'b')};
    const fs::path attachment = vault_ / "large.bin";
    testing::writeFile(attachment, versions[0]);
    const NoteExport note("Trip", "![[large.bin]]", resolverIn(vault_.path()));
    testing::TemporaryDirectory scratch;
    const fs::path script = scratch / "rewriter.py";
    const fs::path hits = scratch / "hits";
    testing::writeFile(script, std::string(rewriterScript));
    const platform::FileDescriptor report(::open(hits.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    ASSERT_TRUE(report);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, report.get(), STDOUT_FILENO);
    const std::string sizeText = std::to_string(size);
    const fs::path bundle = out_ / "Trip.zip";
    const std::array<std::string, 6> arguments{"python3",           script.string(), out_.path().string(),
                                               attachment.string(), sizeText,        bundle.string()};
    std::array<char*, 7> argv{};
    for (std::size_t index = 0; index < arguments.size(); ++index)
        argv[index] = const_cast<char*>(arguments[index].c_str());
    pid_t rewriter = -1;
    const int spawned = ::posix_spawn(&rewriter, "/usr/bin/python3", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ASSERT_EQ(spawned, 0);
    const StoppedOnExit stop{rewriter};
    const fs::path unpacked = out_ / "Trip - docx" / "large.bin";
    const auto hitsSoFar = [&] {
        const std::string lines = testing::readFile(hits);
        return std::count(lines.begin(), lines.end(), '\n');
    };
    int written = 0, failed = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while ((hitsSoFar() < 4 || written == 0) && std::chrono::steady_clock::now() < deadline) {
        const std::string before = fs::exists(bundle) ? testing::readFile(bundle) : std::string();
        try {
            note.writeBundle(out_ / "Trip.docx", "docx", bundle);
            ++written;
        } catch (const ZipArchiveWriter::FileChanged&) {
            ++failed;
            EXPECT_EQ(fs::exists(bundle) ? testing::readFile(bundle) : std::string(), before);
        }
        if (!fs::exists(bundle)) continue;
        ASSERT_TRUE(runCommand("cd " + testing::shellQuoted(out_.path()) + " && unzip -qqo Trip.zip").succeeded);
        const std::string stored = testing::readFile(unpacked);
        ASSERT_TRUE(stored == versions[0] || stored == versions[1])
            << "an entry of " << stored.size() << " bytes, after " << written << " bundles";
    }
    EXPECT_GE(hitsSoFar(), 4) << written << " written, " << failed << " failed";
    EXPECT_GT(written, 0);
}

}  // namespace
}  // namespace tovu
