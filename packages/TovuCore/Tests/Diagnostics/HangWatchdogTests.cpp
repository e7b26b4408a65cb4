#include "TovuCore/Diagnostics/HangWatchdog.h"

#include "TovuTestSupport/TemporaryDirectory.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <vector>

namespace tovu {
namespace {

using namespace std::chrono_literals;
using testing::TemporaryDirectory;

// The finished payloads; an atomic write's temporary file may sit beside them for a moment.
std::vector<std::filesystem::path> payloads(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> files;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ignored)) {
        if (entry.path().filename().string().front() != '.') {
            files.push_back(entry.path());
        }
    }
    return files;
}

double hangDuration(const std::filesystem::path& file) {
    const auto payload = nlohmann::json::parse(testing::readFile(file), nullptr, false);
    return payload.is_discarded() ? -1
                                  : payload["hangDiagnostics"][0]["diagnosticMetaData"]["hangDuration"].get<double>();
}

struct HangWatchdogTest : ::testing::Test {
    TemporaryDirectory temporary;
    std::filesystem::path pending = temporary / "pending";
    std::shared_ptr<platform::ManualClock> clock = std::make_shared<platform::ManualClock>();
    platform::MainQueue mainQueue{clock};
    HangWatchdog watchdog{mainQueue, {.pendingDirectory = pending, .appVersion = "1.2", .clock = clock}};

    // Moves time on and lets the watchdog check what is due by then.
    void advance(platform::Clock::Duration amount) {
        clock->advance(amount);
        watchdog.waitForChecks();
    }

    // Moves one check interval on; the watchdog then has a heartbeat on the main queue.
    void postHeartbeat() {
        advance(250ms);
        ASSERT_TRUE(mainQueue.nextDue().has_value());
    }
};

TEST_F(HangWatchdogTest, aStallUnderTwoSecondsIsNoHang) {
    postHeartbeat();
    advance(1750ms);
    mainQueue.runDue();
    postHeartbeat();
    EXPECT_TRUE(payloads(pending).empty());
}

TEST_F(HangWatchdogTest, aStallOfTwoSecondsIsWrittenAtOnceAndCompletedWhenTheMainQueueRunsAgain) {
    postHeartbeat();
    advance(2s);
    ASSERT_EQ(payloads(pending).size(), 1U);
    const auto file = payloads(pending)[0];
    EXPECT_EQ(file.filename().string().rfind("hang-", 0), 0U);
    EXPECT_EQ(file.extension(), ".json");
    ASSERT_EQ(hangDuration(file), 2.0);

    // Still stalled a second later; then the main queue answers and the hang is 3 s long.
    advance(1s);
    mainQueue.runDue();
    advance(250ms);
    EXPECT_EQ(hangDuration(file), 3.0) << testing::readFile(file);

    const auto payload = nlohmann::json::parse(testing::readFile(file));
    EXPECT_EQ(payload["hangDiagnostics"][0]["diagnosticMetaData"]["appVersion"], "1.2");
    EXPECT_FALSE(payload.contains("crashDiagnostics"));
    EXPECT_LT(payload["timeStampBegin"].get<std::string>(), payload["timeStampEnd"].get<std::string>());
    EXPECT_EQ(payloads(pending).size(), 1U);
}

}  // namespace
}  // namespace tovu
