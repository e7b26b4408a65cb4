#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace tovu::vesk {

// A fixed set of worker threads for the model's parallel loops. The calling thread takes part in
// every run; workers spin briefly between runs, since a decoding step starts hundreds of short
// runs one after another.
class ThreadPool {
public:
    // `threads` counts the calling thread too; at least 1.
    explicit ThreadPool(int threads);
    ~ThreadPool();
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    int size() const { return int(workers_.size()) + 1; }

    // Calls job(index, worker) for every index below `count` and returns when all calls are done.
    // `worker` is below size() and tells which thread runs the call.
    void run(std::size_t count, const std::function<void(std::size_t, int)>& job);

    // The thread count to use on this machine.
    static int defaultSize();

private:
    void work(int worker);
    void take(const std::function<void(std::size_t, int)>& job, std::size_t count, int worker);

    std::vector<std::thread> workers_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;
    const std::function<void(std::size_t, int)>* job_ = nullptr;
    std::size_t count_ = 0;
    std::atomic<std::size_t> next_{0};
    std::atomic<std::size_t> finished_{0};
    std::atomic<std::uint64_t> generation_{0};
    std::atomic<int> busy_{0};
    bool stopping_ = false;
};

}  // namespace tovu::vesk
