/*
 * Runs the favicon cache and the view that shows its icons against a small HTTP server on this
 * machine. The fixture registers a route for each kind of answer, then starts the server; a test
 * asks the cache for a URL and drives the main queue until the callback comes. The server's
 * request count tells a remembered answer from a new download. The tests cover size and status
 * limits, stopping an oversized body, sharing one download, dropping the oldest answer, and what
 * the view shows between answers.
 */
#include "TovuMarkdownEditor/Links/LinkFaviconCache.h"
#include "TovuMarkdownEditor/Links/LinkFaviconView.h"
#include "TovuPlatform/image/PictureThumbnail.h"
#include "TovuTestSupport/Eventually.h"
#include "TovuTestSupport/LoopbackServer.h"
#include "TovuTestSupport/MainQueueDriving.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

namespace tovu {
namespace {

std::string png(int width, int height) {
    platform::Image image{width, height, std::vector<std::uint8_t>(static_cast<std::size_t>(width * height * 4), 200)};
    return *platform::pngData(image);
}

// An icon file holding one PNG entry, the form most sites serve today.
std::string ico(int side) {
    const std::string picture = png(side, side);
    // The length is given because the header holds zero bytes; without it the string would end at
    // the first one and be empty.
    std::string file("\0\0\1\0\1\0", 6);
    const auto byte = [&](unsigned value) { file.push_back(static_cast<char>(value & 0xFF)); };
    const auto le32 = [&](std::uint32_t value) {
        for (int shift = 0; shift < 32; shift += 8) byte(value >> shift);
    };
    byte(static_cast<unsigned>(side));
    byte(static_cast<unsigned>(side));
    byte(0);
    byte(0);
    byte(1);
    byte(0);
    byte(32);
    byte(0);
    le32(static_cast<std::uint32_t>(picture.size()));
    // Where the picture starts: 6 header bytes plus the 16 of this entry, which are eight single
    // bytes and two 4-byte numbers. Adding a field above would move it.
    le32(22);
    return file + picture;
}

// An SVG of exactly `size` bytes, padded inside a comment.
std::string svg(std::size_t size) {
    const std::string head =
        R"(<svg xmlns="http://www.w3.org/2000/svg" width="32" height="16"><rect width="32" height="16" fill="red"/><!--)";
    const std::string tail = "--></svg>";
    // The size must be at least that of head and tail together, since the subtraction is unsigned
    // and would wrap round to a huge count.
    return head + std::string(size - head.size() - tail.size(), ' ') + tail;
}

class LinkFaviconTests : public ::testing::Test {
protected:
    void SetUp() override {
        auto& routes = server_.routes();
        // The handler keeps its own copies of the status, body and type, because it runs on
        // requests that come after SetUp has returned.
        const auto serve = [](int status, std::string body, std::string type) {
            return [status, body, type](const httplib::Request&, httplib::Response& response) {
                response.status = status;
                response.set_content(body, type);
            };
        };
        routes.Get("/icon.png", serve(200, png(48, 24), "image/png"));
        routes.Get("/favicon.ico", serve(200, ico(16), "image/x-icon"));
        routes.Get("/icon.svg", serve(200, svg(600), "image/svg+xml"));
        routes.Get("/exact.svg", serve(200, svg(LinkFaviconCache::maximumBytes), "image/svg+xml"));
        routes.Get("/over.svg", serve(200, svg(LinkFaviconCache::maximumBytes + 1), "image/svg+xml"));
        // Sent as a final answer: the client takes a 1xx status for an interim one.
        routes.Get("/199", serve(199, png(8, 8), "image/png"));
        routes.Get("/299", serve(299, png(8, 8), "image/png"));
        routes.Get("/300", serve(300, png(8, 8), "image/png"));
        routes.Get("/404", serve(404, png(8, 8), "image/png"));
        routes.Get("/text", serve(200, "not a picture", "text/plain"));
        // One route gives any number of different URLs, each answered with a failure, for filling
        // the cache.
        routes.Get(R"(/n/(\d+))", serve(404, "", "text/plain"));
        routes.Get("/endless", [this](const httplib::Request&, httplib::Response& response) {
            response.set_chunked_content_provider("image/png", [this](std::size_t, httplib::DataSink& sink) {
                // Small writes with pauses, so that socket buffers cannot take the whole body
                // before the client has read its limit.
                const std::string chunk(16 * 1024, 'x');
                // The whole body is 320 chunks of 16 KiB, so with the pauses a full transfer takes
                // at least 640 ms. A write that fails means the client has gone, and that is what
                // stopped_ records.
                while (sent_ < endlessBytes) {
                    if (!sink.write(chunk.data(), chunk.size())) {
                        stopped_ = true;
                        return false;
                    }
                    sent_ += chunk.size();
                    std::this_thread::sleep_for(std::chrono::milliseconds(2));
                }
                sink.done();
                return true;
            });
        });
        // A small send buffer keeps the kernel from absorbing the endless body.
        routes.set_socket_options([](socket_t socket) {
            const int size = 32 * 1024;
            setsockopt(socket, SOL_SOCKET, SO_SNDBUF, &size, sizeof(size));
            // Setting our own socket options replaces the library's defaults, so address reuse has
            // to be asked for again here.
            const int yes = 1;
            setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
        });
        server_.start();
    }

    // The icon for a source, driving the queue until it is answered.
    LinkFaviconCache::Icon icon(const std::string& source) {
        bool answered = false;
        LinkFaviconCache::Icon result;
        cache_.image(source, [&](LinkFaviconCache::Icon icon) {
            answered = true;
            result = std::move(icon);
        });
        // The answer is delivered through the queue, so waiting without driving it would never
        // end. The callback writes to locals of this method, which is why the method stays here
        // until it has run.
        EXPECT_TRUE(testing::runMainQueueUntil(
            queue_, [&] { return answered; }, std::chrono::seconds(10)))
            << source;
        return result;
    }

    std::string at(const std::string& path) { return server_.url(path); }

    testing::LoopbackServer server_;
    static constexpr std::size_t endlessBytes = 5 * 1024 * 1024;
    // Written on a server thread and read on the test's thread, hence atomic, like stopped_.
    std::atomic<std::size_t> sent_ = 0;
    std::atomic<bool> stopped_ = false;
    platform::MainQueue queue_;
    // Built from queue_, so it must be declared after it; it is then also destroyed before it.
    LinkFaviconCache cache_{queue_};
};

TEST_F(LinkFaviconTests, decodesIconsWithinTheLimitsAndRemembersEveryAnswer) {
    struct Case {
        std::string source;
        std::optional<std::pair<int, int>> size;  // none: no icon
    };
    // Icons come out with a longer side of 128 and their proportions kept, small ones enlarged: 48
    // × 24 becomes 128 × 64 and 8 × 8 becomes 128 × 128. The pairs around each limit show which
    // side is in: exactly maximumBytes passes and one byte more does not, 299 passes and 300 does
    // not.
    const Case cases[] = {
        {at("/icon.png"), std::pair{128, 64}},
        {at("/favicon.ico"), std::pair{128, 128}},
        {at("/icon.svg"), std::pair{128, 64}},
        {at("/exact.svg"), std::pair{128, 64}},
        {at("/over.svg"), std::nullopt},
        {at("/199"), std::nullopt},
        {at("/299"), std::pair{128, 128}},
        {at("/300"), std::nullopt},
        {at("/404"), std::nullopt},
        {at("/text"), std::nullopt},
        {"HTTP://127.0.0.1:" + std::to_string(server_.port()) + "/icon.png", std::pair{128, 64}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        const auto found = icon(c.source);
        ASSERT_EQ(found != nullptr, c.size.has_value());
        if (found) {
            EXPECT_EQ(std::pair(found->width, found->height), *c.size);
        }
        EXPECT_TRUE(cache_.remembers(c.source));
    }
    const int requests = server_.requestCount();
    // One request for each row, so failures are not retried. The last row asks for /icon.png again
    // with its scheme in capitals and still costs a request: the two spellings do not share an
    // answer.
    EXPECT_EQ(requests, static_cast<int>(std::size(cases)));
    // Answers, icons and failures alike, come from memory afterwards.
    for (const auto& c : cases) EXPECT_EQ(icon(c.source) != nullptr, c.size.has_value());
    EXPECT_EQ(server_.requestCount(), requests);

    // No URL, or another scheme: none at once, nothing remembered, nothing asked.
    for (const std::string source : {"not a url", "ftp://127.0.0.1/icon.png", "data:image/png;base64,AAAA", ""}) {
        bool answered = false;
        cache_.image(source, [&](LinkFaviconCache::Icon found) {
            answered = true;
            EXPECT_EQ(found, nullptr);
        });
        // The queue has not been driven since the call, so the callback must have run before
        // image() returned.
        EXPECT_TRUE(answered) << source;
        EXPECT_FALSE(cache_.remembers(source));
    }
    EXPECT_EQ(server_.requestCount(), requests);
}

TEST_F(LinkFaviconTests, aBodyBeyondTheLimitStopsStreaming) {
    EXPECT_EQ(icon(at("/endless")), nullptr);
    // The transfer stopped: the server could not send the whole body.
    EXPECT_TRUE(testing::eventually([&] { return stopped_.load(); }));
    EXPECT_LT(sent_.load(), endlessBytes);
}

TEST_F(LinkFaviconTests, manyAskersShareOneDownload) {
    int answered = 0;
    std::vector<LinkFaviconCache::Icon> icons;
    // The queue is not driven inside this loop, so the later askers arrive while the first is
    // still waiting.
    for (int index = 0; index < 12; ++index) {
        cache_.image(at("/icon.png"), [&](LinkFaviconCache::Icon found) {
            ++answered;
            icons.push_back(std::move(found));
        });
    }
    ASSERT_TRUE(testing::runMainQueueUntil(
        queue_, [&] { return answered == 12; }, std::chrono::seconds(10)));
    EXPECT_EQ(server_.requestCount(), 1);
    // Compares the handles, not the pixels: the askers share one decoded picture.
    for (const auto& found : icons) EXPECT_EQ(found, icons.front());
    EXPECT_NE(icons.front(), nullptr);
}

TEST_F(LinkFaviconTests, theOldestAnswerGoesAfter512) {
    const auto source = [&](int index) { return at("/n/" + std::to_string(index)); };
    int answered = 0;
    // The loop includes the limit itself and so asks for limit + 1 sources, one more than the
    // cache keeps. They all fail with 404, which shows that failures take up places too.
    for (int index = 0; index <= static_cast<int>(LinkFaviconCache::limit); ++index) {
        cache_.image(source(index), [&](LinkFaviconCache::Icon) { ++answered; });
        // In order of arrival: each answer before the next is asked.
        ASSERT_TRUE(testing::runMainQueueUntil(
            queue_, [&] { return answered == index + 1; }, std::chrono::seconds(10)));
    }
    EXPECT_EQ(cache_.count(), LinkFaviconCache::limit);
    EXPECT_FALSE(cache_.remembers(source(0)));
    EXPECT_TRUE(cache_.remembers(source(1)));
    const int requests = server_.requestCount();
    // Source 0 was dropped, so it costs one new request, and remembering it again pushes out
    // source 1, by now the oldest.
    icon(source(0));
    EXPECT_EQ(server_.requestCount(), requests + 1);
    EXPECT_FALSE(cache_.remembers(source(1)));
}

TEST_F(LinkFaviconTests, theViewKeepsItsPlaceUntilAnsweredAndItsIconUntilTheNextAnswer) {
    LinkFaviconView view(at("/icon.png"), 16, cache_);
    EXPECT_EQ(view.fittingSize(), (ui::Size{16, 16}));
    EXPECT_FALSE(view.hasAnswer());
    EXPECT_EQ(view.accessibilityRole(), ui::View::AccessibilityRole::none);
    ASSERT_TRUE(testing::runMainQueueUntil(
        queue_, [&] { return view.hasAnswer(); }, std::chrono::seconds(10)));
    EXPECT_TRUE(view.showsIcon());
    EXPECT_EQ(view.fittingSize(), (ui::Size{16, 16}));

    int changes = 0;
    // Set only after the first answer, so the count of 1 below belongs to the second answer alone;
    // neither setSource nor the wait for it reports a change.
    view.onChange = [&] { ++changes; };
    view.setSource(at("/404"));
    EXPECT_FALSE(view.hasAnswer());
    EXPECT_TRUE(view.showsIcon());
    ASSERT_TRUE(testing::runMainQueueUntil(
        queue_, [&] { return view.hasAnswer(); }, std::chrono::seconds(10)));
    EXPECT_FALSE(view.showsIcon());
    // The place is given up only once the answer is known to be no icon; until then the view keeps
    // its 16 × 16, so text around it does not move twice.
    EXPECT_EQ(view.fittingSize(), (ui::Size{0, 0}));
    EXPECT_EQ(changes, 1);

    // An answer for a view that has gone is dropped.
    auto gone = std::make_unique<LinkFaviconView>(at("/favicon.ico"), 16, cache_);
    gone.reset();
    // Waiting on the same source gives the download started by the destroyed view time to finish,
    // and settling the queue runs what is left. A callback that still reached for the view would
    // do so here.
    EXPECT_NE(icon(at("/favicon.ico")), nullptr);
    testing::settleMainQueue(queue_);
}

}  // namespace
}  // namespace tovu
