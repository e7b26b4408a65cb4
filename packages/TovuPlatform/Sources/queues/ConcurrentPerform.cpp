#include "TovuPlatform/queues/ConcurrentPerform.h"

#include "TovuPlatform/queues/ThreadPool.h"

#include <atomic>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>

namespace tovu::platform {

namespace {

// Shared with the helpers, which may start after the caller has returned and then find nothing
// left to do.
struct Iteration {
    std::function<void(std::size_t)> body;
    std::size_t count = 0;
    std::atomic<std::size_t> next{0};
    // Which indexes have been taken, when each has a thread of its own.
    std::unique_ptr<std::atomic<bool>[]> taken;
    std::mutex mutex;
    std::condition_variable finished;
    std::size_t done = 0;
    std::exception_ptr failure;

    void perform(std::size_t index) {
        std::exception_ptr thrown;
        try {
            body(index);
        } catch (...) {
            thrown = std::current_exception();
        }
        std::lock_guard lock(mutex);
        if (thrown && !failure) failure = thrown;
        if (++done == count) finished.notify_all();
    }

    void work() {
        for (std::size_t index = next++; index < count; index = next++) perform(index);
    }

    void take(std::size_t index) {
        if (!taken[index].exchange(true)) perform(index);
    }

    void waitForAll() {
        std::unique_lock lock(mutex);
        finished.wait(lock, [&] { return done == count; });
        if (failure) std::rethrow_exception(failure);
    }
};

}  // namespace

void concurrentPerform(std::size_t count, const std::function<void(std::size_t)>& body) {
    if (count == 0) return;
    if (count == 1) {
        body(0);
        return;
    }
    auto iteration = std::make_shared<Iteration>();
    iteration->body = body;
    iteration->count = count;
    ThreadPool& pool = ThreadPool::shared();
    const std::size_t helpers = std::min(count, pool.threadCount() + 1) - 1;
    for (std::size_t helper = 0; helper < helpers; ++helper) {
        pool.async([iteration] { iteration->work(); });
    }
    iteration->work();
    iteration->waitForAll();
}

void concurrentPerform(std::size_t count, const std::function<void(std::size_t)>& body,
                       const std::vector<std::shared_ptr<ThreadPool>>& threads) {
    if (count == 0) return;
    auto iteration = std::make_shared<Iteration>();
    iteration->body = body;
    iteration->count = count;
    iteration->taken = std::make_unique<std::atomic<bool>[]>(count);
    for (std::size_t index = 1; index < count; ++index) {
        threads.at(index - 1)->async([iteration, index] { iteration->take(index); });
    }
    for (std::size_t index = 0; index < count; ++index) iteration->take(index);
    iteration->waitForAll();
}

}  // namespace tovu::platform
