/*
 * Makes the calling thread share one core with threads that spin there, and reads the processor
 * time of the calling thread alone, which stands still while the others have the core.
 */
#include "TovuTestSupport/BusyCore.h"

#include <pthread.h>
#include <time.h>

namespace tovu::testing {

namespace {

void pinTo(const cpu_set_t& cores) { ::pthread_setaffinity_np(::pthread_self(), sizeof cores, &cores); }

}  // namespace

double threadProcessorSeconds() {
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

BusyCore::BusyCore(int busyThreads) {
    CPU_ZERO(&saved_);
    ::pthread_getaffinity_np(::pthread_self(), sizeof saved_, &saved_);
    core_ = ::sched_getcpu();
    // A failed lookup (-1) or a core outside the saved set gives way to the lowest allowed one:
    // with cores 2 and 5 allowed, the scan stops at 2.
    if (core_ < 0 || !CPU_ISSET(core_, &saved_)) {
        for (core_ = 0; core_ < CPU_SETSIZE && !CPU_ISSET(core_, &saved_); ++core_) {
        }
    }
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(core_, &one);
    pinTo(one);
    for (int i = 0; i < busyThreads; ++i) {
        threads_.emplace_back([this, one] {
            pinTo(one);
            ++spinning_;
            while (!stop_.load(std::memory_order_relaxed)) {
            }
        });
    }
    while (spinning_ < busyThreads) std::this_thread::yield();
}

BusyCore::~BusyCore() {
    stop_ = true;
    // The threads read this object's members, so they must end before it does.
    for (auto& thread : threads_) thread.join();
    pinTo(saved_);
}

}  // namespace tovu::testing
