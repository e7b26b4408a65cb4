/*
 * Marks launch milestones and checks the times kept for them, in memory and in a JSON trace file.
 * Marks are state of the whole process and a milestone keeps its first time, so the file test
 * starts LaunchTraceChild in a child process with TOVU_LAUNCH_TRACE naming a temporary file. The
 * child marks two milestones and exits; the parent then compares the file with Python's output and
 * reads its members.
 */
#include "TovuCore/Diagnostics/LaunchTrace.h"

#include "TovuPlatform/fs/Files.h"
#include "TovuTestSupport/ChildProcesses.h"
#include "TovuTestSupport/Commands.h"
#include "TovuTestSupport/TemporaryDirectory.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>

namespace tovu {
namespace {

using LaunchTrace::Milestone;

TEST(LaunchTrace, rawValuesAreTheCaseNames) {
    EXPECT_EQ(LaunchTrace::rawValue(Milestone::appInit), "appInit");
    EXPECT_EQ(LaunchTrace::rawValue(Milestone::didFinishLaunching), "didFinishLaunching");
    EXPECT_EQ(LaunchTrace::rawValue(Milestone::vaultListed), "vaultListed");
    EXPECT_EQ(LaunchTrace::allMilestones.size(), 12U);
}

TEST(LaunchTrace, millisecondsKeepOneDecimalRoundedHalfAwayFromZero) {
    EXPECT_DOUBLE_EQ(LaunchTrace::roundedMilliseconds(12.34567), 12345.7);
    EXPECT_DOUBLE_EQ(LaunchTrace::roundedMilliseconds(0.00005), 0.1);
    EXPECT_DOUBLE_EQ(LaunchTrace::roundedMilliseconds(0.00004), 0.0);
    EXPECT_DOUBLE_EQ(LaunchTrace::roundedMilliseconds(-0.00005), -0.1);
}

TEST(LaunchTrace, aMilestoneIsReachedOnceAndKeepsItsFirstTime) {
    // Needs a process in which nothing has marked noteRead before.
    EXPECT_FALSE(LaunchTrace::hasReached(Milestone::noteRead));
    LaunchTrace::mark(Milestone::noteRead);
    EXPECT_TRUE(LaunchTrace::hasReached(Milestone::noteRead));
    const double first = LaunchTrace::marks().at("noteRead");
    EXPECT_GE(first, 0.0);
    // The upper bound is the process's age at this later moment plus 20 ms of slack, times 1000 to
    // get milliseconds.
    EXPECT_LE(first, (Date::now().secondsSince(LaunchTrace::processStart()) + 0.02) * 1000);

    LaunchTrace::mark(Milestone::noteRead);
    EXPECT_EQ(LaunchTrace::marks().at("noteRead"), first);
}

// The child: the trace file's name is read once per process, so a fresh process marks.
TEST(LaunchTraceChild, marksIntoTheTraceFile) {
    if (!testing::isTestChild()) {
        GTEST_SKIP() << "runs in a child process of the trace file test";
    }
    // The skip has to come first: without the variable getenv returns null, and a path cannot be
    // built from that.
    const std::filesystem::path file = std::getenv("TOVU_LAUNCH_TRACE");
    LaunchTrace::mark(Milestone::appInit);
    LaunchTrace::mark(Milestone::windowShown);
    // Reaching a milestone again does not rewrite the file.
    const auto identity = platform::itemInfo(file).identity;
    LaunchTrace::mark(Milestone::windowShown);
    EXPECT_EQ(platform::itemInfo(file).identity, identity);
}

TEST(LaunchTrace, theTraceFileHoldsEveryMilestoneAsSortedCompactJSON) {
    testing::TemporaryDirectory temporary;
    const auto file = temporary / "launch.json";
    const auto end =
        testing::runTestInChild("LaunchTraceChild.marksIntoTheTraceFile", {{"TOVU_LAUNCH_TRACE", file.string()}});
    // A skipped test also exits with 0, so it takes the member checks below to show that the child
    // really marked.
    ASSERT_EQ(end.exitStatus, 0);

    EXPECT_TRUE(testing::runCommand("python3 -m json.tool '" + file.string() + "' >/dev/null").succeeded);
    const std::string text = testing::readFile(file);
    // Python writes the same data again with sorted keys and no spaces, so equal bytes mean the
    // file was already in that form. The empty end keeps print from adding a line feed, so the
    // file must not end in one either.
    const auto sortedCompact = testing::runCommand(
        "python3 -c 'import json,sys; print(json.dumps(json.load(open(sys.argv[1])), sort_keys=True, "
        "separators=(\",\",\":\")), end=\"\")' '" +
        file.string() + "'");
    EXPECT_EQ(text, sortedCompact.output);

    const auto trace = nlohmann::json::parse(text);
    ASSERT_EQ(trace.size(), 3U);
    for (const char* member : {"millisecondsSinceProcessStart", "uptimeNanoseconds"}) {
        EXPECT_EQ(trace[member].size(), 2U) << member;
        EXPECT_TRUE(trace[member].contains("appInit") && trace[member].contains("windowShown")) << member;
    }
    EXPECT_LE(trace["millisecondsSinceProcessStart"]["appInit"].get<double>(),
              trace["millisecondsSinceProcessStart"]["windowShown"].get<double>());
    const auto startUptime = trace["processStartUptimeNanoseconds"].get<std::uint64_t>();
    EXPECT_LE(startUptime, trace["uptimeNanoseconds"]["appInit"].get<std::uint64_t>());
    EXPECT_EQ(platform::itemInfo(file).permissions & 0777, 0600U);
}

}  // namespace
}  // namespace tovu
