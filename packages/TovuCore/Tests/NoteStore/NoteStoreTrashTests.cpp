#include "TovuTestSupport/ScopedEnvironment.h"
#include "TovuTestSupport/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <string>

namespace tovu {
namespace {

namespace fs = std::filesystem;

// Runs a command and returns what it wrote to standard output; fails the test on a non-zero exit.
std::string output(const std::string& command) {
    std::string text;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return text;
    std::array<char, 4096> buffer{};
    while (const auto read = std::fread(buffer.data(), 1, buffer.size(), pipe)) text.append(buffer.data(), read);
    EXPECT_EQ(::pclose(pipe), 0) << command;
    return text;
}

std::string quoted(const fs::path& path) { return "'" + path.string() + "'"; }

// A program outside the tests deletes into the user's real trash, where other trash tools see
// the items, and restores and purges them again.
TEST(NoteStoreTrash, TrashToolsSeeDeletedNotesAndRestoreBringsThemBack) {
    testing::TemporaryDirectory home;
    testing::ScopedEnvironment environment({{"HOME", home.path().string()},
                                            {"XDG_DATA_HOME", (home / "data").string()},
                                            {"XDG_CONFIG_HOME", (home / "config").string()}});
    const fs::path vault = home / "Vault";
    testing::writeFile(vault / "Plan.md", "plan");
    testing::writeFile(vault / "Projects/Budget.md", "budget");
    const std::string probe = std::string(TOVU_NOTE_STORE_PROBE) + " " + quoted(vault);

    const std::string trashed = output(probe + " delete Plan.md Projects/Budget.md");
    EXPECT_EQ(trashed, (home / "data/Trash/files/Plan.md").string() + "\n" +
                           (home / "data/Trash/files/Budget.md").string() + "\n");
    const std::string listed = output("trash-list");
    EXPECT_NE(listed.find((vault / "Plan.md").string()), std::string::npos) << listed;
    EXPECT_NE(listed.find((vault / "Projects/Budget.md").string()), std::string::npos) << listed;

    // Plan.md is taken again meanwhile: the restored note gets the next free name.
    testing::writeFile(vault / "Plan.md", "new plan");
    const std::string restored = output(probe + " restore-all");
    EXPECT_NE(restored.find("Plan 2.md\n"), std::string::npos) << restored;
    EXPECT_NE(restored.find("Projects/Budget.md\n"), std::string::npos) << restored;
    EXPECT_EQ(testing::readFile(vault / "Plan 2.md"), "plan");
    EXPECT_EQ(testing::readFile(vault / "Plan.md"), "new plan");
    EXPECT_EQ(output("trash-list").find(vault.string() + "/Projects"), std::string::npos);

    // A record lives 30 days.
    output(probe + " delete Plan.md");
    const auto now = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    EXPECT_EQ(output(probe + " purge " + std::to_string(now + 29 * 86400)), "0\n");
    EXPECT_EQ(output(probe + " purge " + std::to_string(now + 30 * 86400 + 5)), "1\n");
}

}  // namespace
}  // namespace tovu
