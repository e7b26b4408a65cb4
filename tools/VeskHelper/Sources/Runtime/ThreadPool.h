#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <thread>
#include <vector>

namespace tovu::vesk {

// A fixed set of worker threads for the model's parallel loops. The calling thread takes part in
// every run. No lock is taken: a run is published by bumping a generation counter that idle
// workers watch, indices are claimed from a shared counter, and the run ends when every claimed
// index is done; a worker that comes late (the machine's other work may hold it off its core)
// finds nothing left and holds nobody up. The counters each sit on their own cache line. Workers
// spin briefly between runs, since a decoding step starts over a hundred short runs one after
// another, then sleep on the generation counter.
class ThreadPool {
public:
    // `threads` counts the calling thread too; at least 1.
    explicit ThreadPool(int threads);
    ~ThreadPool();
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    int size() const { return int(workers_.size()) + 1; }

    // Calls job(index, worker) for every index below `count` and returns when all calls are done.
    // `worker` is below size() and tells which thread runs the call. Indices are handed out in
    // runs of consecutive ones, a few per thread, so that a thread slowed by other work on the
    // machine leaves its share to the others. One run at a time; not reentrant.
    void run(std::size_t count, const std::function<void(std::size_t, int)>& job);

    // The thread count to use on this machine: every core, since decoding reads memory and each
    // core adds bandwidth until the memory system is saturated.
    static int defaultSize();

private:
    void work(int worker);
    void take(int worker);
    // Makes the run description writable: no worker is inside once it returns.
    void closeRun();
    void publishRun();

    std::vector<std::thread> workers_;
    // Written by the caller before a run starts, read by workers after they see it start.
    const std::function<void(std::size_t, int)>* job_ = nullptr;
    std::size_t count_ = 0;
    std::size_t chunk_ = 1;
    bool stopping_ = false;
    // Odd while the caller rewrites the run's description, even once it is published.
    alignas(64) std::atomic<std::uint64_t> generation_{0};
    alignas(64) std::atomic<std::size_t> next_{0};
    alignas(64) std::atomic<std::size_t> finished_{0};
    // Workers reading or working on the published run; the caller rewrites it only at zero.
    alignas(64) std::atomic<int> inside_{0};
};

}  // namespace tovu::vesk
