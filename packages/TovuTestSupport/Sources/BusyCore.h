#pragma once

#include <sched.h>

#include <atomic>
#include <thread>
#include <vector>

namespace tovu::testing {

// The processor time the calling thread has spent so far, in seconds.
double threadProcessorSeconds();

// A core shared with busy threads, for tests of work whose limit counts its thread's processor
// time rather than the wall clock: while one lives, the thread that made it runs on one core
// (one of those it may run on) beside `busyThreads` threads that spin there, so that its work
// takes about `busyThreads + 1` times as long by the wall clock as by its processor time. The
// busy threads spin before the constructor returns; the destructor stops them and gives the
// calling thread back the cores it had. Made and destroyed on the same thread.
class BusyCore {
public:
    explicit BusyCore(int busyThreads);
    ~BusyCore();
    BusyCore(const BusyCore&) = delete;
    BusyCore& operator=(const BusyCore&) = delete;

    int core() const { return core_; }

private:
    cpu_set_t saved_{};
    int core_ = -1;
    std::atomic<bool> stop_{false};
    std::atomic<int> spinning_{0};
    std::vector<std::thread> threads_;
};

}  // namespace tovu::testing
