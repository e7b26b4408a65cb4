/*
 * Checks that a FileFaultPlan makes one chosen system call fail, and then uses such faults to test
 * the file writers. A plan acts from its construction to the end of its scope on calls made
 * through the calls:: wrappers, counting them separately by kind. The first two tests call the
 * wrappers directly and compare the recorded steps. The last two list every expected call of an
 * atomic write and of a creating append in a table, which failEachStepOnce takes together with a
 * setup, the operation and a check of what is left on disk.
 */
#include "TovuPlatform/fs/FileFaultPlan.h"

#include "TovuPlatform/fs/FileDescriptor.h"
#include "TovuPlatform/fs/FileError.h"
#include "TovuPlatform/fs/Files.h"
#include "TovuTestSupport/FaultSteps.h"
#include "TovuTestSupport/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <thread>

namespace tovu::platform {
namespace {

using tovu::testing::FaultStep;
using tovu::testing::TemporaryDirectory;
namespace fs = std::filesystem;

TEST(FileFaultPlan, FailsOnlyTheNthCallOfItsKindAndCountsEveryCall) {
    TemporaryDirectory folder;
    const std::string path = (folder / "file").string();
    FileDescriptor first;
    {
        FileFaultPlan plan({FileCall::openat, 2, ENOSPC});
        first = FileDescriptor(calls::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
        EXPECT_TRUE(first);
        // Cleared so that the ENOSPC checked below can only come from the failing call.
        errno = 0;
        // The file exists by now, so nothing but the plan can make this fail. It is call 2 because
        // calls::open above counts as openat #1.
        EXPECT_EQ(calls::openat(AT_FDCWD, path.c_str(), O_RDONLY | O_CLOEXEC), -1);
        EXPECT_EQ(errno, ENOSPC);
        EXPECT_TRUE(plan.fired());
        // Once fired, the plan fails nothing more.
        const FileDescriptor third(calls::open(path.c_str(), O_RDONLY | O_CLOEXEC));
        EXPECT_TRUE(third);
        EXPECT_EQ(calls::write(first.get(), "x", 1), 1);
        EXPECT_EQ(calls::fsync(first.get()), 0);
        // The failed openat #2 is recorded like the calls that succeeded, and write and fsync each
        // start their own count at 1.
        EXPECT_EQ(FileFaultPlan::describe(plan.steps()), "openat #1, openat #2, openat #3, write #1, fsync #1");
    }
    // Disarmed: nothing is counted or failed.
    const FileDescriptor again(calls::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    EXPECT_TRUE(again);
    {
        // The plan names renameat2, yet the call below is calls::renameat: both are counted as the
        // one kind.
        FileFaultPlan plan({FileCall::renameat2, 1, EIO});
        EXPECT_EQ(calls::renameat(AT_FDCWD, path.c_str(), AT_FDCWD, (folder / "moved").c_str()), -1);
        EXPECT_EQ(errno, EIO);
        EXPECT_TRUE(fs::exists(path)) << "a failed call is never made";
        EXPECT_EQ(calls::linkat(AT_FDCWD, path.c_str(), AT_FDCWD, (folder / "linked").c_str(), 0), 0);
        EXPECT_EQ(FileFaultPlan::describe(plan.steps()), "renameat2 #1, linkat #1");
    }
}

TEST(FileFaultPlan, APlanOfTheArmingThreadLeavesOtherThreadsAlone) {
    TemporaryDirectory folder;
    const std::string path = (folder / "file").string();
    FileFaultPlan plan({FileCall::openat, 1, EIO}, FileFaultPlan::Threads::arming);
    // This thread must finish first, since it creates the file that the arming thread then opens
    // without O_CREAT. With the file there, a failure with EIO can only be the plan's. The single
    // recorded step shows that this thread's open is not even counted.
    std::thread([&] {
        EXPECT_TRUE(FileDescriptor(calls::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600)));
    }).join();
    EXPECT_FALSE(plan.fired());
    EXPECT_EQ(calls::open(path.c_str(), O_RDONLY | O_CLOEXEC), -1);
    EXPECT_EQ(errno, EIO);
    EXPECT_EQ(FileFaultPlan::describe(plan.steps()), "openat #1");
}

TEST(FileFaultPlan, AnAtomicReplacementKeepsTheOldOrTheNewTextAtEachFailedStep) {
    TemporaryDirectory folder;
    const fs::path file = folder / "note.md";
    // The rows follow the order in which writeFileAtomically makes its calls. The number counts
    // calls of that kind alone, so the third openat comes after the first renameat2.
    const std::vector<FaultStep> table = {
        {FileCall::openat, 1, "open the folder"},
        {FileCall::openat, 2, "create the temporary file"},
        {FileCall::write, 1, "write the text"},
        {FileCall::fsync, 1, "sync the file"},
        {FileCall::renameat2, 1, "rename over the old file"},
        {FileCall::openat, 3, "open the folder to sync it"},
        {FileCall::fsync, 2, "sync the folder"},
    };
    tovu::testing::failEachStepOnce(
        table, folder.path(), [&] { tovu::testing::writeFile(file, "old text\n"); },
        [&] { writeFileAtomically(file, "new text\n"); },
        [&](const FaultStep& step, int) {
            const std::string text = tovu::testing::readFile(file);
            // The rename is the moment of change: a failure after it leaves the new text.
            const bool renamed = step.call == FileCall::fsync ? step.nth == 2 : step.nth == 3;
            // For example, fsync #1 fails before the rename and leaves the old text, while fsync
            // #2 and openat #3 fail after it and leave the new one. A failed renameat2 #1 changes
            // nothing, so it counts as not renamed.
            EXPECT_EQ(text, renamed ? "new text\n" : "old text\n");
        });
}

TEST(FileFaultPlan, AnAppendThatCreatesItsFileLeavesNoFileOrAWholeOneAtEachFailedStep) {
    TemporaryDirectory folder;
    const fs::path file = folder / "log.txt";
    // Compared with the atomic write there is one more openat at the front, the attempt to open
    // the file itself, which moves the folder sync from openat #3 to #4.
    const std::vector<FaultStep> table = {
        {FileCall::openat, 1, "open the file to append"},
        {FileCall::openat, 2, "open the folder"},
        {FileCall::openat, 3, "create the temporary file"},
        {FileCall::write, 1, "write the line"},
        {FileCall::fsync, 1, "sync the file"},
        {FileCall::renameat2, 1, "rename it into place if free"},
        {FileCall::openat, 4, "open the folder to sync it"},
        {FileCall::fsync, 2, "sync the folder"},
    };
    // The setup removes the file so that each run takes the creating path; fs::remove does not
    // throw when there is nothing to remove.
    tovu::testing::failEachStepOnce(
        table, folder.path(), [&] { fs::remove(file); }, [&] { appendToFile(file, "line\n"); },
        [&](const FaultStep&, int) {
            // Both outcomes are right, depending on whether the failed step comes before or after
            // the rename. An empty or partly written file is not.
            if (fs::exists(file)) {
                EXPECT_EQ(tovu::testing::readFile(file), "line\n");
            }
        });
}

}  // namespace
}  // namespace tovu::platform
