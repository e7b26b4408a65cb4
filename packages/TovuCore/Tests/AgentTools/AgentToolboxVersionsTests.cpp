// The version tools over real history writes: the listing, reads and comparisons against GNU
// diff's counts, lookups by prefix, and a restore the turn's undo takes back.
#include "AgentToolboxFixture.h"

#include "TovuTestSupport/Commands.h"

#include <gtest/gtest.h>

#include <regex>

namespace tovu {
namespace {

using testing::ToolboxVault;

std::string versionText(int index) {
    std::string text;
    for (int line = 0; line < 30; ++line) {
        text += line % 7 == index % 7 ? "line " + std::to_string(line) + " v" + std::to_string(index) + "\n"
                                      : "line " + std::to_string(line) + "\n";
    }
    return text;
}

// Lines GNU diff counts as added and removed between two texts.
std::pair<int, int> gnuDiffCounts(const std::string& from, const std::string& to) {
    // The folder holds both files until the two commands have run and removes them on return.
    testing::TemporaryDirectory folder;
    testing::writeFile(folder / "a", from);
    testing::writeFile(folder / "b", to);
    // In diff's default format, lines starting with ">" come from the second file and "<" from the
    // first. grep -c prints 0 when nothing matches, so std::stoi still gets a number for equal
    // texts.
    const auto added =
        testing::runCommand("diff '" + (folder / "a").string() + "' '" + (folder / "b").string() + "' | grep -c '^>'");
    const auto removed =
        testing::runCommand("diff '" + (folder / "a").string() + "' '" + (folder / "b").string() + "' | grep -c '^<'");
    return {std::stoi(added.output), std::stoi(removed.output)};
}

// A vault whose Plan.md has 25 recorded versions, built from indexes 0 to 24. Recording does not
// touch the note, which keeps versionText(0), the text of the oldest version. With the newest
// first, ids[k] belongs to versionText(24 - k), and the tests rely on that mapping.
struct VersionedVault {
    ToolboxVault vault{std::map<std::string, std::string>{{"Plan.md", versionText(0)}, {"data.txt", "x\n"}}};
    std::vector<std::string> ids;  // newest first

    VersionedVault() {
        auto& history = *vault.session().history();
        for (int index = 0; index < 25; ++index)
            (void)history.record(versionText(index), "Plan.md", VersionCause::typing);
        // The flush comes before the listing so that the ids gathered below cover every version
        // just recorded.
        history.flush();
        for (const auto& entry : history.listing("Plan.md").entries) ids.push_back(entry.id);
    }
};

TEST(ToolboxVersions, TwentyFiveVersionsListNewestFirstWithTheMatchMarked) {
    VersionedVault versioned;
    auto& vault = versioned.vault;
    // Stops the test here on a short list, since the loop below indexes ids up to 19.
    ASSERT_EQ(versioned.ids.size(), 25u);
    const auto listing = vault.text("list_versions", R"({"path":"Plan.md"})");
    std::vector<std::string> lines;
    std::stringstream stream(listing);
    for (std::string line; std::getline(stream, line);) lines.push_back(line);
    // Without a limit the answer shows 20 versions: two heading lines, 20 entries and the closing
    // count make 23.
    ASSERT_EQ(lines.size(), 23u) << listing;
    EXPECT_EQ(lines[0], "Plan.md expected_revision=" + vault.revision("Plan.md"));
    EXPECT_EQ(lines[1], "Versions, newest first:");
    // The suffix about the match is optional in the pattern, so marked and unmarked entries both
    // pass; the loop counts the marked ones separately.
    const std::regex versionLine(
        R"([0-9a-f]{12} \d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d\d:\d\d You on .+, \d+ bytes( — matches the note now)?)");
    int marked = 0;
    for (std::size_t index = 2; index < 22; ++index) {
        EXPECT_TRUE(std::regex_match(lines[index], versionLine)) << lines[index];
        EXPECT_TRUE(lines[index].starts_with(versioned.ids[index - 2].substr(0, 12)));
        marked += lines[index].ends_with("matches the note now");
    }
    EXPECT_EQ(marked, 0) << "the note's text is the oldest version, beyond the first 20";
    EXPECT_EQ(lines[22], "[5 older versions not shown; raise limit to see them]");
    // std::getline drops a final line feed unnoticed, so the raw text is counted too: 23 lines
    // need 22 separators.
    EXPECT_EQ(std::count(listing.begin(), listing.end(), '\n'), 22) << "no trailing line feed";
    // A limit of 0 still shows one version, which leaves 24 of the 25 unshown.
    EXPECT_TRUE(vault.text("list_versions", R"({"path":"Plan.md","limit":0})")
                    .ends_with("\n[24 older versions not shown; raise limit to see them]"));
    const auto all = vault.text("list_versions", R"({"path":"Plan.md","limit":500})");
    EXPECT_TRUE(all.substr(all.rfind('\n') + 1).starts_with(versioned.ids.back().substr(0, 12) + " ")) << all;
    EXPECT_TRUE(all.ends_with(" \xE2\x80\x94 matches the note now")) << "only the oldest, whose text the note has";
    // With all 25 versions shown there is no closing count: two heading lines and 25 entries are
    // 27 lines, parted by 26 line feeds.
    EXPECT_EQ(std::count(all.begin(), all.end(), '\n'), 26);
    EXPECT_EQ(vault.text("list_versions", R"({"path":"data.txt"})"),
              "tool_error: list_versions did not work: data.txt is not a note; only notes keep versions");
    // A note written straight to the vault has no history entry yet. Listing it is an ordinary
    // answer, while reading a version of it is a tool error.
    vault.write("Fresh.md", "new\n");
    EXPECT_EQ(vault.text("list_versions", R"({"path":"Fresh.md"})"),
              "Fresh.md expected_revision=" + vault.revision("Fresh.md") + "\nNo saved versions yet.");
    EXPECT_EQ(vault.text("read_version", R"({"path":"Fresh.md","version":"abcdef"})"),
              "tool_error: read_version did not work: Fresh.md has no saved versions yet");
}

TEST(ToolboxVersions, ReadsComparisonsAndLookupsByPrefix) {
    VersionedVault versioned;
    auto& vault = versioned.vault;
    const auto& newest = versioned.ids.front();
    const auto& oldest = versioned.ids.back();
    // Eight characters of an id are enough to find it, yet the answer shows twelve. The last
    // argument, "Work/", turns up in front of the path in the answer.
    const auto full =
        vault.text("read_version", R"({"path":"Plan.md","version":")" + newest.substr(0, 8) + R"("})", "Work/");
    EXPECT_TRUE(full.starts_with("Version " + newest.substr(0, 12) + " (")) << full;
    EXPECT_TRUE(full.ends_with(", You) of Work/Plan.md:\n\n" + versionText(24))) << full;

    // Five characters are refused although they do begin a real id.
    EXPECT_EQ(vault.text("read_version", R"({"path":"Plan.md","version":")" + newest.substr(0, 5) + R"("})"),
              "tool_error: read_version did not work: Plan.md has no version " + newest.substr(0, 5) +
                  "; call list_versions for its IDs");
    std::string upper = " " + newest.substr(0, 10) + " ";
    std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
    EXPECT_TRUE(
        vault.text("read_version", R"({"path":"Plan.md","version":")" + upper + R"("})").starts_with("Version "))
        << "capitals and blanks around an id still find it";

    // "previous" is also accepted with blanks and capitals. For the oldest version the answer is a
    // plain sentence, not a tool error.
    const auto oldestAnswer =
        vault.text("read_version", R"({"path":"Plan.md","version":")" + oldest + R"(","compare_with":" PREVIOUS "})");
    EXPECT_TRUE(oldestAnswer.ends_with(" is the oldest saved version of Plan.md; nothing came before it."))
        << oldestAnswer;

    // Either order of the pair gives the change from the older to the newer.
    const auto forward = vault.text("read_version", R"({"path":"Plan.md","version":")" + versioned.ids[3] +
                                                        R"(","compare_with":")" + versioned.ids[10] + R"("})");
    const auto backward = vault.text("read_version", R"({"path":"Plan.md","version":")" + versioned.ids[10] +
                                                         R"(","compare_with":")" + versioned.ids[3] + R"("})");
    EXPECT_EQ(forward, backward);
    const auto [added, removed] = gnuDiffCounts(versionText(14), versionText(21));
    EXPECT_NE(forward.find(": " + std::to_string(added) + " lines added, " + std::to_string(removed) + " removed.\n"),
              std::string::npos)
        << forward;
    EXPECT_NE(forward.find("\n\xE2\x80\xA6\n"), std::string::npos) << "distant changes are parted by an ellipsis line";

    const auto current = vault.text(
        "read_version", R"({"path":"Plan.md","version":")" + versioned.ids[5] + R"(","compare_with":"current"})");
    // ids[5] is index 19 and the note still holds index 0. Four marked lines turn plain and five
    // plain ones become marked, so 9 are added and 9 removed.
    const auto [addedNow, removedNow] = gnuDiffCounts(versionText(19), versionText(0));
    EXPECT_NE(current.find(" to the note now: " + std::to_string(addedNow) + " lines added, " +
                           std::to_string(removedNow) + " removed."),
              std::string::npos)
        << current;
    EXPECT_TRUE(vault
                    .text("read_version", R"({"path":"Plan.md","version":")" + versioned.ids[7] +
                                              R"(","compare_with":")" + versioned.ids[7] + R"("})")
                    .ends_with(": the texts are identical."));
}

TEST(ToolboxVersions, ARestoreIsPreviewedAndTheTurnsUndoGivesTheNoteBack) {
    VersionedVault versioned;
    auto& vault = versioned.vault;
    const auto before = vault.read("Plan.md");
    const auto target = versioned.ids[12];
    EXPECT_TRUE(
        vault.text("restore_version", R"({"path":"Plan.md","version":")" + target + R"(","expected_revision":"stale"})")
            .starts_with("tool_error: restore_version did not work: file_changed: "));
    // The refused restore leaves no preview in the turn, so the single one expected further down
    // comes from the successful call.
    EXPECT_TRUE(vault.toolbox().notePreviews(vault.turn()).empty());
    const auto answer =
        vault.text("restore_version", R"({"path":"Plan.md","version":")" + target + R"(","expected_revision":")" +
                                          vault.revision("Plan.md") + R"("})");
    EXPECT_EQ(vault.read("Plan.md"), versionText(12));
    EXPECT_TRUE(answer.starts_with("Restored Plan.md to version " + target.substr(0, 12) + " (")) << answer;
    // The revision is read again after the restore, so the answer must name the one the note has
    // now, not the one passed in.
    EXPECT_TRUE(answer.ends_with(", You). New revision: " + vault.revision("Plan.md") + ".")) << answer;
    const auto previews = vault.toolbox().notePreviews(vault.turn());
    ASSERT_EQ(previews.size(), 1u);
    EXPECT_EQ(previews[0].change, AgentNotePreview::Change::updated);
    (void)vault.writer().undoTurn(vault.turn());
    // The undo brings back the note's text from before the turn, versionText(0), not the newest
    // recorded version.
    EXPECT_EQ(vault.read("Plan.md"), before);
}

}  // namespace
}  // namespace tovu
