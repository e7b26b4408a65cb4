#include "TovuMarkdown/Commands/MarkdownHTMLImport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

namespace tovu {
namespace {

namespace fs = std::filesystem;

fs::path fixtures() { return fs::path(std::getenv("TOVU_SOURCE_DIR")) / "testdata" / "html-paste"; }

std::string run(const std::string& command) {
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    std::string out;
    char buffer[4096];
    std::size_t read = 0;
    while (pipe && (read = fread(buffer, 1, sizeof buffer, pipe.get())) > 0) out.append(buffer, read);
    return out;
}

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

nlohmann::json features(const fs::path& html) {
    return nlohmann::json::parse(
        run("python3 '" + (fixtures() / "features.py").string() + "' '" + html.string() + "'"));
}

// Each fixture's HTML is pasted, the Markdown rendered again by cmark-gfm, and both HTML files are
// walked by python3's html.parser: headings, list nesting and numbers, checkboxes, table cells,
// hrefs, srcs and emphasis must agree. What the writer means to drop is left out per source:
// Qt marks task items with a class on the item, which the paste does not read (it takes
// checkboxes from inputs only).
TEST(MarkdownHTMLPasteOracle, PandocAndQtHTMLKeepTheirStructure) {
    if (!std::getenv("TOVU_SOURCE_DIR")) GTEST_SKIP() << "needs TOVU_SOURCE_DIR (ctest sets it)";
    const auto work = fs::temp_directory_path() / ("tovu-html-paste-" + std::to_string(::getpid()));
    fs::create_directories(work);
    int compared = 0;
    for (const char* source : {"pandoc", "qt"}) {
        for (const auto& entry : fs::directory_iterator(fixtures() / source)) {
            if (entry.path().extension() != ".html") continue;
            SCOPED_TRACE(entry.path().string());
            const auto markdown = MarkdownHTMLImport::markdown(readFile(entry.path()));
            ASSERT_TRUE(markdown);
            const auto markdownFile = work / (std::string(source) + "-" + entry.path().stem().string() + ".md");
            std::ofstream(markdownFile, std::ios::binary) << *markdown;
            const auto rendered = work / (markdownFile.stem().string() + ".html");
            std::ofstream(rendered, std::ios::binary) << run(
                "cmark-gfm --unsafe -e table -e strikethrough -e tasklist -t html '" + markdownFile.string() + "'");
            auto expected = features(entry.path());
            auto actual = features(rendered);
            if (std::string(source) == "qt") {
                expected.erase("checkboxes");
                actual.erase("checkboxes");
            }
            for (const auto& [key, value] : expected.items()) {
                EXPECT_EQ(actual[key].dump(), value.dump()) << key << " of the Markdown:\n" << *markdown;
            }
            ++compared;
        }
    }
    EXPECT_GE(compared, 10);
    fs::remove_all(work);
}

// Hand-cut HTML with the omissions and clutter of real clipboards.
TEST(MarkdownHTMLPasteOracle, QuirksConvertAsWritten) {
    if (!std::getenv("TOVU_SOURCE_DIR")) GTEST_SKIP() << "needs TOVU_SOURCE_DIR (ctest sets it)";
    const std::vector<std::pair<const char*, const char*>> cases{
        {"unclosed.html",
         "- one\n- two\n- three\n\nfirst paragraph\n\nsecond **bold** paragraph\n\n|  |  |\n| --- | --- |\n| a | b "
         "|\n| c | d "
         "|\n\n7. seven\n8. eight"},
        {"comments-scripts-styles.html", "## Kept heading\n\nText with spaces, &unknown; and &amp; and © and 😀"},
        {"clipboard-spans.html",
         "**Bold span** and *italic span* and normal and not bold.\n\n- [x] done\n- [ ] "
         "open\n\n[redirected](https://example.org/target) "
         "script link fragment"},
    };
    for (const auto& [name, expected] : cases) {
        EXPECT_EQ(MarkdownHTMLImport::markdown(readFile(fixtures() / "quirks" / name)), expected) << name;
    }
}

}  // namespace
}  // namespace tovu
