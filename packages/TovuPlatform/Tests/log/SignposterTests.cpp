/*
 * Checks the lines that a signposter writes into a trace marker, with an ordinary file in a
 * temporary folder standing in for the kernel's. The marker has to exist before the signposter is
 * built, because its presence decides whether signposting is enabled; events and intervals then
 * become one line of text each.
 */
#include "TovuPlatform/log/Signposter.h"

#include "TovuTestSupport/TemporaryDirectory.h"

#include <gtest/gtest.h>

namespace tovu::platform {
namespace {

using tovu::testing::TemporaryDirectory;

TEST(Signposter, writesOneLinePerEventToTheTraceMarker) {
    TemporaryDirectory temporary;
    const auto marker = temporary / "trace_marker";
    // Created empty beforehand; without the file the signposter would be off, as the last test
    // shows.
    tovu::testing::writeFile(marker, "");
    Signposter signposter("app.tovu.mac", "PointsOfInterest", marker);
    ASSERT_TRUE(signposter.isEnabled());
    signposter.emitEvent("Launch", "appInit");
    signposter.emitEvent("Launch", "windowShown");
    // Both lines must be there, so the second event may not overwrite the first.
    EXPECT_EQ(tovu::testing::readFile(marker),
              "app.tovu.mac PointsOfInterest Launch: appInit\n"
              "app.tovu.mac PointsOfInterest Launch: windowShown\n");
}

TEST(Signposter, intervalsBeginAndEndByNameAndId) {
    TemporaryDirectory temporary;
    const auto marker = temporary / "trace_marker";
    tovu::testing::writeFile(marker, "");
    Signposter signposter("app.tovu.mac", "EditorPerformance", marker);
    // The IDs keep overlapping intervals of the same name apart, so two calls must not give the
    // same one.
    const auto first = Signposter::makeSignpostID();
    const auto second = Signposter::makeSignpostID();
    EXPECT_NE(first, second);
    signposter.beginInterval("InputToFirstDraw", first, "length=3");
    signposter.endInterval("InputToFirstDraw", first, "changed=true");
    EXPECT_EQ(tovu::testing::readFile(marker), "app.tovu.mac EditorPerformance InputToFirstDraw begin " +
                                                   std::to_string(first) +
                                                   ": length=3\n"
                                                   "app.tovu.mac EditorPerformance InputToFirstDraw end " +
                                                   std::to_string(first) + ": changed=true\n");
}

TEST(Signposter, isOffWithoutATraceBufferAndNeverCreatesOne) {
    TemporaryDirectory temporary;
    // Not even the folder "tracing" exists.
    const auto marker = temporary / "tracing" / "trace_marker";
    Signposter signposter("app.tovu.mac", "PointsOfInterest", marker);
    EXPECT_FALSE(signposter.isEnabled());
    // Emitting while disabled must do nothing, and above all not create the marker.
    signposter.emitEvent("Launch", "appInit");
    EXPECT_FALSE(std::filesystem::exists(marker));
}

}  // namespace
}  // namespace tovu::platform
