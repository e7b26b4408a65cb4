#include "Runtime/ThreadPool.h"

#include <algorithm>
#include <chrono>

#include <immintrin.h>

namespace tovu::vesk {

namespace {

// Long enough to bridge the gap between the runs of one decoding step, short enough that idle
// workers soon sleep.
constexpr auto spinTime = std::chrono::microseconds(200);

// One step of a busy wait. Now and then it gives the core away, so that a waiting thread does not
// starve the very thread it waits for when the machine has fewer free cores than threads.
void relax(unsigned& spins) {
    if (++spins % 64 == 0) {
        std::this_thread::yield();
    } else {
        _mm_pause();
    }
}

}  // namespace

int ThreadPool::defaultSize() {
    return int(std::clamp(std::thread::hardware_concurrency(), 1u, 64u));
}

ThreadPool::ThreadPool(int threads) : shares_(std::size_t(std::max(threads, 1))) {
    for (int worker = 1; worker < std::max(threads, 1); ++worker) {
        workers_.emplace_back([this, worker] { work(worker); });
    }
}

ThreadPool::~ThreadPool() {
    closeRun();
    stopping_ = true;
    publishRun();
    for (auto& thread : workers_) {
        thread.join();
    }
}

void ThreadPool::closeRun() {
    generation_.fetch_add(1, std::memory_order_seq_cst);
    unsigned spins = 0;
    while (inside_.load(std::memory_order_seq_cst) != 0) {
        relax(spins);
    }
}

void ThreadPool::publishRun() {
    generation_.fetch_add(1, std::memory_order_seq_cst);
    generation_.notify_all();
}

void ThreadPool::run(std::size_t count, const std::function<void(std::size_t, int)>& job) {
    if (count == 0) {
        return;
    }
    if (workers_.empty() || count == 1) {
        for (std::size_t index = 0; index < count; ++index) {
            job(index, 0);
        }
        return;
    }
    closeRun();
    job_ = &job;
    const std::size_t threads = shares_.size();
    for (std::size_t t = 0; t < threads; ++t) {
        shares_[t].next.store(t * count / threads, std::memory_order_relaxed);
        shares_[t].end = (t + 1) * count / threads;
    }
    finished_.store(0, std::memory_order_relaxed);
    publishRun();
    take(0);
    unsigned spins = 0;
    while (finished_.load(std::memory_order_acquire) != count) {
        relax(spins);
    }
}

void ThreadPool::take(int worker) {
    const auto& job = *job_;
    const std::size_t threads = shares_.size();
    std::size_t done = 0;
    // Its own share first, then the others' in turn from the next thread on.
    for (std::size_t turn = 0; turn < threads; ++turn) {
        Share& share = shares_[(std::size_t(worker) + turn) % threads];
        // A share already taken is only read: no write to another core's line for nothing.
        if (turn != 0 && share.next.load(std::memory_order_relaxed) >= share.end) {
            continue;
        }
        for (std::size_t index = share.next.fetch_add(1, std::memory_order_relaxed); index < share.end;
             index = share.next.fetch_add(1, std::memory_order_relaxed)) {
            job(index, worker);
            ++done;
        }
    }
    finished_.fetch_add(done, std::memory_order_release);
}

void ThreadPool::work(int worker) {
    std::uint64_t seen = 0;
    while (true) {
        unsigned spins = 0;
        auto spinUntil = std::chrono::steady_clock::time_point::min();
        std::uint64_t current = generation_.load(std::memory_order_seq_cst);
        // Wait for a published run not yet seen.
        while (current == seen || current % 2 != 0) {
            if (spins % 256 == 0) {
                const auto now = std::chrono::steady_clock::now();
                if (spinUntil == std::chrono::steady_clock::time_point::min()) {
                    spinUntil = now + spinTime;
                } else if (now > spinUntil) {
                    generation_.wait(current, std::memory_order_seq_cst);
                }
            }
            relax(spins);
            current = generation_.load(std::memory_order_seq_cst);
        }
        inside_.fetch_add(1, std::memory_order_seq_cst);
        if (generation_.load(std::memory_order_seq_cst) != current) {
            // The caller began to change the run meanwhile: look again.
            inside_.fetch_sub(1, std::memory_order_seq_cst);
            continue;
        }
        seen = current;
        if (stopping_) {
            inside_.fetch_sub(1, std::memory_order_seq_cst);
            return;
        }
        take(worker);
        inside_.fetch_sub(1, std::memory_order_seq_cst);
    }
}

}  // namespace tovu::vesk
