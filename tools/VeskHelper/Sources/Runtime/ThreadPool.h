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
// workers watch. Each thread owns an equal, consecutive share of the run's indices, which it
// claims one at a time from a counter on its own cache line, so that claiming costs no traffic
// between cores and a thread's indices (a weight's consecutive rows) stream from memory in order.
// A thread done with its share takes what is left of the others', so a thread that comes late
// (the machine's other work may hold it off its core) holds nobody up. Workers spin briefly
// between runs, since a decoding step starts over a hundred short runs one after another, then
// sleep on the generation counter.
class ThreadPool {
public:
    // `threads` counts the calling thread too; at least 1.
    explicit ThreadPool(int threads);
    ~ThreadPool();
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    int size() const { return int(workers_.size()) + 1; }

    // Calls job(index, worker) for every index below `count` and returns when all calls are done.
    // `worker` is below size() and tells which thread runs the call; a thread runs its own share
    // of the indices in increasing order, then any it takes from the others. One run at a time;
    // not reentrant.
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

    // One thread's share of a run: indices from `next` to `end`, claimed by it and by threads
    // that finished their own.
    struct alignas(64) Share {
        std::atomic<std::size_t> next{0};
        std::size_t end = 0;
    };

    std::vector<std::thread> workers_;
    std::vector<Share> shares_;
    // Written by the caller before a run starts, read by workers after they see it start.
    const std::function<void(std::size_t, int)>* job_ = nullptr;
    bool stopping_ = false;
    // Odd while the caller rewrites the run's description, even once it is published.
    alignas(64) std::atomic<std::uint64_t> generation_{0};
    alignas(64) std::atomic<std::size_t> finished_{0};
    // Workers reading or working on the published run; the caller rewrites it only at zero.
    alignas(64) std::atomic<int> inside_{0};
};

}  // namespace tovu::vesk
