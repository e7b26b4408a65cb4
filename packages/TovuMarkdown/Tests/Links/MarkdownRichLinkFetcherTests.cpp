/*
 * Checks the rich link fetcher in two ways. The fixture tests fetch addresses on a loopback server
 * whose routes play redirects, refused status codes, odd charsets, an oversized body and a stalled
 * answer, and look at the card that comes back. The rule tests call the parsing and title
 * functions directly on text, and the last of them holds the results against a Python script.
 * Route handlers run on server threads and report through fixture members that `mutex_` guards or
 * that are atomic, so a test reads them once its fetch has returned or a flag is set.
 */
#include "TovuMarkdown/Links/MarkdownLinkPreview.h"
#include "TovuMarkdown/Links/MarkdownRichLinkFetcher.h"

#include "TovuNetwork/Session/TovuNetwork.h"
#include "TovuTestSupport/Commands.h"
#include "TovuTestSupport/Eventually.h"
#include "TovuTestSupport/LoopbackServer.h"
#include "TovuTestSupport/Slowdown.h"
#include "TovuTestSupport/TemporaryDirectory.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <thread>

namespace tovu {
namespace {

using platform::URL;
namespace Fetcher = MarkdownRichLinkFetcher;

std::filesystem::path pages() { return testing::sourceRoot() / "testdata/richlink"; }

std::string page(const std::string& name) { return testing::readFile(pages() / name); }

// The parse result is dereferenced directly, so `text` must be an address that URL::parse accepts;
// even the hostless "http:nohost" used further down has to parse.
URL fetchedURL(const std::string& text) { return *URL::parse(text); }

class MarkdownRichLinkFetcherTests : public ::testing::Test {
protected:
    // Routes and socket options are all in place before start() at the end, because the listening
    // socket is made with them. Handlers that need the port read it while answering, when the
    // server is already running.
    void SetUp() override {
        auto& routes = server_.routes();
        // The pattern takes one path segment, so `matches[1]` is a bare file name and
        // /richlink/og-title.html serves testdata/richlink/og-title.html.
        routes.Get(R"(/richlink/([^/]+))", [](const httplib::Request& request, httplib::Response& response) {
            response.set_content(page(request.matches[1]), "text/html; charset=utf-8");
        });
        // The Location is a path without scheme or host, so the client has to resolve it against
        // the address it asked for.
        routes.Get("/moved", [](const httplib::Request&, httplib::Response& response) {
            response.status = 301;
            response.set_header("Location", "/richlink/two-images.html");
        });
        // The body is the same page that gives a full card when it comes with status 200, so a
        // missing card can be put down to the status alone. /missing works the same way.
        routes.Get("/accepted", [](const httplib::Request&, httplib::Response& response) {
            response.status = 202;
            response.set_content(page("og-title.html"), "text/html");
        });
        routes.Get("/missing", [](const httplib::Request&, httplib::Response& response) {
            response.status = 404;
            response.set_content(page("og-title.html"), "text/html");
        });
        routes.Get("/to-ftp", [this](const httplib::Request&, httplib::Response& response) {
            response.status = 302;
            response.set_header("Location", "ftp://127.0.0.1:" + std::to_string(server_.port()) + "/file");
        });
        // Runs on a server thread, hence the lock; the test takes the same mutex before it
        // compares the three values.
        routes.Get("/headers", [this](const httplib::Request& request, httplib::Response& response) {
            std::lock_guard lock(mutex_);
            accept_ = request.get_header_value("Accept");
            agent_ = request.get_header_value("User-Agent");
            cookie_ = request.get_header_value("Cookie");
            response.set_content("<title>Headers</title>", "text/html");
        });
        // Byte 0x80 tells the charsets apart: it is the euro sign in windows-1252 but a control
        // character in Latin 1. A wrong fallback would therefore show in the title, while 0xE9 is
        // é in both.
        routes.Get("/windows-1252", [](const httplib::Request&, httplib::Response& response) {
            response.set_content(std::string("<title>Caf\xE9 \x80 ok</title>"), "text/html; charset=windows-1252");
        });
        routes.Get("/exact", [](const httplib::Request&, httplib::Response& response) {
            response.set_content(sized(Fetcher::maximumPageBytes, false), "text/html");
        });
        // The body is one byte over the limit and ends in a two-byte character, so a reader that
        // stops at the limit gets 0xC3 without its 0xA9. The title meta lies before that and is
        // still complete.
        routes.Get("/one-more", [](const httplib::Request&, httplib::Response& response) {
            response.set_content(sized(Fetcher::maximumPageBytes + 1, true), "text/html");
        });
        routes.Get("/huge", [this](const httplib::Request&, httplib::Response& response) {
            // A type the server does not compress, so that every byte written is a byte sent.
            response.set_chunked_content_provider("application/octet-stream",
                                                  [this](std::size_t, httplib::DataSink& sink) {
                                                      // Small writes with pauses, so that socket buffers cannot take
                                                      // the whole body before the client has read its mebibyte.
                                                      std::string chunk(16 * 1024, ' ');
                                                      // A xorshift generator fills the chunk with letters
                                                      // from a to z. The seed must not be zero: a zero
                                                      // state stays zero under the shifts and would fill
                                                      // the chunk with 'a'.
                                                      std::uint32_t state = 2463534242u;
                                                      for (auto& c : chunk) {
                                                          state ^= state << 13;
                                                          state ^= state >> 17;
                                                          state ^= state << 5;
                                                          c = static_cast<char>('a' + state % 26);
                                                      }
                                                      // A full body takes 320 writes of 16 KiB, and with 2
                                                      // ms of sleep after each it lasts at least 640 ms,
                                                      // which leaves the client time to hang up.
                                                      while (sent_ < 5 * 1024 * 1024) {
                                                          // A failed write means that the client has closed
                                                          // the connection. The flag records this for the
                                                          // test, and returning false ends the response
                                                          // without done().
                                                          if (!sink.write(chunk.data(), chunk.size())) {
                                                              stopped_ = true;
                                                              return false;
                                                          }
                                                          // Counted after the write has succeeded, so a
                                                          // refused chunk is not included.
                                                          sent_ += chunk.size();
                                                          std::this_thread::sleep_for(std::chrono::milliseconds(2));
                                                      }
                                                      sink.done();
                                                      return true;
                                                  });
        });
        // The handler blocks here until the test calls release(), so the client waits for an
        // answer that does not come by itself.
        routes.Get("/stall", [this](const httplib::Request&, httplib::Response& response) {
            server_.stallUntilReleased();
            response.set_content("<title>Late</title>", "text/html");
        });
        // A small send buffer keeps the kernel from absorbing the huge body.
        routes.set_socket_options([](socket_t socket) {
            const int size = 32 * 1024;
            setsockopt(socket, SOL_SOCKET, SO_SNDBUF, &size, sizeof(size));
            // Setting a callback replaces the one the HTTP library would use by default, so
            // address reuse is asked for here as well.
            const int yes = 1;
            setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
        });
        server_.start();
    }

    // A page of exactly `size` bytes that ends in a title meta, so that only a page read to its
    // last byte has that title; with `cutCharacter` the last byte is the first of a two-byte
    // character.
    static std::string sized(std::size_t size, bool cutCharacter) {
        // The head carries a title of its own, "Café". A reader that misses the end of the page
        // would report that title instead of "End", which makes a short read visible.
        const std::string head = "<html><head><title>Caf\xC3\xA9</title>";
        std::string tail = "<meta property=\"og:title\" content=\"End\">";
        if (cutCharacter) tail += "\xC3\xA9";
        std::string body = head;
        // The head has 32 bytes and the tail 40, or 42 with the extra character, so a 1000 byte
        // page gets 928 or 926 spaces. The subtraction is unsigned: a `size` below head plus tail
        // would wrap to a huge count.
        body.append(size - head.size() - tail.size(), ' ');
        body += tail;
        return body;
    }

    std::string at(const std::string& path) { return server_.url(path); }

    testing::LoopbackServer server_;
    // Guards the three header strings below, which a server thread writes and the test thread
    // reads.
    std::mutex mutex_;
    std::string accept_, agent_, cookie_;
    // Atomic, as the handler for /huge may still be writing when the test looks at them.
    std::atomic<std::size_t> sent_ = 0;
    std::atomic<bool> stopped_ = false;
};

// The two pages show given values and fallbacks. Without a site name the host of the address is
// used, without its port, and without an icon link /favicon.ico at the root of the server, not
// beside the page under /richlink/. A missing description stays empty instead of becoming an empty
// string.
TEST_F(MarkdownRichLinkFetcherTests, readsTitlesDescriptionsSitesIconsAndColours) {
    const auto card = Fetcher::fetch(fetchedURL(at("/richlink/og-title.html")));
    ASSERT_TRUE(card);
    EXPECT_EQ(card->title, "The Open Graph title");
    EXPECT_EQ(card->description, "Fish & chips, \"fresh\"");
    EXPECT_EQ(card->host, "Example Site");
    EXPECT_EQ(card->favicon, at("/static/icon.png"));
    EXPECT_EQ(card->image, at("/images/twitter.png"));
    EXPECT_EQ(card->accent, "#33aa77");
    EXPECT_EQ(card->url, at("/richlink/og-title.html"));

    const auto multiline = Fetcher::fetch(fetchedURL(at("/richlink/multiline-title.html")));
    ASSERT_TRUE(multiline);
    EXPECT_EQ(multiline->title, "Caf\u00E9 & Cr\u00E8me \u2014 the <best> \u20AC page");
    EXPECT_EQ(multiline->host, "127.0.0.1");
    EXPECT_EQ(multiline->favicon, at("/favicon.ico"));
    EXPECT_EQ(multiline->description, std::nullopt);
}

// /moved leads to /richlink/two-images.html. A relative address such as pictures/first.jpg gives
// /richlink/pictures/first.jpg only when it is resolved against that final page; against /moved it
// would be /pictures/first.jpg. The card still carries the address that was asked for.
TEST_F(MarkdownRichLinkFetcherTests, resolvesAgainstThePageAfterRedirectsButKeepsTheRequestedAddress) {
    const auto card = Fetcher::fetch(fetchedURL(at("/moved")));
    ASSERT_TRUE(card);
    EXPECT_EQ(card->url, at("/moved"));
    EXPECT_EQ(card->image, at("/richlink/pictures/first.jpg"));
    EXPECT_EQ(card->favicon, at("/touch.png"));
    EXPECT_EQ(card->title, "Two pictures");
}

// Covers three grounds for refusal: a status other than 200, a bot challenge served with status
// 200, and a scheme that is not for the web, whether given directly or reached through a redirect.
TEST_F(MarkdownRichLinkFetcherTests, refusedPagesGiveNoCard) {
    EXPECT_EQ(Fetcher::fetch(fetchedURL(at("/accepted"))), std::nullopt);
    EXPECT_EQ(Fetcher::fetch(fetchedURL(at("/missing"))), std::nullopt);
    EXPECT_EQ(Fetcher::fetch(fetchedURL(at("/richlink/bot-check.html"))), std::nullopt);
    EXPECT_EQ(Fetcher::fetch(fetchedURL(at("/to-ftp"))), std::nullopt);
    EXPECT_EQ(Fetcher::fetch(fetchedURL("ftp://127.0.0.1/file")), std::nullopt);
    EXPECT_EQ(Fetcher::fetch(fetchedURL("file:///etc/hostname")), std::nullopt);
    // Under the test runner no public host is reached.
    const auto before = TovuNetwork::refusedRequests().size();
    EXPECT_EQ(Fetcher::fetch(fetchedURL("https://example.com/")), std::nullopt);
    // Compared with an earlier count because the list may already hold requests from other tests.
    // The growth shows that the network layer turned the request down, and that it did not merely
    // fail on the way.
    EXPECT_GT(TovuNetwork::refusedRequests().size(), before);
}

// The same page is fetched through two sessions that differ in one setting, so the different
// outcome must come from the session. The test owns each session and passes a raw pointer, so the
// session has to outlive the call.
TEST_F(MarkdownRichLinkFetcherTests, goesThroughTheSessionItIsGiven) {
    platform::URLSessionConfiguration refusing;
    refusing.refusesNonPublicAddresses = true;
    const auto session = TovuNetwork::session(refusing);
    const int before = server_.requestCount();
    EXPECT_EQ(Fetcher::pageCard(fetchedURL(at("/richlink/og-title.html")), false, {}, session.get()), std::nullopt);
    // An unchanged request count shows that the loopback address was refused before a request
    // reached the server.
    EXPECT_EQ(server_.requestCount(), before);

    // The exception names an address together with a port. The first session was already made, so
    // changing the configuration here is meant for the second one.
    refusing.admittedAddresses = {{"127.0.0.1", server_.port()}};
    const auto admitting = TovuNetwork::session(refusing);
    const auto card = Fetcher::pageCard(fetchedURL(at("/richlink/og-title.html")), false, {}, admitting.get());
    ASSERT_TRUE(card);
    EXPECT_EQ(card->title, "The Open Graph title");
}

TEST_F(MarkdownRichLinkFetcherTests, sendsTheBrowserHeadersAndNoCookies) {
    ASSERT_TRUE(Fetcher::fetch(fetchedURL(at("/headers"))));
    std::lock_guard lock(mutex_);
    EXPECT_EQ(accept_, Fetcher::acceptHeader);
    EXPECT_EQ(agent_, Fetcher::userAgent);
    // Reading a header that was not sent gives an empty string, so this holds when the request had
    // no Cookie header.
    EXPECT_EQ(cookie_, "");
}

TEST_F(MarkdownRichLinkFetcherTests, readsAtMostOneMebibyte) {
    const auto exact = Fetcher::fetch(fetchedURL(at("/exact")));
    ASSERT_TRUE(exact);
    // The title meta takes up the last 40 bytes, so "End" proves that the page was read up to its
    // final byte.
    EXPECT_EQ(exact->title, "End");

    // One more byte: the last character is cut, the bytes are no UTF-8 and read as Latin 1.
    const auto cut = Fetcher::fetch(fetchedURL(at("/one-more")));
    ASSERT_TRUE(cut);
    EXPECT_EQ(cut->title, "End");
    // Decoding and parsing are called here without the server, on a page built in memory. No
    // charset is passed, as if the response header had named none.
    const auto cutMeta = Fetcher::metadata(*Fetcher::decodedPage(sized(Fetcher::maximumPageBytes, true), std::nullopt),
                                           fetchedURL(at("/one-more")));
    EXPECT_EQ(cutMeta.title, "End");
    // One broken sequence changes the reading of the whole text. The lone 0xC3 at the end is no
    // valid UTF-8, so the earlier pair 0xC3 0xA9 also turns into two Latin 1 characters instead of
    // one é.
    const auto latin = Fetcher::decodedPage(std::string("<title>Caf\xC3\xA9</title>\xC3"), std::nullopt);
    EXPECT_EQ(latin, "<title>Caf\u00C3\u00A9</title>\u00C3");

    const auto started = std::chrono::steady_clock::now();
    // A card is expected although the body is served as application/octet-stream, has no tags and
    // is cut off by the client. Reaching the limit is not treated as a failed fetch.
    const auto huge = Fetcher::fetch(fetchedURL(at("/huge")));
    EXPECT_TRUE(huge);
    // The transfer stopped: the server could not send the whole body.
    EXPECT_TRUE(testing::eventually([&] { return stopped_.load(); }));
    // Read after `stopped_` has become true, when the write loop has ended and the count no longer
    // changes.
    EXPECT_LT(sent_.load(), 5u * 1024 * 1024);
    EXPECT_LT(std::chrono::steady_clock::now() - started, testing::scaled(std::chrono::seconds(20)));
}

TEST_F(MarkdownRichLinkFetcherTests, decodesADeclaredCharset) {
    const auto card = Fetcher::fetch(fetchedURL(at("/windows-1252")));
    ASSERT_TRUE(card);
    EXPECT_EQ(card->title, "Caf\u00E9 \u20AC ok");
    // Without a charset from the header the meta tag decides: 0xE1 is α in ISO 8859-7, where Latin
    // 1 would give á. The markup itself comes back unchanged and still names the old charset.
    EXPECT_EQ(Fetcher::decodedPage("<meta charset=\"iso-8859-7\"><title>\xE1</title>", std::nullopt),
              "<meta charset=\"iso-8859-7\"><title>\u03B1</title>");
}

// The server holds the answer back, so the fetch can end early only through the token. Had the
// answer come through, there would be a card titled "Late" instead of none.
TEST_F(MarkdownRichLinkFetcherTests, aCancelledFetchStopsAtOnce) {
    platform::CancellationToken token;
    // Cancelled once the request is in flight, its answer held back by the server.
    std::thread canceller([this, token] {
        EXPECT_TRUE(server_.waitUntilStalled());
        token.cancel();
    });
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(Fetcher::fetch(fetchedURL(at("/stall")), false, token), std::nullopt);
    EXPECT_LT(std::chrono::steady_clock::now() - started, testing::scaled(std::chrono::seconds(5)));
    canceller.join();
    // Released after the fetch has returned, so the late answer cannot influence the result. The
    // blocked handler can then finish.
    server_.release();
}

TEST(MarkdownRichLinkFetcherRules, themeColoursIconsAndThinTitles) {
    const auto page1 = Fetcher::metadata(page("theme-media-first.html"), fetchedURL("https://example.com/a"));
    EXPECT_EQ(page1.accent, "#ff000a");
    const auto page2 = Fetcher::metadata(page("theme-media-only.html"), fetchedURL("https://example.com/a"));
    EXPECT_EQ(page2.accent, "#abcdef");
    const auto page3 = Fetcher::metadata(page("bad-theme.html"), fetchedURL("https://example.com/a"));
    EXPECT_EQ(page3.accent, std::nullopt);
    // The page lies under /dir/, yet the fallback icon is looked for at the root of the host.
    const auto page4 = Fetcher::metadata(page("no-icons.html"), fetchedURL("https://example.com/dir/p"));
    EXPECT_EQ(page4.favicon, "https://example.com/favicon.ico");
    EXPECT_EQ(page4.title, "Only Twitter");
    EXPECT_EQ(page4.description, "bare-value");
    // An address without a host has no root to look for an icon at, so the icon stays empty. The
    // title falls back from the missing host to the whole address.
    const auto noHost = Fetcher::metadata("<p>nothing</p>", fetchedURL("http:nohost"));
    EXPECT_EQ(noHost.favicon, std::nullopt);
    EXPECT_EQ(noHost.title, "http:nohost");

    // Spaces in front and the single ellipsis character do not hide a challenge title, and the
    // word "moment" alone does not make one.
    EXPECT_TRUE(Fetcher::isBotChallenge("  Just a moment\u2026"));
    EXPECT_TRUE(Fetcher::isBotChallenge("Attention Required! | Cloudflare"));
    EXPECT_FALSE(Fetcher::isBotChallenge("A moment to remember"));

    const auto site = fetchedURL("https://www.example.com/page");
    EXPECT_TRUE(Fetcher::isThinTitle(" ", site));
    EXPECT_TRUE(Fetcher::isThinTitle("WWW.example.com", site));
    EXPECT_TRUE(Fetcher::isThinTitle("example.com", site));
    EXPECT_TRUE(Fetcher::isThinTitle("https://www.example.com/page", site));
    EXPECT_FALSE(Fetcher::isThinTitle("Example", site));
}

TEST(MarkdownRichLinkFetcherRules, thePreviewFillsThinCardsOnly) {
    const auto site = fetchedURL("https://www.example.com/page");
    // The source is shared by the whole process, so the earlier one is kept and put back near the
    // end of the test.
    const auto previous = MarkdownLinkPreview::setSource([](const URL&) {
        return MarkdownLinkPreview::Preview{std::string("  A real title "), std::string("\x89PNG")};
    });
    MarkdownRichLink thin = MarkdownRichLink::placeholder(site);
    // The placeholder has a thin title and no picture, so both come from the preview: the title is
    // trimmed, and "link" marks the picture as the preview's.
    const auto filled = Fetcher::withLinkPreviewFallback(thin, site);
    ASSERT_TRUE(filled);
    EXPECT_EQ(filled->title, "A real title");
    EXPECT_EQ(filled->preview, "link");
    // With a real title and an image there is nothing to fill, and the card must come back equal
    // in all its fields.
    MarkdownRichLink good = thin;
    good.title = "Good";
    good.image = "https://www.example.com/i.png";
    EXPECT_EQ(Fetcher::withLinkPreviewFallback(good, site), good);
    // Even without a card from the page, the preview alone is enough to make one.
    EXPECT_EQ(Fetcher::withLinkPreviewFallback(std::nullopt, site)->title, "A real title");

    // A preview can run into a challenge page too. Its title is refused, and with no picture
    // either there is nothing left to make a card from.
    MarkdownLinkPreview::setSource([](const URL&) {
        return MarkdownLinkPreview::Preview{std::string("Just a moment..."), std::nullopt};
    });
    EXPECT_EQ(Fetcher::withLinkPreviewFallback(std::nullopt, site), std::nullopt);
    MarkdownLinkPreview::setSource(previous);
    EXPECT_EQ(Fetcher::withLinkPreviewFallback(std::nullopt, site), std::nullopt);
}

// Python's own HTML parser, with references decoded once more, reads the fixture pages as the
// fetcher does.
TEST(MarkdownRichLinkFetcherRules, agreesWithPythonsHTMLParser) {
    if (!testing::runCommand("command -v python3").succeeded) GTEST_SKIP() << "python3 is missing";
    testing::TemporaryDirectory folder;
    // The script keeps the first value for each meta key, stores a theme colour with a media query
    // under a key of its own, and takes the first title element and the first icon link. It prints
    // title, description, host, icon and image as JSON; the accent colour is not part of the
    // comparison.
    testing::writeFile(folder / "judge.py", R"PY(
import html, json, re, sys
from html.parser import HTMLParser
from urllib.parse import urljoin, urlsplit
path, base = sys.argv[1], sys.argv[2]
def clean(t): return re.sub(r'\s+', ' ', html.unescape(t)).strip()
class Page(HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.meta, self.icon, self.title, self.buffer, self.inside = {}, None, None, None, False
    def handle_starttag(self, tag, attrs):
        if tag == 'title' and self.title is None: self.inside, self.buffer = True, ''
        self.tag(tag, attrs)
    def handle_startendtag(self, tag, attrs): self.tag(tag, attrs)
    def tag(self, tag, attrs):
        if tag not in ('meta', 'link'): return
        a = {}
        for k, v in attrs:
            if v is not None and k not in a: a[k] = v
        key = a.get('property', a.get('name'))
        if key is not None and 'content' in a:
            key = key.lower()
            if key == 'theme-color' and 'media' in a: key = 'theme-color:media'
            self.meta.setdefault(key, clean(a['content']))
        if self.icon is None and 'rel' in a and 'href' in a and 'icon' in a['rel'].lower():
            self.icon = urljoin(base, clean(a['href']))
    def handle_data(self, data):
        if self.inside: self.buffer += data
    def handle_endtag(self, tag):
        if tag == 'title' and self.inside: self.inside, self.title = False, clean(self.buffer.strip())
p = Page(); p.feed(open(path, encoding='utf-8').read()); p.close()
m = p.meta
host = urlsplit(base).hostname
first = lambda *keys: next((m[k] for k in keys if k in m), None)
title = first('og:title', 'twitter:title')
if title is None: title = p.title if p.title is not None else host
image = first('og:image', 'twitter:image')
print(json.dumps({'title': title, 'description': first('og:description', 'twitter:description', 'description'),
  'host': first('og:site_name') or host, 'favicon': p.icon or urljoin(base, '/favicon.ico'),
  'image': urljoin(base, image) if image is not None else None}))
)PY");
    // Maps a missing value to JSON null, as Python prints None, so that a missing field and an
    // empty string count as different.
    const auto optionalJson = [](const std::optional<std::string>& value) {
        return value ? nlohmann::json(*value) : nlohmann::json(nullptr);
    };
    int compared = 0;
    for (const auto& entry : std::filesystem::directory_iterator(pages())) {
        // The challenge page is left out, since the script has no rule for such pages.
        if (entry.path().extension() != ".html" || entry.path().filename() == "bot-check.html") continue;
        // The extra folder in the base keeps the two kinds of relative address apart: "a.png"
        // becomes /dir/a.png, and "/a.png" stays at the root.
        const std::string base = "https://pages.example/dir/" + entry.path().filename().string();
        const auto judged = testing::runCommand("python3 " + (folder / "judge.py").string() + " '" +
                                                entry.path().string() + "' '" + base + "'");
        ASSERT_TRUE(judged.succeeded) << entry.path();
        const auto expected = nlohmann::json::parse(judged.output);
        const auto card = Fetcher::metadata(page(entry.path().filename().string()), fetchedURL(base));
        SCOPED_TRACE(entry.path().filename().string());
        EXPECT_EQ(card.title, expected["title"].get<std::string>());
        EXPECT_EQ(optionalJson(card.description), expected["description"]);
        EXPECT_EQ(optionalJson(card.host), expected["host"]);
        EXPECT_EQ(optionalJson(card.favicon), expected["favicon"]);
        EXPECT_EQ(optionalJson(card.image), expected["image"]);
        ++compared;
    }
    // Without this count an empty fixture folder would let the test pass with nothing compared.
    EXPECT_GE(compared, 8);
}

}  // namespace
}  // namespace tovu
