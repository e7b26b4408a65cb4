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
//
// Contract for work posted here (and so for every serial queue, which runs on the shared pool):
// - What an item throws stops at the pool: it is logged as a fault and the thread takes the next
//   item. Work that must report a failure hands it on itself.
// - An item must not block waiting for other queued work (SerialQueue::sync refuses to on a pool
//   thread): with every thread of the pool waiting, the awaited work would never start. Waiting on
//   I/O or briefly on a lock is fine.
// - Work may still be running while the process exits: the shared pool is never destroyed, so its
//   threads run on while `exit` destroys static objects. A static that work reads (a cache, a
//   table, a logger, why a library is not loaded) is therefore never destroyed either:
//   `static T& x = *new T(...)`.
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

    // Whether the calling thread is a worker of any pool.
    static bool isWorkerThread();

private:
    void run();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Work> pending_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace tovu::platform
