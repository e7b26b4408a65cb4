/*
 * Runs a VaultWatcher on real temporary folders and checks which paths reach its handler. Changes
 * that should be reported are made by a child `touch` process, because a write by the test process
 * itself is expected to go unreported. The handler's batches collect in a Recorder, whose mutex
 * and condition variable let the test wait for a path instead of sleeping. To show that a change
 * was not reported, a test first waits for a later change to arrive and then looks for the earlier
 * one without waiting.
 */
#include "TovuCore/Vault/VaultWatcher.h"

#include "TovuPlatform/base/Date.h"
#include "TovuPlatform/fs/Files.h"
#include "TovuPlatform/log/LogStore.h"
#include "TovuTestSupport/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tovu {
namespace {

using namespace std::chrono_literals;
using tovu::testing::TemporaryDirectory;
using tovu::testing::writeFile;
namespace fs = std::filesystem;

// ASSERT_EQ returns from this helper alone: if `touch` fails the test is marked failed, but the
// caller goes on. The single quotes keep spaces together, so the path itself must not contain one.
void touchInAnotherProcess(const fs::path& path) {
    ASSERT_EQ(std::system(("touch '" + path.string() + "'").c_str()), 0);
}

// The batches a watcher hands over, and on which thread.
struct Recorder {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::vector<std::string>> batches;

    // The handler captures `this`, so a Recorder must outlive every watcher that can still call
    // it. The tests declare it before the watcher, which is therefore destroyed first.
    VaultWatcher::Handler handler() {
        return [this](std::vector<std::string> paths) {
            std::lock_guard lock(mutex);
            batches.push_back(std::move(paths));
            changed.notify_all();
        };
    }

    // How many batches named `path` once one has, waiting at most `limit`.
    std::size_t batchesNaming(const std::string& path, std::chrono::milliseconds limit = 5s) {
        std::unique_lock lock(mutex);
        std::size_t count = 0;
        changed.wait_for(lock, limit, [&] {
            // The predicate runs again on each wake-up and recounts all batches, so the count has
            // to start over. It also runs once before any waiting, which makes a limit of 0ms a
            // plain look at what has arrived.
            count = 0;
            for (const auto& batch : batches) {
                // A batch that lists the path twice still counts once.
                count += std::count(batch.begin(), batch.end(), path) > 0 ? 1 : 0;
            }
            return count > 0;
        });
        return count;
    }
};

// Callers take `since` just before the step under test, so errors logged earlier do not count.
std::vector<platform::LogEntry> vaultErrorsSince(Date since) {
    std::vector<platform::LogEntry> errors;
    for (auto& entry : platform::LogStore::shared().entries("app.tovu.mac", since)) {
        if (entry.category == "vault" && entry.level == platform::LogLevel::error) {
            errors.push_back(std::move(entry));
        }
    }
    return errors;
}

TEST(VaultWatcher, ReportsOtherProcessesChangesAnywhereButNotItsOwn) {
    TemporaryDirectory vault;
    fs::create_directories(vault / ".tovu/history");
    Recorder recorder;
    // `sub` is never created, yet the paths expected below start at the plain vault root, so the
    // spelling given here must not show up in what is reported.
    VaultWatcher watcher(vault / "sub/../.", 0.05, recorder.handler());
    watcher.start();
    watcher.start();  // a second start makes no second stream
    EXPECT_TRUE(watcher.isWatching());

    platform::writeFileAtomically(vault / "Own.md", "written here");
    touchInAnotherProcess(vault / ".tovu/history/names.json");
    touchInAnotherProcess(vault / ".hidden");
    const std::string root = vault.path().string();
    EXPECT_GE(recorder.batchesNaming(root + "/.tovu/history/names.json"), 1u);
    EXPECT_GE(recorder.batchesNaming(root + "/.hidden"), 1u);
    // Events arrive in order: the own write, made first, would have come with or before these.
    EXPECT_EQ(recorder.batchesNaming(root + "/Own.md", 0ms), 0u);
}

TEST(VaultWatcher, StopEndsReportingAndChangesWhileStoppedAreNeverReplayed) {
    TemporaryDirectory vault;
    Recorder recorder;
    VaultWatcher watcher(vault.path(), 0.02, recorder.handler());
    watcher.stop();  // never started: nothing happens
    watcher.start();
    touchInAnotherProcess(vault / "first");
    ASSERT_GE(recorder.batchesNaming((vault / "first").string()), 1u);

    watcher.stop();
    watcher.stop();
    EXPECT_FALSE(watcher.isWatching());
    // Made between two streams. Once `after` has arrived through the second one, a replay of this
    // change would have been seen too.
    touchInAnotherProcess(vault / "while-stopped");
    watcher.start();
    touchInAnotherProcess(vault / "after");
    EXPECT_GE(recorder.batchesNaming((vault / "after").string()), 1u);
    EXPECT_EQ(recorder.batchesNaming((vault / "while-stopped").string(), 0ms), 0u);
}

TEST(VaultWatcher, AFailedStartIsLoggedWithTheStandardizedPathAndTriedAgainLater) {
    TemporaryDirectory folder;
    Recorder recorder;
    // This spelling reduces to `vault`, which does not exist yet, so the first start fails.
    VaultWatcher watcher(folder / "vault/./deeper/..", 0.02, recorder.handler());
    const Date before = Date::now();
    watcher.start();
    EXPECT_FALSE(watcher.isWatching());
    const auto errors = vaultErrorsSince(before);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].message, "Could not watch the vault at " + (folder / "vault").string());

    fs::create_directory(folder / "vault");
    // The same object is started again: a failed start must leave it able to watch once the folder
    // exists.
    watcher.start();
    EXPECT_TRUE(watcher.isWatching());
    touchInAnotherProcess(folder / "vault/note.md");
    EXPECT_GE(recorder.batchesNaming((folder / "vault/note.md").string()), 1u);
}

TEST(VaultWatcher, GoingAwayWhileWatchingDeliversNothingMore) {
    TemporaryDirectory vault;
    // Declared outside the inner block, so the recorder is still there to be inspected after its
    // watcher is destroyed.
    auto recorder = std::make_shared<Recorder>();
    {
        VaultWatcher watcher(vault.path(), 0.0, recorder->handler());
        watcher.start();
        touchInAnotherProcess(vault / "last");
        ASSERT_GE(recorder->batchesNaming((vault / "last").string()), 1u);
    }
    const auto delivered = recorder->batches.size();
    // A second watcher of the same folder, started before the change, reports it: by then the
    // first one, were its stream still open, would have had the same event to hand over.
    Recorder witness;
    VaultWatcher second(vault.path(), 0.0, witness.handler());
    second.start();
    touchInAnotherProcess(vault / "after");
    ASSERT_GE(witness.batchesNaming((vault / "after").string()), 1u);
    second.stop();
    std::lock_guard lock(recorder->mutex);
    EXPECT_EQ(recorder->batches.size(), delivered);
}

}  // namespace
}  // namespace tovu
