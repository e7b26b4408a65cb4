#include "TovuCore/Session/VaultIndexFollower.h"

#include "TovuCore/NoteStore/NoteStore.h"
#include "TovuCore/Search/SQLiteSearchIndex.h"
#include "TovuCore/Search/SearchIndexLocation.h"
#include "TovuCore/Search/SearchQuery.h"
#include "TovuCore/Session/NoteReferences.h"
#include "TovuCore/Session/VaultSession.h"
#include "TovuPlatform/log/LogStore.h"
#include "TovuTestSupport/ChildProcesses.h"
#include "TovuTestSupport/Commands.h"
#include "TovuTestSupport/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tovu {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using State = SearchIndexProgress::State;
using testing::readFile;
using testing::runCommand;
using testing::TemporaryDirectory;
using testing::writeFile;

// Long enough for any loaded machine; a run that gets there has failed.
constexpr auto patience = 60s;

// Polls until `done` holds; false when it never did within the patience.
bool eventually(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// The sorted paths of the notes the session's index finds for the words, each a whole word.
std::vector<std::string> found(VaultSession& session, const std::string& words) {
    std::vector<std::string> paths;
    for (const auto& hit : session.indexer()->search(SearchQuery::parse(words + " "), 1000))
        paths.push_back(hit.relativePath);
    std::sort(paths.begin(), paths.end());
    return paths;
}

// Runs a shell command as another process would change the vault: a change this process makes
// through its own file layer never reaches its watcher.
void outside(const std::string& command) {
    const auto result = runCommand(command);
    ASSERT_TRUE(result.succeeded) << command << "\n" << result.output;
}

std::string quoted(const fs::path& path) { return "'" + path.native() + "'"; }

// Lets the references function through once the test opens it; every call before waits.
class Gate {
public:
    void open() {
        std::lock_guard guard(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    void pass() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return open_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = false;
};

class VaultIndexFollowerTest : public ::testing::Test {
protected:
    VaultSession::Options options() const { return {.applicationSupport = support.path(), .watcherLatency = 0.05}; }

    std::shared_ptr<VaultSession> openCurrent(VaultSession::Options with) {
        auto session = VaultSession::open(root, std::move(with));
        EXPECT_EQ(session->waitForIndex(patience).state, State::current);
        return session;
    }
    std::shared_ptr<VaultSession> openCurrent() { return openCurrent(options()); }

    TemporaryDirectory parent;
    TemporaryDirectory support;
    fs::path root = parent / "Vault";
};

// The open returns while its reconcile is still reading, and builds the index that was missing;
// an index already current is settled without reading a note.
TEST_F(VaultIndexFollowerTest, OpeningBuildsTheIndexInTheBackground) {
    for (int i = 0; i < 3; ++i) writeFile(root / ("Note " + std::to_string(i) + ".md"), "waiting words\n");
    Gate gate;
    std::atomic<int> reads = 0;
    std::mutex seenLock;
    std::vector<SearchIndexProgress> seen;
    auto opening = options();
    opening.references = [&, real = NoteReferences::function()](std::string_view text) {
        ++reads;
        gate.pass();
        return real(text);
    };
    opening.onIndexProgress = [&](const SearchIndexProgress& progress) {
        std::lock_guard guard(seenLock);
        seen.push_back(progress);
    };
    const auto session = VaultSession::open(root, opening);
    EXPECT_EQ(session->indexProgress().state, State::building);
    ASSERT_TRUE(eventually([&] { return reads > 0; }));
    EXPECT_EQ(session->indexProgress(), (SearchIndexProgress{State::building, 3, 0}));
    EXPECT_EQ(session->waitForIndex(10ms).state, State::building) << "still held at the first note";
    EXPECT_TRUE(found(*session, "waiting").empty());
    gate.open();
    EXPECT_EQ(session->waitForIndex(patience), (SearchIndexProgress{State::current, 0, 0}));
    EXPECT_EQ(found(*session, "waiting").size(), 3u);
    // The observer is told on the follower's thread, after the state changed.
    EXPECT_TRUE(eventually([&] {
        std::lock_guard guard(seenLock);
        return !seen.empty() && seen.back().state == State::current;
    }));
    {
        std::lock_guard guard(seenLock);
        ASSERT_FALSE(seen.empty());
        EXPECT_EQ(seen.front(), (SearchIndexProgress{State::building, 0, 0}));
        EXPECT_EQ(seen.back(), (SearchIndexProgress{State::current, 0, 0}));
        EXPECT_NE(std::find(seen.begin(), seen.end(), SearchIndexProgress{State::building, 3, 3}), seen.end());
    }
    session->close();

    reads = 0;
    const auto reopened = openCurrent(opening);
    EXPECT_EQ(reads, 0) << "every note is indexed as it is";
    EXPECT_EQ(found(*reopened, "waiting").size(), 3u);
}

// An index that is there waits for its catch-up hook before it looks at the files or watches
// them, catches up once the hook returns, and a session closed meanwhile tells the hook to stop
// waiting; an index to build does not wait.
TEST_F(VaultIndexFollowerTest, ACatchUpWaitsForItsHook) {
    writeFile(root / "Old.md", "old words\n");
    openCurrent()->close();
    outside("printf 'new words\\n' > " + quoted(root / "New.md"));
    Gate gate;
    std::atomic<int> waits = 0;
    auto held = options();
    held.beforeCatchingUp = [&](const platform::CancellationToken&) {
        ++waits;
        gate.pass();
    };
    const auto session = VaultSession::open(root, held);
    ASSERT_TRUE(eventually([&] { return waits == 1; }));
    EXPECT_EQ(session->waitForIndex(100ms).state, State::catchingUp);
    EXPECT_TRUE(found(*session, "new").empty());
    gate.open();
    EXPECT_EQ(session->waitForIndex(patience).state, State::current);
    EXPECT_EQ(found(*session, "new"), std::vector<std::string>{"New.md"});
    outside("printf 'later words\\n' > " + quoted(root / "Later.md"));
    EXPECT_TRUE(eventually([&] { return found(*session, "later").size() == 1; })) << "watched after the wait";
    session->close();

    std::atomic<bool> stopped = false;
    held.beforeCatchingUp = [&](const platform::CancellationToken& cancellation) {
        ++waits;
        while (!cancellation.isCancelled()) std::this_thread::sleep_for(1ms);
        stopped = true;
    };
    const auto waiting = VaultSession::open(root, held);
    ASSERT_TRUE(eventually([&] { return waits == 2; }));
    waiting->close();
    EXPECT_TRUE(stopped);

    TemporaryDirectory elsewhere;
    held.applicationSupport = elsewhere.path();
    openCurrent(held)->close();
    EXPECT_EQ(waits, 2) << "an empty index is built at once";
}

// Changes another program makes reach search: a note edited, added, deleted, renamed, a folder
// renamed, moved out of the vault and one moved in, a note in a hidden folder, a note written
// again with its own text.
TEST_F(VaultIndexFollowerTest, ChangesMadeOutsideReachSearch) {
    writeFile(root / "Plain.md", "plain words\n");
    writeFile(root / "Gone.md", "doomed words\n");
    writeFile(root / "Old name.md", "renamed words\n");
    writeFile(root / "Projects/One.md", "project words\n");
    writeFile(root / "Projects/Deep/Two.md", "project words\n");
    writeFile(root / "Leaving/Three.md", "leaving words\n");
    writeFile(parent / "Outside/Four.md", "arriving words\n");
    const auto session = openCurrent();

    const struct {
        std::string command;
        std::string words;
        std::vector<std::string> paths;
    } steps[] = {
        {"printf 'edited text\\n' > " + quoted(root / "Plain.md"), "edited", {"Plain.md"}},
        {"printf 'fresh words\\n' > " + quoted(root / "Fresh.md"), "fresh", {"Fresh.md"}},
        {"rm " + quoted(root / "Gone.md"), "doomed", {}},
        {"mv " + quoted(root / "Old name.md") + " " + quoted(root / "New name.md"), "renamed", {"New name.md"}},
        {"mv " + quoted(root / "Projects") + " " + quoted(root / "Work"),
         "project",
         {"Work/Deep/Two.md", "Work/One.md"}},
        {"mv " + quoted(root / "Leaving") + " " + quoted(parent / "Left"), "leaving", {}},
        {"mv " + quoted(parent / "Outside") + " " + quoted(root / "Arrived"), "arriving", {"Arrived/Four.md"}},
        {"mkdir -p " + quoted(root / ".git") + " && printf 'hidden words\\n' > " + quoted(root / ".git/Hidden.md") +
             " && printf 'written after\\n' > " + quoted(root / "After.md"),
         "hidden",
         {}},
    };
    for (const auto& step : steps) {
        outside(step.command);
        EXPECT_TRUE(eventually([&] { return found(*session, step.words) == step.paths; }))
            << step.command << "\nfound: " << ::testing::PrintToString(found(*session, step.words));
    }
    // The hidden step's check passes before its batch is in; once the file written after the hidden
    // one is found, that batch was, and the hidden file must still be missing.
    ASSERT_TRUE(eventually([&] { return found(*session, "after") == std::vector<std::string>{"After.md"}; }));
    EXPECT_TRUE(found(*session, "hidden").empty()) << "a file inside .git was indexed";
    EXPECT_TRUE(found(*session, "plain words").empty());

    // The same text written again moves the file's stamp but not its words; the next session
    // finds everything current.
    outside("sleep 0.01 && cp " + quoted(root / "Fresh.md") + " " + quoted(parent / "copy") + " && cat " +
            quoted(parent / "copy") + " > " + quoted(root / "Fresh.md"));
    EXPECT_TRUE(eventually([&] {
        const auto indexed = session->searchIndex()->indexedFingerprints();
        return indexed.at("Fresh.md") == SearchIndexer::fingerprint(root / "Fresh.md", Date());
    }));
    EXPECT_EQ(found(*session, "fresh"), std::vector<std::string>{"Fresh.md"});
    const auto notes = session->notes()->listNoteEntries(false);
    EXPECT_TRUE(session->searchIndex()->holdsExactly(notes.fingerprints()))
        << "what the watcher's reports left is what a listing finds";
    session->close();
}

TEST_F(VaultIndexFollowerTest, AGitCheckoutReachesSearch) {
    for (int i = 0; i < 20; ++i) writeFile(root / "Notes" / ("Note " + std::to_string(i) + ".md"), "alpha first\n");
    writeFile(root / "Moving.md", "moving words\n");
    const std::string git = "cd " + quoted(root) + " && git -c user.name=t -c user.email=t@example.invalid ";
    outside(git + "init -q -b main . && " + git + "add -A && " + git + "commit -q -m one");
    outside(git + "checkout -q -b other");
    for (int i = 0; i < 10; ++i) writeFile(root / "Notes" / ("Note " + std::to_string(i) + ".md"), "beta second\n");
    for (int i = 0; i < 3; ++i) writeFile(root / "Added" / ("New " + std::to_string(i) + ".md"), "gamma added\n");
    fs::remove(root / "Notes/Note 19.md");
    fs::rename(root / "Moving.md", root / "Added/Moved.md");
    outside(git + "add -A && " + git + "commit -q -m two && " + git + "checkout -q main");

    const auto session = openCurrent();
    EXPECT_EQ(found(*session, "alpha").size(), 20u);
    outside(git + "checkout -q other");
    EXPECT_TRUE(eventually([&] {
        return found(*session, "beta").size() == 10 && found(*session, "alpha").size() == 9 &&
               found(*session, "gamma").size() == 3 &&
               found(*session, "moving") == std::vector<std::string>{"Added/Moved.md"};
    })) << found(*session, "alpha").size()
        << " alpha, " << found(*session, "beta").size() << " beta";
    outside(git + "checkout -q main");
    EXPECT_TRUE(eventually([&] {
        return found(*session, "alpha").size() == 20 && found(*session, "beta").empty() &&
               found(*session, "gamma").empty() && found(*session, "moving") == std::vector<std::string>{"Moving.md"};
    }));
    session->close();
}

// A save the index refused (another process held it past its wait) is indexed once the index
// takes writes again, without another save.
TEST_F(VaultIndexFollowerTest, ASaveTheIndexRefusedIsIndexedLater) {
    writeFile(root / "Plain.md", "plain\n");
    const auto session = openCurrent();
    const auto file = session->searchIndex()->url();
    outside("sqlite3 " + quoted(file) +
            " \"CREATE TRIGGER refuse BEFORE INSERT ON documents BEGIN SELECT RAISE(ABORT, 'refused'); END\"");
    const NoteFile made = session->notes()->create("Refused", "patient words", "");
    EXPECT_TRUE(found(*session, "patient").empty());
    EXPECT_EQ(session->indexProgress().state, State::catchingUp);
    outside("sqlite3 " + quoted(file) + " 'DROP TRIGGER refuse'");
    EXPECT_TRUE(eventually([&] { return found(*session, "patient") == std::vector<std::string>{made.relativePath}; }));
    EXPECT_EQ(session->waitForIndex(patience).state, State::current);
    session->close();
}

// What a store saves while the open's reconcile lists and reads the vault stays as saved: the
// reconcile neither takes the new note for a stale one nor writes its older reading over it.
TEST_F(VaultIndexFollowerTest, SavesDuringTheOpeningReconcileStand) {
    for (int i = 0; i < 5; ++i) writeFile(root / ("Note " + std::to_string(i) + ".md"), "first words\n");
    Gate gate;
    std::atomic<int> reads = 0;
    auto opening = options();
    opening.references = [&, real = NoteReferences::function()](std::string_view text) {
        if (text.find("first") != std::string_view::npos) {
            ++reads;
            gate.pass();
        }
        return real(text);
    };
    const auto session = VaultSession::open(root, opening);
    ASSERT_TRUE(eventually([&] { return reads > 0; }));
    // The reconcile holds the text of a note it read before these saves.
    const auto store = session->notes();
    for (int i = 0; i < 5; ++i) {
        const NoteFile note = store->noteAt(root / ("Note " + std::to_string(i) + ".md"));
        store->write("second words\n", note, VersionCause::typing);
    }
    store->create("Created", "created words", "");
    gate.open();
    EXPECT_EQ(session->waitForIndex(patience).state, State::current);
    EXPECT_TRUE(found(*session, "first").empty());
    EXPECT_EQ(found(*session, "second").size(), 5u);
    EXPECT_EQ(found(*session, "created"), std::vector<std::string>{"Created.md"});
    session->close();
}

// Two programs on one vault (the notes application and the outside agents' helper) keep one
// index between them: each child below saves notes through its own session and searches all the
// while, both starting on a vault whose index is missing.
const char* const vaultVariable = "TOVU_INDEX_TEST_VAULT";
const char* const supportVariable = "TOVU_INDEX_TEST_SUPPORT";
const char* const nameVariable = "TOVU_INDEX_TEST_NAME";
constexpr int notesPerChild = 120;

TEST(VaultIndexFollowerChild, SavesAndSearchesBesideAnotherProcess) {
    if (!testing::isTestChild()) GTEST_SKIP() << "run by TwoProcessesKeepOneIndex";
    const fs::path root = std::getenv(vaultVariable);
    const std::string name = std::getenv(nameVariable);
    const Date since = Date::now();
    const auto session = VaultSession::open(
        root, {.applicationSupport = fs::path(std::getenv(supportVariable)), .watcherLatency = 0.02});
    const auto store = session->notes();
    for (int i = 0; i < notesPerChild; ++i) {
        const std::string word = name + "word" + std::to_string(i);
        const NoteFile note = store->create(name + " " + std::to_string(i), word + " shared", "");
        ASSERT_EQ(found(*session, word), std::vector<std::string>{note.relativePath}) << "found right after its save";
        store->write(word + " shared edited\n", note, VersionCause::typing);
        // Reads while the other process writes.
        EXPECT_FALSE(found(*session, "shared").empty());
        if (i % 40 == 39) session->reconcileIndex();
    }
    EXPECT_EQ(session->waitForIndex(patience).state, State::current);
    EXPECT_EQ(found(*session, name + "word0 edited").size(), 1u);
    session->close();
    // Nothing failed for want of the index, which the other process held at times.
    for (const auto& entry : platform::LogStore::shared().entries("app.tovu.mac", since)) {
        EXPECT_EQ(entry.message.find("locked"), std::string::npos) << entry.message;
        EXPECT_LT(entry.level, platform::LogLevel::error) << entry.message;
    }
}

TEST_F(VaultIndexFollowerTest, TwoProcessesKeepOneIndex) {
    for (int i = 0; i < 200; ++i) writeFile(root / "Before" / (std::to_string(i) + ".md"), "before shared\n");
    std::vector<std::thread> children;
    std::vector<testing::ChildEnd> ends(2);
    for (std::size_t child = 0; child < ends.size(); ++child) {
        children.emplace_back([&, child] {
            ends[child] = testing::runTestInChild("VaultIndexFollowerChild.SavesAndSearchesBesideAnotherProcess",
                                                  {{vaultVariable, root.native()},
                                                   {supportVariable, support.path().native()},
                                                   {nameVariable, child == 0 ? "first" : "second"}});
        });
    }
    // Meanwhile this process changes notes as a third program would.
    for (int i = 0; i < 100; ++i) {
        writeFile(root / "Before" / (std::to_string(i) + ".md"), "third shared " + std::to_string(i) + "\n");
        std::this_thread::sleep_for(5ms);
    }
    for (auto& child : children) child.join();
    for (const auto& end : ends) EXPECT_EQ(end.exitStatus, 0) << "signal " << end.signal;

    const fs::path file = SearchIndexLocation::indexURL(root, support.path());
    const auto integrity = runCommand("sqlite3 " + quoted(file) +
                                      " 'PRAGMA integrity_check' \"INSERT INTO documents_fts(documents_fts) "
                                      "VALUES('integrity-check')\"");
    EXPECT_TRUE(integrity.succeeded) << integrity.output;
    EXPECT_EQ(integrity.output, "ok\n");
    const auto session = openCurrent();
    EXPECT_EQ(found(*session, "edited").size(), 2u * notesPerChild);
    EXPECT_EQ(found(*session, "third").size(), 100u);
    EXPECT_EQ(found(*session, "before").size(), 100u);
    EXPECT_EQ(session->searchIndex()->documentCount(), 200 + 2 * notesPerChild);
    session->close();
}

TEST_F(VaultIndexFollowerTest, AReadOnlySessionFollowsNothing) {
    writeFile(root / "Note.md", "words\n");
    openCurrent()->close();
    TemporaryDirectory device;
    auto readOnly = options();
    readOnly.readOnly = VaultSession::Options::ReadOnly{.historyFolder = device.path()};
    const auto session = VaultSession::open(root, readOnly);
    EXPECT_EQ(session->indexProgress().state, State::notFollowed);
    EXPECT_EQ(session->waitForIndex(patience).state, State::notFollowed);
    session->reconcileIndex();
    EXPECT_EQ(found(*session, "words"), std::vector<std::string>{"Note.md"});
    session->close();
    EXPECT_THROW(session->indexProgress(), std::logic_error);
}

}  // namespace
}  // namespace tovu
