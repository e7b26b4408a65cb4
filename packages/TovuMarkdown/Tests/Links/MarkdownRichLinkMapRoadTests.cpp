/*
 * Follows map links through the fetcher without leaving the machine. The fixture makes loopback
 * names stand in for the map services, replaces the place lookup and the link preview with its own
 * functions, and records what is requested and previewed. The tests then check which address,
 * title and description a map link ends up with, and which requests were needed for it. Hosts,
 * lookup and preview source are shared by the process, so they are saved in SetUp and put back in
 * TearDown.
 */
#include "TovuMarkdown/Links/MarkdownLinkPreview.h"
#include "TovuMarkdown/Links/MarkdownRichLinkFetcher.h"
#include "TovuMarkdown/Model/MarkdownServiceHosts.h"
#include "TovuMarkdown/Places/MarkdownMapPlace.h"
#include "TovuMarkdown/Places/MarkdownPlaceLookup.h"
#include "TovuTestSupport/LoopbackServer.h"

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

namespace tovu {
namespace {

using platform::URL;
namespace Fetcher = MarkdownRichLinkFetcher;

URL mapURL(const std::string& text) { return *URL::parse(text); }

// Map hosts on loopback: short links on 127.0.0.1, the Apple Maps web host "localhost", consent
// pages on any 127.0.0.x host. Every request the server sees is recorded with its method.
class MarkdownRichLinkMapRoadTests : public ::testing::Test {
protected:
    void SetUp() override {
        auto& routes = server_.routes();
        // Builds a handler that holds its own copy of the target. The port is filled in while
        // answering, as it is not known when the routes are registered.
        const auto redirect = [this](std::string target) {
            return [this, target](const httplib::Request& request, httplib::Response& response) {
                record(request);
                std::string location = target;
                const std::string port = std::to_string(server_.port());
                // Replaces each PORT, since the consent target has two, one of them inside the
                // encoded address. The search starts over after each step and ends because the
                // digits put in never contain PORT.
                for (auto found = location.find("PORT"); found != std::string::npos; found = location.find("PORT")) {
                    location.replace(found, 4, port);
                }
                response.status = 302;
                response.set_header("Location", location);
            };
        };
        // The HTTP library also answers HEAD requests through its Get routes, so these handlers
        // see both methods and record() can tell them apart.
        routes.Get("/short/place", redirect("http://localhost:PORT/place?coordinate=48.2,16.3&name=Cafe"));
        routes.Get("/short/unnamed", redirect("http://localhost:PORT/?ll=48.2,16.3"));
        routes.Get("/short/page", redirect("http://localhost:PORT/page"));
        routes.Get("/short/consent",
                   redirect("http://127.0.0.1:PORT/"
                            "consent?continue=http%3A%2F%2Flocalhost%3APORT%2Fplace%3Fcoordinate%3D1%2C2&hl=de"));
        // Decodes to javascript:alert(1), a target that is no web address.
        routes.Get("/short/bad-consent", redirect("http://127.0.0.1:PORT/consent?continue=javascript%3Aalert(1)"));
        const auto answer = [this](const httplib::Request& request, httplib::Response& response) {
            record(request);
            response.set_content("<title>Some page</title>", "text/html");
        };
        routes.Get("/place", answer);
        routes.Get("/", answer);
        routes.Get("/page", answer);
        routes.Get("/consent", answer);
        server_.start();

        MarkdownServiceHosts hosts;
        hosts.appleMapsShortHost = "127.0.0.1";
        hosts.appleMapsWebHost = "localhost";
        hosts.googleMapsShortHost = "127.0.0.2";
        hosts.googleShortHost = "goo.test";
        hosts.googleConsentHostPrefix = "127.0.0.";
        earlierHosts_ = MarkdownServiceHosts::replace(hosts);
        earlierDetails_ = MarkdownPlaceLookup::details();
        // Stands in for the real preview: it notes the address asked for and answers with the
        // title the test has chosen, without a picture.
        earlierSource_ =
            MarkdownLinkPreview::setSource([this](const URL& asked) -> std::optional<MarkdownLinkPreview::Preview> {
                std::lock_guard lock(mutex_);
                previewed_.push_back(asked.absoluteString());
                return MarkdownLinkPreview::Preview{previewTitle_, std::nullopt};
            });
    }

    // The preview source holds a pointer to this fixture, so it must be taken out before the
    // fixture is destroyed.
    void TearDown() override {
        MarkdownLinkPreview::setSource(earlierSource_);
        MarkdownPlaceLookup::details() = earlierDetails_;
        MarkdownServiceHosts::replace(*earlierHosts_);
    }

    void record(const httplib::Request& request) {
        std::lock_guard lock(mutex_);
        requests_.push_back(request.method + " " + request.path);
    }

    // Returns a copy made under the lock, so a test can go through it while the server is free to
    // add more.
    std::vector<std::string> requests() {
        std::lock_guard lock(mutex_);
        return requests_;
    }

    std::string at(const std::string& path) { return server_.url(path); }

    testing::LoopbackServer server_;
    std::mutex mutex_;
    std::vector<std::string> requests_;
    std::vector<std::string> previewed_;
    std::optional<std::string> previewTitle_;
    std::shared_ptr<const MarkdownServiceHosts> earlierHosts_;
    MarkdownPlaceLookup::Details earlierDetails_;
    MarkdownLinkPreview::Source earlierSource_;
};

TEST_F(MarkdownRichLinkMapRoadTests, aShortLinkIsFollowedWithHeadToItsPlace) {
    // The lookup finds nothing, so the card has to be built from the link alone.
    MarkdownPlaceLookup::details() = [](const MarkdownMapPlace&) { return std::optional<MarkdownPlaceCandidate>(); };
    const auto card = Fetcher::fetch(mapURL(at("/short/place")));
    ASSERT_TRUE(card);
    // For a place the card carries the address the short link leads to, not the short link itself.
    EXPECT_EQ(card->url,
              "http://localhost:" + std::to_string(server_.port()) + "/place?coordinate=48.2,16.3&name=Cafe");
    EXPECT_EQ(card->title, "Cafe");
    EXPECT_EQ(card->host, "localhost");
    EXPECT_EQ(card->description, std::nullopt);
    EXPECT_EQ(requests(), (std::vector<std::string>{"HEAD /short/place", "HEAD /place"}));

    // Has coordinates but no name, which gives the general title for a pin.
    const auto unnamed = Fetcher::fetch(mapURL(at("/short/unnamed")));
    ASSERT_TRUE(unnamed);
    EXPECT_EQ(unnamed->title, "Dropped Pin");
}

TEST_F(MarkdownRichLinkMapRoadTests, consentPagesAreUnwrappedOnlyToWebAddresses) {
    const auto card = Fetcher::fetch(mapURL(at("/short/consent")));
    ASSERT_TRUE(card);
    // The comma is decoded and hl=de is gone, so the address comes from the continue value and not
    // from the whole consent address.
    EXPECT_EQ(card->url, "http://localhost:" + std::to_string(server_.port()) + "/place?coordinate=1,2");
    EXPECT_EQ(card->title, "Dropped Pin");

    // A consent page that points elsewhere stays what it is, which is no place.
    EXPECT_EQ(Fetcher::fetch(mapURL(at("/short/bad-consent"))), std::nullopt);
    // A short link that leads to a page gives nothing, and the page itself is not read.
    EXPECT_EQ(Fetcher::fetch(mapURL(at("/short/page"))), std::nullopt);
    // The single HEAD shows that the redirect was followed to the page, and the absent GET that
    // its content was not asked for.
    const auto seen = requests();
    EXPECT_EQ(std::count(seen.begin(), seen.end(), "GET /page"), 0);
    EXPECT_EQ(std::count(seen.begin(), seen.end(), "HEAD /page"), 1);
}

TEST(MarkdownRichLinkConsentTests, unwrapsTheContinueTargetOfConsentPages) {
    // Runs without the fixture, on the default host names, so that the real consent hosts are
    // recognised. The earlier hosts are put back at the end.
    const auto earlier = MarkdownServiceHosts::replace(MarkdownServiceHosts{});
    // The target is unwrapped both plain and percent-encoded, and parameters after it are dropped.
    // An address stays as it is when the target is missing, empty or not for the web, or when the
    // host merely contains the consent name, as "notconsent" does.
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"https://consent.google.com/ml?continue=https://www.google.com/maps/place/X&gl=DE",
         "https://www.google.com/maps/place/X"},
        {"https://consent.google.de/?continue=https%3A%2F%2Fwww.google.com%2Fmaps%3Fq%3D1%2C2",
         "https://www.google.com/maps?q=1,2"},
        {"https://consent.google.com/ml?gl=DE", "https://consent.google.com/ml?gl=DE"},
        {"https://consent.google.com/ml?continue=javascript:alert(1)",
         "https://consent.google.com/ml?continue=javascript:alert(1)"},
        {"https://consent.google.com/ml?continue=", "https://consent.google.com/ml?continue="},
        {"https://notconsent.google.com/?continue=https://a.b/",
         "https://notconsent.google.com/?continue=https://a.b/"},
    };
    for (const auto& [given, expected] : cases) {
        EXPECT_EQ(Fetcher::unwrappedConsentRedirect(mapURL(std::string(given))).absoluteString(), expected) << given;
    }
    MarkdownServiceHosts::replace(*earlier);
}

TEST_F(MarkdownRichLinkMapRoadTests, applePlacesAreCompletedByTheLookup) {
    // Returns the place it was asked about with an id, a name and an address added, as a
    // successful lookup would.
    MarkdownPlaceLookup::details() = [](const MarkdownMapPlace& place) {
        MarkdownPlaceCandidate found;
        found.id = "I6F";
        found.title = "Café Central";
        found.address = "Herrengasse 14, Wien";
        found.place = place;
        found.place.placeID = "I6F";
        found.kind = MarkdownPlaceCandidate::Kind::pointOfInterest;
        return std::optional<MarkdownPlaceCandidate>(found);
    };
    const auto card = Fetcher::fetch(mapURL("http://localhost/?ll=48.21,16.37"));
    ASSERT_TRUE(card);
    // The address is written anew from the completed place: ll becomes coordinate, the id and the
    // name are added, the scheme turns into https, and é and the space are percent-encoded.
    EXPECT_EQ(card->url, "https://localhost/place?place-id=I6F&coordinate=48.21,16.37&name=Caf%C3%A9%20Central");
    EXPECT_EQ(card->title, "Café Central");
    EXPECT_EQ(card->description, "Herrengasse 14, Wien");
    EXPECT_EQ(card->host, "localhost");

    // Nothing to add: the link stays as it was given.
    MarkdownPlaceLookup::details() = [](const MarkdownMapPlace& place) {
        MarkdownPlaceCandidate same;
        // Dereferencing the name works because the link below has name=Home.
        same.title = *place.name;
        same.place = place;
        return std::optional<MarkdownPlaceCandidate>(same);
    };
    const auto kept = Fetcher::fetch(mapURL("http://localhost/place?coordinate=1,2&name=Home&place-id=P"));
    ASSERT_TRUE(kept);
    // A rewritten address would begin with https, so the kept http shows that the given text was
    // used.
    EXPECT_EQ(kept->url, "http://localhost/place?coordinate=1,2&name=Home&place-id=P");
    EXPECT_EQ(kept->title, "Home");
    EXPECT_TRUE(requests().empty());
}

TEST_F(MarkdownRichLinkMapRoadTests, googlePlacesAreNamedFromTheirPreviewWithoutARequestOfTheirOwn) {
    struct Case {
        std::string link;
        std::optional<std::string> previewTitle;
        std::string title;
        std::optional<std::string> description;
    };
    // The preview title is split at the middle dots. Empty parts, "Google Maps" and a name already
    // known from the link are dropped; the first part left is the title unless the link gave one,
    // and the rest is the description. So "Other · Café Central ·  Bar  · Google Maps" leaves
    // "Other · Bar" for a link that names Café Central. With nothing left the title is "Google
    // Maps".
    const Case cases[] = {
        {"https://127.0.0.2/abc", "Café Central · Coffee shop · Google Maps", "Café Central", "Coffee shop"},
        {"https://127.0.0.2/abd", std::nullopt, "Google Maps", std::nullopt},
        {"https://127.0.0.2/abe", " Google Maps ", "Google Maps", std::nullopt},
        {"https://www.google.com/maps/place/Caf%C3%A9+Central/@48.2,16.3", "Other · Café Central ·  Bar  · Google Maps",
         "Café Central", "Other · Bar"},
        {"https://www.google.com/maps/@48.2,16.3,15z", "A ·  · B", "A", "B"},
        {"https://goo.test/maps/xyz", "Vienna", "Vienna", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.link);
        previewTitle_ = c.previewTitle;
        const auto card = Fetcher::fetch(mapURL(c.link));
        ASSERT_TRUE(card);
        EXPECT_EQ(card->url, c.link);
        EXPECT_EQ(card->title, c.title);
        EXPECT_EQ(card->description, c.description);
        EXPECT_EQ(card->host, "google.com");
        // These cards are text only: no image, no icon and no mark of a preview picture.
        EXPECT_FALSE(card->image || card->favicon || card->preview);
    }
    // One preview for each case, so a link that already names its place is looked up as well, and
    // none is asked for twice.
    EXPECT_EQ(previewed_.size(), std::size(cases));
    EXPECT_TRUE(requests().empty());
}

}  // namespace
}  // namespace tovu
