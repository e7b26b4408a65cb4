/*
 * Runs the location client against a fake location service and checks both what the caller is told
 * and what the service was asked to do. The callbacks of a locate call arrive on the client's
 * thread and fill an Outcome under its mutex, while the test thread waits on the condition
 * variable before it compares. The fake's record of calls is the other half of the evidence: it
 * shows whether a Start was followed by a Stop. Where a test wants a service, the fake must be
 * serving before the client is asked.
 */
#include "TovuPlatform/location/GeoClueClient.h"

#include "TovuTestSupport/Eventually.h"
#include "TovuTestSupport/FakeGeoClue.h"
#include "TovuTestSupport/ScopedEnvironment.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

namespace tovu::platform {
namespace {

using Access = GeoClueClient::Access;
using Fix = GeoClueClient::Fix;
using testing::FakeGeoClue;

GeoClueClient::Options options(std::chrono::milliseconds fixTimeout = std::chrono::seconds(10)) {
    GeoClueClient::Options given;
    given.desktopId = "app.tovu";
    given.fixTimeout = fixTimeout;
    return given;
}

// What one `locate` reported, gathered from the client's thread.
class Outcome {
public:
    // Both callbacks capture this object, so it has to stay in place for as long as the client may
    // still run them.
    void ask(GeoClueClient& client) {
        client.locate(
            [this](Access access) {
                // Taken because the callback runs on the client's thread while the test thread may
                // be reading the same vectors.
                std::lock_guard lock(mutex_);
                decided_.push_back(access);
                changed_.notify_all();
            },
            [this](std::optional<Fix> fix) {
                std::lock_guard lock(mutex_);
                located_.push_back(fix);
                changed_.notify_all();
            });
    }

    // Waits until the fix (or its absence) came; then what was decided and located, once each.
    bool ended(std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        // Waits for the fix alone. Tests read the decisions straight afterwards, so they also rely
        // on the access callback having run before the fix callback.
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, limit, [&] { return !located_.empty(); });
    }
    // For a request whose fix stays pending: returns as soon as access is settled, or false after
    // the limit.
    bool decided(std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, limit, [&] { return !decided_.empty(); });
    }
    // Returns a copy made under the lock, so a comparison in the test cannot race with a late
    // callback.
    std::vector<Access> decisions() {
        std::lock_guard lock(mutex_);
        return decided_;
    }
    std::vector<std::optional<Fix>> fixes() {
        std::lock_guard lock(mutex_);
        return located_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Access> decided_;
    std::vector<std::optional<Fix>> located_;
};

// Polls the fake's record of calls until it holds `expected` (the Stop after a fix is sent without
// waiting for its answer).
std::vector<std::string> callsOnceThere(const FakeGeoClue& geoclue, std::size_t expected) {
    // The result of the polling is dropped on purpose: if the calls never come, the caller's
    // comparison fails and prints the ones that did. With zero expected calls the condition holds
    // at once.
    testing::eventually([&] { return geoclue.calls().size() >= expected; });
    return geoclue.calls();
}

TEST(GeoClueClient, aStartedClientGivesItsFirstLocationAndIsStoppedAgainEachTime) {
    FakeGeoClue geoclue;
    ASSERT_TRUE(geoclue.ready()) << geoclue.problem();
    ASSERT_TRUE(geoclue.serve({.location = std::array{48.2082, 16.3738, 25.0}})) << geoclue.problem();
    GeoClueClient client(options());

    // Two asking at once share one start and one fix.
    Outcome first;
    Outcome second;
    first.ask(client);
    second.ask(client);
    ASSERT_TRUE(first.ended());
    ASSERT_TRUE(second.ended());
    // The first three numbers are those handed to serve above, compared exactly, so any rounding
    // on the way would fail.
    const Fix expected{48.2082, 16.3738, 25.0, 1700000000.5};
    for (auto* outcome : {&first, &second}) {
        // One-element vectors: a callback run twice for the same request would fail here as well
        // as one not run.
        EXPECT_EQ(outcome->decisions(), std::vector{Access::granted});
        EXPECT_EQ(outcome->fixes(), std::vector<std::optional<Fix>>{expected});
    }
    // We name ourselves and ask for street level before the start, and stop after the fix.
    EXPECT_EQ(callsOnceThere(geoclue, 2), (std::vector<std::string>{"Start app.tovu 6", "Stop"}));

    // The next request starts the service's client again.
    Outcome later;
    later.ask(client);
    ASSERT_TRUE(later.ended());
    EXPECT_EQ(later.fixes(), std::vector<std::optional<Fix>>{expected});
    EXPECT_EQ(callsOnceThere(geoclue, 4),
              (std::vector<std::string>{"Start app.tovu 6", "Stop", "Start app.tovu 6", "Stop"}));
}

TEST(GeoClueClient, refusalsMissingServicesAndSilentServicesEndWithoutAFix) {
    struct Row {
        const char* name;
        // Left empty, serve is not called at all, which differs from Answers{}, a service that
        // accepts the start but has no location to give.
        std::optional<FakeGeoClue::Answers> service;  // none: the bus has no location service
        bool busExists;
        Access access;
        std::vector<std::string> calls;
    };
    const std::vector<Row> rows = {
        {"the agent says no",
         FakeGeoClue::Answers{.location = std::nullopt, .refuse = true},
         true,
         Access::refused,
         {"Start app.tovu 6"}},
        {"no location service on the bus", std::nullopt, true, Access::unavailable, {}},
        {"no system bus at all", std::nullopt, false, Access::unavailable, {}},
        // Started, but no location within the time-out: the client is stopped all the same.
        {"a service that never locates", FakeGeoClue::Answers{}, true, Access::granted, {"Start app.tovu 6", "Stop"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        FakeGeoClue geoclue;
        ASSERT_TRUE(geoclue.ready()) << geoclue.problem();
        if (row.service) {
            ASSERT_TRUE(geoclue.serve(*row.service)) << geoclue.problem();
        }
        // Declared before the client so that it is destroyed after it: the unreachable address
        // covers the client's whole life and ends with this row.
        std::optional<testing::ScopedEnvironment> noBus;
        if (!row.busExists)
            noBus.emplace(std::vector<std::pair<std::string, std::optional<std::string>>>{
                {"DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/tovu-no-bus"}});
        // Short, so that the row that never locates ends after 300 ms, well inside the 10 seconds
        // that ended() allows.
        GeoClueClient client(options(std::chrono::milliseconds(300)));
        Outcome outcome;
        outcome.ask(client);
        ASSERT_TRUE(outcome.ended());
        EXPECT_EQ(outcome.decisions(), std::vector{row.access});
        // Failures are reported through the fix callback too, as one empty fix. Without that,
        // ended() would time out on refusals and missing services.
        EXPECT_EQ(outcome.fixes(), std::vector<std::optional<Fix>>{std::nullopt});
        EXPECT_EQ(callsOnceThere(geoclue, row.calls.size()), row.calls);
    }
}

TEST(GeoClueClient, aClientDestroyedWhileWaitingStopsTheServicesClient) {
    FakeGeoClue geoclue;
    ASSERT_TRUE(geoclue.ready()) << geoclue.problem();
    ASSERT_TRUE(geoclue.serve({})) << geoclue.problem();
    // Outside the block, so it outlives the client and can still be read once the client's
    // destructor has run.
    Outcome outcome;
    {
        GeoClueClient client(options());
        outcome.ask(client);
        // Destroying the client before access was granted could leave no started client to stop.
        // The fix time-out is the 10-second default here, so the request is still waiting when the
        // block closes.
        ASSERT_TRUE(outcome.decided());
    }
    EXPECT_EQ(outcome.decisions(), std::vector{Access::granted});
    EXPECT_TRUE(outcome.fixes().empty()) << "callbacks not run by the destruction never run";
    // Read directly, without polling: the Stop must already be recorded when the destructor
    // returns.
    EXPECT_EQ(geoclue.calls(), (std::vector<std::string>{"Start app.tovu 6", "Stop"}))
        << "the destructor waits for the service to take the Stop";
}

}  // namespace
}  // namespace tovu::platform
