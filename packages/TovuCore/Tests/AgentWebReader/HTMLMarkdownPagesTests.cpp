/*
 * Converts installed documentation pages from HTML to Markdown and lets a Python script compare
 * each result with its source page. Each page is parsed against its online address, written to a
 * temporary file and handed to the script, whose exit status and output decide the result. The
 * test is skipped when the pages or cmark-gfm are absent.
 */
#include "TovuCore/AgentWebReader/HTMLMarkdown.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "TovuTestSupport/Commands.h"
#include "TovuTestSupport/TemporaryDirectory.h"

namespace tovu {
namespace {

namespace fs = std::filesystem;

// Sphinx pages of the Python documentation (Debian's python3-doc): real markup with navigation
// around a role="main" element, code, tables, footnotes and many relative links.
TEST(HTMLMarkdownPages, KeepThePageWordsAndGiveAbsoluteAddressesAndWholeTables) {
    const fs::path documentation = "/usr/share/doc/python3-doc/html";
    if (!fs::is_directory(documentation)) GTEST_SKIP() << "python3-doc is not installed";
    if (!testing::runCommand("command -v cmark-gfm").succeeded) GTEST_SKIP() << "cmark-gfm is not installed";
    const auto script = testing::sourceRoot() / "packages/TovuCore/Tests/AgentWebReader/html_pages_reference.py";
    testing::TemporaryDirectory folder;
    for (const char* page :
         {"library/functions.html", "library/stdtypes.html", "library/re.html", "tutorial/controlflow.html",
          "reference/datamodel.html", "library/argparse.html", "howto/logging.html", "library/os.path.html",
          "library/typing.html", "library/asyncio-task.html"}) {
        SCOPED_TRACE(page);
        const fs::path source = documentation / page;
        // A listed page that the installed package lacks is passed over, not failed.
        if (!fs::exists(source)) continue;
        // The base includes the page's own subfolder, so a relative link such as "../x.html"
        // resolves from there.
        const auto base = platform::URL::parse(std::string("https://docs.python.org/3/") + page);
        const auto document = HTMLMarkdown::convert(testing::readFile(source), base);
        EXPECT_TRUE(document.title.has_value());
        EXPECT_FALSE(document.markdown.empty());
        testing::writeFile(folder / "page.md", document.markdown);
        // Error output is merged in, so the check for empty output below also fails on a warning
        // from a script that exits successfully.
        const auto check = testing::runCommand("python3 '" + script.string() + "' '" + source.string() + "' '" +
                                               (folder / "page.md").string() + "' 2>&1");
        EXPECT_TRUE(check.succeeded) << check.output;
        EXPECT_EQ(check.output, "");
    }
}

}  // namespace
}  // namespace tovu
