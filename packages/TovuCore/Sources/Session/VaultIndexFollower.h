#pragma once

#include "TovuCore/Search/SearchIndexProgress.h"
#include "TovuPlatform/queues/CancellationToken.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

namespace tovu {

class NoteStore;
class SearchIndexer;

// Keeps a vault's search index in step with the vault's files for a vault session, on a thread of
// its own, so that a session opens without waiting for it:
//
// - First, when the index is there to catch up, it waits for `beforeCatchingUp` (a process that
//   answers others holds the catch-up back while it answers them).
// - Then it runs `beforeFirstPass` (the session starts its watcher there, so that nothing changed
//   after the listing goes unseen), then reconciles the whole index with a listing of the vault:
//   new and changed notes are read and indexed (a note whose text is unchanged only gets its new
//   fingerprint), stale ones removed.
// - Then it applies the changes the watcher reports (changed()), place by place: a file is looked
//   at again, a folder listed again, and what is gone removed with everything below it. A report
//   of the vault folder itself (the watcher lost track) makes it reconcile the whole index again.
// - Writes the index refused (another process held it too long) are looked at again a second
//   later.
//
// Progress is told through progress() and `onProgress`, which runs on the follower's thread. Its
// operations may be called from any thread; none waits for the index except waitUntilCurrent().
// stop() (and the destructor) cancels a pass between two notes and returns once the thread ended;
// what was written stays, and the next session carries on from there.
class VaultIndexFollower {
public:
    struct Parts {
        std::shared_ptr<NoteStore> notes;
        std::shared_ptr<SearchIndexer> indexer;
        // Whether the index held no note when the session opened it: its first pass builds it.
        bool startsEmpty = false;
        std::function<void()> beforeFirstPass = {};
        // Waited for before a first pass that catches an index up (not one that builds it), before
        // `beforeFirstPass`; given the follower's cancellation, which stop() sets, to return then.
        std::function<void(const platform::CancellationToken&)> beforeCatchingUp = {};
        std::function<void(const SearchIndexProgress&)> onProgress = {};
        // How long a refused write waits before it is tried again.
        std::chrono::milliseconds retryDelay = std::chrono::seconds(1);
    };

    explicit VaultIndexFollower(Parts parts);
    ~VaultIndexFollower();
    VaultIndexFollower(const VaultIndexFollower&) = delete;
    VaultIndexFollower& operator=(const VaultIndexFollower&) = delete;

    // Absolute paths that changed on disk, as the watcher reports them. Returns at once.
    void changed(const std::vector<std::string>& paths);
    // Asks for a reconcile of the whole index with a new listing of the vault. Returns at once.
    void reconcileAll();
    // Takes the paths of the writes the indexer refused, to look at them again after the retry
    // delay (the indexer's onRefused).
    void writesRefused();

    SearchIndexProgress progress() const;
    // Waits until nothing is left to apply, or until `timeout` passed, and gives the progress then.
    SearchIndexProgress waitUntilCurrent(std::chrono::milliseconds timeout) const;

    void stop();

private:
    struct Work {
        bool all = false;
        std::unordered_set<std::string> paths;
    };

    void run();
    // Takes the work waiting, or none once stopped.
    std::optional<Work> nextWork();
    void reconcileWhole(bool building);
    void reconcilePlaces(const std::unordered_set<std::string>& paths);
    void report(const SearchIndexProgress& progress);

    Parts parts_;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    Work waiting_;
    // Paths of refused writes, looked at again once `retryAt_` has come.
    std::unordered_set<std::string> retrying_;
    std::chrono::steady_clock::time_point retryAt_;
    SearchIndexProgress progress_;
    bool busy_ = true;  // from the first pass on, until nothing is left to apply
    bool stopping_ = false;
    platform::CancellationToken cancellation_;
    std::thread thread_;
};

}  // namespace tovu
