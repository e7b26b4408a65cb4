#include "TovuCore/AgentMedia/PDFTextReader.h"

#include "TovuCore/AgentFiles/VaultFileStore.h"

#include "PdfFixture.h"

#include <gtest/gtest.h>

#include <functional>

#include "TovuPlatform/text/CharacterClasses.h"
#include "TovuPlatform/text/Graphemes.h"
#include "TovuTestSupport/Commands.h"
#include "TovuTestSupport/TemporaryDirectory.h"

namespace tovu {
namespace {

using testing::makePdf;

std::string shellQuoted(const std::filesystem::path& path) { return "'" + path.string() + "'"; }

std::string pdftotext(const std::filesystem::path& file, int page) {
    const auto output = testing::runCommand("pdftotext -q -f " + std::to_string(page) + " -l " + std::to_string(page) +
                                            " " + shellQuoted(file) + " -")
                            .output;
    return std::string(platform::trimming(output, platform::CharacterClass::whitespaceAndNewlines));
}

TEST(PDFTextReaderTests, PagesReadAsPdftotextReadsThem) {
    testing::TemporaryDirectory folder;
    const auto file = folder / "three.pdf";
    makePdf(file, 4, [](int page) -> std::vector<std::string> {
        if (page == 2) return {};
        return {"Page " + std::to_string(page + 1) + " heading", "Caf\u00E9 na\u00EFve r\u00E9sum\u00E9",
                "two   words  apart"};
    });
    const auto read = PDFTextReader::read(file, "docs/three.pdf", 1, PDFTextReader::maximumCharacters);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->pageCount, 4);
    EXPECT_EQ(read->startPage, 1);
    EXPECT_EQ(read->endPage, 4);
    EXPECT_FALSE(read->isTruncated());
    EXPECT_TRUE(read->hasText);
    std::string expected;
    for (int page = 1; page <= 4; ++page) {
        const auto text = pdftotext(file, page);
        expected += (page == 1 ? "" : "\n\n") + ("[page " + std::to_string(page) + "]\n") +
                    (text.empty() ? "[no text on this page]" : text);
    }
    EXPECT_EQ(read->content, expected);
    EXPECT_EQ(read->path, "docs/three.pdf");

    // Start pages below 1 read from the first; beyond the end, the last page alone.
    EXPECT_EQ(PDFTextReader::read(file, "p", -3, 40000)->startPage, 1);
    const auto last = PDFTextReader::read(file, "p", 99, 40000);
    EXPECT_EQ(last->startPage, 4);
    EXPECT_EQ(last->endPage, 4);
}

TEST(PDFTextReaderTests, TheBoundCutsOnlyTheFirstPage) {
    testing::TemporaryDirectory folder;
    const auto file = folder / "long.pdf";
    makePdf(file, 3, [](int page) -> std::vector<std::string> {
        if (page == 1) return {};
        std::vector<std::string> lines;
        for (int i = 0; i < (page == 0 ? 60 : 5); ++i)
            lines.push_back("line " + std::to_string(i) + " of page " + std::to_string(page + 1));
        return lines;
    });
    const auto firstLength = static_cast<int>(platform::graphemeCount(pdftotext(file, 1)));
    // A bound inside the first page: its header and the first characters up to the bound.
    const auto cut = PDFTextReader::read(file, "p", 1, 100);
    EXPECT_EQ(cut->endPage, 1);
    EXPECT_TRUE(cut->endsMidPage);
    EXPECT_TRUE(cut->isTruncated());
    EXPECT_EQ(platform::graphemeCount(cut->content), 100u);
    // A bound smaller than the header: the header alone.
    EXPECT_EQ(PDFTextReader::read(file, "p", 1, 4)->content, "[page 1]\n");
    // The first page fits, the second (no text) does not: only the first, not cut; the third,
    // never reached, does not count for hasText.
    const auto bound = firstLength + 9 + 2 + 9 + 5;
    const auto one = PDFTextReader::read(file, "p", 1, bound);
    EXPECT_EQ(one->endPage, 1);
    EXPECT_FALSE(one->endsMidPage);
    EXPECT_TRUE(one->isTruncated());
    // From page 2: a page without text and then a page with text that does not fit still counts.
    const auto second = PDFTextReader::read(file, "p", 2, 40);
    EXPECT_EQ(second->endPage, 2);
    EXPECT_TRUE(second->hasText);
}

TEST(PDFTextReaderTests, AThousandPagesReadInParts) {
    testing::TemporaryDirectory folder;
    const auto file = folder / "thousand.pdf";
    makePdf(file, 1000, [](int page) { return std::vector<std::string>{"Chapter " + std::to_string(page + 1)}; });
    int start = 1;
    int calls = 0;
    std::string all;
    while (true) {
        const auto read = PDFTextReader::read(file, "p", start, 2000);
        ASSERT_TRUE(read);
        ++calls;
        all += read->content + "\n\n";
        if (!read->isTruncated()) break;
        start = read->endPage + 1;
    }
    EXPECT_GT(calls, 10);
    EXPECT_NE(all.find("[page 1000]\nChapter 1000"), std::string::npos);
    EXPECT_EQ(pdftotext(file, 777), "Chapter 777");
}

TEST(PDFTextReaderTests, FilesThatAreNoReadablePdfGiveNone) {
    testing::TemporaryDirectory folder;
    const auto file = folder / "doc.pdf";
    makePdf(file, 2, [](int page) { return std::vector<std::string>{"secret text " + std::to_string(page)}; });
    testing::writeFile(folder / "text.pdf", "just text, no PDF");
    EXPECT_FALSE(PDFTextReader::read(folder / "text.pdf", "p", 1, 40000));
    EXPECT_FALSE(PDFTextReader::read(folder / "missing.pdf", "p", 1, 40000));
    ASSERT_TRUE(testing::runCommand("qpdf --encrypt user owner 256 -- " + shellQuoted(file) + " " +
                                    shellQuoted(folder / "locked.pdf"))
                    .succeeded);
    EXPECT_FALSE(PDFTextReader::read(folder / "locked.pdf", "p", 1, 40000));
    // Truncated copies never crash; whatever they give is within the bound.
    const auto bytes = testing::readFile(file);
    for (std::size_t length = 0; length < bytes.size(); length += std::max<std::size_t>(1, bytes.size() / 97)) {
        testing::writeFile(folder / "cut.pdf", bytes.substr(0, length));
        const auto read = PDFTextReader::read(folder / "cut.pdf", "p", 1, 1000);
        if (read) {
            EXPECT_LE(platform::graphemeCount(read->content), 1000u);
        }
    }
}

// The file store reads PDF text only through the reader its program binds: bound, the vault's PDF
// reads from the descriptor the store checked; unbound (a program without the PDF library), the
// path is still checked and the file reads as no PDF.
TEST(PDFTextReaderTests, TheFileStoreReadsThroughTheReaderItIsGiven) {
    testing::TemporaryDirectory vault;
    std::filesystem::create_directories(vault / "docs");
    makePdf(vault / "docs" / "one.pdf", 1, [](int) -> std::vector<std::string> { return {"Quarterly figures"}; });
    using Code = VaultFileStore::StoreErrorCode;
    const auto refusal = [](const std::function<void()>& read) -> std::optional<Code> {
        try {
            read();
        } catch (const VaultFileStore::StoreError& error) {
            return error.code();
        }
        return std::nullopt;
    };

    const VaultFileStore bound(vault.path(), {.readPDF = PDFTextReader::reading()});
    const auto read = bound.readPDFText("docs/one.pdf", 1, PDFTextReader::maximumCharacters);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->content, "[page 1]\nQuarterly figures");
    EXPECT_EQ(read->path, "docs/one.pdf");
    EXPECT_EQ(refusal([&] { (void)bound.readPDFText("docs", 1, 100); }), Code::notAFile);

    const VaultFileStore unbound(vault.path());
    EXPECT_EQ(unbound.readPDFText("docs/one.pdf", 1, 100), std::nullopt);
    EXPECT_EQ(refusal([&] { (void)unbound.readPDFText("docs", 1, 100); }), Code::notAFile);
    EXPECT_EQ(refusal([&] { (void)unbound.readPDFText("../one.pdf", 1, 100); }), Code::invalidPath);
}

}  // namespace
}  // namespace tovu
