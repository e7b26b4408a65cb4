#pragma once

#include "TovuPlatform/queues/WorkSchedule.h"

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace tovu::platform {

// Background work on a fixed set of threads, taken in the order it was posted. Destroying a pool
// finishes the work already posted, then joins its threads.
class ThreadPool {
public:
    // The process's pool for background work, one thread per processor.
    static ThreadPool& shared();

    explicit ThreadPool(std::size_t threadCount);
    ~ThreadPool();
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    void async(Work work);
    std::size_t threadCount() const { return threads_.size(); }

private:
    void run();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Work> pending_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace tovu::platform
