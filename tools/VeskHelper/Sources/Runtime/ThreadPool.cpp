#include "Runtime/ThreadPool.h"

#include <sched.h>

#include <algorithm>
#include <chrono>

#include <immintrin.h>

namespace tovu::vesk {

namespace {

// Long enough to bridge the gap between the runs of one decoding step, short enough that idle
// workers soon sleep.
constexpr auto spinTime = std::chrono::microseconds(200);
// Runs whose descriptions are kept: a worker held up through this many later runs makes the next
// run that needs its run's place wait for it.
constexpr std::size_t ringSize = 64;
// How long the calling thread waits for a redoable run's last calls before it makes them itself:
// this plus twice its own calls' average, so several calls' time (a decoding job takes 2-5 us,
// one over a long context tens), far less than a thread held off its core (0.1-2 ms).
constexpr auto patience = std::chrono::microseconds(20);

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

bool ThreadPool::Claim::operator()() {
    if (asked_) {
        return won_;
    }
    asked_ = true;
    if (state_ == nullptr) {
        return won_ = true;
    }
    const std::uint64_t writing = 2 * generation_;
    std::uint64_t seen = state_->load(std::memory_order_acquire);
    while (seen < writing) {
        if (state_->compare_exchange_weak(seen, writing, std::memory_order_acq_rel, std::memory_order_acquire)) {
            return won_ = true;
        }
    }
    return won_ = false;
}

int ThreadPool::defaultSize() { return std::clamp(allowedCores(), 1, 64); }

int ThreadPool::allowedCores() {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (::sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
        return std::max(CPU_COUNT(&allowed), 1);
    }
    return int(std::max(std::thread::hardware_concurrency(), 1u));
}

ThreadPool::ThreadPool(int threads) : slots_(std::make_unique<Slot[]>(ringSize)) {
    const std::size_t count = std::size_t(std::max(threads, 1));
    for (std::size_t slot = 0; slot < ringSize; ++slot) {
        slots_[slot].shares = std::vector<Share>(count);
    }
    for (int worker = 1; worker < int(count); ++worker) {
        workers_.emplace_back([this, worker] { work(worker); });
    }
}

ThreadPool::~ThreadPool() {
    settle();
    stopping_.store(true, std::memory_order_seq_cst);
    generation_.fetch_add(1, std::memory_order_seq_cst);
    generation_.notify_all();
    for (auto& thread : workers_) {
        thread.join();
    }
}

void ThreadPool::settle() {
    for (std::size_t slot = 0; slot < ringSize; ++slot) {
        // A worker that enters from now on finds no run here and leaves.
        slots_[slot].generation.store(0, std::memory_order_seq_cst);
        unsigned spins = 0;
        while (slots_[slot].users.load(std::memory_order_seq_cst) != 0) {
            relax(spins);
        }
    }
}

void ThreadPool::run(std::size_t count, const Job& job) {
    if (workers_.empty() || count <= 1) {
        for (std::size_t index = 0; index < count; ++index) {
            job(index, 0);
        }
        return;
    }
    start(count, &job, nullptr);
}

void ThreadPool::runRedoable(std::size_t count, RedoableJob job) {
    if (workers_.empty() || count <= 1) {
        for (std::size_t index = 0; index < count; ++index) {
            Claim claim(nullptr, 0);
            job(index, 0, claim);
        }
        return;
    }
    if (count > stateCount_) {
        settle();
        states_ = std::make_unique<std::atomic<std::uint64_t>[]>(count);
        stateCount_ = count;
    }
    start(count, nullptr, std::move(job));
}

void ThreadPool::start(std::size_t count, const Job* job, RedoableJob redoable) {
    const std::uint64_t generation = ++published_;
    Slot& slot = slots_[generation % ringSize];
    slot.generation.store(0, std::memory_order_seq_cst);
    unsigned spins = 0;
    while (slot.users.load(std::memory_order_seq_cst) != 0) {
        relax(spins);
    }
    slot.count = count;
    slot.job = job;
    slot.redoable = std::move(redoable);
    const std::size_t threads = slot.shares.size();
    for (std::size_t t = 0; t < threads; ++t) {
        slot.shares[t].next.store(t * count / threads, std::memory_order_relaxed);
        slot.shares[t].end = (t + 1) * count / threads;
    }
    slot.finished.store(0, std::memory_order_relaxed);
    slot.generation.store(generation, std::memory_order_seq_cst);
    generation_.store(generation, std::memory_order_seq_cst);
    generation_.notify_all();
    if (job != nullptr) {
        take(slot, generation, 0);
        finish(slot, generation, {});
        return;
    }
    const auto began = std::chrono::steady_clock::now();
    const std::size_t calls = take(slot, generation, 0);
    const auto took = std::chrono::steady_clock::now() - began;
    finish(slot, generation, patience + (calls != 0 ? took * 2 / std::int64_t(calls) : took));
}

bool ThreadPool::call(Slot& slot, std::uint64_t generation, std::size_t index, int worker) {
    if (slot.job != nullptr) {
        (*slot.job)(index, worker);
        return true;
    }
    Claim claim(&states_[index], generation);
    slot.redoable(index, worker, claim);
    // A job that never asked claims on returning.
    if (!claim()) {
        return false;
    }
    states_[index].store(2 * generation + 1, std::memory_order_release);
    return true;
}

std::size_t ThreadPool::take(Slot& slot, std::uint64_t generation, int worker) {
    const std::size_t threads = slot.shares.size();
    std::size_t done = 0;
    // Its own share first, then the others' in turn from the next thread on.
    for (std::size_t turn = 0; turn < threads; ++turn) {
        Share& share = slot.shares[(std::size_t(worker) + turn) % threads];
        // A share already taken is only read: no write to another core's line for nothing.
        if (turn != 0 && share.next.load(std::memory_order_relaxed) >= share.end) {
            continue;
        }
        for (std::size_t index = share.next.fetch_add(1, std::memory_order_relaxed); index < share.end;
             index = share.next.fetch_add(1, std::memory_order_relaxed)) {
            done += call(slot, generation, index, worker) ? 1 : 0;
        }
    }
    if (done != 0) {
        slot.finished.fetch_add(done, std::memory_order_release);
    }
    return done;
}

void ThreadPool::finish(Slot& slot, std::uint64_t generation, std::chrono::steady_clock::duration wait) {
    const bool redoable = slot.job == nullptr;
    unsigned spins = 0;
    auto since = std::chrono::steady_clock::time_point::min();
    std::size_t firstLeft = 0;
    while (slot.finished.load(std::memory_order_acquire) != slot.count) {
        relax(spins);
        if (!redoable || spins % 64 != 0) {
            continue;
        }
        const auto now = std::chrono::steady_clock::now();
        if (since == std::chrono::steady_clock::time_point::min()) {
            since = now;
        } else if (now - since >= wait && redo(slot, generation, firstLeft)) {
            // A thread that wrote outputs and was then held up has not counted them yet.
            return;
        }
    }
}

bool ThreadPool::redo(Slot& slot, std::uint64_t generation, std::size_t& firstLeft) {
    bool written = true;
    for (std::size_t index = firstLeft; index < slot.count; ++index) {
        const std::uint64_t state = states_[index].load(std::memory_order_acquire);
        bool done = state == 2 * generation + 1;
        if (state < 2 * generation && call(slot, generation, index, 0)) {
            ++redone_;
            done = true;
        }
        written = written && done;
        if (written) {
            firstLeft = index + 1;
        }
    }
    return written;
}

void ThreadPool::work(int worker) {
    std::uint64_t seen = 0;
    while (true) {
        unsigned spins = 0;
        auto spinUntil = std::chrono::steady_clock::time_point::min();
        std::uint64_t current = generation_.load(std::memory_order_acquire);
        // Wait for a run not yet seen.
        while (current == seen) {
            if (spins % 256 == 0) {
                const auto now = std::chrono::steady_clock::now();
                if (spinUntil == std::chrono::steady_clock::time_point::min()) {
                    spinUntil = now + spinTime;
                } else if (now > spinUntil) {
                    generation_.wait(current, std::memory_order_acquire);
                }
            }
            relax(spins);
            current = generation_.load(std::memory_order_acquire);
        }
        if (stopping_.load(std::memory_order_seq_cst)) {
            return;
        }
        // A worker that comes late goes straight to the latest run.
        seen = current;
        Slot& slot = slots_[current % ringSize];
        slot.users.fetch_add(1, std::memory_order_seq_cst);
        if (slot.generation.load(std::memory_order_seq_cst) == current) {
            take(slot, current, worker);
        }
        slot.users.fetch_sub(1, std::memory_order_release);
    }
}

}  // namespace tovu::vesk
