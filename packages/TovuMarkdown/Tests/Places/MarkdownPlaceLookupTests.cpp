/*
 * Checks how map items become candidates, nearby lists, details and link cards, and how distances
 * are computed. FakeServices is installed as the global service, and the live lookups read its
 * tables: liveNearby joins businesses with a geocoded city, while liveDetails tries the identifier
 * first and the geocoded area second. The fixture keeps the same object in services_, so a test
 * can refill the tables between two calls. The distance test uses no fixture; it compares results
 * with an external program and skips itself when that is absent.
 */
#include "TovuMarkdown/Model/MarkdownServiceHosts.h"
#include "TovuMarkdown/Places/MarkdownPlaceLookup.h"
#include "TovuMarkdown/Places/MarkdownPlaceServices.h"
#include "TovuTestSupport/Commands.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>

namespace tovu {
namespace {

using Kind = MarkdownPlaceCandidate::Kind;
using Provider = MarkdownMapPlace::Provider;

MarkdownMapItem item(std::optional<std::string> name, double latitude, double longitude,
                     std::optional<std::string> identifier = std::nullopt,
                     std::optional<std::string> address = std::nullopt) {
    MarkdownMapItem i;
    i.name = std::move(name);
    i.coordinate = {latitude, longitude};
    i.identifier = std::move(identifier);
    i.fullAddress = std::move(address);
    return i;
}

// Answers from tables; counts what it was asked.
class FakeServices final : public MarkdownPlaceServices {
public:
    std::vector<MarkdownMapItem> pointsOfInterest(LocationCoordinate2D, double radius) override {
        lastRadius = radius;
        return businesses;
    }
    std::vector<MarkdownMapItem> reverseGeocode(LocationCoordinate2D) override { return geocoded; }
    // A refused identifier and an unknown one are separate cases: "Gxyz" is refused here, while
    // "I404" is accepted but matches nothing in item().
    bool acceptsIdentifier(std::string_view identifier) override { return identifier.starts_with("I"); }
    std::optional<MarkdownMapItem> item(std::string_view identifier) override {
        for (const auto& known : items) {
            if (known.identifier == identifier) return known;
        }
        return std::nullopt;
    }

    std::vector<MarkdownMapItem> businesses, geocoded, items;
    double lastRadius = 0;
};

class MarkdownPlaceLookupTests : public ::testing::Test {
protected:
    void SetUp() override {
        earlierHosts_ = MarkdownServiceHosts::replace(MarkdownServiceHosts{});
        earlier_ = MarkdownPlaceServices::replace(services_);
    }
    void TearDown() override {
        MarkdownPlaceServices::replace(earlier_);
        MarkdownServiceHosts::replace(*earlierHosts_);
    }

    std::shared_ptr<FakeServices> services_ = std::make_shared<FakeServices>();
    std::shared_ptr<MarkdownPlaceServices> earlier_;
    std::shared_ptr<const MarkdownServiceHosts> earlierHosts_;
};

TEST_F(MarkdownPlaceLookupTests, itemsBecomeCandidates) {
    struct Case {
        MarkdownMapItem item;
        std::optional<std::string> id;  // none: no candidate
        std::optional<std::string> address;
    };
    MarkdownMapItem shortOnly = item("Shop", 1, 2);
    shortOnly.shortAddress = "Main St";
    const Case cases[] = {
        {item("", 1, 2), std::nullopt, std::nullopt},
        {item(std::nullopt, 1, 2), std::nullopt, std::nullopt},
        {item("Café", 48.858400, 2.2945, "I1", "Café"), "I1", std::nullopt},
        {item("Café", 48.858400, 2.2945, std::nullopt, "Main St 1\n1010  Wien\t"), "Café@48.8584,2.2945",
         "Main St 1 1010 Wien"},
        {shortOnly, "Shop@1,2", "Main St"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.item.name.value_or("<none>"));
        const auto made = MarkdownPlaceLookup::candidate(c.item, Kind::area);
        ASSERT_EQ(made.has_value(), c.id.has_value());
        if (!made) continue;
        EXPECT_EQ(made->id, *c.id);
        EXPECT_EQ(made->title, *c.item.name);
        EXPECT_EQ(made->address, c.address);
        EXPECT_EQ(made->kind, Kind::area);
        EXPECT_EQ(made->distance, std::nullopt);
        EXPECT_EQ(made->place, (MarkdownMapPlace{c.item.coordinate.latitude, c.item.coordinate.longitude, c.item.name,
                                                 c.item.identifier, Provider::apple, true}));
    }
}

TEST_F(MarkdownPlaceLookupTests, nearbyListsTheNearestFirstAndTheCityLast) {
    const MarkdownLocation here{{48.2082, 16.3738}, 30, Date::fromUnix(0)};
    // The items share the user's longitude, so latitude alone sets the order: Near is 0.0001
    // degrees away (about 11.1 m), the ties 0.0008 and Far 0.0018. The ties must keep their given
    // order, and the nameless item at distance zero must not appear.
    services_->businesses = {item("Far", 48.2100, 16.3738, "I3"), item("Near", 48.2083, 16.3738, "I1"),
                             item("", 48.2082, 16.3738), item("Tie A", 48.2090, 16.3738, "I2"),
                             item("Tie B", 48.2090, 16.3738, "I4")};
    MarkdownMapItem city = item("Innere Stadt", 48.2, 16.3);
    city.cityWithContext = "Vienna, Austria";
    services_->geocoded = {city};
    const auto nearby = MarkdownPlaceLookup::liveNearby(here);
    EXPECT_EQ(services_->lastRadius, 250);
    std::vector<std::string> ids;
    for (const auto& c : nearby) ids.push_back(c.id);
    EXPECT_EQ(ids, (std::vector<std::string>{"I1", "I2", "I4", "I3", "city:Vienna, Austria"}));
    // The city entry takes the user's own coordinate, not the 48.2,16.3 of the geocoded item, and
    // its title comes from cityWithContext instead of the name.
    EXPECT_EQ(nearby.back().place,
              (MarkdownMapPlace{48.2082, 16.3738, "Vienna, Austria", std::nullopt, Provider::apple, true}));
    EXPECT_EQ(nearby.back().kind, Kind::area);
    EXPECT_EQ(nearby.back().distance, std::nullopt);
    EXPECT_NEAR(*nearby.front().distance, 11.1, 0.1);

    services_->geocoded.clear();
    EXPECT_EQ(MarkdownPlaceLookup::liveNearby(here).size(), 4u);
    services_->geocoded = {city};
    services_->businesses.clear();
    EXPECT_EQ(MarkdownPlaceLookup::liveNearby(here).size(), 1u);

    // A city already listed is not listed twice, nor a repeated one.
    MarkdownPlaceCandidate again{"city:X", "X", std::nullopt, {}, Kind::area, std::nullopt};
    // This business has the same id as the first city, so the check covers a match between the two
    // lists as well as a repeat within the first.
    MarkdownPlaceCandidate business{"city:X", "X", std::nullopt, {}, Kind::pointOfInterest, std::nullopt};
    MarkdownPlaceCandidate other{"city:Y", "Y", std::nullopt, {}, Kind::area, std::nullopt};
    EXPECT_EQ(MarkdownPlaceLookup::arrange({again, other, other}, {business, business}, here).size(), 3u);
}

TEST_F(MarkdownPlaceLookupTests, detailsComeFromTheIdentifierElseFromTheArea) {
    services_->items = {item("Café Central", 48.21, 16.365, "I6F", "Herrengasse 14")};
    MarkdownMapItem area = item("Herrengasse 14", 48.2, 16.3, std::nullopt, "Herrengasse 14, 1010 Wien");
    services_->geocoded = {area};

    // The place has no name and lies at latitude 48.2, so the title and the 48.21 checked below
    // must come from the item found by its identifier.
    const MarkdownMapPlace known{48.2, 16.3, std::nullopt, "I6F", Provider::apple, true};
    const auto poi = MarkdownPlaceLookup::liveDetails(known);
    ASSERT_TRUE(poi);
    EXPECT_EQ(poi->kind, Kind::pointOfInterest);
    EXPECT_EQ(poi->title, "Café Central");
    EXPECT_EQ(poi->place.latitude, 48.21);

    // An identifier the service does not take, or does not know: the area, keeping the place.
    for (const auto& id :
         {std::optional<std::string>("Gxyz"), std::optional<std::string>("I404"), std::optional<std::string>()}) {
        // What the place already says wins over the geocoder: the title stays "Home", and
        // identifier and provider are returned unchanged. The geocoded item supplies the name
        // inside the id, and the address.
        const MarkdownMapPlace google{48.2, 16.3, "Home", id, Provider::google, true};
        const auto found = MarkdownPlaceLookup::liveDetails(google);
        ASSERT_TRUE(found);
        EXPECT_EQ(found->kind, Kind::area);
        EXPECT_EQ(found->place, google);
        EXPECT_EQ(found->title, "Home");
        EXPECT_EQ(found->id, "Herrengasse 14@48.2,16.3");
        EXPECT_EQ(found->address, "Herrengasse 14, 1010 Wien");
    }
    // With no name on the place, the geocoded item's name becomes the title. If that is empty too,
    // or nothing is geocoded, there is no result.
    const MarkdownMapPlace unnamed{48.2, 16.3, std::nullopt, std::nullopt, Provider::apple, true};
    EXPECT_EQ(MarkdownPlaceLookup::liveDetails(unnamed)->title, "Herrengasse 14");
    services_->geocoded = {item("", 1, 2)};
    EXPECT_EQ(MarkdownPlaceLookup::liveDetails(unnamed), std::nullopt);
    services_->geocoded.clear();
    EXPECT_EQ(MarkdownPlaceLookup::liveDetails(unnamed), std::nullopt);

    // Without a map service nothing is found.
    MarkdownPlaceServices::replace(nullptr);
    // The table still holds I6F, so the empty result is due to the absent service.
    EXPECT_EQ(MarkdownPlaceLookup::liveDetails(known), std::nullopt);
    EXPECT_TRUE(MarkdownPlaceLookup::liveNearby({{1, 2}, 5, Date::fromUnix(0)}).empty());
}

TEST_F(MarkdownPlaceLookupTests, cardsCarryTheVisitAndTheAddress) {
    const MarkdownPlaceCandidate c{
        "I1", "Café", std::nullopt, {48.2, 16.3, "Café", "I1", Provider::apple, true}, Kind::pointOfInterest, 5};
    // The timestamp falls at 12:30 UTC, which is 18:00 at +05:30. The zone is passed in, so the
    // machine's own zone does not matter.
    const auto card = c.card(Date::fromUnix(1748781000), platform::TimeZone::named("Asia/Kolkata"));
    EXPECT_EQ(card.url, "https://maps.apple.com/place?place-id=I1&coordinate=48.2,16.3&name=Caf%C3%A9");
    EXPECT_EQ(card.description, std::nullopt);
    EXPECT_EQ(card.at, "2025-06-01T18:00:00+05:30");
    EXPECT_EQ(card.host, "maps.apple.com");
}

// Distances on the ellipsoid, judged by GeographicLib's own command-line solver.
TEST(MarkdownLocationTests, distancesAgreeWithGeodSolve) {
    if (!testing::runCommand("command -v GeodSolve").succeeded) GTEST_SKIP() << "GeodSolve is missing";
    std::mt19937 random(115);
    std::uniform_real_distribution<double> latitude(-89.9, 89.9), longitude(-180, 180), step(-0.02, 0.02);
    std::vector<std::pair<LocationCoordinate2D, LocationCoordinate2D>> pairs;
    std::ostringstream input;
    // With 17 significant digits a double survives the trip through text, so both sides measure
    // exactly the same points.
    input.precision(17);
    for (int index = 0; index < 200; ++index) {
        const LocationCoordinate2D from{latitude(random), longitude(random)};
        // Mostly nearby places, as the nearby list measures them, and some across the globe.
        const LocationCoordinate2D to =
            index % 10 == 0 ? LocationCoordinate2D{latitude(random), longitude(random)}
                            : LocationCoordinate2D{std::clamp(from.latitude + step(random), -90.0, 90.0),
                                                   from.longitude + step(random)};
        pairs.emplace_back(from, to);
        input << from.latitude << ' ' << from.longitude << ' ' << to.latitude << ' ' << to.longitude << '\n';
    }
    // In inverse mode the program prints two azimuths and then the distance, hence the third
    // column. The single quotes hold because the input consists of numbers, blanks and line
    // breaks.
    const auto output = testing::runCommand("printf '%s' '" + input.str() + "' | GeodSolve -i -p 6 | awk '{print $3}'");
    ASSERT_TRUE(output.succeeded);
    std::istringstream lines(output.output);
    for (const auto& [from, to] : pairs) {
        double reference = 0;
        // Results are matched to pairs by position, so a missing line has to stop the test. The
        // tolerance below is one millimetre.
        ASSERT_TRUE(lines >> reference);
        EXPECT_NEAR(geodesicDistance(from, to), reference, 0.001) << from.latitude << "," << from.longitude;
        EXPECT_NEAR((MarkdownLocation{from, 5, Date::fromUnix(0)}.distance(to)), reference, 0.001);
    }
}

}  // namespace
}  // namespace tovu
