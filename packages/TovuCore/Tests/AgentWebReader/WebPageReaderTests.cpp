/*
 * Runs WebPageReader::fetch against servers on this machine and checks the page it returns or the
 * failure it throws. One nginx, started once for its suite, serves fixture files whose headers are
 * set per folder; the other tests script a LoopbackServer inside the process. The reader refuses
 * loopback addresses by itself, so readerSession admits chosen ports, and the refusal tests work
 * by leaving a port out. Failures are compared as text through failureOf.
 */
#include "TovuCore/AgentWebReader/WebPageReader.h"

#include "TovuCore/AgentWebReader/WebPageError.h"
#include "TovuNetwork/Session/TovuNetwork.h"
#include "TovuTestSupport/LoopbackServer.h"
#include "TovuTestSupport/NginxServer.h"
#include "TovuTestSupport/PeakResident.h"
#include "TovuTestSupport/Slowdown.h"
#include "TovuTestSupport/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <future>
#include <thread>

#if defined(__SANITIZE_THREAD__)
// GCC announces ThreadSanitizer with a macro of its own, Clang through __has_feature.
#define TOVU_UNDER_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
// The feature test sits in a nested #if because a compiler without __has_feature could not parse
// the call, even behind a defined() check in the same condition.
#define TOVU_UNDER_THREAD_SANITIZER 1
#endif
#endif
#ifndef TOVU_UNDER_THREAD_SANITIZER
// The macro ends up as 0 or 1 in every build, so the memory test can use a plain #if on it.
#define TOVU_UNDER_THREAD_SANITIZER 0
#endif

namespace tovu {
namespace {

namespace fs = std::filesystem;
using testing::LoopbackServer;
using testing::NginxServer;
using testing::peakResidentKiB;

// Counted in bytes of the body. The fixtures under plain/ are sized around it, so they follow when
// the limit changes.
constexpr std::size_t limit = WebPageReader::bodyLimit;

// The parse result is dereferenced unchecked, so pass only addresses that parse.
platform::URL url(const std::string& text) { return *platform::URL::parse(text); }

// The reader's own session with the given loopback ports admitted.
std::unique_ptr<platform::URLSession> readerSession(std::initializer_list<int> admittedPorts) {
    auto configuration = WebPageReader::sessionConfiguration();
    for (const int port : admittedPorts) configuration.admittedAddresses.push_back({"127.0.0.1", port});
    return TovuNetwork::session(configuration);
}

// The failure of a fetch, as the description of a WebPageError or "URLError <code>".
std::string failureOf(platform::URLSession& session, const std::string& address) {
    try {
        WebPageReader::fetch(session, url(address));
        // A fetch that succeeds against expectation yields this text, which then fails the
        // comparison. An exception of any other type passes through and fails the test by itself.
        return "no failure";
    } catch (const WebPageError& error) {
        return error.what();
    } catch (const platform::URLError& error) {
        return "URLError " + std::to_string(error.errorCode());
    }
}

// Debian's nginx serving the reader's fixture pages, each written when the suite starts.
class WebPageReaderNginx : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Leaving here keeps server null, which SetUp turns into a skip of each test in the suite.
        if (NginxServer::binary().empty()) return;
        folder = new testing::TemporaryDirectory();
        const fs::path site = *folder / "site";
        const auto write = [&](const std::string& path, const std::string& bytes) {
            fs::create_directories((site / path).parent_path());
            testing::writeFile(site / path, bytes);
        };
        // The final e is written as \x65 because a hex escape takes in every hex digit that
        // follows: \xE9e would be read as one escape.
        write("latin1/page.html",
              "<html><head><title>Caf\xE9</title></head><body><p>cr\xE8me br\xFBl\xE9\x65</p></body></html>");
        // Ten spaces come before the doctype and the folder sends no Content-Type, so the reader
        // has to look past leading whitespace to find HTML.
        write("bare/html-at-10.x", "          <!DOCTYPE HTML><title>Sniffed</title><p>markup <b>here</b>");
        // Encodings that only the page itself declares, and byte order marks over a header.
        const auto utf16LE = [](std::string_view ascii) {
            std::string bytes = "\xFF\xFE";
            for (const char byte : ascii) bytes.append({byte, '\0'});
            return bytes;
        };
        write("meta/shift-jis.html",
              "<meta charset=\"Shift_JIS\"><title>\x93\xFA\x96\x7B</title><p>\x93\xFA\x96\x7B</p>");
        // The commented-out meta is a decoy. Under iso-8859-7 the bytes ED C9 D2 would be Greek
        // letters and not the expected Russian word.
        write("meta/koi8.html",
              "<!-- <meta charset=\"iso-8859-7\"> --><meta http-equiv=\"Content-Type\" "
              "content=\"text/html; charset=koi8-r\"><p>\xED\xC9\xD2</p>");
        write("meta/utf-16.html", utf16LE("<title>Wide</title><p>page</p>"));
        write("bare/utf-16.x", utf16LE("<!DOCTYPE html><title>Wide</title><p>bare</p>"));
        // The folder's header says iso-8859-1, so the right title shows that the mark beats the
        // header.
        write("latin1/bom.html", "\xEF\xBB\xBF<title>caf\xC3\xA9</title><p>cr\xC3\xA8me</p>");
        // Here the header must beat the meta: E9 is an accented e in iso-8859-1 but a Cyrillic
        // letter in koi8-r.
        write("latin1/meta-koi8.html", "<meta charset=\"koi8-r\"><p>caf\xE9</p>");
        // With 600 spaces in front, the tag lies too far in to be noticed. The page is then
        // expected as text/plain with its markup left as it is.
        write("bare/html-at-600.x", std::string(600, ' ') + "<html><p>too late</p>");
        write("bare/binary.x", std::string("\x89PNG\r\n\x1A\n\xFF\xFE", 10));
        // The bytes 93 and 94 are curly quotes in windows-1252 and control codes in true
        // iso-8859-1, so they tell the two apart.
        write("plain/latin1.html", "<p>na\xEFve caf\xE9 \x93quoted\x94 " + std::string(200, 'x') + "</p>");
        // One byte over the limit: C3 is the last byte kept and A9 the first one dropped, which
        // splits the character.
        write("plain/cut-in-character.txt", std::string(limit - 1, 'a') + "\xC3\xA9");
        write("plain/exact.txt", std::string(limit, 'b'));
        write("plain/one-more.txt", std::string(limit + 1, 'c'));
        {
            std::ofstream big(site / "plain/big.txt", std::ios::binary);
            const std::string line = "All work and no play makes a long page, compressed well on the way.\n";
            // Written line by line until at least 50,000,000 bytes are out, so the test process
            // does not hold the page in memory itself. The repeated line compresses very well,
            // which keeps the transfer small while the unpacked text is large.
            for (std::size_t written = 0; written < 50'000'000; written += line.size()) big << line;
        }
        write("upper/page.html", "<title>Upper</title><p>shouting type</p>");
        // The tags and the &amp; are expected back untouched, since this type is not converted as
        // HTML is.
        write("types/picture.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\"><text>&amp;</text></svg>");
        write("types/data.jsonld", "{\"@context\": \"https://schema.org\", \"name\": \"<b>x</b>\"}");
        write("types/document.pdf", "%PDF-1.4\n");
        write("types/picture.png", "\x89PNG\r\n");
        // Both addresses are relative, one of them with a step up, so they come out right only if
        // resolved against this page's own folder.
        write("docs/final/page.html",
              "<title>Final</title><main><p>See <a href=\"other.html\">the other page</a> and "
              "<img alt=\"a chart\" src=\"../img/chart.png\">.</p></main>");
        // An empty types block in a location replaces the inherited table, so default_type
        // decides; an empty default_type sends no Content-Type at all. Locations with "=" match
        // one path exactly and win over the folder's prefix, which is how latin1.html is HTML and
        // big.txt is compressed inside /plain/.
        server = new NginxServer(*folder / "nginx",
                                 "        root " + site.string() +
                                     ";\n"
                                     "        location /latin1/ { charset iso-8859-1; }\n"
                                     "        location /bare/ { types { } default_type \"\"; }\n"
                                     "        location /plain/ { types { } default_type text/plain; }\n"
                                     "        location = /plain/latin1.html { types { } default_type text/html; }\n"
                                     "        location = /plain/big.txt { types { } default_type text/plain; gzip on; "
                                     "gzip_types text/plain; gzip_min_length 0; }\n"
                                     "        location /upper/ { types { TEXT/HTML html; } }\n"
                                     "        location = /error { return 500; }\n"
                                     "        location = /moved { return 302 /docs/final/page.html; }\n",
                                 "    types { text/html html; image/svg+xml svg; application/ld+json jsonld; "
                                 "application/pdf pdf; image/png png; }\n");
        // Made after the server because it needs the port nginx listens on. The raw pointer owns
        // the session until TearDownTestSuite deletes it.
        session = readerSession({server->port()}).release();
    }

    static void TearDownTestSuite() {
        // Reverse order of creation: the session goes before the server it talks to, and the
        // folder last, since it holds the site being served. If nginx was not found the pointers
        // are null and the deletes do nothing.
        delete session;
        delete server;
        delete folder;
        // With the pointers cleared, a repeated run in the same process starts from the state that
        // SetUp checks.
        session = nullptr;
        server = nullptr;
        folder = nullptr;
    }

    void SetUp() override {
        if (!server) GTEST_SKIP() << "nginx is not installed";
    }

    static WebPage fetch(const std::string& path) {
        return WebPageReader::fetch(*session, url(server->origin() + path));
    }

    // Static because googletest builds a new fixture object for each test, while nginx and its
    // files are shared by the whole suite.
    static inline testing::TemporaryDirectory* folder = nullptr;
    static inline NginxServer* server = nullptr;
    static inline platform::URLSession* session = nullptr;
};

TEST_F(WebPageReaderNginx, ReadsTypesCharsetsAndSniffedPages) {
    const struct {
        const char* path;
        const char* contentType;
        std::optional<std::string> title;
        // The text after conversion: bold markup, for example, arrives as **here**.
        std::string text;
    } cases[] = {
        {"/latin1/page.html", "text/html", "Caf\u00E9", "cr\u00E8me br\u00FBl\u00E9e"},
        {"/bare/html-at-10.x", "text/html", "Sniffed", "markup **here**"},
        {"/bare/html-at-600.x", "text/plain", std::nullopt, std::string(600, ' ') + "<html><p>too late</p>"},
        {"/plain/latin1.html", "text/html", std::nullopt,
         "na\u00EFve caf\u00E9 \u201Cquoted\u201D " + std::string(200, 'x')},
        {"/upper/page.html", "text/html", "Upper", "shouting type"},
        {"/meta/shift-jis.html", "text/html", "\u65E5\u672C", "\u65E5\u672C"},
        {"/meta/koi8.html", "text/html", std::nullopt, "\u041C\u0438\u0440"},
        {"/meta/utf-16.html", "text/html", "Wide", "page"},
        {"/bare/utf-16.x", "text/html", "Wide", "bare"},
        {"/latin1/bom.html", "text/html", "caf\u00E9", "cr\u00E8me"},
        {"/latin1/meta-koi8.html", "text/html", std::nullopt, "caf\u00E9"},
        {"/types/picture.svg", "image/svg+xml", std::nullopt,
         "<svg xmlns=\"http://www.w3.org/2000/svg\"><text>&amp;</text></svg>"},
        {"/types/data.jsonld", "application/ld+json", std::nullopt,
         "{\"@context\": \"https://schema.org\", \"name\": \"<b>x</b>\"}"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.path);
        const WebPage page = fetch(test.path);
        // None of these paths redirects, so the page reports the address that was asked for.
        EXPECT_EQ(page.url, url(server->origin() + test.path));
        EXPECT_EQ(page.contentType, test.contentType);
        EXPECT_EQ(page.title, test.title);
        EXPECT_EQ(page.text, test.text);
        EXPECT_FALSE(page.wasCutShort);
    }
}

TEST_F(WebPageReaderNginx, RefusesUnreadableTypesAndFailedStatuses) {
    const struct {
        const char* path;
        const char* failure;
    } cases[] = {
        {"/types/document.pdf", "the page is application/pdf, which Tovu cannot read as text"},
        {"/types/picture.png", "the page is image/png, which Tovu cannot read as text"},
        {"/bare/binary.x", "the page is application/octet-stream, which Tovu cannot read as text"},
        {"/no/such/page.html", "the server answered HTTP 404"},
        {"/error", "the server answered HTTP 500"},
    };
    for (const auto& test : cases) {
        EXPECT_EQ(failureOf(*session, server->origin() + test.path), test.failure) << test.path;
    }
}

TEST_F(WebPageReaderNginx, KeepsAtMostTheLimitAndCutsOnlyBeyondIt) {
    const WebPage exact = fetch("/plain/exact.txt");
    // A body of exactly the limit is complete. The flag may be set only once there is a byte
    // beyond it, as in the next fixture.
    EXPECT_EQ(exact.text.size(), limit);
    EXPECT_FALSE(exact.wasCutShort);

    const WebPage oneMore = fetch("/plain/one-more.txt");
    EXPECT_EQ(oneMore.text, std::string(limit, 'c'));
    EXPECT_TRUE(oneMore.wasCutShort);

    // The last character lost its second byte: still UTF-8, with a replacement at the very end.
    const WebPage cut = fetch("/plain/cut-in-character.txt");
    EXPECT_TRUE(cut.wasCutShort);
    // The limit applies to the bytes received, not to the text. The lone C3 becomes the three
    // bytes EF BF BD, so the text is limit + 2 bytes long.
    EXPECT_EQ(cut.text, std::string(limit - 1, 'a') + "\xEF\xBF\xBD");
}

TEST_F(WebPageReaderNginx, StopsALargeCompressedPageAtTheLimitWithoutHoldingIt) {
    const long before = peakResidentKiB(true);
    const WebPage page = fetch("/plain/big.txt");
    const long peak = peakResidentKiB(false);
    EXPECT_TRUE(page.wasCutShort);
    EXPECT_EQ(page.text.size(), limit);
    EXPECT_TRUE(page.text.starts_with("All work and no play"));
#if TOVU_UNDER_THREAD_SANITIZER
    // ThreadSanitizer's shadow of every byte touched makes the resident size say nothing here.
    (void)before;
    (void)peak;
#else
    // The allowance is 32,768 KiB, while the unpacked page is about 48,828 KiB, so a reader that
    // held all of it before cutting would exceed the allowance.
    EXPECT_LT(peak - before, 32 * 1024) << "peak grew by " << (peak - before) << " KiB";
#endif
    // The transfer stopped: nginx did not get to send the whole compressed page.
    ASSERT_TRUE(server->waitForLog([](const auto& log) {
        // nginx logs a request when it has finished with it, which can be slightly after fetch
        // returns, hence the wait.
        return std::any_of(log.begin(), log.end(), [](const auto& entry) { return entry.uri == "/plain/big.txt"; });
    }));
}

TEST_F(WebPageReaderNginx, ResolvesLinksAgainstTheAddressARedirectEndsAt) {
    const WebPage page = fetch("/moved");
    EXPECT_EQ(page.url, url(server->origin() + "/docs/final/page.html"));
    EXPECT_EQ(page.title, "Final");
    // From /docs/final/, other.html becomes /docs/final/other.html and ../img/chart.png becomes
    // /docs/img/chart.png. Resolved against /moved they would have been /other.html and
    // /img/chart.png.
    EXPECT_EQ(page.text, "See [the other page](" + server->origin() + "/docs/final/other.html) and ![a chart](" +
                             server->origin() + "/docs/img/chart.png).");
}

TEST_F(WebPageReaderNginx, RefusesARedirectToALocalAddressThatIsNotAdmitted) {
    LoopbackServer local;
    local.routes().Get("/secret", [](const httplib::Request&, httplib::Response& response) {
        response.set_content("metadata", "text/plain");
    });
    local.start();
    LoopbackServer redirecting;
    redirecting.routes().Get("/go", [&](const httplib::Request&, httplib::Response& response) {
        response.set_redirect(local.url("/secret"));
    });
    redirecting.start();

    // Only the first server's port is admitted, so the redirect leads from an admitted address to
    // a refused one.
    const auto admittingOne = readerSession({redirecting.port()});
    EXPECT_EQ(failureOf(*admittingOne, redirecting.url("/go")),
              "the page is on this device or a private network, which Tovu does not read for the agent");
    EXPECT_EQ(redirecting.requestCount(), 1);
    // A count of zero shows that the target is refused before any request is sent to it. Checking
    // the address of the first request alone would not be enough.
    EXPECT_EQ(local.requestCount(), 0);
    EXPECT_EQ(failureOf(*admittingOne, local.url("/secret")),
              "the page is on this device or a private network, which Tovu does not read for the agent");
    EXPECT_EQ(local.requestCount(), 0);
    // The reader's own session admits nothing.
    EXPECT_EQ(failureOf(WebPageReader::session(), redirecting.url("/go")),
              "the page is on this device or a private network, which Tovu does not read for the agent");
    // Still the one request from before: the refusal came without a request to the server.
    EXPECT_EQ(redirecting.requestCount(), 1);
}

TEST(WebPageReader, SendsOnlyItsTwoHeadersBesideTheSessionsOwn) {
    LoopbackServer server;
    // The handler runs on a thread of the server, so the headers it stores are guarded here and
    // when the test reads them below.
    std::mutex mutex;
    httplib::Headers seen;
    server.routes().Get("/page", [&](const httplib::Request& request, httplib::Response& response) {
        std::lock_guard lock(mutex);
        seen = request.headers;
        response.set_content("plain words", "text/markdown");
    });
    server.start();
    const auto session = readerSession({server.port()});
    const WebPage page = WebPageReader::fetch(*session, url(server.url("/page")));
    EXPECT_EQ(page.contentType, "text/markdown");
    EXPECT_EQ(page.text, "plain words");

    std::lock_guard lock(mutex);
    std::vector<std::string> names;
    for (const auto& [name, value] : seen) {
        // cpp-httplib files the connection's addresses among the headers.
        if (name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" || name == "LOCAL_PORT") continue;
        names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    // The list must match exactly, so an added header such as Cookie or Referer fails the test.
    // The header map keeps repeated names, so a header sent twice fails it too.
    EXPECT_EQ(names, (std::vector<std::string>{"Accept", "Accept-Encoding", "Host", "User-Agent"}));
    EXPECT_EQ(seen.find("Accept")->second,
              "text/html,application/xhtml+xml,text/markdown;q=0.9,text/plain;q=0.9,*/*;q=0.8");
    EXPECT_EQ(seen.find("User-Agent")->second,
              "Mozilla/5.0 (Macintosh; Intel Mac OS X) AppleWebKit/605.1.15 Safari/605.1.15 Tovu/1");
}

TEST(WebPageReader, NULBytesOfAPageNeverReachTheText) {
    using namespace std::string_literals;
    LoopbackServer server;
    server.routes().Get("/plain", [&](const httplib::Request&, httplib::Response& response) {
        // The s suffix keeps the full length. As a plain C string the body would end at the first
        // NUL and be just "one".
        response.set_content("one\0two\0"s, "text/plain");
    });
    server.routes().Get("/page", [&](const httplib::Request&, httplib::Response& response) {
        response.set_content("<title>T\0</title><p>a\0b</p>"s, "text/html");
    });
    server.start();
    const auto session = readerSession({server.port()});
    EXPECT_EQ(WebPageReader::fetch(*session, url(server.url("/plain"))).text, "onetwo");
    // Fetched as HTML as well as plain text, because both kinds of page have to drop the NULs.
    const WebPage page = WebPageReader::fetch(*session, url(server.url("/page")));
    EXPECT_EQ(page.title, "T");
    EXPECT_EQ(page.text, "ab");
}

TEST(WebPageReader, ACancelledTokenStopsAStalledPage) {
    LoopbackServer server;
    server.routes().Get("/stall", [&](const httplib::Request&, httplib::Response& response) {
        // The provider is called again with the count of bytes sent so far: at offset 0 it sends
        // five bytes, and at offset 5 it blocks until the server is released.
        response.set_chunked_content_provider("text/plain", [&](size_t offset, httplib::DataSink& sink) {
            if (offset == 0) return sink.write("first", 5);
            server.stallUntilReleased();
            sink.done();
            return true;
        });
    });
    server.start();
    const auto session = readerSession({server.port()});
    platform::CancellationToken token;
    // fetch blocks, so it runs on a thread of its own. The future is declared last: its destructor
    // waits for the task, which still uses the token, the session and the server by reference.
    auto fetching = std::async(std::launch::async,
                               [&] { return WebPageReader::fetch(*session, url(server.url("/stall")), token); });
    ASSERT_TRUE(server.waitUntilStalled());  // the first bytes are in, the rest held back
    const auto cancelled = std::chrono::steady_clock::now();
    token.cancel();
    // get() rethrows what fetch threw on the other thread.
    EXPECT_THROW(fetching.get(), platform::CancellationError);
    EXPECT_LT(std::chrono::steady_clock::now() - cancelled, testing::scaled(std::chrono::seconds(2)));
}

TEST(WebPageReader, PassesNetworkFailuresOnUnchanged) {
    // Under the test runner the shared guard refuses every host that is not loopback.
    EXPECT_EQ(failureOf(WebPageReader::session(), "https://example.com/"),
              "URLError " + std::to_string(static_cast<int>(platform::URLErrorCode::notConnectedToInternet)));
    // This address is not admitted either, yet the expected failure is about the scheme, so an
    // unsupported scheme is reported ahead of the address refusal.
    EXPECT_EQ(failureOf(WebPageReader::session(), "ftp://127.0.0.1/file"),
              "URLError " + std::to_string(static_cast<int>(platform::URLErrorCode::unsupportedURL)));
}

}  // namespace
}  // namespace tovu
