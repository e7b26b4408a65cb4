#include "TovuCore/Export/NoteExport.h"

#include "TovuCore/Export/NoteHTMLRenderer.h"
#include "TovuCore/Export/ZipArchiveWriter.h"
#include "TovuPlatform/fs/FileError.h"
#include "TovuTestSupport/Commands.h"
#include "TovuTestSupport/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <random>
#include <string>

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
        "<a class=\"embed\" href=\"Trip%20&amp;%20%3CPlans%3E%202.html\">Trip &amp; &lt;Plans&gt;.html</a> "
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
    EXPECT_EQ(note.attachments()[0].archiveName, "Trip & <Plans> 2.html");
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
    std::mt19937 random(17);
    int replaced = 0;
    for (int round = 0; round < 100; ++round) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            note.writeBundle(out_ / "Trip.docx", "docx", out_ / "Trip.zip");
            ::_exit(0);
        }
        ::usleep(static_cast<useconds_t>(random() % 150000));
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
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
    const NoteExport note("../../escape", "", [](std::string_view) { return std::nullopt; });
    note.writeBundle(out_ / "Trip.docx", "docx", out_ / "b.zip");
    EXPECT_EQ(names(out_ / "b.zip"),
              (std::vector<std::string>{".. .. escape - docx/", ".. .. escape - docx/Trip.docx"}));
}

}  // namespace
}  // namespace tovu
