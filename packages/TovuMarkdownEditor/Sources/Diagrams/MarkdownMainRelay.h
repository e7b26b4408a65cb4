#pragma once

#include "TovuPlatform/queues/MainQueue.h"
#include "TovuPlatform/queues/SerialQueue.h"
#include "TovuPlatform/queues/ThreadPool.h"

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

namespace tovu {

// Where background work delivers for an object of the main thread: its main queue while the
// object lives, nothing afterwards. The owner makes the relay, hands it (shared) to its work, and
// closes it in its destructor; so a main queue that outlives the owner but not its work in
// flight is never posted to once closed, and work already posted runs only while it is open.
class MarkdownMainRelay : public std::enable_shared_from_this<MarkdownMainRelay> {
public:
    static std::shared_ptr<MarkdownMainRelay> make(platform::MainQueue& queue) {
        return std::shared_ptr<MarkdownMainRelay>(new MarkdownMainRelay(queue));
    }

    platform::MainQueue& queue() const { return *queue_; }

    // Any thread: posts `work` to the main queue; it runs only if the relay is still open then.
    void post(std::function<void()> work) {
        std::lock_guard lock(mutex_);
        if (!open_) return;
        queue_->async([self = weak_from_this(), work = std::move(work)] {
            if (auto relay = self.lock(); relay && relay->isOpen()) work();
        });
    }

    // Main thread, from the owner's destructor.
    void close() {
        std::lock_guard lock(mutex_);
        open_ = false;
    }

    bool isOpen() {
        std::lock_guard lock(mutex_);
        return open_;
    }

private:
    explicit MarkdownMainRelay(platform::MainQueue& queue) : queue_(&queue) {}

    std::mutex mutex_;
    platform::MainQueue* queue_;
    bool open_ = true;  // guarded by mutex_
};

// A serial queue over a one-thread pool of its own, for an engine whose long renders must not
// hold a thread of the shared pool. Made for the life of the process.
inline std::shared_ptr<platform::SerialQueue> makeDedicatedQueue(std::string label) {
    auto* pool = new platform::ThreadPool(1);  // lives as long as the process
    return std::make_shared<platform::SerialQueue>(std::move(label), platform::Clock::system(), pool);
}

}  // namespace tovu
