#pragma once

#include "TovuPlatform/fs/OwnChanges.h"
#include "TovuPlatform/queues/WorkQueue.h"

#include <atomic>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace tovu::platform {

// Reports which items below a folder change, as batches of absolute paths, one path per changed
// file or folder. It stands in for the platform's file-event streams and keeps their habits:
// changes are gathered for a latency, but the first change after a quiet spell of that length
// goes out at once; folders that appear are watched too, and what they already hold is reported;
// this process's own changes (made through the fs layer) are left out; when the kernel's queue
// overflows, the root itself is reported so the owner looks at everything again.
//
// Built on inotify with one watch per folder. Symbolic links are never followed: a link is
// reported as an item, and nothing behind it is watched. Paths are the root's text followed by
// the item's names; kinds of change are not told, and a path may come more than once.
class FileEventStream {
public:
    using Handler = std::function<void(std::vector<std::string> paths)>;

    struct Options {
        Clock::Duration latency = std::chrono::milliseconds(300);
        bool ignoreOwnChanges = true;
        // A batch never holds more paths than this; a full batch goes out without waiting.
        std::size_t maximumBatch = 1024;
    };

    // Watches `root` and every folder below it; events are collected from now on, also before
    // start(). Throws FileError when the root cannot be watched (missing, not a folder, no more
    // watches allowed). Folders below it that cannot be watched are logged and passed over.
    FileEventStream(std::filesystem::path root, Options options, WorkQueue& queue, Handler handler);
    ~FileEventStream();
    FileEventStream(const FileEventStream&) = delete;
    FileEventStream& operator=(const FileEventStream&) = delete;

    // Starts reading events on a thread of its own; the handler is called on the queue, one batch
    // after another. Throws std::system_error when the thread cannot start.
    void start();

    // After this returns no batch is handed to the handler; one already running on the queue may
    // still be finishing unless stop() is called on the queue itself.
    void stop();

    const std::filesystem::path& root() const { return root_; }

    // How many folders are watched now, and how many below the root could not be (the kernel's
    // limit on watches was reached, or a folder went away while it was being watched).
    std::size_t watchedFolderCount() const;
    std::size_t unwatchedFolderCount() const;

private:
    struct Watches;
    struct Delivery;

    void run();

    std::filesystem::path root_;
    Options options_;
    WorkQueue& queue_;
    std::shared_ptr<Delivery> delivery_;
    std::unique_ptr<Watches> watches_;
    std::optional<OwnChangeObservation> ownChanges_;
    int stopSignal_ = -1;  // an eventfd that wakes the reading thread to end it
    std::thread reader_;
};

}  // namespace tovu::platform
