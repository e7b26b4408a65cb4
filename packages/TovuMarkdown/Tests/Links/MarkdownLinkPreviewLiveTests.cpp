/*
 * Runs link previews and card fetches over real HTTP against a loopback server, so that page
 * reading, the picture cap, sessions and the download limit are tested together. The fixture
 * registers its routes before it starts the server, and its atomics carry what the handlers saw
 * back to the test thread. Tests that install a preview source put the former one back at the end,
 * because the source outlives the fixture.
 */
#include "TovuMarkdown/Links/MarkdownDownloadSlots.h"
#include "TovuMarkdown/Links/MarkdownLinkPreview.h"
#include "TovuMarkdown/Links/MarkdownRichLinkFetcher.h"
#include "TovuNetwork/Session/TovuNetwork.h"
#include "TovuTestSupport/LoopbackServer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

namespace tovu {
namespace {

using platform::URL;
namespace Preview = MarkdownLinkPreview;

URL liveURL(const std::string& text) { return *URL::parse(text); }

// The pattern repeats every 251 bytes, which does not divide a power-of-two buffer size, so a
// chunk that is lost, doubled or swapped on the way changes the bytes and not just their number.
std::string pictureOf(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t index = 0; index < size; ++index) bytes[index] = static_cast<char>(index * 7 % 251);
    return bytes;
}

class MarkdownLinkPreviewLiveTests : public ::testing::Test {
protected:
    void SetUp() override {
        auto& routes = server_.routes();
        const auto page = [](std::string head) {
            return [head](const httplib::Request&, httplib::Response& response) {
                response.set_content("<html><head>" + head + "</head><body>text</body></html>", "text/html");
            };
        };
        // The picture's address is relative, so it loads only if it is resolved against the page.
        // In the same way `img/exact` on `/twitter` has to become `/img/exact`.
        routes.Get("/og",
                   page(R"(<meta property="og:title" content="Café"><meta property="og:image" content="/img/small">)"));
        routes.Get("/twitter", page(R"(<title>Plain</title><meta name="twitter:image" content="img/exact">)"));
        routes.Get("/too-big", page(R"(<title>Big</title><meta property="og:image" content="/img/over">)"));
        routes.Get("/broken-image", page(R"(<title>Broken</title><meta property="og:image" content="/img/missing">)"));
        routes.Get("/no-image", page(R"(<title>Words only</title>)"));
        // This page is served as a success and has a title, so only the wording of that title
        // tells it from a real page.
        routes.Get("/bot", page(R"(<title>Just a moment…</title>)"));
        routes.Get("/img/small", [](const httplib::Request&, httplib::Response& response) {
            response.set_content(pictureOf(1000), "image/png");
        });
        routes.Get("/img/exact", [](const httplib::Request&, httplib::Response& response) {
            response.set_content(pictureOf(Preview::maximumImageBytes), "image/png");
        });
        routes.Get("/img/over", [this](const httplib::Request&, httplib::Response& response) {
            // Streamed without a length, so that only the stream's cap can stop it, and far
            // longer than the cap and all the kernel may buffer on a loopback connection (a
            // receive buffer grows to 32 MiB on some machines): it ends only for a reader that
            // reads on past the cap.
            response.set_chunked_content_provider("image/png", [this](std::size_t, httplib::DataSink& sink) {
                const std::string chunk(64 * 1024, 'x');
                for (std::size_t sent = 0; sent < (128 << 20); sent += chunk.size()) {
                    // A write fails once the reader has hung up. Returning here leaves
                    // overFinished_ false, which is how the test learns that the download was cut
                    // short.
                    if (!sink.write(chunk.data(), chunk.size())) return false;
                }
                overFinished_ = true;
                sink.done();
                return true;
            });
        });
        routes.Get("/img/missing", [](const httplib::Request&, httplib::Response& response) { response.status = 404; });
        routes.Get(R"(/slow/(\d+))", [this](const httplib::Request&, httplib::Response& response) {
            const int now = ++concurrent_;
            int seen = most_.load();
            // Keeps the highest count seen without a lock. A failed exchange reloads `seen`: with
            // now = 5 and seen = 3, another handler storing 6 makes the exchange fail, and the
            // loop ends because 5 is not above 6.
            while (now > seen && !most_.compare_exchange_weak(seen, now)) {
            }
            // Holds the request open long enough for others to overlap with it; instant answers
            // would hardly ever be counted together.
            std::this_thread::sleep_for(std::chrono::milliseconds(60));
            // Counted down before the response goes out. Otherwise a client could free its slot
            // and start the next request while this one still counted, and the peak would read too
            // high.
            --concurrent_;
            response.set_content("<title>Slow</title>", "text/html");
        });
        // With 24 workers the server can handle all 20 askers at once, so the limit measured is
        // the client's and not the server's.
        server_.routes().new_task_queue = [] { return new httplib::ThreadPool(24); };
        server_.start();
    }

    std::string at(const std::string& path) { return server_.url(path); }

    testing::LoopbackServer server_;
    std::atomic<bool> overFinished_ = false;
    std::atomic<int> concurrent_ = 0;
    std::atomic<int> most_ = 0;
};

TEST_F(MarkdownLinkPreviewLiveTests, readsTheTitleAndThePictureBytesUpToFiveMebibytes) {
    struct Case {
        std::string path;
        std::optional<std::string> title;  // none: no preview
        std::optional<std::size_t> imageBytes;
    };
    // The cap is inclusive: a picture of exactly maximumImageBytes arrives whole. One that is too
    // long or missing costs only the picture, and the title stays. `/absent` has no route, so the
    // server answers 404 and there is no preview at all.
    const Case cases[] = {
        {"/og", "Café", 1000},
        {"/twitter", "Plain", Preview::maximumImageBytes},
        {"/too-big", "Big", std::nullopt},
        {"/broken-image", "Broken", std::nullopt},
        {"/no-image", "Words only", std::nullopt},
        {"/bot", std::nullopt, std::nullopt},
        {"/absent", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const auto preview = Preview::live(liveURL(at(c.path)));
        ASSERT_EQ(preview.has_value(), c.title.has_value());
        if (!preview) continue;
        EXPECT_EQ(preview->title, c.title);
        ASSERT_EQ(preview->imageData.has_value(), c.imageBytes.has_value());
        if (c.imageBytes) {
            const std::string expected = c.path == "/og" ? pictureOf(1000) : pictureOf(*c.imageBytes);
            EXPECT_TRUE(*preview->imageData == expected);
        }
    }
    // The stream of the large picture was cut at its cap instead of read to its end.
    EXPECT_FALSE(overFinished_.load());
}

TEST_F(MarkdownLinkPreviewLiveTests, underTheTestRunnerTheDefaultSourceAsksNobody) {
    ASSERT_TRUE(TovuNetwork::isRunningTests());
    const auto earlier = Preview::setSource(nullptr);
    // An unchanged count of refusals shows that the default source gives up before it makes a
    // request, rather than having one turned down.
    const auto refusedBefore = TovuNetwork::refusedRequests().size();
    EXPECT_EQ(Preview::preview(liveURL("https://example.com/page"), Date::fromUnix(1000)), std::nullopt);
    EXPECT_EQ(Preview::preview(liveURL(at("/og")), Date::fromUnix(1000)), std::nullopt);
    EXPECT_EQ(server_.requestCount(), 0);
    EXPECT_EQ(TovuNetwork::refusedRequests().size(), refusedBefore);
    Preview::setSource(earlier);
}

TEST_F(MarkdownLinkPreviewLiveTests, thePagesTheFetcherReadIsNotReadAgainForItsPreview) {
    std::atomic<int> asked = 0;
    const auto reading = [&](const URL& address) {
        ++asked;
        return Preview::live(address);
    };
    // The second argument says that this source reads pages as the fetcher does, so a page the
    // fetcher has read may stand as the source's own answer.
    const auto earlier = Preview::setSource(reading, true);
    const auto card = MarkdownRichLinkFetcher::fetch(liveURL(at("/no-image")));
    ASSERT_TRUE(card);
    EXPECT_EQ(card->title, "Words only");
    EXPECT_EQ(asked.load(), 0);
    EXPECT_EQ(server_.requestCount(), 1);
    EXPECT_EQ(Preview::preview(liveURL(at("/no-image")))->title, "Words only");
    EXPECT_EQ(server_.requestCount(), 1);

    // A source of another kind keeps its own answers.
    Preview::setSource(reading, false);
    // Both now read the page: one request by the fetcher and one by the source, on top of the
    // earlier one, which makes three.
    EXPECT_TRUE(MarkdownRichLinkFetcher::fetch(liveURL(at("/no-image"))));
    EXPECT_EQ(asked.load(), 1);
    EXPECT_EQ(server_.requestCount(), 3);
    Preview::setSource(earlier);
}

TEST_F(MarkdownLinkPreviewLiveTests, aFetchThroughTheCallersSessionAsksNoPreview) {
    // The agent's kind of session: private addresses, loopback among them, are refused.
    platform::URLSessionConfiguration configuration;
    configuration.refusesNonPublicAddresses = true;
    const auto restricted = TovuNetwork::session(configuration);
    std::atomic<int> asked = 0;
    const auto earlier = Preview::setSource(
        [&](const URL& address) {
            ++asked;
            return Preview::live(address);
        },
        true);
    // The refusal comes before any connection, so the server counts no request, and the failed
    // fetch does not fall back on the source, which would have reached the page through another
    // session.
    EXPECT_EQ(MarkdownRichLinkFetcher::fetch(liveURL(at("/og")), false, {}, restricted.get()), std::nullopt);
    EXPECT_EQ(asked.load(), 0);
    EXPECT_EQ(server_.requestCount(), 0);
    // Through the process's session the same page is read and its preview stands ready.
    EXPECT_TRUE(MarkdownRichLinkFetcher::fetch(liveURL(at("/og"))));
    Preview::setSource(earlier);
}

TEST_F(MarkdownLinkPreviewLiveTests, atMostSixPreviewsDownloadAtOnce) {
    std::vector<std::thread> askers;
    std::atomic<int> answered = 0;
    // Each asker has an address of its own, so no two of them could be served by one download.
    for (int index = 0; index < 20; ++index) {
        askers.emplace_back([&, index] {
            if (Preview::live(liveURL(at("/slow/" + std::to_string(index))))) ++answered;
        });
    }
    for (auto& asker : askers) asker.join();
    EXPECT_EQ(answered.load(), 20);
    EXPECT_LE(most_.load(), MarkdownDownloadSlot::limit);
    // Without a lower bound the test would also pass if the downloads ran strictly one after
    // another.
    EXPECT_GE(most_.load(), 2);
}

}  // namespace
}  // namespace tovu
