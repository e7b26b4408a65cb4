/*
 * Runs a file operation once under a plan that only counts its calls, then once more for each step
 * and error with that one call failing, and reports through gtest. faultTable numbers the calls of
 * the phases into the steps that failEachStepOnce compares with the counted ones and then fails.
 * The overload with a fixed root only wraps its setUp and hands over to the one that does the
 * work. After each run the folder is searched for leftover temporary files.
 */
#include "TovuTestSupport/FaultSteps.h"

#include "TovuPlatform/fs/PendingFile.h"

#include <gtest/gtest.h>

#include <cstring>
#include <exception>

namespace tovu::testing {

using platform::FileFaultPlan;

const std::vector<platform::FileCall> atomicReplacementCalls = {
    platform::FileCall::openat,    platform::FileCall::write,  platform::FileCall::fsync,
    platform::FileCall::renameat2, platform::FileCall::openat, platform::FileCall::fsync,
};

const std::vector<FaultPhase> checkedReplacementPhases = {
    {"replace the note",
     {platform::FileCall::openat, platform::FileCall::write, platform::FileCall::fsync, platform::FileCall::renameat2}},
    {"compare what it replaced", {platform::FileCall::openat}, true},
    {"sync the folder", {platform::FileCall::openat, platform::FileCall::fsync}},
};

std::vector<FaultStep> faultTable(const std::vector<FaultPhase>& phases) {
    std::vector<FaultStep> table;
    // The counts run on from phase to phase, since a step's number is taken from the start of the
    // operation. In checkedReplacementPhases the openat calls of the three phases become 1, 2 and
    // 3, and the fsync of the last phase becomes 2.
    int counts[platform::fileCallKinds] = {};
    for (const FaultPhase& phase : phases) {
        for (const platform::FileCall call : phase.calls) {
            table.push_back({call, ++counts[static_cast<int>(call)], phase.what, phase.absorbed});
        }
    }
    return table;
}

std::vector<std::string> pendingFilesBelow(const std::filesystem::path& folder) {
    std::vector<std::string> pending;
    std::error_code error;
    // The error_code overloads keep the walk from throwing: a folder that cannot be opened gives
    // an empty list, and a failed advance ends the walk with what was found so far.
    for (auto it = std::filesystem::recursive_directory_iterator(folder, error);
         !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
        if (platform::PendingFile::isTemporaryName(it->path().filename().string())) {
            pending.push_back(std::filesystem::relative(it->path(), folder).string());
        }
    }
    return pending;
}

void failEachStepOnce(const std::vector<FaultStep>& table, const std::filesystem::path& root,
                      const std::function<void()>& setUp, const std::function<void()>& operation,
                      const std::function<void(const FaultStep&, int error)>& check, FileFaultPlan::Threads threads) {
    failEachStepOnce(
        table,
        [&] {
            setUp();
            return root;
        },
        operation, check, threads);
}

void failEachStepOnce(const std::vector<FaultStep>& table, const std::function<std::filesystem::path()>& setUp,
                      const std::function<void()>& operation,
                      const std::function<void(const FaultStep&, int error)>& check, FileFaultPlan::Threads threads) {
    std::vector<FileFaultPlan::Step> expected;
    for (const FaultStep& step : table) expected.push_back({step.call, step.nth});
    std::filesystem::path root = setUp();
    std::vector<FileFaultPlan::Step> steps;
    {
        // The steps are copied out while the plan lives; the block ends it before the checks and
        // the next setUp.
        FileFaultPlan counting(threads);
        operation();
        steps = counting.steps();
    }
    // A mismatch returns from here, because the numbers in the table would then pick out other
    // calls than the rows describe.
    ASSERT_EQ(FileFaultPlan::describe(steps), FileFaultPlan::describe(expected))
        << "the operation's calls are not its table's steps";
    EXPECT_EQ(pendingFilesBelow(root), std::vector<std::string>());

    for (const FaultStep& step : table) {
        for (const int error : {ENOSPC, EIO}) {
            SCOPED_TRACE(std::string(FileFaultPlan::name(step.call)) + " #" + std::to_string(step.nth) + " (" +
                         step.what + ") fails with " + ::strerrordesc_np(error));
            // setUp may return another folder each time, so the root is taken anew for the checks
            // after the run.
            root = setUp();
            bool threw = false;
            bool fired = false;
            {
                FileFaultPlan plan({step.call, step.nth, error}, threads);
                try {
                    operation();
                } catch (const std::exception&) {
                    threw = true;
                }
                fired = plan.fired();
            }
            // Without this an absorbed step that no longer happens would pass, as nothing throws
            // then either.
            EXPECT_TRUE(fired) << "the step was never reached";
            if (step.absorbed) {
                EXPECT_FALSE(threw) << "a failure the operation is built to absorb stopped it";
            } else {
                EXPECT_TRUE(threw) << "the failure was reported as success";
            }
            EXPECT_EQ(pendingFilesBelow(root), std::vector<std::string>()) << "a half-written file is left";
            check(step, error);
        }
    }
}

}  // namespace tovu::testing
