#include "FixtureVault.h"

#include "TovuCore/NoteStore/NoteStore.h"
#include "TovuCore/Search/SearchIndexer.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

namespace tovu {
namespace {

std::vector<std::string> pathsOf(const std::vector<NoteFile>& notes) {
    std::vector<std::string> paths;
    for (const auto& note : notes) paths.push_back(note.relativePath);
    return paths;
}

std::set<std::string> setOf(const std::vector<NoteFile>& notes) {
    const auto paths = pathsOf(notes);
    return {paths.begin(), paths.end()};
}

TEST(NoteStoreListing, ListsTheWholeVaultLevelByLevelNewestFirst) {
    testing::FixtureVault vault;
    NoteStore store(vault.root());
    std::vector<std::size_t> rounds;
    std::vector<std::set<std::string>> arrivals;
    const auto notes =
        store.listNotes(false, {[&](const std::vector<NoteFile>& found) { arrivals.push_back(setOf(found)); },
                                [&](std::size_t folders) { rounds.push_back(folders); }});

    EXPECT_EQ(pathsOf(notes),
              (std::vector<std::string>{"Projects/Plan.md", "Note.md", "Plan.md", "README.MD", "Garbled.md",
                                        "Archive/Old.md", "Projects/Both.md", "Projects/Draft.md", "Ideas.md/Inner.md",
                                        "Projects/Sub/Deep.md"}));
    EXPECT_EQ(rounds, (std::vector<std::size_t>{1, 4, 1}));
    EXPECT_EQ(arrivals, (std::vector<std::set<std::string>>{{"Note.md", "README.MD", "Plan.md", "Garbled.md"},
                                                            {"Archive/Old.md", "Ideas.md/Inner.md", "Projects/Plan.md",
                                                             "Projects/Both.md", "Projects/Draft.md"},
                                                            {"Projects/Sub/Deep.md"}}));

    // A cloud-only note carries its own file's address and the placeholder's dates.
    const auto plan =
        std::find_if(notes.begin(), notes.end(), [](const NoteFile& n) { return n.relativePath == "Plan.md"; });
    EXPECT_EQ(plan->url, vault / "Plan.md");
    EXPECT_EQ(plan->modifiedAt, Date::fromUnix(950'000));
    EXPECT_EQ(plan->id.uuidString(), NoteFile::identifier("Plan.md").uuidString());
    EXPECT_EQ(plan->title, "Plan");
}

TEST(NoteStoreListing, LeavesTheArchiveOutWhenAsked) {
    testing::FixtureVault vault;
    NoteStore store(vault.root());
    std::vector<std::size_t> rounds;
    const auto notes = store.listNotes(true, {nullptr, [&](std::size_t folders) { rounds.push_back(folders); }});
    EXPECT_EQ(rounds, (std::vector<std::size_t>{1, 3, 1}));
    EXPECT_EQ(setOf(notes).count("Archive/Old.md"), 0u);
    EXPECT_EQ(notes.size(), 9u);
}

TEST(NoteStoreListing, ListsAFolderAtEveryDepth) {
    testing::FixtureVault vault;
    NoteStore store(vault.root());
    EXPECT_EQ(pathsOf(store.listNotesInFolder("Projects")),
              (std::vector<std::string>{"Projects/Plan.md", "Projects/Both.md", "Projects/Draft.md",
                                        "Projects/Sub/Deep.md"}));
    EXPECT_EQ(store.listNotesInFolder("").size(), 10u);
    EXPECT_TRUE(store.listNotesInFolder("Recordings").empty());
    EXPECT_TRUE(store.listNotesInFolder("Missing").empty());
    // A folder that a symbolic link names is not walked, and nothing outside the vault is reached.
    EXPECT_TRUE(store.listNotesInFolder("LinkedFolder").empty());
    EXPECT_TRUE(store.listNotesInFolder("../").empty());
    EXPECT_TRUE(store.listNotesInFolder("/etc").empty());
}

TEST(NoteStoreListing, EqualDatesKeepTheOrderTheyWereFoundIn) {
    testing::FixtureVault vault;
    vault.write("Sub/Later.md", "b", 5);
    vault.write("Zed.md", "a", 5);
    NoteStore store(vault.root());
    const auto notes = pathsOf(store.listNotes(false));
    const auto zed = std::find(notes.begin(), notes.end(), "Zed.md");
    const auto later = std::find(notes.begin(), notes.end(), "Sub/Later.md");
    EXPECT_LT(zed, later);  // the root level is read first
}

TEST(NoteStoreListing, EntriesMakeTheListingsNotesAndTheirFingerprints) {
    testing::FixtureVault vault;
    // Many folders over several levels, read in parallel, with notes of one date in each.
    for (int i = 0; i < 240; ++i)
        vault.write(fmt::format("Deep {}/Level {}/Note {}.md", i % 12, i % 5, i), "n", 7 + i % 3);
    NoteStore store(vault.root());
    for (const bool excludingArchive : {false, true}) {
        SCOPED_TRACE(excludingArchive);
        const auto notes = store.listNotes(excludingArchive);
        const auto entries = store.listNoteEntries(excludingArchive);
        EXPECT_EQ(entries.notes(), notes);
        const auto fingerprints = entries.fingerprints();
        ASSERT_EQ(fingerprints.size(), notes.size());
        for (std::size_t i = 0; i < notes.size(); ++i) {
            EXPECT_EQ(fingerprints[i].relativePath, notes[i].relativePath);
            // The cloud-only note's among them: its file is looked at, as for the note.
            EXPECT_EQ(fingerprints[i].fingerprint, SearchIndexer::listedFingerprint(notes[i])) << notes[i].relativePath;
        }
    }
}

}  // namespace
}  // namespace tovu

namespace tovu {
namespace {

using Counts = std::map<std::string, std::int64_t>;
using Paths = std::vector<std::string>;

TEST(NoteStoreListing, WalksFoldersWithTheirCounts) {
    testing::FixtureVault vault;
    const VaultFolderListing expected{
        {"Archive", "Empty", "Ideas.md", "Projects", "Projects/Sub"},
        {{"", 4}, {"Archive", 1}, {"Ideas.md", 1}, {"Projects", 3}, {"Projects/Sub", 1}},
        {{"", 7}, {"Recordings", 2}, {"Attachments", 2}, {"Chats", 1}, {"Projects", 1}, {"Projects/Sub", 1}},
        {"Attachments", "Chats", "Recordings"}};
    EXPECT_EQ(NoteStore::folderListing(vault.root(), std::nullopt, false), expected);

    auto withoutArchive = expected;
    withoutArchive.noteCounts.erase("Archive");
    EXPECT_EQ(NoteStore::folderListing(vault.root(), std::nullopt, true), withoutArchive);

    NoteStore store(vault.root());
    const auto walked = store.listNotesAndFolders(false);
    EXPECT_EQ(walked.folders, expected);
    EXPECT_EQ(walked.notes, store.listNotes(false));
}

TEST(NoteStoreListing, ListsTheTopLevelOnly) {
    testing::FixtureVault vault;
    const VaultFolderListing expected{{"Archive", "Empty", "Ideas.md", "Projects"},
                                      {{"", 4}, {"Ideas.md", 1}, {"Projects", 3}},
                                      {{"", 7}, {"Recordings", 2}, {"Attachments", 2}, {"Chats", 1}, {"Projects", 1}},
                                      {"Attachments", "Chats", "Recordings"}};
    EXPECT_EQ(NoteStore::topLevelListing(vault.root(), std::nullopt), expected);
}

}  // namespace
}  // namespace tovu
