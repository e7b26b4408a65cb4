// The session agent of a program that links the media readers: read_attachment reads a PDF's text
// in framed parts, sends a scan without text as a file, and prepares pictures; without them, PDFs
// go as files and only pictures that need no re-encoding can be sent.
#include "TovuCore/AgentMedia/AgentMediaInstall.h"

#include "TovuCore/AgentChat/AgentStack.h"
#include "TovuCore/Session/VaultSession.h"

#include "PdfFixture.h"
#include "TovuTestSupport/Commands.h"
#include "TovuTestSupport/TemporaryDirectory.h"

#include <gtest/gtest.h>

namespace tovu {
namespace {

namespace fs = std::filesystem;

constexpr int linesPerPage = 150;

// Page p's line l, 99 characters, so a page holds 15,000 characters with its breaks.
std::string lineOf(int page, int line) {
    std::string text = "Page " + std::to_string(page + 1) + " line " + std::to_string(line + 1) + " ";
    while (text.size() < 99) text += "abcdefghij"[text.size() % 10];
    return text;
}

// Equal, or where the texts part (a whole page of text is too long to show).
::testing::AssertionResult sameText(const std::string& actual, const std::string& expected) {
    if (actual == expected) return ::testing::AssertionSuccess();
    std::size_t at = 0;
    while (at < actual.size() && at < expected.size() && actual[at] == expected[at]) ++at;
    return ::testing::AssertionFailure() << "the texts part at " << at << ": \"" << actual.substr(at, 80)
                                         << "\" where \"" << expected.substr(at, 80) << "\" was expected";
}

TEST(AgentMediaInstall, AgentsBoundToTheMediaReadersReadPDFsInFramedPartsAndPreparePictures) {
    testing::TemporaryDirectory folder;
    for (const char* name : {"Before", "After"}) {
        fs::create_directories(folder / name / "Docs");
        // Three pages of 15,000 characters: the first two fit in one read, the third is the next.
        testing::makePdf(
            folder / name / "Docs/Long report.pdf", 3,
            [](int page) {
                std::vector<std::string> lines;
                for (int line = 0; line < linesPerPage; ++line) lines.push_back(lineOf(page, line));
                return lines;
            },
            3);
        testing::makePdf(folder / name / "Docs/Scan.pdf", 1, [](int) { return std::vector<std::string>{}; });
        testing::runCommand("convert -size 64x48 xc:red " + (folder / name / "Docs/Chart.png").string());
        testing::runCommand("convert -size 64x48 xc:red " + (folder / name / "Docs/Chart.bmp").string());
    }
    // One program's sessions without the media readers, another's with them.
    const AgentComposition without;
    const AgentComposition with({.media = AgentMedia::reading()});
    const auto read = [&](VaultSession& session, const std::string& arguments) {
        const AgentComposition& composition = session.rootURL().filename() == "After" ? with : without;
        return composition.parts(session)->toolbox->run(AgentToolCall{"c", "read_attachment", arguments},
                                                        platform::Uuid::random(), "", std::nullopt);
    };
    const auto size = [&](const char* vault, const char* path) {
        return std::to_string(fs::file_size(folder / vault / path));
    };

    auto before = VaultSession::open(folder / "Before", {.applicationSupport = folder / "support"});
    EXPECT_EQ(read(*before, R"({"path":"Docs/Long report.pdf"})").content,
              "path: Docs/Long report.pdf\nattached: file, application/pdf, " + size("Before", "Docs/Long report.pdf") +
                  " bytes");
    EXPECT_EQ(read(*before, R"({"path":"Docs/Chart.bmp"})").content,
              "tool_error: read_attachment did not work: \"Docs/Chart.bmp\" could not be decoded as an image");

    auto after = VaultSession::open(folder / "After", {.applicationSupport = folder / "support"});
    std::string firstPages = "path: Docs/Long report.pdf\npdf text: pages 1-2 of 3\n\n";
    for (int page = 0; page < 2; ++page) {
        firstPages += std::string(page == 0 ? "" : "\n\n") + "[page " + std::to_string(page + 1) + "]";
        for (int line = 0; line < linesPerPage; ++line) firstPages += "\n" + lineOf(page, line);
    }
    firstPages += "\n\n[truncated; call read_attachment with start_page 3 to continue]";
    const AgentToolOutput first = read(*after, R"({"path":"Docs/Long report.pdf"})");
    EXPECT_TRUE(sameText(first.content, firstPages));
    EXPECT_TRUE(first.attachments.empty());
    std::string lastPage = "path: Docs/Long report.pdf\npdf text: pages 3-3 of 3\n\n[page 3]";
    for (int line = 0; line < linesPerPage; ++line) lastPage += "\n" + lineOf(2, line);
    EXPECT_TRUE(sameText(read(*after, R"({"path":"Docs/Long report.pdf","start_page":3})").content, lastPage));

    const AgentToolOutput scan = read(*after, R"({"path":"Docs/Scan.pdf"})");
    EXPECT_EQ(scan.content,
              "path: Docs/Scan.pdf\nattached: file, application/pdf, " + size("After", "Docs/Scan.pdf") + " bytes");
    ASSERT_EQ(scan.attachments.size(), 1u);
    EXPECT_EQ(scan.attachments[0].kind, AgentAttachment::Kind::file);

    const AgentToolOutput chart = read(*after, R"({"path":"Docs/Chart.png"})");
    EXPECT_EQ(chart.content,
              "path: Docs/Chart.png\nattached: image, image/png, " + size("After", "Docs/Chart.png") + " bytes");
    const std::string converted = read(*after, R"({"path":"Docs/Chart.bmp"})").content;
    EXPECT_TRUE(converted.starts_with("path: Docs/Chart.bmp\nattached: image, image/jpeg, ")) << converted;
    before->close();
    after->close();
}

}  // namespace
}  // namespace tovu
