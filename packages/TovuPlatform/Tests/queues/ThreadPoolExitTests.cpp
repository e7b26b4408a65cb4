#include "TovuPlatform/process/ProcessInfo.h"
#include "TovuPlatform/queues/Clock.h"
#include "TovuPlatform/queues/ThreadPool.h"
#include "TovuPlatform/text/Regex.h"
#include "TovuTestSupport/ChildProcesses.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

namespace tovu {
namespace {

using platform::ThreadPool;

// Only trivially destructible state here: the exit handler and the work read it after every
// static object of the program has gone.
constexpr int workers = 3;
std::atomic<long> callsMade{0};
std::atomic<bool> stopAsked{false};
std::atomic<int> workersStopped{0};

bool waitFor(const auto& condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Each call reads what a static holds on the heap, so that a static already destroyed is a read
// of freed memory, which the address sanitizer reports.
void callWhatStaticsServe() {
    const auto regex = platform::Regex::cached("exit[0-9]+");
    const auto clock = platform::Clock::system();
    const std::string path = platform::ProcessInfo::executablePath();
    if (!regex || !clock || path.empty()) std::abort();
}

TEST(ThreadPoolExitChild, keepsWorkingWhileTheProgramExits) {
    if (!testing::isTestChild()) {
        GTEST_SKIP() << "runs in a child process of the thread pool exit test";
    }
    // Registered before the work first makes the statics it reads, so it runs after their
    // destructors would: the work is then made to call again before the process ends.
    std::atexit([] {
        const long before = callsMade.load();
        const bool calledAgain = waitFor([&] { return callsMade.load() >= before + 100; });
        stopAsked = true;
        if (!calledAgain || !waitFor([] { return workersStopped.load() == workers; })) std::_Exit(3);
    });
    for (int worker = 0; worker < workers; ++worker) {
        ThreadPool::shared().async([] {
            while (!stopAsked) {
                callWhatStaticsServe();
                ++callsMade;
            }
            ++workersStopped;
        });
    }
    ASSERT_TRUE(waitFor([] { return callsMade.load() > 0; }));
    // The test ends, main returns and the exit handlers run while the pool keeps calling.
}

TEST(ThreadPoolExitTest, workRunningAsTheProgramExitsFindsWhatItReadsStillThere) {
    const auto end = testing::runTestInChild("ThreadPoolExitChild.keepsWorkingWhileTheProgramExits");
    EXPECT_EQ(end.signal, 0);
    EXPECT_EQ(end.exitStatus, 0);
}

}  // namespace
}  // namespace tovu
