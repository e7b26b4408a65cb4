#include "TovuPlatform/watch/FileEventStream.h"

#include "TovuPlatform/fs/FileError.h"
#include "TovuPlatform/fs/Files.h"
#include "TovuPlatform/queues/SerialQueue.h"
#include "TovuTestSupport/Slowdown.h"
#include "TovuTestSupport/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tovu::platform {
namespace {

using namespace std::chrono_literals;
using tovu::testing::TemporaryDirectory;
using tovu::testing::writeFile;
namespace fs = std::filesystem;
using SteadyClock = std::chrono::steady_clock;

// Runs a shell command in another process, so its changes are not this process's own.
void inAnotherProcess(const std::string& command) { ASSERT_EQ(std::system(command.c_str()), 0) << command; }

std::string quoted(const fs::path& path) { return "'" + path.string() + "'"; }

// Collects what a stream delivers, with the time each batch arrived.
class Batches {
public:
    FileEventStream::Handler handler() {
        return [this](std::vector<std::string> paths) {
            std::lock_guard lock(mutex_);
            batches_.push_back(std::move(paths));
            arrivals_.push_back(SteadyClock::now());
            changed_.notify_all();
        };
    }

    // Waits until `path` has been reported; the time it arrived, or none after `limit`.
    // The limit only ends a wait for something that never comes; a sanitizer on a busy machine
    // takes longer than 5 s to read an overflowed queue and walk the tree again.
    std::optional<SteadyClock::time_point> waitFor(const std::string& path,
                                                   std::chrono::milliseconds limit = tovu::testing::scaled(5s)) {
        return waitForAny({path}, limit);
    }

    // The same for the first of several paths, for a change the stream may report either way
    // (a file by its own path, or the root after the kernel's queue overflowed).
    std::optional<SteadyClock::time_point> waitForAny(const std::vector<std::string>& paths,
                                                      std::chrono::milliseconds limit) {
        std::unique_lock lock(mutex_);
        std::optional<SteadyClock::time_point> arrival;
        changed_.wait_for(lock, limit, [&] {
            for (std::size_t index = 0; index < batches_.size(); ++index) {
                for (const auto& reported : batches_[index]) {
                    if (std::ranges::find(paths, reported) != paths.end()) {
                        arrival = arrivals_[index];
                        return true;
                    }
                }
            }
            return false;
        });
        return arrival;
    }

    std::set<std::string> all() {
        std::lock_guard lock(mutex_);
        std::set<std::string> paths;
        for (const auto& batch : batches_) {
            paths.insert(batch.begin(), batch.end());
        }
        return paths;
    }

    std::vector<std::vector<std::string>> batches() {
        std::lock_guard lock(mutex_);
        return batches_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::vector<std::string>> batches_;
    std::vector<SteadyClock::time_point> arrivals_;
};

struct WatchedFolder {
    TemporaryDirectory folder;
    SerialQueue queue{"test.watch"};
    Batches batches;
    std::string root = folder.path().string();

    std::unique_ptr<FileEventStream> stream(FileEventStream::Options options = {}) {
        return std::make_unique<FileEventStream>(folder.path(), options, queue, batches.handler());
    }
};

TEST(FileEventStream, AnotherProcessesWriteArrivesWithinTheLatency) {
    WatchedFolder watched;
    auto stream = watched.stream({.latency = 300ms});
    stream->start();

    // The first change after a quiet spell goes out at once; the next waits out the latency.
    // Timed from the writer's exit: starting a shell on a busy machine is not the stream's to
    // answer for, and an event that arrives before the writer is reaped only counts as faster.
    for (const char* name : {"first.md", "second.md"}) {
        inAnotherProcess("echo text > " + quoted(watched.folder / name));
        const auto written = SteadyClock::now();
        const auto arrival = watched.batches.waitFor(watched.root + "/" + name);
        ASSERT_TRUE(arrival) << name;
        EXPECT_LT(*arrival - written, 300ms + tovu::testing::scaled(100ms)) << name;
    }
}

TEST(FileEventStream, LeavesOutThisProcessesOwnWritesButNotLaterOnesOfOthers) {
    WatchedFolder watched;
    writeFile(watched.folder / "note.md", "old");
    auto stream = watched.stream({.latency = 50ms});
    stream->start();

    writeFileAtomically(watched.folder / "note.md", "new");
    createDirectories(watched.folder / "made/below");
    createFileExclusively(watched.folder / "made/below/fresh.md", "text");
    appendToFile(watched.folder / "made/log.txt", "line\n");
    moveItem(watched.folder / "made/log.txt", watched.folder / "made/moved.txt");
    // A change of another process after ours is a marker that everything before it was read.
    inAnotherProcess("echo other > " + quoted(watched.folder / "marker"));
    ASSERT_TRUE(watched.batches.waitFor(watched.root + "/marker"));
    EXPECT_EQ(watched.batches.all(), std::set<std::string>{watched.root + "/marker"});

    inAnotherProcess("echo theirs > " + quoted(watched.folder / "note.md"));
    EXPECT_TRUE(watched.batches.waitFor(watched.root + "/note.md"));
}

TEST(FileEventStream, AFolderMadeAndFilledAtOnceIsReportedWithWhatItHolds) {
    WatchedFolder watched;
    auto stream = watched.stream({.latency = 50ms});
    stream->start();

    inAnotherProcess("cd " + quoted(watched.folder.path()) +
                     " && mkdir d && touch d/f && mkdir -p d/e/g && touch d/e/g/h");
    for (const char* path : {"/d", "/d/f", "/d/e", "/d/e/g", "/d/e/g/h"}) {
        EXPECT_TRUE(watched.batches.waitFor(watched.root + path)) << path;
    }
    // The new folders are watched from now on.
    inAnotherProcess("touch " + quoted(watched.folder / "d/e/g/later"));
    EXPECT_TRUE(watched.batches.waitFor(watched.root + "/d/e/g/later"));
}

TEST(FileEventStream, MovedFoldersAreWatchedUnderTheirNewNameOnly) {
    WatchedFolder watched;
    fs::create_directories(watched.folder / "old/inner");
    TemporaryDirectory outside;
    auto stream = watched.stream({.latency = 20ms});
    stream->start();

    inAnotherProcess("mv " + quoted(watched.folder / "old") + " " + quoted(watched.folder / "new"));
    inAnotherProcess("touch " + quoted(watched.folder / "new/inner/file"));
    EXPECT_TRUE(watched.batches.waitFor(watched.root + "/new/inner/file"));

    // A folder moved out of the vault is no longer watched; one moved in is, with its contents.
    writeFile(outside / "incoming/kept.md", "text");
    inAnotherProcess("mv " + quoted(watched.folder / "new") + " " + quoted(outside / "gone") + " && mv " +
                     quoted(outside / "incoming") + " " + quoted(watched.folder / "incoming") + " && touch " +
                     quoted(outside / "gone/inner/after"));
    EXPECT_TRUE(watched.batches.waitFor(watched.root + "/incoming/kept.md"));
    inAnotherProcess("touch " + quoted(watched.folder / "incoming/marker"));
    ASSERT_TRUE(watched.batches.waitFor(watched.root + "/incoming/marker"));
    for (const auto& path : watched.batches.all()) {
        EXPECT_EQ(path.find("after"), std::string::npos) << path;
    }
}

TEST(FileEventStream, AFolderRemovedAndMadeAgainIsWatchedUnderItsName) {
    WatchedFolder watched;
    fs::create_directories(watched.folder / "again/inner");
    auto stream = watched.stream({.latency = 20ms});
    stream->start();

    inAnotherProcess("cd " + quoted(watched.folder.path()) + " && rm -r again && mkdir -p again/inner");
    ASSERT_TRUE(watched.batches.waitFor(watched.root + "/again/inner"));
    // The old watches' ends are read by now; moving the new folder must carry its watch along.
    inAnotherProcess("touch " + quoted(watched.folder / "again/inner/first"));
    ASSERT_TRUE(watched.batches.waitFor(watched.root + "/again/inner/first"));
    inAnotherProcess("cd " + quoted(watched.folder.path()) + " && mv again moved && touch moved/inner/second");
    EXPECT_TRUE(watched.batches.waitFor(watched.root + "/moved/inner/second"));
    inAnotherProcess("touch " + quoted(watched.folder / "marker"));
    ASSERT_TRUE(watched.batches.waitFor(watched.root + "/marker"));
    for (const auto& path : watched.batches.all()) {
        EXPECT_FALSE(path.starts_with(watched.root + "/again/inner/second")) << path;
    }
    EXPECT_EQ(stream->watchedFolderCount(), 3u);
}

TEST(FileEventStream, FollowsNoSymbolicLink) {
    WatchedFolder watched;
    TemporaryDirectory outside;
    fs::create_directory_symlink(outside.path(), watched.folder / "link");
    auto stream = watched.stream({.latency = 20ms});
    stream->start();

    inAnotherProcess("touch " + quoted(outside / "behind") + " && ln -s " + quoted(outside.path()) + " " +
                     quoted(watched.folder / "second") + " && touch " + quoted(watched.folder / "marker"));
    ASSERT_TRUE(watched.batches.waitFor(watched.root + "/marker"));
    const auto reported = watched.batches.all();
    EXPECT_TRUE(reported.contains(watched.root + "/second"));
    for (const auto& path : reported) {
        EXPECT_EQ(path.find("behind"), std::string::npos) << path;
    }
    EXPECT_EQ(stream->watchedFolderCount(), 1u);
}

// The start watches every folder of a wide and deep tree (its depths are walked side by side),
// and nothing behind a link inside it.
TEST(FileEventStream, EveryFolderOfAWideAndDeepTreeIsWatchedFromTheStart) {
    WatchedFolder watched;
    TemporaryDirectory outside;
    fs::create_directories(outside / "behind/deeper");
    std::size_t folders = 1;
    for (int area = 0; area < 6; ++area) {
        for (int folder = 0; folder < 30; ++folder) {
            const fs::path leaf = watched.folder / fmt::format("Area {}/Folder {}/Inner", area, folder);
            fs::create_directories(leaf);
            std::ofstream(leaf / "note.md") << "x";
            folders += 2;
        }
        ++folders;
        fs::create_directory_symlink(outside.path(), watched.folder / fmt::format("Area {}/link", area));
    }
    auto stream = watched.stream({.latency = 20ms});
    stream->start();
    EXPECT_EQ(stream->watchedFolderCount(), folders);
    EXPECT_EQ(stream->unwatchedFolderCount(), 0u);

    inAnotherProcess("touch " + quoted(watched.folder / "Area 5/Folder 29/Inner/note.md") + " " +
                     quoted(outside / "behind/deeper/elsewhere"));
    EXPECT_TRUE(watched.batches.waitFor(watched.root + "/Area 5/Folder 29/Inner/note.md"));
    for (const auto& path : watched.batches.all()) EXPECT_EQ(path.find("elsewhere"), std::string::npos) << path;
}

TEST(FileEventStream, ABurstArrivesInBoundedBatchesWithNothingLost) {
    WatchedFolder watched;
    fs::create_directory(watched.folder / "burst");
    auto stream = watched.stream({.latency = 100ms, .maximumBatch = 1000});
    stream->start();

    inAnotherProcess("cd " + quoted(watched.folder / "burst") + " && seq 1 10000 | xargs touch && touch ../marker");
    // A slow reader (a sanitizer on a busy machine) may let the kernel's queue overflow; the
    // marker's own event can then be among those dropped, and the root stands for it.
    ASSERT_TRUE(watched.batches.waitForAny({watched.root + "/marker", watched.root}, tovu::testing::scaled(20s)));
    const auto reported = watched.batches.all();
    for (const auto& batch : watched.batches.batches()) {
        EXPECT_LE(batch.size(), 1000u);
    }
    if (!reported.contains(watched.root)) {
        for (int number = 1; number <= 10000; ++number) {
            ASSERT_TRUE(reported.contains(watched.root + "/burst/" + std::to_string(number))) << number;
        }
    }
}

TEST(FileEventStream, AnOverflowReportsTheRootAndKeepsWatchingNewFolders) {
    WatchedFolder watched;
    auto stream = watched.stream({.latency = 20ms});
    // Nothing reads before start, so the kernel's queue overflows.
    inAnotherProcess("cd " + quoted(watched.folder.path()) +
                     " && mkdir late && seq 1 20000 | xargs touch && touch late/inside");
    stream->start();
    ASSERT_TRUE(watched.batches.waitFor(watched.root));

    inAnotherProcess("touch " + quoted(watched.folder / "late/after"));
    EXPECT_TRUE(watched.batches.waitFor(watched.root + "/late/after"));
}

TEST(FileEventStream, ReportsTheRootWhenItGoesAway) {
    WatchedFolder watched;
    fs::create_directory(watched.folder / "vault");
    SerialQueue queue("test.watch.root");
    Batches batches;
    FileEventStream stream(watched.folder / "vault", {.latency = 20ms}, queue, batches.handler());
    stream.start();
    inAnotherProcess("rmdir " + quoted(watched.folder / "vault"));
    EXPECT_TRUE(batches.waitFor((watched.folder / "vault").string()));
}

TEST(FileEventStream, RefusesARootThatCannotBeWatchedAndDeliversNothingAfterStop) {
    TemporaryDirectory folder;
    SerialQueue queue("test.watch.refused");
    Batches batches;
    EXPECT_THROW(FileEventStream(folder / "missing", {}, queue, batches.handler()), FileError);
    writeFile(folder / "file", "");
    EXPECT_THROW(FileEventStream(folder / "file", {}, queue, batches.handler()), FileError);

    FileEventStream stream(folder.path(), {.latency = 20ms}, queue, batches.handler());
    stream.stop();
    stream.start();
    inAnotherProcess("touch " + quoted(folder / "after"));
    EXPECT_FALSE(batches.waitFor((folder / "after").string(), 200ms));
}

}  // namespace
}  // namespace tovu::platform
