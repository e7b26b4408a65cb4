/*
 * Checks ProcessInfo against sources outside it: the wall clock, a timed sleep, the test program's
 * own name, and what uname and /etc/os-release say through a shell.
 */
#include "TovuPlatform/process/ProcessInfo.h"

#include "TovuTestSupport/Commands.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace tovu::platform {
namespace {

TEST(ProcessInfo, processStartLiesBeforeNowAndWithinThisRun) {
    const Date start = ProcessInfo::processStart();
    const Date now = Date::now();
    // The kernel counts in clock ticks, so allow one tick of rounding past now.
    EXPECT_LE(start.unixSeconds(), now.unixSeconds() + 0.02);
    // Holds as long as the whole test program has run for less than ten minutes when this test is
    // reached.
    EXPECT_LT(now.secondsSince(start), 600.0);
    EXPECT_EQ(ProcessInfo::processStart(), start) << "worked out once";
}

TEST(ProcessInfo, clocksAdvanceAndTheContinuousClockIsNeverBehind) {
    const auto uptime = ProcessInfo::uptimeNanoseconds();
    const auto continuous = ProcessInfo::continuousNanoseconds();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_GE(ProcessInfo::uptimeNanoseconds() - uptime, 5'000'000U);
    // The continuous clock was read second, so this holds even where both clocks show the same
    // time.
    EXPECT_GE(continuous, uptime);
}

TEST(ProcessInfo, executableIsThisTestProgram) {
    EXPECT_EQ(ProcessInfo::executableName(), "TovuPlatformTests");
    EXPECT_EQ(ProcessInfo::executablePath().front(), '/');
}

TEST(ProcessInfo, operatingSystemVersionNamesTheDistributionAndTheKernel) {
    const std::string version = ProcessInfo::operatingSystemVersionString();
    std::string release = tovu::testing::runCommand("uname -sr").output;
    // Drops the trailing newline. If nothing else was printed, npos + 1 wraps to 0 and the whole
    // string is erased.
    release.erase(release.find_last_not_of('\n') + 1);
    EXPECT_TRUE(version.ends_with(release)) << version << " / " << release;
    // Sourcing the file lets the shell resolve its quoting. Without a name there, the check of the
    // ending above is all that applies.
    const std::string pretty = tovu::testing::runCommand(". /etc/os-release && printf %s \"$PRETTY_NAME\"").output;
    if (!pretty.empty()) {
        EXPECT_EQ(version, pretty + ", " + release);
    }
}

}  // namespace
}  // namespace tovu::platform
