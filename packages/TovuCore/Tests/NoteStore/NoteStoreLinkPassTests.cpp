#include "ImmutableFolder.h"
#include "IndexedTexts.h"
#include "NoteWriteRecorder.h"

#include "TovuCore/History/NoteHistory.h"
#include "TovuCore/NoteStore/NoteStore.h"
#include "TovuCore/Notes/NoteFileName.h"
#include "TovuCore/Notes/WikilinkRenamer.h"
#include "TovuCore/Search/SearchIndexer.h"
#include "TovuCore/Vault/CloudFiles.h"
#include "TovuPlatform/fs/FileFaultPlan.h"
#include "TovuPlatform/fs/PendingFile.h"
#include "TovuPlatform/log/LogStore.h"
#include "TovuPlatform/process/ChildEnvironment.h"
#include "TovuTestSupport/ChildProcesses.h"
#include "TovuTestSupport/FaultSteps.h"
#include "TovuTestSupport/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <thread>

namespace tovu {
namespace {

namespace fs = std::filesystem;
using Paths = std::vector<std::string>;

// An index that knows the links of the notes it was given and holds each of them in its current
// state; any other note is unknown to it.
class LinkTable final : public SearchIndex {
public:
    LinkTable(std::filesystem::path root, std::map<std::string, std::vector<std::string>> links)
        : root_(std::move(root)), links_(std::move(links)) {}

    std::unordered_map<std::string, SearchFingerprint> indexedFingerprints() const override {
        std::unordered_map<std::string, SearchFingerprint> fingerprints;
        for (const auto& [path, links] : links_) fingerprints[path] = SearchIndexer::fingerprint(root_ / path, Date());
        return fingerprints;
    }
    std::vector<NoteIndex::Entry> entries() const override {
        std::vector<NoteIndex::Entry> entries;
        for (const auto& [path, links] : links_) {
            entries.push_back(
                {NoteFile::identifier(path), fs::path(path).stem().string(), {}, links, {}, path, {}, {}});
        }
        return entries;
    }
    void index(const std::vector<SearchDocument>&) override {}
    void remove(const std::set<std::string>&) override {}
    std::vector<SearchHit> search(const SearchQuery&, std::int64_t) const override { return {}; }
    void reset() override {}
    std::map<std::string, std::int64_t> propertyValues(std::string_view) const override { return {}; }
    std::map<std::string, std::int64_t> propertyNames() const override { return {}; }

private:
    std::filesystem::path root_;
    std::map<std::string, std::vector<std::string>> links_;
};

class NoteStoreLinkPass : public ::testing::Test {
protected:
    NoteStoreLinkPass() : root(directory / "Vault") {
        testing::writeFile(root / "Journal/Today.md", "See [[Ideas]] and [b](../Projects/Ideas.md).\n");
        testing::writeFile(root / "Projects/Ideas.md", "Ideas, with [up](../Top.md).\n");
        testing::writeFile(root / "Top.md", "Top mentions Ideas but links nothing.\n");
        testing::writeFile(root / "Other.md", "[[Projects/Ideas#Goals|goals]]\n");
    }

    // Moves the file by hand; the link pass is what is under test.
    void moveFile(const std::string& from, const std::string& to) {
        fs::create_directories((root / to).parent_path());
        fs::rename(root / from, root / to);
    }

    testing::TemporaryDirectory directory;
    fs::path root;
    testing::NoteWriteRecorder recorder;
};

TEST_F(NoteStoreLinkPass, RewritesEveryLinkToAMovedNoteAndItsOwnRelativeLinks) {
    NoteStore store(root, VaultLayout());
    moveFile("Projects/Ideas.md", "Archive/2024/Big Ideas.md");
    const auto before = fs::last_write_time(root / "Top.md");
    const Date since = Date::now();

    const auto result = store.rewriteWikilinks("Projects/Ideas.md", "Archive/2024/Big Ideas.md");
    EXPECT_EQ(result.rewritten, (Paths{"Archive/2024/Big Ideas.md", "Journal/Today.md", "Other.md"}));
    EXPECT_TRUE(result.failures.empty());
    EXPECT_EQ(store.lastLinkPassReads(), 4u);
    EXPECT_EQ(testing::readFile(root / "Journal/Today.md"),
              "See [[Big Ideas]] and [b](../Archive/2024/Big%20Ideas.md).\n");
    EXPECT_EQ(testing::readFile(root / "Other.md"), "[[Archive/2024/Big Ideas#Goals|goals]]\n");
    EXPECT_EQ(testing::readFile(root / "Archive/2024/Big Ideas.md"), "Ideas, with [up](../../Top.md).\n");
    EXPECT_EQ(fs::last_write_time(root / "Top.md"), before);  // a mention is no link

    // Each rewritten note is announced as written, then as replaced.
    ASSERT_EQ(recorder.names.size(), 6u);
    for (std::size_t i = 0; i < 6; i += 2) {
        EXPECT_EQ(recorder.names[i], "NoteStore.didWriteNote");
        EXPECT_EQ(recorder.names[i + 1], "NoteStore.didReplaceNoteText");
    }
    const auto log = platform::LogStore::shared().entries("app.tovu.mac", since);
    EXPECT_EQ(std::count_if(log.begin(), log.end(),
                            [](const auto& entry) {
                                return entry.message ==
                                       "Link pass for Projects/Ideas.md has no index to narrow it and reads every note";
                            }),
              1);
}

TEST_F(NoteStoreLinkPass, AnIndexNarrowsThePassToTheNotesThatLink) {
    NoteStore store(root, VaultLayout());
    store.setLinkIndex(std::make_shared<LinkTable>(
        root, std::map<std::string, std::vector<std::string>>{{"Journal/Today.md", {"Ideas", "../Projects/Ideas.md"}},
                                                              {"Projects/Ideas.md", {"../Top.md"}},
                                                              {"Projects/Plans.md", {"../Top.md"}},
                                                              {"Top.md", {}},
                                                              {"Else.md", {"Projects/Ideas#Goals|goals"}},
                                                              {"Other.md", {"Projects/Ideas#Goals|goals"}}}));

    // Nobody links to Other: within its folder, nothing is read.
    moveFile("Other.md", "Else.md");
    EXPECT_EQ(store.rewriteWikilinks("Other.md", "Else.md"), WikilinkRewriteResult{});
    EXPECT_EQ(store.lastLinkPassReads(), 0u);

    moveFile("Else.md", "Other.md");
    moveFile("Projects/Ideas.md", "Projects/Plans.md");
    const auto result = store.rewriteWikilinks("Projects/Ideas.md", "Projects/Plans.md");
    EXPECT_EQ(result.rewritten, (Paths{"Journal/Today.md", "Other.md"}));
    EXPECT_EQ(store.lastLinkPassReads(), 2u);

    // A note the index does not know is read as well.
    testing::writeFile(root / "New.md", "[[Plans]]");
    moveFile("Projects/Plans.md", "Projects/Ideas.md");
    EXPECT_EQ(store.rewriteWikilinks("Projects/Plans.md", "Projects/Ideas.md").rewritten, (Paths{"New.md"}));
    EXPECT_EQ(store.lastLinkPassReads(), 1u);
}

TEST_F(NoteStoreLinkPass, ReadsOnlyTheNotesItIsGiven) {
    NoteStore store(root, VaultLayout());
    moveFile("Projects/Ideas.md", "Ideas.md");
    const auto result = store.rewriteWikilinks(std::vector<NoteStore::Move>{{"Projects/Ideas.md", "Ideas.md"}},
                                               std::unordered_set<platform::Uuid>{});
    EXPECT_EQ(result.rewritten, (Paths{"Ideas.md"}));
    EXPECT_EQ(store.lastLinkPassReads(), 1u);
    EXPECT_EQ(store.rewriteWikilinks(std::vector<NoteStore::Move>{}), WikilinkRewriteResult{});
    EXPECT_EQ(store.lastLinkPassReads(), 0u);
}

TEST_F(NoteStoreLinkPass, ReportsNotesItCannotBringUpToDate) {
    testing::writeFile(root / ".Cloud.md.icloud", "placeholder");
    testing::writeFile(root / "Bytes.md", std::string_view("[[Ideas]] \xFF\n"));
    testing::writeFile(root / "Locked/Note.md", "[[Ideas]]\n");
    NoteStore store(root, VaultLayout());
    moveFile("Projects/Ideas.md", "Projects/Plans.md");
    testing::ImmutableFolder locked(root / "Locked");
    if (!locked.isActive()) GTEST_SKIP() << "no immutable folders here";

    const auto result = store.rewriteWikilinks("Projects/Ideas.md", "Projects/Plans.md");
    EXPECT_EQ(result.rewritten, (Paths{"Journal/Today.md", "Other.md"}));
    EXPECT_EQ(result.failures, (Paths{"Cloud.md", "Locked/Note.md"}));
    EXPECT_EQ(testing::readFile(root / "Bytes.md"), std::string_view("[[Ideas]] \xFF\n"));
    EXPECT_EQ(testing::readFile(root / "Locked/Note.md"), "[[Ideas]]\n");
}

// What another program does: writes the whole file beside the note and renames it over the note,
// past the store and the vault's write lock.
void saveAsAnotherProgram(const fs::path& note, const std::string& text) {
    const fs::path beside = note.parent_path() / ".other-program.tmp";
    std::ofstream(beside, std::ios::binary) << text;
    fs::rename(beside, note);
}

// The conflict copies beside a note, by their texts.
Paths conflictCopies(const fs::path& folder, const std::string& title) {
    Paths texts;
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.path().filename().string().starts_with(title + " (external change ")) {
            texts.push_back(testing::readFile(entry.path()));
        }
    }
    return texts;
}

// Another program saves B.md while the link pass after renaming A to C works on it: before the
// pass read it, its save is simply the text rewritten; after the pass read it and before it wrote
// it, the pass rewrites what the other program saved; and when the save lands after the pass's
// last look, right before its exchange, the save is kept whole in a conflict copy. Either way the
// replaced text is a version in the history and the index learns every file written.
TEST_F(NoteStoreLinkPass, AnotherProgramsSaveDuringThePassIsNeverLost) {
    const std::string added = "see [[A]]\nadded by another program\n";
    struct Case {
        const char* moment;
        std::optional<platform::FileCall> after;  // the pass's call after which the save lands
        std::string note;
        Paths copies;
    };
    const std::vector<Case> cases = {
        {"after the pass read the note", std::nullopt, "see [[C]]\nadded by another program\n", {}},
        {"right before the pass writes", platform::FileCall::write, "see [[C]]\n", {added}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.moment);
        fs::remove_all(root);
        testing::writeFile(root / "B.md", "see [[A]]\n");
        testing::writeFile(root / "C.md", "the renamed note\n");
        const auto history = NoteHistory::make(root);
        const auto indexing = std::make_shared<testing::IndexedTexts>();
        NoteStore store(root, VaultLayout(), {.history = history, .indexing = indexing});
        const auto renamer = [](std::string_view text, std::string_view notePath) {
            return WikilinkRenamer::rewrite(std::string(text), "A.md", "C.md", notePath);
        };
        WikilinkRewriteResult result;
        if (c.after) {
            // Only this thread's calls: the history writes its versions on a queue of its own.
            platform::FileFaultPlan plan(platform::FileFaultPlan::Threads::arming);
            bool saved = false;
            plan.afterEach(*c.after, [&](int) {
                if (std::exchange(saved, true)) return;
                saveAsAnotherProgram(root / "B.md", added);
            });
            result = store.rewriteWikilinks("A.md", "C.md", std::unordered_set{NoteFile::identifier("B.md")});
            EXPECT_TRUE(saved);
        } else {
            // The rewrite runs on the text just read, before anything is written.
            bool saved = false;
            result =
                store.linkPass("A.md", std::nullopt, nullptr, {}, [&](std::string_view text, std::string_view path) {
                    if (path == "B.md" && !std::exchange(saved, true)) saveAsAnotherProgram(root / "B.md", added);
                    return renamer(text, path);
                });
        }
        EXPECT_EQ(result.rewritten, Paths{"B.md"});
        EXPECT_TRUE(result.failures.empty());
        EXPECT_EQ(testing::readFile(root / "B.md"), c.note);
        EXPECT_EQ(conflictCopies(root, "B"), c.copies);
        history->flush();
        Paths versions;
        for (const auto& version : testing::versions(*history, "B.md")) versions.push_back(version.text);
        EXPECT_TRUE(std::find(versions.begin(), versions.end(), c.copies.empty() ? added : "see [[A]]\n") !=
                    versions.end())
            << ::testing::PrintToString(versions);
        std::map<std::string, std::string> indexed(indexing->written.begin(), indexing->written.end());
        EXPECT_EQ(indexed["B.md"], c.note);
        EXPECT_EQ(indexed.size(), 1 + c.copies.size());
    }
}

// The rename of the report: the same save, landing as the pass writes, through renameUpdatingLinks.
TEST_F(NoteStoreLinkPass, ARenamesLinkPassKeepsASaveThatLandsAsItWrites) {
    fs::remove_all(root);
    testing::writeFile(root / "A.md", "the note\n");
    testing::writeFile(root / "B.md", "see [[A]]\n");
    NoteStore store(root, VaultLayout());
    store.setLinkIndex(std::make_shared<LinkTable>(
        root, std::map<std::string, std::vector<std::string>>{{"A.md", {}}, {"B.md", {"A"}}}));
    const NoteFile a = store.noteAt(root / "A.md");
    platform::FileFaultPlan plan(platform::FileFaultPlan::Threads::arming);
    bool saved = false;
    plan.afterEach(platform::FileCall::write, [&](int) {
        if (saved || testing::readFile(root / "B.md") != "see [[A]]\n" || fs::exists(root / "A.md")) return;
        saved = true;
        saveAsAnotherProgram(root / "B.md", "see [[A]]\nadded by another program\n");
    });
    const auto renamed = store.renameUpdatingLinks(a, "C", true, false);
    EXPECT_TRUE(saved);
    EXPECT_EQ(renamed.rewrittenPaths, Paths{"B.md"});
    const std::string now = testing::readFile(root / "B.md");
    const Paths copies = conflictCopies(root, "B");
    EXPECT_EQ(now, "see [[C]]\n");
    EXPECT_EQ(copies, Paths{"see [[A]]\nadded by another program\n"});
}

// A save that lands as the pass writes is kept under a name the store's free-name rule gives: one
// that a cloud placeholder holds (the conflict copy's name of this second or the next, here) is
// passed over as the store passes over it for every note it makes.
TEST_F(NoteStoreLinkPass, ALateSavesCopyPassesOverNamesCloudPlaceholdersHold) {
    fs::remove_all(root);
    testing::writeFile(root / "B.md", "see [[A]]\n");
    testing::writeFile(root / "C.md", "the renamed note\n");
    NoteStore store(root, VaultLayout());
    const NoteFile b = store.noteAt(root / "B.md");
    platform::FileFaultPlan plan(platform::FileFaultPlan::Threads::arming);
    bool saved = false;
    plan.afterEach(platform::FileCall::write, [&](int) {
        if (std::exchange(saved, true)) return;
        for (const Date when : {Date::now(), Date::now().addingSeconds(1)}) {
            const std::string name = NoteFileName::sanitize(NoteStore::conflictTitle(b, when)) + ".md";
            testing::writeFile(CloudFiles::placeholderURL(root / name), "placeholder");
        }
        saveAsAnotherProgram(root / "B.md", "see [[A]]\nadded by another program\n");
    });
    const auto result = store.rewriteWikilinks("A.md", "C.md", std::unordered_set{NoteFile::identifier("B.md")});
    ASSERT_TRUE(saved);
    EXPECT_EQ(result.rewritten, Paths{"B.md"});
    EXPECT_EQ(conflictCopies(root, "B"), Paths{"see [[A]]\nadded by another program\n"});
    for (const auto& entry : fs::directory_iterator(root)) {
        const std::string name = entry.path().filename().string();
        if (!name.starts_with("B (external change ")) continue;
        EXPECT_FALSE(fs::exists(CloudFiles::placeholderURL(entry.path()))) << name << " is held by a placeholder";
    }
}

// The note and its conflict copies, in one text.
std::string noteAndCopies(const fs::path& root, const std::string& title) {
    std::string all = testing::readFile(root / (title + ".md"));
    for (const auto& copy : conflictCopies(root, title)) all += copy;
    return all;
}

// Starts the program with its arguments; everything it needs is made before the fork.
pid_t start(const std::string& program, std::vector<std::string> arguments,
            const platform::ChildEnvironment& environment) {
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        execve(program.c_str(), argv.data(), environment.envp());
        std::_Exit(127);
    }
    return child;
}

// The other program of the race below: saves the note again and again, each time as it reads it
// now plus a line of its own, by writing beside it and renaming over it.
TEST(NoteStoreLinkPassOtherProgram, SavesTheNoteOverAndOver) {
    const char* note = std::getenv("TOVU_OTHER_PROGRAM_NOTE");
    if (note == nullptr) GTEST_SKIP() << "runs only inside the link pass's race test";
    const int saves = std::atoi(std::getenv("TOVU_OTHER_PROGRAM_SAVES"));
    for (int n = 1; n <= saves; ++n) {
        std::ostringstream text;
        text << std::ifstream(note, std::ios::binary).rdbuf();
        saveAsAnotherProgram(note, text.str() + "line " + std::to_string(n) + "\n");
    }
    std::_Exit(0);
}

// Another process saves B.md over and over while link passes rewrite its link back and forth:
// every line the other program ever saved is still in the note or in a conflict copy beside it.
TEST_F(NoteStoreLinkPass, AnotherProcessSavingTheNoteNeverLosesItsText) {
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    constexpr int saves = 600;
    std::size_t passes = 0;
    std::size_t copies = 0;
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        fs::remove_all(root);
        testing::writeFile(root / "B.md", "see [[A]]\n");
        testing::writeFile(root / "A.md", "the note\n");
        NoteStore store(root, VaultLayout());
        const std::unordered_set<platform::Uuid> linking{NoteFile::identifier("B.md")};
        platform::ChildEnvironment environment;
        environment.set("TOVU_OTHER_PROGRAM_NOTE", (root / "B.md").string())
            .set("TOVU_OTHER_PROGRAM_SAVES", std::to_string(saves));
        const pid_t other =
            start(self, {"--gtest_filter=NoteStoreLinkPassOtherProgram.SavesTheNoteOverAndOver"}, environment);
        ASSERT_GT(other, 0);
        std::string from = "A.md";
        std::string to = "C.md";
        int status = 0;
        while (waitpid(other, &status, WNOHANG) == 0) {
            fs::rename(root / from, root / to);
            store.rewriteWikilinks(from, to, linking);
            std::swap(from, to);
            ++passes;
        }
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        const std::string kept = noteAndCopies(root, "B");
        for (int n = 1; n <= saves; ++n) {
            ASSERT_NE(kept.find("line " + std::to_string(n) + "\n"), std::string::npos) << "line " << n << " lost";
        }
        copies += conflictCopies(root, "B").size();
        EXPECT_EQ(testing::pendingFilesBelow(root), std::vector<std::string>());
    }
    std::cout << passes << " passes, " << copies << " saves kept in conflict copies\n";
}

// A link pass killed at random moments leaves each note with its old text or its new one, whole;
// what a kill leaves behind is only the writer's temporary file, which the next sweep removes.
TEST_F(NoteStoreLinkPass, APassKilledAtAnyMomentLeavesEachNoteOldOrNew) {
    constexpr int notes = 200;
    const auto old = [](int n) { return "note " + std::to_string(n) + " links [[A]]\n"; };
    const auto rewritten = [](int n) { return "note " + std::to_string(n) + " links [[C]]\n"; };
    testing::RandomKills kills(1.5, 11);
    int killedMidway = 0;
    const platform::ChildEnvironment environment;
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        fs::remove_all(root);
        for (int n = 0; n < notes; ++n) testing::writeFile(root / ("Notes/N" + std::to_string(n) + ".md"), old(n));
        testing::writeFile(root / "C.md", "the renamed note\n");
        const pid_t child = start(TOVU_NOTE_STORE_PROBE, {root.string(), "rewrite-links", "A.md", "C.md"}, environment);
        ASSERT_GT(child, 0);
        const int status = kills.end(child);
        if (WIFSIGNALED(status)) ++killedMidway;
        int changed = 0;
        for (int n = 0; n < notes; ++n) {
            const std::string text = testing::readFile(root / ("Notes/N" + std::to_string(n) + ".md"));
            ASSERT_TRUE(text == old(n) || text == rewritten(n)) << n << ": " << text;
            changed += text == rewritten(n) ? 1 : 0;
        }
        if (!WIFSIGNALED(status)) {
            EXPECT_EQ(changed, notes);
        }
        // Nothing but the notes and the temporaries of a killed writer, which the next session's
        // sweep removes.
        for (const auto& entry : fs::directory_iterator(root / "Notes")) {
            const std::string name = entry.path().filename().string();
            const bool note = name.starts_with("N") && name.ends_with(".md") && name.find(' ') == std::string::npos;
            EXPECT_TRUE(note || platform::PendingFile::isTemporaryName(name)) << name;
        }
        // (The store's state files in ".tovu" are written the same way, and swept the same way.)
        platform::PendingFolderLock::sweep(root);
        for (const auto& folder : fs::recursive_directory_iterator(root)) {
            if (folder.is_directory()) platform::PendingFolderLock::sweep(folder.path());
        }
        EXPECT_EQ(testing::pendingFilesBelow(root), std::vector<std::string>());
    }
    EXPECT_GT(killedMidway, 5);
}

}  // namespace
}  // namespace tovu
