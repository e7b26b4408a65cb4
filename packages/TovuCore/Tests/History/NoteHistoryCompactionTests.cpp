#include "TovuCore/History/NoteHistory.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <random>

#include <nlohmann/json.hpp>

#include "NoteHistoryFixture.h"
#include "TovuCore/History/HistoryFiles.h"
#include "TovuPlatform/process/ChildEnvironment.h"
#include "TovuTestSupport/ChildProcesses.h"

namespace tovu {
namespace {

using tovu::testing::HistoryVault;
using tovu::testing::readFile;

int countStarting(const std::vector<std::string>& names, char first) {
    return static_cast<int>(
        std::count_if(names.begin(), names.end(), [&](const std::string& n) { return n[0] == first; }));
}

// Eight loose versions of one note, written a second apart; returns the note's history id.
std::string writeEight(HistoryVault& vault, NoteHistory& history, const std::string& path, int from = 0) {
    std::string historyID;
    for (int i = from; i < from + 8; ++i) {
        historyID =
            history.record("version " + std::to_string(i) + "\n" + std::string(200, 'x'), path, VersionCause::askVault)
                .historyID;
        vault.clock().advance(0.001);
    }
    return historyID;
}

TEST(NoteHistoryCompactionTests, TheEighthLooseFileLeadsToAProvenPackAndADelayedDeletion) {
    HistoryVault vault;
    auto history = vault.history("devicea");
    auto other = vault.history("deviceb");
    other->record("from b", "n.md", VersionCause::askVault);
    const std::string id = writeEight(vault, *history, "n.md");
    EXPECT_EQ(countStarting(vault.files(id), 'L'), 9);

    vault.clock().advance(5);
    history->listing("n.md");
    const auto afterPacking = vault.files(id);
    EXPECT_EQ(countStarting(afterPacking, 'P'), 1);
    // Nothing is deleted yet: no upload can be confirmed here, so the files wait a week.
    EXPECT_EQ(countStarting(afterPacking, 'L'), 9);
    const auto batches = nlohmann::json::parse(readFile(vault.local("devicea") / "pending-deletions.json"));
    ASSERT_EQ(batches.size(), 1u);
    EXPECT_EQ(batches[0]["sources"].size(), 8u);
    EXPECT_EQ(batches[0]["outputs"].size(), 1u);
    EXPECT_EQ(batches[0]["historyID"], id);

    const auto listed = history->listing("n.md");
    EXPECT_EQ(listed.entries.size(), 9u);

    vault.clock().advance(NoteHistory::deletionDelayUnconfirmed - 60);
    history->flush();
    EXPECT_EQ(countStarting(vault.files(id), 'L'), 9);
    vault.clock().advance(120);
    history->flush();
    const auto afterDeletion = vault.files(id);
    // Only the other device's loose file is left beside the pack.
    EXPECT_EQ(countStarting(afterDeletion, 'L'), 1);
    EXPECT_NE(afterDeletion.front().find("deviceb"), std::string::npos);
    EXPECT_EQ(history->operationCounts().deletions, 8);
    EXPECT_EQ(nlohmann::json::parse(readFile(vault.local("devicea") / "pending-deletions.json")).size(), 0u);

    // Every version is still readable, now from the pack.
    const auto relisted = history->listing("n.md");
    ASSERT_EQ(relisted.entries.size(), 9u);
    for (const HistoryEntry& entry : relisted.entries) {
        EXPECT_EQ(HistoryHash::hex(history->text(entry)), entry.contentHash);
    }
    // An entry listed before the deletion is found in the pack by reference.
    EXPECT_EQ(HistoryHash::hex(history->text(listed.entries.back())), listed.entries.back().contentHash);
}

TEST(NoteHistoryCompactionTests, SmallPacksMergeAndALonePackStays) {
    HistoryVault vault;
    auto history = vault.history("devicea");
    const std::string id = writeEight(vault, *history, "n.md");
    vault.clock().advance(5);
    history->listing("n.md");
    vault.clock().advance(NoteHistory::deletionDelayUnconfirmed + 1);
    history->flush();
    EXPECT_EQ(vault.files(id).size(), 1u);

    writeEight(vault, *history, "n.md", 8);
    vault.clock().advance(5);
    history->listing("n.md");
    vault.clock().advance(NoteHistory::deletionDelayUnconfirmed + 1);
    history->flush();
    // The first pack and the new loose files went into one pack.
    const auto files = vault.files(id);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(
        HistoryFileFormat::packMetas(readFile(vault.root() / ".tovu/history" / id.substr(0, 2) / id / files[0])).size(),
        16u);
}

TEST(NoteHistoryCompactionTests, AnExistingPackWithDamagedBytesIsRewritten) {
    // Two copies of one history take the same eighth version at the same moment, so they compact
    // to the same pack name; in the second copy a damaged file already has that name.
    HistoryVault first;
    HistoryVault second;
    auto original = first.history("devicea");
    std::string id;
    for (int i = 0; i < 7; ++i) {
        id = original->record("version " + std::to_string(i), "n.md", VersionCause::askVault).historyID;
        first.clock().advance(0.001);
    }
    std::filesystem::copy(first.root(), second.root(), std::filesystem::copy_options::recursive);
    second.clock().advance(0.007);
    auto copy = second.history("devicea");
    original->record("version 7", "n.md", VersionCause::askVault);
    copy->record("version 7", "n.md", VersionCause::askVault);
    first.clock().advance(5);
    original->listing("n.md");
    std::string packName;
    for (const auto& name : first.files(id)) {
        if (name[0] == 'P') packName = name;
    }
    ASSERT_FALSE(packName.empty());

    const auto pack = second.root() / ".tovu/history" / id.substr(0, 2) / id / packName;
    tovu::testing::writeFile(pack, "damaged");
    second.clock().advance(5);
    const auto listed = copy->listing("n.md");
    EXPECT_EQ(readFile(pack), readFile(first.root() / ".tovu/history" / id.substr(0, 2) / id / packName));
    EXPECT_EQ(nlohmann::json::parse(readFile(second.local("devicea") / "pending-deletions.json")).size(), 1u);
    EXPECT_EQ(listed.entries.size(), 8u);
}

TEST(NoteHistoryCompactionTests, LargeSurvivorsAreCutIntoPacksOfAboutHalfAMegabyte) {
    HistoryVault vault;
    auto history = vault.history("devicea");
    std::mt19937 random(17);
    std::string id;
    for (int i = 0; i < 8; ++i) {
        std::string noise(200 * 1024, '\0');
        for (char& c : noise) c = static_cast<char>(random());
        id = history->record(noise, "big.md", VersionCause::askVault).historyID;
        vault.clock().advance(0.001);
    }
    vault.clock().advance(5);
    history->listing("big.md");
    // About 1.6 MB that does not compress: four packs of two versions, the newest first.
    std::vector<std::vector<VersionMeta>> packs;
    for (const auto& name : vault.files(id)) {
        if (name[0] == 'P') {
            packs.push_back(
                HistoryFileFormat::packMetas(readFile(vault.root() / ".tovu/history" / id.substr(0, 2) / id / name)));
        }
    }
    ASSERT_EQ(packs.size(), 4u);
    for (const auto& metas : packs) {
        ASSERT_EQ(metas.size(), 2u);
        EXPECT_GT(metas[0].time, metas[1].time);
    }
    EXPECT_EQ(history->listing("big.md").entries.size(), 8u);
}

bool holds(NoteHistory& history, const std::string& path, const HistoryVersionRef& ref) {
    const auto entries = history.listing(path).entries;
    return std::any_of(entries.begin(), entries.end(),
                       [&](const HistoryEntry& entry) { return entry.id == ref.versionID; });
}

// Packs this device's loose files now and lets the week-long deletion delay pass.
void compactAndSettle(HistoryVault& vault, NoteHistory& history, const std::string& path) {
    vault.clock().advance(5);
    history.listing(path);
    vault.clock().advance(NoteHistory::deletionDelayUnconfirmed + 1);
    history.flush();
}

// A version found before a change that thinning would drop (a second one of the same day, two
// days old) stays while it is pinned, also for another instance of the device, and goes once
// unpinned.
TEST(NoteHistoryCompactionTests, APinnedVersionOutlivesThinningUntilUnpinned) {
    HistoryVault vault;
    auto history = vault.history("devicea");
    // Of one day's found versions, thinning keeps the newest and the one before the next kept
    // change; the two older ones compete for nothing.
    const HistoryVersionRef pinned = history->recordBeforeChange("first\n" + std::string(200, 'a'), "n.md");
    vault.clock().advance(1);
    const HistoryVersionRef unpinned = history->recordBeforeChange("second\n" + std::string(200, 'b'), "n.md");
    vault.clock().advance(1);
    const HistoryVersionRef third = history->recordBeforeChange("third\n" + std::string(200, 'c'), "n.md");
    vault.clock().advance(1);
    history->recordBeforeChange("fourth\n" + std::string(200, 'd'), "n.md");
    history->pin(pinned);
    history->pin(pinned);  // twice is once
    vault.clock().advance(2 * 86400);
    writeEight(vault, *history, "n.md");
    compactAndSettle(vault, *history, "n.md");
    EXPECT_TRUE(holds(*history, "n.md", pinned));
    EXPECT_FALSE(holds(*history, "n.md", unpinned));  // shows that thinning would drop it
    EXPECT_TRUE(history->data(pinned));

    history.reset();
    history = vault.history("devicea");
    EXPECT_TRUE(history->isPinned(pinned));
    EXPECT_FALSE(history->isPinned(third));
    history->unpin(pinned);
    history->unpin(third);  // never pinned: nothing happens
    writeEight(vault, *history, "n.md", 8);
    compactAndSettle(vault, *history, "n.md");
    EXPECT_FALSE(holds(*history, "n.md", pinned));
    EXPECT_FALSE(vault.history("devicea")->isPinned(pinned));
}

// Over the byte cap the oldest found versions go first, but never a pinned one.
TEST(NoteHistoryCompactionTests, ThePerNoteByteCapPassesOverPinnedVersions) {
    HistoryVault vault;
    auto history = vault.history("devicea");
    std::mt19937 random(23);
    const auto noise = [&] {
        std::string bytes(1536 * 1024, '\0');
        for (char& c : bytes) c = static_cast<char>(random());
        return bytes;
    };
    std::vector<HistoryVersionRef> found;
    for (int i = 0; i < 3; ++i) {
        found.push_back(history->recordBeforeChange(noise(), "big.md"));
        vault.clock().advance(0.001);
    }
    history->pin(found[0]);
    writeEight(vault, *history, "big.md");
    compactAndSettle(vault, *history, "big.md");
    EXPECT_TRUE(holds(*history, "big.md", found[0]));
    EXPECT_FALSE(holds(*history, "big.md", found[1]));
    EXPECT_TRUE(holds(*history, "big.md", found[2]));
}

TEST(NoteHistoryCompactionTests, PackRanges) {
    using Ranges = std::vector<std::pair<std::size_t, std::size_t>>;
    EXPECT_EQ(packRanges(10, 3), (Ranges{{0, 4}, {4, 8}, {8, 10}}));
    EXPECT_EQ(packRanges(5, 4), (Ranges{{0, 2}, {2, 4}, {4, 5}}));
    EXPECT_EQ(packRanges(0, 2), Ranges{});
    EXPECT_EQ(packRanges(3, 0), (Ranges{{0, 3}}));
}

// The child side of the crash test: writes versions, compacts and deletes in a loop until killed.
TEST(NoteHistoryCompactionTests, CrashChild) {
    const char* folder = std::getenv("TOVU_HISTORY_CRASH_VAULT");
    if (folder == nullptr) {
        GTEST_SKIP() << "runs only inside the crash test";
    }
    const std::filesystem::path root = std::filesystem::path(folder) / "vault";
    std::filesystem::create_directories(root);
    const int round = std::atoi(std::getenv("TOVU_HISTORY_CRASH_ROUND"));
    tovu::testing::HistoryTestClock clock(Date::fromUnix(1741780800 + round * 20.0));
    NoteHistory history(root, std::filesystem::path(folder) / "local", "crashdev", "Crash", clock.source(),
                        clock.queueClock());
    for (int i = 0; i < 8; ++i) {
        history.record("round " + std::to_string(round) + " version " + std::to_string(i), "n.md",
                       VersionCause::askVault);
        clock.advance(0.001);
    }
    clock.advance(5);
    history.listing("n.md");
    clock.advance(NoteHistory::deletionDelayUnconfirmed + 1);
    history.flush();
    std::_Exit(0);
}

// A compacting child killed at random moments never leaves a version unreadable or a corrupt
// file that a reader takes for a version.
TEST(NoteHistoryCompactionTests, KilledCompactionsLoseNothing) {
    tovu::testing::TemporaryDirectory folder;
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    tovu::testing::RandomKills kills(1.5, 99);
    std::set<std::string> seen;
    int killedMidway = 0;
    for (int round = 0; round < 200; ++round) {
        // Everything the child needs is made before fork; after it only exec runs.
        platform::ChildEnvironment environment;
        environment.set("TOVU_HISTORY_CRASH_VAULT", folder.path().string())
            .set("TOVU_HISTORY_CRASH_ROUND", std::to_string(round));
        std::string filter = "--gtest_filter=NoteHistoryCompactionTests.CrashChild";
        std::string program = self;
        char* argv[] = {program.data(), filter.data(), nullptr};
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            execve(program.c_str(), argv, environment.envp());
            std::_Exit(127);
        }
        // Killed at a random moment within one and a half times the time a child takes here.
        const int status = kills.end(child);

        tovu::testing::HistoryTestClock clock(Date::fromUnix(1741780800 + round * 20.0 + 10));
        NoteHistory reader(folder.path() / "vault", folder.path() / "reader", "reader", "Reader", clock.source(),
                           clock.queueClock());
        const auto listed = reader.listing("n.md");
        // Every listed file decodes whole (each version checked against its hash) and holds its
        // versions; reading through the history agrees at both ends.
        std::map<std::string, std::set<std::string>> byFile;
        std::set<std::string> now;
        for (const HistoryEntry& entry : listed.entries) {
            now.insert(entry.id);
            byFile[entry.file].insert(entry.id);
        }
        for (const auto& [file, ids] : byFile) {
            const std::string bytes = readFile(folder.path() / "vault/.tovu/history" / file);
            std::set<std::string> held;
            if (file.ends_with(".thp")) {
                for (const auto& version : HistoryFileFormat::decodePack(bytes)) held.insert(version.meta.id);
            } else {
                held.insert(HistoryFileFormat::decodeLoose(bytes).meta.id);
            }
            for (const std::string& id : ids) {
                ASSERT_TRUE(held.contains(id)) << "round " << round << " " << file;
            }
        }
        if (!listed.entries.empty()) {
            for (const HistoryEntry* entry : {&listed.entries.front(), &listed.entries.back()}) {
                ASSERT_EQ(HistoryHash::hex(reader.text(*entry)), entry->contentHash) << "round " << round;
            }
        }
        killedMidway += WIFSIGNALED(status) ? 1 : 0;
        for (const std::string& id : seen) {
            ASSERT_TRUE(now.contains(id)) << "round " << round << " lost " << id;
        }
        seen = std::move(now);
    }
    EXPECT_GE(seen.size(), 8u);
    // Most children die before they are done, at every stage of their work.
    EXPECT_GT(killedMidway, 50);
}

}  // namespace
}  // namespace tovu
