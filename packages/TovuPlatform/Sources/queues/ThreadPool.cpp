#include "TovuPlatform/queues/ThreadPool.h"

#include <pthread.h>

#include <algorithm>
#include <cstddef>
#include <latch>

namespace tovu::platform {

namespace {

thread_local bool onWorkerThread = false;

}  // namespace

bool ThreadPool::isWorkerThread() { return onWorkerThread; }

ThreadPool& ThreadPool::shared() {
    // Never destroyed: background work may still run while static objects go away at exit.
    static ThreadPool* const pool = new ThreadPool(std::max(1u, std::thread::hardware_concurrency()));
    return *pool;
}

ThreadPool::ThreadPool(std::size_t threadCount) {
    const std::size_t count = std::max<std::size_t>(threadCount, 1);
    threads_.reserve(count);
    // The pool is handed out once every thread runs. A process that ends while threads are still
    // being started (a short program whose first background task is its last) can otherwise
    // deadlock in the leak checker of a sanitized build, which stops the world at exit.
    std::latch running(static_cast<std::ptrdiff_t>(count));
    for (std::size_t index = 0; index < count; ++index) {
        threads_.emplace_back([this, &running] {
            running.count_down();
            run();
        });
    }
    running.wait();
}

ThreadPool::~ThreadPool() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (std::thread& thread : threads_) {
        thread.join();
    }
}

void ThreadPool::async(Work work) {
    {
        std::lock_guard lock(mutex_);
        pending_.push_back(std::move(work));
    }
    wake_.notify_one();
}

void ThreadPool::run() {
    pthread_setname_np(pthread_self(), "tovu-pool");
    onWorkerThread = true;
    for (;;) {
        Work work;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !pending_.empty(); });
            if (pending_.empty()) {
                return;
            }
            work = std::move(pending_.front());
            pending_.pop_front();
        }
        performWork(work, "the thread pool");
    }
}

}  // namespace tovu::platform
