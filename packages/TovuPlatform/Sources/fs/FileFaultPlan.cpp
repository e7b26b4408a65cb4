/*
 * Counts file calls in an armed plan, fails the chosen one and runs a hook after others. The
 * inline wrappers ask plannedFileFault before a call and runPlannedMeddling after it; between the
 * two, the hook waits in a thread-local, so each thread runs only what its own call set up. Locks
 * are taken in one order, armedMutex and then the plan's mutex_.
 */
#include "TovuPlatform/fs/FileFaultPlan.h"

#include <sys/syscall.h>

#include <cstdio>
#include <cstdlib>
#include <utility>

namespace tovu::platform {
namespace {

// Guards the armed plan, so that a call on another thread never reaches a plan going away.
std::mutex armedMutex;
FileFaultPlan* armedPlan = nullptr;

void arm(FileFaultPlan* plan) {
    const std::lock_guard lock(armedMutex);
    if (armedPlan != nullptr) {
        std::fputs("FileFaultPlan: a second plan armed while one is live\n", stderr);
        std::abort();
    }
    armedPlan = plan;
    // Relaxed order is enough, because the flag only sends callers to plannedFileFault, which
    // reads the plan itself under armedMutex.
    detail::fileFaultPlanArmed.store(true, std::memory_order_relaxed);
}

}  // namespace

std::atomic<bool> detail::fileFaultPlanArmed = false;

// What the calling thread's call, once made, has the plan do.
thread_local std::function<void()> pendingMeddling;

int detail::plannedFileFault(FileCall call) noexcept {
    std::function<void()> meddle;
    int error = 0;
    {
        const std::lock_guard lock(armedMutex);
        // Checked again under the lock, since the plan may have gone away after the caller saw the
        // flag set.
        if (armedPlan != nullptr) error = armedPlan->next(call, meddle);
    }
    // Stored only for a call that will be made. An empty hook is stored too, which clears any
    // earlier one.
    if (error == 0) pendingMeddling = std::move(meddle);
    return error;
}

void detail::runPlannedMeddling() noexcept {
    // Outside the locks: the meddling does file work of its own.
    const std::function<void()> meddle = std::exchange(pendingMeddling, nullptr);
    if (!meddle) return;
    try {
        meddle();
    } catch (...) {
        std::fputs("FileFaultPlan: a meddling hook threw\n", stderr);
        std::abort();
    }
}

int calls::openat2(int folder, const char* name, const void* how, std::size_t size) noexcept {
    if (detail::failsByPlan(FileCall::openat)) {
        return -1;
    }
    return detail::madeByPlan(static_cast<int>(::syscall(SYS_openat2, folder, name, how, size)));
}

int calls::renameat2(int fromFolder, const char* from, int toFolder, const char* to, unsigned flags) noexcept {
    if (detail::failsByPlan(FileCall::renameat2)) {
        return -1;
    }
    return detail::madeByPlan(::renameat2(fromFolder, from, toFolder, to, flags));
}

namespace {

std::optional<std::thread::id> countedThread(FileFaultPlan::Threads threads) {
    if (threads == FileFaultPlan::Threads::all) return std::nullopt;
    return std::this_thread::get_id();
}

}  // namespace

// Arming comes last, after the members are initialised, because another thread's call may reach
// next() at once.
FileFaultPlan::FileFaultPlan(Threads threads) : thread_(countedThread(threads)) { arm(this); }

FileFaultPlan::FileFaultPlan(Fault fault, Threads threads) : fault_(fault), thread_(countedThread(threads)) {
    arm(this);
}

FileFaultPlan::~FileFaultPlan() {
    // Waits for a call that is inside next() on another thread; after that, none can find this
    // plan.
    const std::lock_guard lock(armedMutex);
    armedPlan = nullptr;
    detail::fileFaultPlanArmed.store(false, std::memory_order_relaxed);
}

void FileFaultPlan::afterEach(FileCall call, std::function<void(int nth)> meddle) {
    const std::lock_guard lock(mutex_);
    meddledCall_ = call;
    meddle_ = std::move(meddle);
}

int FileFaultPlan::next(FileCall call, std::function<void()>& meddle) noexcept {
    // Other threads' calls return before the count, so they neither shift the numbers nor use up
    // the fault.
    if (thread_ && *thread_ != std::this_thread::get_id()) return 0;
    const std::lock_guard lock(mutex_);
    const int nth = ++counts_[static_cast<int>(call)];
    try {
        steps_.push_back({call, nth});
        // The hook is copied with its number, so it can run later without mutex_ held.
        if (meddledCall_ == call && meddle_) meddle = [hook = meddle_, nth] { hook(nth); };
    } catch (...) {
        // Out of memory while counting: the step goes unrecorded, the call proceeds as planned.
    }
    // For a fault on write with nth 3, the first two writes return 0 and are made, and the third
    // returns the error. Calls of other kinds in between do not count towards the 3.
    if (fault_ && !fired_ && fault_->call == call && fault_->nth == nth) {
        fired_ = true;
        return fault_->error;
    }
    return 0;
}

std::vector<FileFaultPlan::Step> FileFaultPlan::steps() const {
    const std::lock_guard lock(mutex_);
    return steps_;
}

bool FileFaultPlan::fired() const {
    const std::lock_guard lock(mutex_);
    return fired_;
}

const char* FileFaultPlan::name(FileCall call) {
    switch (call) {
        case FileCall::openat:
            return "openat";
        case FileCall::write:
            return "write";
        case FileCall::fsync:
            return "fsync";
        case FileCall::renameat2:
            return "renameat2";
        case FileCall::linkat:
            return "linkat";
        case FileCall::unlinkat:
            return "unlinkat";
    }
    return "?";
}

std::string FileFaultPlan::describe(const std::vector<Step>& steps) {
    std::string text;
    for (const Step& step : steps) {
        if (!text.empty()) text += ", ";
        text += name(step.call);
        text += " #";
        text += std::to_string(step.nth);
    }
    return text;
}

}  // namespace tovu::platform
