#pragma once

#include "TovuPlatform/fs/FileFaultPlan.h"

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace tovu::testing {

// One step of an operation's table: the nth call of a kind (counted from the start of the
// operation), and what the operation does with it, for the test's messages.
struct FaultStep {
    platform::FileCall call = platform::FileCall::openat;
    int nth = 1;
    std::string what;
    // A failure the operation is built to absorb (it goes on another way): it must then succeed.
    bool absorbed = false;
};

// One part of an operation: what it does and the calls it makes for it, in order.
struct FaultPhase {
    std::string what;
    std::vector<platform::FileCall> calls;
    bool absorbed = false;
};

// The calls of an atomic replacement in a folder already held: the temporary file created,
// written and synced, renamed over the old one, then the folder opened and synced.
extern const std::vector<platform::FileCall> atomicReplacementCalls;

// The phases of a note's checked replacement in a folder already held (PendingFile::commitChecked
// as the note store runs it): the temporary file created, written and synced, and exchanged with
// the note; what it swapped out opened to compare it with what was read (a failure there counts as
// a change: the swapped-out text is read again and kept, and the save goes on, so it is absorbed);
// the folder opened and synced.
extern const std::vector<FaultPhase> checkedReplacementPhases;

// A table with one row per call of the phases, each call numbered among those of its kind.
std::vector<FaultStep> faultTable(const std::vector<FaultPhase>& phases);

// "Fail each step once" for one operation and its table of steps:
// - `setUp` makes the fixture afresh (the vault with the old text) and returns the folder that
//   holds everything the operation writes; `operation` runs the operation once. Its calls,
//   counted with an empty plan, must be the table's steps;
// - then for each step and each of ENOSPC and EIO: `setUp`, the operation under a plan that fails
//   that step, which must throw out of `operation` (a failure never reported as success; an
//   absorbed step must not), and
//   `check`, which looks at what is on disk.
// After every run no pending temporary file is left anywhere below the folder.
// `threads` chooses whose calls the plans count (FileFaultPlan::Threads).
void failEachStepOnce(const std::vector<FaultStep>& table, const std::function<std::filesystem::path()>& setUp,
                      const std::function<void()>& operation,
                      const std::function<void(const FaultStep&, int error)>& check,
                      platform::FileFaultPlan::Threads threads = platform::FileFaultPlan::Threads::all);
// The same with a fixed folder.
void failEachStepOnce(const std::vector<FaultStep>& table, const std::filesystem::path& root,
                      const std::function<void()>& setUp, const std::function<void()>& operation,
                      const std::function<void(const FaultStep&, int error)>& check,
                      platform::FileFaultPlan::Threads threads = platform::FileFaultPlan::Threads::all);

// The pending temporary files below the folder, by their paths relative to it.
std::vector<std::string> pendingFilesBelow(const std::filesystem::path& folder);

}  // namespace tovu::testing
