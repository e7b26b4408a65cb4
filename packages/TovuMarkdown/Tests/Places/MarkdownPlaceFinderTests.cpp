/*
 * Runs the nearby-places load and the place finder's text answers against scripted location,
 * lookup and search fakes, so no real position or map service decides an outcome. The first
 * fixture swaps the global nearby lookup for a lambda over around_ and hands FakeLocation straight
 * to MarkdownNearbyPlaces. The second builds on it and also installs that FakeLocation and a fake
 * search as the globals behind MarkdownPlaceFinder::answer. A test starts a load or an answer,
 * then drives the queue until the callback has set a local variable. TearDown puts the replaced
 * globals back.
 */
#include "TovuMarkdown/Model/MarkdownServiceHosts.h"
#include "TovuMarkdown/Places/MarkdownNearbyPlaces.h"
#include "TovuMarkdown/Places/MarkdownPlaceFinder.h"
#include "TovuMarkdown/Places/MarkdownPlaceLookup.h"
#include "TovuMarkdown/Places/MarkdownPlaceServices.h"
#include "TovuPlatform/queues/Clock.h"
#include "TovuTestSupport/MainQueueDriving.h"
#include "TovuTestSupport/PinnedTimeZone.h"

#include <gtest/gtest.h>

namespace tovu {
namespace {

using Auth = MarkdownLocationAuthorization;
using Case = MarkdownNearbyPlaces::State::Case;
using Kind = MarkdownPlaceCandidate::Kind;
using Provider = MarkdownMapPlace::Provider;

const MarkdownLocation here{{48.2082, 16.3738}, 20, Date::fromUnix(0)};

// A location service whose answers the test scripts: the status after a permission request
// (none: the request never ends on its own), the fix (none: it never comes).
class FakeLocation final : public MarkdownLocationProvider {
public:
    Auth authorizationStatus() override { return status; }
    // The new status is stored before done runs, so a callback that reads authorizationStatus()
    // sees the outcome of the prompt.
    void requestWhenInUseAuthorization(std::function<void()> done) override {
        ++prompts;
        if (statusAfterPrompt) {
            status = *statusAfterPrompt;
            done();
        } else {
            pendingPrompt = std::move(done);
        }
    }
    MarkdownLocationAccuracy accuracyAuthorization() override { return accuracy; }
    // An empty fix and an unanswered request are different cases. With answersFix true and fix
    // empty, done runs at once with nothing; with answersFix false, done waits in pendingFix until
    // the test calls it.
    void requestLocation(std::function<void(std::optional<MarkdownLocation>)> done) override {
        ++fixes;
        if (answersFix) {
            done(fix);
        } else {
            pendingFix = std::move(done);
        }
    }
    std::optional<MarkdownLocation> lastLocation() override { return last; }

    // The defaults describe a device with permission given, full accuracy and an immediate fix, so
    // a test sets just what differs.
    Auth status = Auth::authorizedWhenInUse;
    std::optional<Auth> statusAfterPrompt;
    MarkdownLocationAccuracy accuracy = MarkdownLocationAccuracy::full;
    bool answersFix = true;
    std::optional<MarkdownLocation> fix = here;
    std::optional<MarkdownLocation> last;
    std::function<void()> pendingPrompt;
    std::function<void(std::optional<MarkdownLocation>)> pendingFix;
    int prompts = 0, fixes = 0;
};

// For id "2" the title and the map name are both "Title 2". The map place has no identifier, so
// its card link consists of coordinate and name.
MarkdownPlaceCandidate finderCandidate(std::string id, Kind kind, std::optional<std::string> address = std::nullopt,
                                       std::optional<double> distance = std::nullopt) {
    return {id,   "Title " + id, std::move(address), {48.2, 16.3, "Title " + id, std::nullopt, Provider::apple, true},
            kind, distance};
}

class MarkdownNearbyTests : public ::testing::Test {
protected:
    // The earlier lookup has to be copied before the assignment, which overwrites it in place. The
    // lambda reads around_ when it is called, so a test may still change the list after SetUp.
    void SetUp() override {
        earlierHosts_ = MarkdownServiceHosts::replace(MarkdownServiceHosts{});
        earlierNearby_ = MarkdownPlaceLookup::nearby();
        MarkdownPlaceLookup::nearby() = [this](const MarkdownLocation& at) {
            asked_ = at;
            return around_;
        };
    }
    // Restoring the lookup also removes the lambda that captured this fixture; left installed, it
    // would refer to a destroyed object once the test is over.
    void TearDown() override {
        MarkdownPlaceLookup::nearby() = earlierNearby_;
        MarkdownServiceHosts::replace(*earlierHosts_);
    }

    // Loads and drives the queue until the load has ended.
    bool loaded(MarkdownNearbyPlaces& nearby, std::chrono::milliseconds limit = std::chrono::seconds(3)) {
        bool done = false;
        nearby.load([&] { done = true; });
        return testing::runMainQueueUntil(
            queue_, [&] { return done; }, limit);
    }

    // Declared before queue_, whose initialiser uses it: members are initialised in declaration
    // order.
    std::shared_ptr<platform::ManualClock> clock_ = std::make_shared<platform::ManualClock>();
    platform::MainQueue queue_{clock_};
    std::shared_ptr<FakeLocation> location_ = std::make_shared<FakeLocation>();
    // One point of interest and one area, so that a result cut down to areas can be told from the
    // full list.
    std::vector<MarkdownPlaceCandidate> around_ = {finderCandidate("a", Kind::pointOfInterest),
                                                   finderCandidate("city:V", Kind::area)};
    std::optional<MarkdownLocation> asked_;
    std::shared_ptr<const MarkdownServiceHosts> earlierHosts_;
    MarkdownPlaceLookup::Nearby earlierNearby_;
};

TEST_F(MarkdownNearbyTests, eachPathOfTheLoadEndsInItsState) {
    struct Row {
        const char* name;
        Auth status;
        std::optional<Auth> afterPrompt;
        MarkdownLocationAccuracy accuracy;
        std::optional<MarkdownLocation> fix;
        MarkdownNearbyPlaces::State expected;
        int prompts, fixes;
    };
    const auto full = MarkdownLocationAccuracy::full, reduced = MarkdownLocationAccuracy::reduced;
    // Reduced accuracy keeps the area and drops the point of interest, which leaves around_[1]. A
    // prompt that ends still undetermined gives unavailable, not off. The rows that end without
    // permission expect 0 fixes: no position may be requested then.
    const Row rows[] = {
        {"granted", Auth::authorizedWhenInUse, std::nullopt, full, here, MarkdownNearbyPlaces::State::found(around_), 0,
         1},
        {"granted always", Auth::authorizedAlways, std::nullopt, full, here,
         MarkdownNearbyPlaces::State::found(around_), 0, 1},
        {"approximate", Auth::authorizedWhenInUse, std::nullopt, reduced, here,
         MarkdownNearbyPlaces::State::found({around_[1]}), 0, 1},
        {"denied", Auth::denied, std::nullopt, full, here, {Case::off, {}}, 0, 0},
        {"restricted", Auth::restricted, std::nullopt, full, here, {Case::off, {}}, 0, 0},
        {"asked, denied", Auth::notDetermined, Auth::denied, full, here, {Case::off, {}}, 1, 0},
        {"asked, allowed", Auth::notDetermined, Auth::authorizedWhenInUse, full, here,
         MarkdownNearbyPlaces::State::found(around_), 1, 1},
        {"asked, undecided", Auth::notDetermined, Auth::notDetermined, full, here, {Case::unavailable, {}}, 1, 0},
        {"no fix", Auth::authorizedWhenInUse, std::nullopt, full, std::nullopt, {Case::unavailable, {}}, 0, 1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // A new fake for each row starts both counters at zero. With a shared one, "granted" would
        // leave fixes at 1 and "granted always" would then read 2.
        location_ = std::make_shared<FakeLocation>();
        location_->status = row.status;
        location_->statusAfterPrompt = row.afterPrompt;
        location_->accuracy = row.accuracy;
        location_->fix = row.fix;
        MarkdownNearbyPlaces nearby(queue_, location_);
        int published = 0;
        // Added before the load so that it sees the whole of it. One notification is expected even
        // where a prompt and a fix both happen, so the steps in between must stay silent.
        nearby.addObserver([&] { ++published; });
        EXPECT_EQ(nearby.state().kind, Case::finding);
        ASSERT_TRUE(loaded(nearby));
        EXPECT_EQ(nearby.state(), row.expected);
        EXPECT_EQ(published, 1);
        EXPECT_EQ(location_->prompts, row.prompts);
        EXPECT_EQ(location_->fixes, row.fixes);
        EXPECT_EQ(nearby.location().has_value(), row.expected.kind == Case::found);
    }
}

TEST_F(MarkdownNearbyTests, aFixThatNeverComesGivesUpAndASecondLoadWaitsForTheFirst) {
    location_->answersFix = false;
    MarkdownNearbyPlaces nearby(queue_, location_);
    int first = 0, second = 0;
    nearby.load([&] { ++first; });
    // This call joins the running load: fixes stays at 1 below, yet its callback must still run
    // once when the first load ends.
    nearby.load([&] { ++second; });
    testing::settleMainQueue(queue_);
    EXPECT_EQ(nearby.state().kind, Case::finding);
    EXPECT_EQ(location_->fixes, 1);
    // Moves the manual clock by the whole timeout, so the test need not wait in real time. The
    // queue is driven afterwards to let the load end.
    clock_->advance(MarkdownNearbyPlaces::fixTimeout);
    ASSERT_TRUE(testing::runMainQueueUntil(queue_, [&] { return first == 1; }));
    EXPECT_EQ(second, 1);
    EXPECT_EQ(nearby.state().kind, Case::unavailable);
    // The late fix finds the load over.
    location_->pendingFix(here);
    // Driving the queue again gives a wrongly accepted fix the chance to show; otherwise the
    // checks could pass before posted work had run.
    testing::settleMainQueue(queue_);
    EXPECT_EQ(nearby.state().kind, Case::unavailable);
    EXPECT_EQ(first, 1);
}

class MarkdownPlaceFinderTests : public MarkdownNearbyTests {
protected:
    // The installed globals share their objects with location_ and services_. Tests on this
    // fixture therefore change fields of location_; assigning a new FakeLocation, as the table
    // test above does, would leave the old one installed.
    void SetUp() override {
        MarkdownNearbyTests::SetUp();
        earlierLocation_ = MarkdownLocationProvider::replace(location_);
        earlierServices_ = MarkdownPlaceServices::replace(services_);
    }
    void TearDown() override {
        MarkdownPlaceServices::replace(earlierServices_);
        MarkdownLocationProvider::replace(earlierLocation_);
        MarkdownNearbyTests::TearDown();
    }

    // Turns the callback into a return value by driving the queue. EXPECT_TRUE is used because
    // gtest's ASSERT macros need a function returning void; after a timeout the empty string makes
    // the caller's comparison fail.
    std::string answer(std::optional<std::string> query, bool nearMe, bool allowsLocation) {
        std::optional<std::string> text;
        MarkdownPlaceFinder::answer(
            std::move(query), nearMe, allowsLocation, [&](std::string t) { text = std::move(t); }, queue_);
        EXPECT_TRUE(testing::runMainQueueUntil(queue_, [&] { return text.has_value(); }));
        return text.value_or("");
    }

    struct Search final : MarkdownPlaceServices {
        std::vector<MarkdownMapItem> search(std::string_view query, std::optional<LocationCoordinate2D> near) override {
            lastQuery = std::string(query);
            lastNear = near;
            return items;
        }
        std::vector<MarkdownMapItem> items;
        std::string lastQuery;
        std::optional<LocationCoordinate2D> lastNear;
    };
    std::shared_ptr<Search> services_ = std::make_shared<Search>();
    std::shared_ptr<MarkdownLocationProvider> earlierLocation_;
    std::shared_ptr<MarkdownPlaceServices> earlierServices_;
    // Pins the zone so that the visit times carry the offset +05:30 wherever the tests run.
    testing::PinnedTimeZone pinned_{"Asia/Kolkata"};
};

TEST_F(MarkdownPlaceFinderTests, locationOutcomesAreToolErrorsOrPlainSentences) {
    struct Row {
        std::optional<std::string> query;
        bool nearMe, allows;
        Auth status;
        std::optional<MarkdownLocation> fix;
        std::vector<MarkdownPlaceCandidate> around;
        std::string expected;
    };
    // A request for nearby places takes precedence over the query: the first row names a café and
    // still gets the location error. Finding nothing is a plain sentence without the tool_error
    // prefix. A query of blanks counts as none, and the last one is trimmed at its ends while its
    // inner quotes are repeated unescaped.
    const Row rows[] = {
        {"Café",
         true,
         false,
         Auth::authorizedWhenInUse,
         here,
         {},
         "tool_error: this device can't tell where the user is. Ask them where they are, or search by name."},
        {std::nullopt,
         true,
         true,
         Auth::denied,
         here,
         {},
         "tool_error: location is off for Tovu. Tell the user they can turn it on in Settings, or search by name."},
        {std::nullopt,
         true,
         true,
         Auth::authorizedWhenInUse,
         std::nullopt,
         {},
         "tool_error: the user's location isn't available right now. Search by name instead."},
        {std::nullopt,
         true,
         true,
         Auth::authorizedWhenInUse,
         here,
         {},
         "No places found near the user. Search by name instead."},
        {" \n\t",
         false,
         true,
         Auth::authorizedWhenInUse,
         here,
         {},
         "tool_error: find_place needs a query, or near_me for where the user is"},
        {std::nullopt,
         false,
         false,
         Auth::authorizedWhenInUse,
         here,
         {},
         "tool_error: find_place needs a query, or near_me for where the user is"},
        {" Say \"hi\" ",
         false,
         false,
         Auth::authorizedWhenInUse,
         here,
         {},
         "No Apple Maps places found for \"Say \"hi\"\"."},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.expected);
        location_->status = row.status;
        location_->fix = row.fix;
        around_ = row.around;
        EXPECT_EQ(answer(row.query, row.nearMe, row.allows), row.expected);
    }
}

TEST_F(MarkdownPlaceFinderTests, nearbyAnswersListFivePlacesVisitedNow) {
    around_.clear();
    for (int index = 1; index <= 7; ++index) {
        // Seven places exceed the limit of five. Places 1 and 3 have a distance, place 2 has an
        // address and the rest have neither, so these heading forms all occur within the first
        // five.
        around_.push_back(finderCandidate(std::to_string(index), Kind::pointOfInterest,
                                          index == 2 ? std::optional<std::string>("Street 2") : std::nullopt,
                                          index == 1   ? 12.5
                                          : index == 3 ? 1234.4
                                                       : std::optional<double>()));
    }
    const std::string text = answer("ignored", true, true);
    EXPECT_EQ(text.find("ignored"), std::string::npos);
    const std::string heading =
        "Places near the user, where they are first. Copy the chosen place's block into the note unchanged; it draws "
        "as a map card.";
    // Distances are rounded to whole metres: 12.5 becomes 13, and 1234.4 becomes 1234 without a
    // switch to kilometres.
    ASSERT_TRUE(text.starts_with(heading + "\n\n1. Title 1 (13 m away)\n```richlink\n")) << text;
    EXPECT_NE(text.find("\n\n2. Title 2 \u2014 Street 2\n```richlink\n"), std::string::npos);
    EXPECT_NE(text.find("\n\n3. Title 3 (1234 m away)\n"), std::string::npos);
    EXPECT_NE(text.find("\n\n5. Title 5\n"), std::string::npos);
    EXPECT_EQ(text.find("\n\n6. "), std::string::npos);
    EXPECT_TRUE(text.ends_with("```"));
    // Every card carries the one visit time of the answer, in the current zone's offset.
    const auto cards = MarkdownRichLink::all(text);
    ASSERT_EQ(cards.size(), 5u);
    ASSERT_TRUE(cards[0].at);
    EXPECT_TRUE(cards[0].at->ends_with("+05:30"));
    for (const auto& card : cards) EXPECT_EQ(card.at, cards[0].at);
    EXPECT_EQ(cards[1].description, "Street 2");
    EXPECT_EQ(cards[1].url, "https://maps.apple.com/place?coordinate=48.2,16.3&name=Title%202");
}

TEST_F(MarkdownPlaceFinderTests, searchesByNameNearTheLastKnownFix) {
    MarkdownMapItem poi;
    poi.name = "Café Central";
    poi.coordinate = {48.2104, 16.3655};
    poi.fullAddress = "Herrengasse 14\n1010 Wien";
    poi.pointOfInterestCategory = "cafe";
    MarkdownMapItem area;
    area.name = "Wien";
    area.coordinate = {48.2, 16.37};
    MarkdownMapItem nameless;
    nameless.coordinate = {1, 2};
    // The cut to five comes before the nameless item is dropped: poi, nameless and three areas are
    // looked at, which leaves four. Filtering first would produce a fifth heading. The equal areas
    // are not merged.
    services_->items = {poi, nameless, area, area, area, area, area};
    location_->last = here;
    const std::string text = answer("cafe central", false, true);
    EXPECT_EQ(services_->lastQuery, "cafe central");
    EXPECT_EQ(services_->lastNear, here.coordinate);
    const std::string heading =
        "Apple Maps places for \"cafe central\". Copy the chosen place's block into the note unchanged; it draws as a "
        "map card.";
    // The line break in the address becomes a space, which keeps the heading on one line. The open
    // bracket starts the distance, which can be given because a last known location is set.
    ASSERT_TRUE(text.starts_with(heading + "\n\n1. Café Central \u2014 Herrengasse 14 1010 Wien (")) << text;
    // Five items looked at, the nameless one skipped: four places, no visit times.
    EXPECT_NE(text.find("\n\n4. Wien ("), std::string::npos);
    EXPECT_EQ(text.find("\n\n5. "), std::string::npos);
    for (const auto& card : MarkdownRichLink::all(text)) EXPECT_EQ(card.at, std::nullopt);

    // Without permission to use the location, no distances and no region.
    const std::string far = answer("cafe central", false, false);
    EXPECT_EQ(services_->lastNear, std::nullopt);
    EXPECT_EQ(far.find(" m away)"), std::string::npos);
    // Now the caller allows location but the user has not decided. The search must go ahead
    // without a region and without raising a prompt, although location_->last is still set.
    location_->status = Auth::notDetermined;
    answer("cafe central", false, true);
    EXPECT_EQ(services_->lastNear, std::nullopt);
    EXPECT_EQ(location_->prompts, 0);
}

}  // namespace
}  // namespace tovu
