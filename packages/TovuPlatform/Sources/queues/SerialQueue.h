#pragma once

#include "TovuPlatform/queues/WorkQueue.h"

#include <condition_variable>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <type_traits>

namespace tovu::platform {

// Runs work one item at a time, in order, on a thread of its own. Work can be delayed or repeat
// on a timer; both hand back a token that cancels them.
//
// Destroying the queue runs the work that is already due, drops delayed and repeating work that is
// not, and joins the thread.
class SerialQueue final : public WorkQueue {
public:
    explicit SerialQueue(std::string label, std::shared_ptr<Clock> clock = Clock::system());
    ~SerialQueue();

    // Runs `body` on the queue and waits for its result (or its exception). Called from the queue's
    // own thread it runs in place instead of waiting for itself.
    template <typename Body>
    std::invoke_result_t<Body&> sync(Body body);

    bool isCurrent() const { return std::this_thread::get_id() == thread_.get_id(); }
    const std::string& label() const { return label_; }

private:
    void didPost() override { wake_.notify_one(); }
    void run();

    std::string label_;
    std::uint64_t clockListener_ = 0;
    std::condition_variable wake_;
    bool stopping_ = false;  // guarded by mutex_
    std::thread thread_;
};

template <typename Body>
std::invoke_result_t<Body&> SerialQueue::sync(Body body) {
    if (isCurrent()) {
        return body();
    }
    using Result = std::invoke_result_t<Body&>;
    auto task = std::make_shared<std::packaged_task<Result()>>(std::move(body));
    std::future<Result> result = task->get_future();
    async([task] { (*task)(); });
    return result.get();
}

}  // namespace tovu::platform
