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
    // Decoding is bound by memory bandwidth, which a handful of cores already saturate.
    const unsigned hardware = std::thread::hardware_concurrency();
    return int(std::clamp(hardware, 1u, 8u));
}

ThreadPool::ThreadPool(int threads) {
    for (int worker = 1; worker < std::max(threads, 1); ++worker) {
        workers_.emplace_back([this, worker] { work(worker); });
    }
}

ThreadPool::~ThreadPool() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        generation_.fetch_add(1);
    }
    wake_.notify_all();
    for (auto& thread : workers_) {
        thread.join();
    }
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
    {
        std::lock_guard lock(mutex_);
        job_ = &job;
        count_ = count;
        next_.store(0);
        finished_.store(0);
        generation_.fetch_add(1);
    }
    wake_.notify_all();
    take(job, count, 0);
    unsigned spins = 0;
    while (finished_.load(std::memory_order_acquire) < count) {
        relax(spins);
    }
    {
        std::lock_guard lock(mutex_);
        job_ = nullptr;
    }
    // A worker that joined late only finds the counter exhausted; wait until it has left.
    while (busy_.load() != 0) {
        relax(spins);
    }
}

void ThreadPool::take(const std::function<void(std::size_t, int)>& job, std::size_t count,
                      int worker) {
    for (std::size_t index = next_.fetch_add(1); index < count; index = next_.fetch_add(1)) {
        job(index, worker);
        finished_.fetch_add(1, std::memory_order_release);
    }
}

void ThreadPool::work(int worker) {
    std::uint64_t seen = 0;
    while (true) {
        const auto spinUntil = std::chrono::steady_clock::now() + spinTime;
        unsigned spins = 0;
        while (generation_.load() == seen && std::chrono::steady_clock::now() < spinUntil) {
            relax(spins);
        }
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [&] { return generation_.load() != seen; });
        seen = generation_.load();
        if (stopping_) {
            return;
        }
        if (job_ == nullptr) {
            continue;
        }
        const auto* job = job_;
        const std::size_t count = count_;
        busy_.fetch_add(1);
        lock.unlock();
        take(*job, count, worker);
        busy_.fetch_sub(1);
    }
}

}  // namespace tovu::vesk
