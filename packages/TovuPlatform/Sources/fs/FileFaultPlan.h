#pragma once

#include "TovuPlatform/fs/FileCalls.h"

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace tovu::platform {

// For tests: while a plan is armed, every call of FileCalls.h in the process is counted, and the
// one fault it names fails with its errno instead of being made (the call never reaches the
// kernel). One plan at a time; arming a second one while the first lives aborts.
//
// A test records the calls of an operation with an empty plan, then runs it again once for each
// recorded call with a plan that fails that call: "fail each step once".
class FileFaultPlan {
public:
    struct Fault {
        FileCall call = FileCall::openat;
        // 1 for the first call of that kind after arming.
        int nth = 1;
        int error = EIO;
    };
    // One call as the plan saw it: its kind and its number among the calls of that kind.
    struct Step {
        FileCall call = FileCall::openat;
        int nth = 1;
        friend bool operator==(const Step&, const Step&) = default;
    };

    // Which threads' calls the plan counts and may fail: every thread's, or only the calls of the
    // thread that armed it (for an operation whose services go on working in the background,
    // where their calls would interleave with the operation's own at random).
    enum class Threads { all, arming };

    // Counts only.
    explicit FileFaultPlan(Threads threads = Threads::all);
    explicit FileFaultPlan(Fault fault, Threads threads = Threads::all);
    ~FileFaultPlan();
    FileFaultPlan(const FileFaultPlan&) = delete;
    FileFaultPlan& operator=(const FileFaultPlan&) = delete;

    // Runs `meddle` right after each call of kind `call` is made (not one the plan failed), with
    // its number, on the calling thread: another program's change falling between two steps of an
    // operation. Its own file work must not go through FileCalls.h. One hook at a time; set it
    // before the operation starts.
    void afterEach(FileCall call, std::function<void(int nth)> meddle);

    // Every call counted so far, in order.
    std::vector<Step> steps() const;
    // Whether the planned fault has happened.
    bool fired() const;

    static const char* name(FileCall call);
    static std::string describe(const std::vector<Step>& steps);

private:
    friend int detail::plannedFileFault(FileCall call) noexcept;
    // The errno to fail the call with (or 0), and in `meddle` what to run once it is made.
    int next(FileCall call, std::function<void()>& meddle) noexcept;

    mutable std::mutex mutex_;
    std::optional<Fault> fault_;
    std::optional<FileCall> meddledCall_;
    std::function<void(int)> meddle_;
    std::optional<std::thread::id> thread_;
    std::vector<Step> steps_;
    int counts_[fileCallKinds] = {};
    bool fired_ = false;
};

}  // namespace tovu::platform
