#pragma once

#include "TovuPlatform/uuid/Uuid.h"

#include <future>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace tovu {

// Remembers, per note, the latest save that is still running, so that a caller can wait until a
// note has no save pending, saves started while it waited included. Waiting for one note never
// waits for another's saves. Any thread may call.
class PendingSaves {
public:
    // One started save, compared by identity: copies of it are the same task.
    class Task {
    public:
        explicit Task(std::shared_future<void> done)
            : done_(std::make_shared<const std::shared_future<void>>(std::move(done))) {}
        void wait() const { done_->wait(); }
        friend bool operator==(const Task& a, const Task& b) { return a.done_ == b.done_; }

    private:
        std::shared_ptr<const std::shared_future<void>> done_;
    };

    // The note's latest save from now on; an earlier one is neither cancelled nor awaited.
    void track(const platform::Uuid& note, Task task);
    // Forgets the note's save only while it is this very task (a save calls it when it ends).
    void forget(const platform::Uuid& note, const Task& ifCurrent);
    // Returns once the note has no pending save.
    void settle(const platform::Uuid& note);

    bool isPending(const platform::Uuid& note) const;

private:
    mutable std::mutex mutex_;
    std::unordered_map<platform::Uuid, Task> byNote_;
};

}  // namespace tovu
