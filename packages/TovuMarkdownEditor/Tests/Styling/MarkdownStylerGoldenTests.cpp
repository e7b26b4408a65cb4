#include "MarkdownAttributeDump.h"
#include "MarkdownStylerFixture.h"
#include "TovuTestSupport/TemporaryDirectory.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace tovu {
namespace {

namespace fs = std::filesystem;
using testing::StylerTest;

fs::path goldenFolder() { return testing::sourceRoot() / "testdata" / "editor-styling"; }

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Each fixture paragraph, followed by a closing paragraph, styled with the caret in the middle of
// the fixture and then in the closing paragraph; the dumps against the reviewed golden file.
// TOVU_UPDATE_GOLDENS=1 writes the file anew (review the difference before committing it).
TEST_F(StylerTest, AttributeDumpsMatchTheReviewedGoldens) {
    const auto fixtures = nlohmann::json::parse(readFile(goldenFolder() / "fixtures.json"));
    ASSERT_GE(fixtures.size(), 25u);
    styler->now = [] { return Date::fromUnix(1767225600); };
    std::string dump;
    for (const auto& fixture : fixtures) {
        const std::u16string text = platform::toUTF16(fixture.get<std::string>()) + u"\n\nend\n";
        const int64_t inside = static_cast<int64_t>(platform::toUTF16(fixture.get<std::string>()).size()) / 2;
        for (const int64_t caret : {inside, static_cast<int64_t>(text.size()) - 2}) {
            style(text, caret);
            dump += nlohmann::json({{"fixture", fixture}, {"caret", caret}}).dump() + "\n" +
                    testing::dumpAttributes(*storage);
        }
    }
    const fs::path golden = goldenFolder() / "attribute-dumps.jsonl";
    if (std::getenv("TOVU_UPDATE_GOLDENS")) std::ofstream(golden, std::ios::binary) << dump;
    const std::string expected = readFile(golden);
    ASSERT_FALSE(expected.empty()) << golden;
    // Line by line, so that a difference names its run.
    std::istringstream got(dump), want(expected);
    std::string gotLine, wantLine;
    int line = 0;
    while (std::getline(want, wantLine)) {
        ++line;
        ASSERT_TRUE(std::getline(got, gotLine)) << "dump ends before golden line " << line;
        ASSERT_EQ(gotLine, wantLine) << "golden line " << line;
    }
    EXPECT_FALSE(std::getline(got, gotLine)) << "dump goes on past the golden file";
}

}  // namespace
}  // namespace tovu
