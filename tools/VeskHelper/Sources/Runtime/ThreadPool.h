#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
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
//
// A thread held off its core in the middle of a call would still hold up its run, so a run can be
// made redoable: once the calling thread has waited a while for the last calls, it makes them
// again itself, and whichever call of an index is first to claim its outputs writes them. The
// held thread's call goes on whenever the thread gets its core back, possibly after the run has
// returned and later runs have rewritten the call's inputs; its claim then fails and it writes
// nothing. A late worker never holds up a later run either: each run's description lives in a
// ring of them until every thread has left it.
class ThreadPool {
public:
    // Given to each call of a redoable run's job. Calling it once the results are computed returns
    // true for the one call of the index that is to write its outputs, false for any other.
    class Claim {
    public:
        bool operator()();

    private:
        friend class ThreadPool;
        Claim(std::atomic<std::uint64_t>* state, std::uint64_t generation) : state_(state), generation_(generation) {}

        // Null when no other call of the index can exist.
        std::atomic<std::uint64_t>* state_;
        std::uint64_t generation_;
        bool asked_ = false;
        bool won_ = false;
    };

    using Job = std::function<void(std::size_t index, int worker)>;
    using RedoableJob = std::function<void(std::size_t index, int worker, Claim& claim)>;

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
    void run(std::size_t count, const Job& job);

    // Like run(), but an index's call may be made more than once, and one made on a thread held
    // off its core may still be going on after this returns. So the job computes into storage
    // that only its call uses (its stack, or the worker's own), reading only what outlives the
    // pool's later runs (the job is kept by value for as long as any call of it goes on; buffers
    // must outlive settle()), and writes its outputs only once its claim returned true. What it
    // reads may meanwhile be rewritten by later work: a call that reads such inputs computes
    // garbage and then loses its claim. A call's results must not depend on the thread making it.
    void runRedoable(std::size_t count, RedoableJob job);

    // Returns once no thread is in a call of any earlier run: call it before the buffers that
    // redoable jobs read go away.
    void settle();

    // Calls of redoable runs that the calling thread made again for a thread held up.
    std::uint64_t redone() const { return redone_; }

    // The thread count to use on this machine: every core the process may run on (its CPU
    // affinity, as taskset or a container sets it), since decoding reads memory and each core adds
    // bandwidth until the memory system is saturated; more threads than cores would only wait
    // for each other. At most 64.
    static int defaultSize();
    // The cores the process may run on, at least 1.
    static int allowedCores();

private:
    // One thread's share of a run: indices from `next` to `end`, claimed by it and by threads
    // that finished their own.
    struct alignas(64) Share {
        std::atomic<std::size_t> next{0};
        std::size_t end = 0;
    };

    // One run's description, kept until no thread is inside.
    struct Slot {
        // The run's generation once published, 0 while the caller rewrites the slot.
        std::atomic<std::uint64_t> generation{0};
        alignas(64) std::atomic<int> users{0};
        alignas(64) std::atomic<std::size_t> finished{0};
        std::size_t count = 0;
        const Job* job = nullptr;
        RedoableJob redoable;
        std::vector<Share> shares;
    };

    void work(int worker);
    // Calls of the run's indices until none is left to claim; the number of outputs written.
    std::size_t take(Slot& slot, std::uint64_t generation, int worker);
    bool call(Slot& slot, std::uint64_t generation, std::size_t index, int worker);
    void start(std::size_t count, const Job* job, RedoableJob redoable);
    // Waits for the run's outputs; for a redoable run, makes again the calls still going on
    // after `wait`.
    void finish(Slot& slot, std::uint64_t generation, std::chrono::steady_clock::duration wait);
    // Makes again the calls of the run that no call has claimed yet, from `firstLeft` on, and moves
    // `firstLeft` past the indices whose outputs are written; true once all are.
    bool redo(Slot& slot, std::uint64_t generation, std::size_t& firstLeft);

    std::vector<std::thread> workers_;
    std::unique_ptr<Slot[]> slots_;
    // Per index of a redoable run, 2g while a call of run g writes its outputs and 2g + 1 once
    // they are written; lower values are left from earlier runs. Grown only once settled.
    std::unique_ptr<std::atomic<std::uint64_t>[]> states_;
    std::size_t stateCount_ = 0;
    // The caller's own counters.
    std::uint64_t published_ = 0;
    std::uint64_t redone_ = 0;
    std::atomic<bool> stopping_{false};
    // The generation of the latest published run.
    alignas(64) std::atomic<std::uint64_t> generation_{0};
};

}  // namespace tovu::vesk
