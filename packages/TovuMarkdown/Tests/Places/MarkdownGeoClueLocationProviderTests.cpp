/*
 * Runs the nearby places model and its location provider against a fake location service, and
 * checks both the resulting state and the exact calls the service received. A load asks for
 * permission, takes a fix, and hands it to a lookup that the fixture has replaced with a fixed
 * list. Answers arrive through the main queue, so each test has to drive that queue until its
 * callback has run.
 */
#include "TovuMarkdown/Places/MarkdownGeoClueLocationProvider.h"
#include "TovuMarkdown/Places/MarkdownNearbyPlaces.h"
#include "TovuMarkdown/Places/MarkdownPlaceLookup.h"
#include "TovuTestSupport/FakeGeoClue.h"
#include "TovuTestSupport/MainQueueDriving.h"

#include <gtest/gtest.h>

namespace tovu {
namespace {

using Auth = MarkdownLocationAuthorization;
using Case = MarkdownNearbyPlaces::State::Case;
using Kind = MarkdownPlaceCandidate::Kind;
using testing::FakeGeoClue;

// The title is derived from the id and used for the place as well, so an id alone tells the
// candidates apart. The kind decides whether a candidate survives a city-level fix.
MarkdownPlaceCandidate candidate(std::string id, Kind kind) {
    return {id,           "Title " + id,
            std::nullopt, {48.2, 16.3, "Title " + id, std::nullopt, MarkdownMapPlace::Provider::apple, true},
            kind,         std::nullopt};
}

// The nearby places model over the GeoClue provider, against a fake GeoClue service on a private
// system bus: the whole road from the permission question to the places found.
class MarkdownGeoClueLocationTests : public ::testing::Test {
protected:
    void SetUp() override {
        earlierNearby_ = MarkdownPlaceLookup::nearby();
        // Ignores the location, so a state can differ between rows only through the provider's
        // answer. The lambda holds the fixture's address and sits in a shared hook, so it must be
        // gone before the fixture is.
        MarkdownPlaceLookup::nearby() = [this](const MarkdownLocation&) { return around_; };
    }
    void TearDown() override { MarkdownPlaceLookup::nearby() = earlierNearby_; }

    // Returns false when the callback has not run within ten seconds. The state is worth reading
    // only after true.
    bool loaded(MarkdownNearbyPlaces& nearby) {
        bool done = false;
        nearby.load([&] { done = true; });
        return testing::runMainQueueUntil(
            queue_, [&] { return done; }, std::chrono::seconds(10));
    }

    platform::MainQueue queue_;
    std::vector<MarkdownPlaceCandidate> around_ = {candidate("cafe", Kind::pointOfInterest),
                                                   candidate("city:Vienna", Kind::area)};
    MarkdownPlaceLookup::Nearby earlierNearby_;
};

TEST_F(MarkdownGeoClueLocationTests, theServicesAnswerBecomesTheNearbyState) {
    struct Row {
        const char* name;
        // None means that no service is put on the bus at all, which is not the same as one that
        // refuses.
        std::optional<FakeGeoClue::Answers> service;
        MarkdownNearbyPlaces::State expected;
        Auth status;
        MarkdownLocationAccuracy accuracy;
        std::vector<std::string> calls;
    };
    const auto full = MarkdownLocationAccuracy::full;
    const Row rows[] = {
        // The permission request's start brings the fix, so the location request starts nothing more.
        {"a street-level fix",
         FakeGeoClue::Answers{.location = std::array{48.2082, 16.3738, 25.0}},
         MarkdownNearbyPlaces::State::found(around_),
         Auth::authorizedWhenInUse,
         full,
         {"Start app.tovu 6", "Stop"}},
        // An agent that allows only city level: the areas are kept, the points of interest not.
        {"a city-level fix",
         FakeGeoClue::Answers{.location = std::array{48.2082, 16.3738, 15000.0}},
         MarkdownNearbyPlaces::State::found({around_[1]}),
         Auth::authorizedWhenInUse,
         MarkdownLocationAccuracy::reduced,
         {"Start app.tovu 6", "Stop"}},
        {"refused",
         FakeGeoClue::Answers{.location = std::nullopt, .refuse = true},
         {Case::off, {}},
         Auth::denied,
         full,
         {"Start app.tovu 6"}},
        {"no service", std::nullopt, {Case::unavailable, {}}, Auth::notDetermined, full, {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        FakeGeoClue geoclue;
        ASSERT_TRUE(geoclue.ready()) << geoclue.problem();
        if (row.service) {
            ASSERT_TRUE(geoclue.serve(*row.service)) << geoclue.problem();
        }
        // Made anew for each row, because a provider remembers the permission it was given and
        // would carry it into the next row.
        auto provider = std::make_shared<MarkdownGeoClueLocationProvider>(queue_, "app.tovu");
        MarkdownNearbyPlaces nearby(queue_, provider);
        ASSERT_TRUE(loaded(nearby));
        EXPECT_EQ(nearby.state(), row.expected);
        EXPECT_EQ(provider->authorizationStatus(), row.status);
        EXPECT_EQ(provider->accuracyAuthorization(), row.accuracy);
        if (row.expected.kind == Case::found) {
            ASSERT_TRUE(nearby.location());
            EXPECT_EQ(nearby.location()->coordinate, (LocationCoordinate2D{48.2082, 16.3738}));
            // The rows set no time, so this one comes from the fake service. Its half second must
            // survive the conversion.
            EXPECT_EQ(nearby.location()->timestamp, Date::fromUnix(1700000000.5));
            EXPECT_EQ(provider->lastLocation(), nearby.location());
        } else {
            EXPECT_EQ(nearby.location(), std::nullopt);
        }
        // The last call may reach the service after the load has finished. Waiting for the count
        // first keeps the comparison from running too early, and the exact list then shows any
        // surplus call that has arrived.
        EXPECT_TRUE(testing::runMainQueueUntil(queue_, [&] { return geoclue.calls().size() >= row.calls.size(); }));
        EXPECT_EQ(geoclue.calls(), row.calls);
    }
}

TEST_F(MarkdownGeoClueLocationTests, onceAllowedALaterLoadTakesAFreshFixWithoutAsking) {
    FakeGeoClue geoclue;
    ASSERT_TRUE(geoclue.ready()) << geoclue.problem();
    ASSERT_TRUE(geoclue.serve({.location = std::array{48.2082, 16.3738, 25.0}})) << geoclue.problem();
    // Shared by both models below: the permission is kept here, not in the model, which is why the
    // second load need not ask.
    auto provider = std::make_shared<MarkdownGeoClueLocationProvider>(queue_, "app.tovu");
    {
        // The first model is destroyed at the end of this block, before the second is made, so
        // nothing but the provider links the two.
        MarkdownNearbyPlaces first(queue_, provider);
        ASSERT_TRUE(loaded(first));
    }
    MarkdownNearbyPlaces second(queue_, provider);
    ASSERT_TRUE(loaded(second));
    EXPECT_EQ(second.state(), MarkdownNearbyPlaces::State::found(around_));
    EXPECT_TRUE(testing::runMainQueueUntil(queue_, [&] { return geoclue.calls().size() >= 4; }));
    // One start and stop for each load: the second takes its own fix instead of reusing the last
    // location.
    EXPECT_EQ(geoclue.calls(), (std::vector<std::string>{"Start app.tovu 6", "Stop", "Start app.tovu 6", "Stop"}));
}

TEST_F(MarkdownGeoClueLocationTests, aServiceThatNeverLocatesEndsTheRequestWithoutAFix) {
    FakeGeoClue geoclue;
    ASSERT_TRUE(geoclue.ready()) << geoclue.problem();
    ASSERT_TRUE(geoclue.serve({})) << geoclue.problem();
    // A wait of 300 milliseconds, so that the request gives up long before the ten seconds the
    // test allows.
    MarkdownGeoClueLocationProvider provider(queue_, "app.tovu", std::chrono::milliseconds(300));
    int asked = 0;
    std::vector<std::optional<MarkdownLocation>> fixes;
    // The location is requested right after this without waiting for the answer, so both requests
    // are open together.
    provider.requestWhenInUseAuthorization([&] { ++asked; });
    provider.requestLocation([&](std::optional<MarkdownLocation> fix) { fixes.push_back(fix); });
    ASSERT_TRUE(testing::runMainQueueUntil(
        queue_, [&] { return !fixes.empty(); }, std::chrono::seconds(10)));
    EXPECT_EQ(asked, 1);
    // Permission and fix are separate results: the service accepted the start, so access counts as
    // granted although no location came.
    EXPECT_EQ(provider.authorizationStatus(), Auth::authorizedWhenInUse);
    // Exactly one callback, carrying no location: the request has to end once, neither hanging nor
    // reporting twice.
    EXPECT_EQ(fixes, (std::vector<std::optional<MarkdownLocation>>{std::nullopt}));
    EXPECT_EQ(provider.lastLocation(), std::nullopt);
}

}  // namespace
}  // namespace tovu
