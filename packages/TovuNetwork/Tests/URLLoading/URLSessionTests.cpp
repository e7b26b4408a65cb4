#include "TovuNetwork/URLLoading/URLProtocol.h"
#include "TovuNetwork/URLLoading/URLSession.h"

#include "../LoadingHelpers.h"
#include "TovuPlatform/queues/ThreadPool.h"
#include "TovuTestSupport/Eventually.h"
#include "TovuTestSupport/LoopbackServer.h"
#include "TovuTestSupport/Rendezvous.h"
#include "TovuTestSupport/Slowdown.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace tovu::platform {
namespace {

using namespace std::chrono_literals;
using tovu::testing::failureCode;
using tovu::testing::LoopbackServer;
using tovu::testing::requestFor;

// A streaming delegate that writes down what it is told and lets the test wait for the end.
class RecordingDelegate : public URLSessionDelegate {
public:
    void didReceiveResponse(URLSessionDataTask&, const HTTPURLResponse& response) override {
        std::lock_guard lock(mutex_);
        events_.push_back("response " + std::to_string(response.statusCode));
    }

    void didReceiveData(URLSessionDataTask&, std::string_view data) override {
        std::lock_guard lock(mutex_);
        events_.push_back("data " + std::string(data));
        changed_.notify_all();
    }

    void didCompleteWithError(URLSessionDataTask&, const std::optional<URLError>& error) override {
        std::lock_guard lock(mutex_);
        events_.push_back("complete " + std::to_string(error ? error->errorCode() : 0));
        completed_ = true;
        changed_.notify_all();
    }

    bool waitForData(std::chrono::milliseconds timeout = 5s) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, timeout, [this] {
            return std::any_of(events_.begin(), events_.end(),
                               [](const std::string& event) { return event.starts_with("data"); });
        });
    }

    bool waitForCompletion(std::chrono::milliseconds timeout = 5s) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, timeout, [this] { return completed_; });
    }

    std::vector<std::string> events() const {
        std::lock_guard lock(mutex_);
        return events_;
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> events_;
    bool completed_ = false;
};

// Routes for the loading tests. Streamed and sized bodies are not text, so that the server sends
// them uncompressed and chunk by chunk.
class URLSessionTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto& routes = server.routes();
        routes.Get("/hello", [](const httplib::Request&, httplib::Response& response) {
            response.set_content("hello", "text/plain");
        });
        const auto echo = [](const httplib::Request& request, httplib::Response& response) {
            response.set_header("X-Method", request.method);
            response.set_header("X-Probe", request.get_header_value("X-Probe"));
            response.set_header("X-Default", request.get_header_value("X-Default"));
            response.set_content(request.body, "text/plain");
        };
        routes.Get("/echo", echo);
        routes.Post("/echo", echo);
        routes.Put("/credentials", [](const httplib::Request& request, httplib::Response& response) {
            response.set_content(request.get_header_value("Authorization") + "|" +
                                     request.get_header_value("X-Tovu-Revoke-Secret") + "|" + request.body,
                                 "text/plain");
        });

        routes.Get("/missing", [](const httplib::Request&, httplib::Response& response) {
            response.status = 404;
            response.set_content("nothing here", "text/plain");
        });
        const auto redirect = [](const httplib::Request& request, httplib::Response& response) {
            response.set_redirect(request.get_param_value("to"), std::stoi(request.get_param_value("status")));
        };
        routes.Get("/redirect", redirect);
        routes.Post("/redirect", redirect);
        routes.Put("/redirect", redirect);
        routes.Get("/loop",
                   [](const httplib::Request&, httplib::Response& response) { response.set_redirect("/loop"); });
        routes.Get("/stall", [this](const httplib::Request&, httplib::Response& response) {
            response.set_chunked_content_provider("application/octet-stream",
                                                  [this](size_t offset, httplib::DataSink& sink) {
                                                      if (offset == 0) return sink.write("first", 5);
                                                      server.stallUntilReleased();
                                                      sink.done();
                                                      return true;
                                                  });
        });
        routes.Get("/trickle", [](const httplib::Request&, httplib::Response& response) {
            response.set_chunked_content_provider("application/octet-stream",
                                                  [](size_t offset, httplib::DataSink& sink) {
                                                      if (offset == 10) {
                                                          sink.done();
                                                          return true;
                                                      }
                                                      std::this_thread::sleep_for(150ms);
                                                      return sink.write(".", 1);
                                                  });
        });
        routes.Get("/sized", [](const httplib::Request& request, httplib::Response& response) {
            response.set_content(std::string(std::stoul(request.get_param_value("n")), 'x'),
                                 "application/octet-stream");
        });
        routes.Get("/chunked", [](const httplib::Request& request, httplib::Response& response) {
            const size_t total = std::stoul(request.get_param_value("n"));
            response.set_chunked_content_provider(
                "application/octet-stream", [total](size_t offset, httplib::DataSink& sink) {
                    if (offset >= total) {
                        sink.done();
                        return true;
                    }
                    const std::string chunk(std::min<size_t>(1000, total - offset), 'x');
                    return sink.write(chunk.data(), chunk.size());
                });
        });
        server.start();
    }

    LoopbackServer server;
};

TEST_F(URLSessionTest, LoadsBodyStatusAndHeaders) {
    URLSession session(URLSessionConfiguration{});
    const auto [body, response] = session.data(requestFor(server.url("/hello")));
    EXPECT_EQ(body, "hello");
    EXPECT_EQ(response.statusCode, 200);
    EXPECT_EQ(response.url.absoluteString(), server.url("/hello"));
    EXPECT_EQ(response.allHeaderFields.value("content-TYPE"), "text/plain");

    // A status that is not success is an answer like any other, not a failure.
    const auto [missingBody, missing] = session.data(requestFor(server.url("/missing")));
    EXPECT_EQ(missing.statusCode, 404);
    EXPECT_EQ(missingBody, "nothing here");
}

TEST_F(URLSessionTest, SendsMethodBodyAndHeadersWithTheRequestWinningOverTheSession) {
    URLSessionConfiguration configuration;
    configuration.httpAdditionalHeaders.setValue("from session", "X-Default");
    configuration.httpAdditionalHeaders.setValue("from session", "X-Probe");
    URLSession session(configuration);
    auto request = requestFor(server.url("/echo"));
    request.httpMethod = "POST";
    request.httpBody = "posted text";
    request.allHTTPHeaderFields.setValue("from request", "x-probe");

    const auto [body, response] = session.data(request);
    EXPECT_EQ(body, "posted text");
    EXPECT_EQ(response.allHeaderFields.value("X-Method"), "POST");
    EXPECT_EQ(response.allHeaderFields.value("X-Probe"), "from request");
    EXPECT_EQ(response.allHeaderFields.value("X-Default"), "from session");
}

TEST_F(URLSessionTest, FollowsRedirectsOnlyToHTTPAndOnlySoFar) {
    URLSession session(URLSessionConfiguration{});
    const auto target = server.url("/hello");
    const auto [body, response] = session.data(requestFor(server.url("/redirect?status=302&to=" + target)));
    EXPECT_EQ(body, "hello");
    EXPECT_EQ(response.url.absoluteString(), target);

    // A relative Location resolves against the redirecting URL.
    EXPECT_EQ(session.data(requestFor(server.url("/redirect?status=301&to=hello"))).first, "hello");

    const struct {
        const char* location;
        URLErrorCode code;
    } refused[] = {
        {"ftp://127.0.0.1/file", URLErrorCode::unsupportedURL},
        {"file:///etc/passwd", URLErrorCode::unsupportedURL},
        {"javascript:alert(1)", URLErrorCode::unsupportedURL},
    };
    for (const auto& [location, code] : refused) {
        SCOPED_TRACE(location);
        EXPECT_EQ(failureCode(session, requestFor(server.url("/redirect?status=302&to=") + location)),
                  static_cast<int>(code));
    }

    EXPECT_EQ(failureCode(session, requestFor(server.url("/loop"))),
              static_cast<int>(URLErrorCode::httpTooManyRedirects));
    EXPECT_EQ(server.requestCount(), 1 + 1 + 1 + 1 + 3 + 1 + 16);
}

TEST_F(URLSessionTest, RedirectAfterPostTurnsIntoGetWithoutTheBodyExceptFor307) {
    URLSession session(URLSessionConfiguration{});
    for (const auto& [status, method, body] :
         {std::tuple{"303", "GET", ""}, {"302", "GET", ""}, {"307", "POST", "form"}}) {
        SCOPED_TRACE(status);
        auto request = requestFor(server.url("/redirect?to=/echo&status=") + status);
        request.httpMethod = "POST";
        request.httpBody = "form";
        const auto [echoed, response] = session.data(request);
        EXPECT_EQ(response.allHeaderFields.value("X-Method"), method);
        EXPECT_EQ(echoed, body);
    }
}

TEST_F(URLSessionTest, CredentialsStayWithTheirOriginAcrossRedirects) {
    URLSession session(URLSessionConfiguration{});
    const std::string sameOrigin = server.url("/credentials");
    const std::string otherOrigin = server.url("/credentials", "localhost");
    for (const auto& [target, expected] : {std::pair{sameOrigin, "Bearer t|secret|body"}, {otherOrigin, "||body"}}) {
        SCOPED_TRACE(target);
        auto request = requestFor(server.url("/redirect?status=307&to=") + target);
        request.httpMethod = "PUT";
        request.httpBody = "body";
        request.allHTTPHeaderFields.setValue("Bearer t", "Authorization");
        request.allHTTPHeaderFields.setValue("secret", "X-Tovu-Revoke-Secret");
        EXPECT_EQ(session.data(request).first, expected);
    }
}

TEST_F(URLSessionTest, FailsOnlyWhenNothingMovesForTheIdleInterval) {
    URLSessionConfiguration configuration;
    configuration.timeoutIntervalForRequest = 0.5;
    URLSession session(configuration);

    // Ten bytes over about 1.5 seconds: slow, yet never idle for half a second.
    EXPECT_EQ(session.data(requestFor(server.url("/trickle"))).first, "..........");

    // Headers and a first chunk, then silence: the data that came is delivered, then the stall fails.
    auto recorder = std::make_shared<RecordingDelegate>();
    const auto started = std::chrono::steady_clock::now();
    session.dataTask(requestFor(server.url("/stall")), recorder)->resume();
    ASSERT_TRUE(recorder->waitForCompletion());
    // Ten times the interval: a stall that was never noticed would wait for the server.
    EXPECT_LT(std::chrono::steady_clock::now() - started, testing::scaled(5s));
    EXPECT_EQ(recorder->events(), (std::vector<std::string>{"response 200", "data first", "complete -1001"}));

    // A request's own interval wins over the session's.
    configuration.timeoutIntervalForRequest = 60;
    URLSession patientSession(configuration);
    auto impatient = requestFor(server.url("/stall"));
    impatient.timeoutInterval = 0.2;
    const auto impatientStart = std::chrono::steady_clock::now();
    EXPECT_EQ(failureCode(patientSession, impatient), static_cast<int>(URLErrorCode::timedOut));
    EXPECT_LT(std::chrono::steady_clock::now() - impatientStart, testing::scaled(3s));
}

TEST_F(URLSessionTest, CapsTheBodyWhileItStreams) {
    const struct {
        const char* path;
        int code;
    } cases[] = {
        {"/sized?n=1000", 0},
        {"/sized?n=1001", static_cast<int>(URLErrorCode::dataLengthExceedsMaximum)},
        {"/chunked?n=1000", 0},
        {"/chunked?n=50000", static_cast<int>(URLErrorCode::dataLengthExceedsMaximum)},
    };
    URLSessionConfiguration configuration;
    configuration.maximumResponseBytes = 1000;
    URLSession session(configuration);
    for (const auto& [path, code] : cases) {
        SCOPED_TRACE(path);
        EXPECT_EQ(failureCode(session, requestFor(server.url(path))), code);
    }

    // Without a declared length the body streams up to the cap, never past it.
    auto recorder = std::make_shared<RecordingDelegate>();
    session.dataTask(requestFor(server.url("/chunked?n=50000")), recorder)->resume();
    ASSERT_TRUE(recorder->waitForCompletion());
    const auto events = recorder->events();
    size_t delivered = 0;
    for (const auto& event : events) {
        if (event.starts_with("data ")) delivered += event.size() - 5;
    }
    EXPECT_EQ(delivered, 1000u);
    EXPECT_EQ(events.back(), "complete -1103");

    // A request's own cap applies when it is the smaller one, also in a session without one.
    URLSession uncapped(URLSessionConfiguration{});
    for (const auto& [cap, code] :
         {std::pair<std::size_t, int>{999, static_cast<int>(URLErrorCode::dataLengthExceedsMaximum)}, {5000, 0}}) {
        auto request = requestFor(server.url("/sized?n=1000"));
        request.maximumResponseBytes = cap;
        EXPECT_EQ(failureCode(session, request), code) << cap;
        request.url = *URL::parse(server.url("/chunked?n=1000"));
        EXPECT_EQ(failureCode(uncapped, request), code) << cap;
    }

    // A declared length over the cap fails before any of the body is delivered.
    auto declared = std::make_shared<RecordingDelegate>();
    session.dataTask(requestFor(server.url("/sized?n=5000")), declared)->resume();
    ASSERT_TRUE(declared->waitForCompletion());
    EXPECT_EQ(declared->events(), std::vector<std::string>{"complete -1103"});
}

TEST_F(URLSessionTest, CancelStopsAStreamAtOnce) {
    URLSession session(URLSessionConfiguration{});
    auto recorder = std::make_shared<RecordingDelegate>();
    const auto task = session.dataTask(requestFor(server.url("/stall")), recorder);
    task->resume();
    ASSERT_TRUE(recorder->waitForData());
    const auto cancelled = std::chrono::steady_clock::now();
    task->cancel();
    ASSERT_TRUE(recorder->waitForCompletion());
    EXPECT_LT(std::chrono::steady_clock::now() - cancelled, testing::scaled(2s));
    EXPECT_EQ(recorder->events(), (std::vector<std::string>{"response 200", "data first", "complete -999"}));

    // Cancelled before it started, a task completes as cancelled without loading.
    auto early = std::make_shared<RecordingDelegate>();
    const auto unstarted = session.dataTask(requestFor(server.url("/hello")), early);
    unstarted->cancel();
    unstarted->resume();
    ASSERT_TRUE(early->waitForCompletion());
    EXPECT_EQ(early->events(), std::vector<std::string>{"complete -999"});
}

TEST_F(URLSessionTest, DestroyingASessionCancelsItsTasksAndWaitsForThem) {
    auto session = std::make_unique<URLSession>(URLSessionConfiguration{});
    auto recorder = std::make_shared<RecordingDelegate>();
    session->dataTask(requestFor(server.url("/stall")), recorder)->resume();
    ASSERT_TRUE(recorder->waitForData());
    session.reset();
    EXPECT_EQ(recorder->events().back(), "complete -999");
}

// Tasks load on the shared pool. A session destroyed on a pool thread while its task still waits
// for the pool does not wait for it (that task is queued behind the destroying thread's own
// work): the task completes as cancelled, without loading, once the pool reaches it.
TEST_F(URLSessionTest, ASessionDestroyedOnThePoolDoesNotWaitForTasksQueuedBehind) {
    auto& pool = ThreadPool::shared();
    std::mutex mutex;
    std::condition_variable changed;
    std::size_t busy = 0;
    bool resumed = false;
    bool destroyed = false;
    auto session = std::make_unique<URLSession>(URLSessionConfiguration{});
    auto recorder = std::make_shared<RecordingDelegate>();
    const auto task = session->dataTask(requestFor(server.url("/hello")), recorder);
    // Every pool thread is held, the first one until it destroyed the session.
    for (std::size_t index = 0; index < pool.threadCount(); ++index) {
        pool.async([&, index] {
            std::unique_lock lock(mutex);
            ++busy;
            changed.notify_all();
            if (index == 0) {
                changed.wait(lock, [&] { return resumed; });
                lock.unlock();
                session.reset();
                lock.lock();
                destroyed = true;
                changed.notify_all();
            } else {
                changed.wait(lock, [&] { return destroyed; });
            }
        });
    }
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, 20s, [&] { return busy == pool.threadCount(); }));
    }
    task->resume();
    {
        std::unique_lock lock(mutex);
        resumed = true;
        changed.notify_all();
        ASSERT_TRUE(changed.wait_for(lock, 20s, [&] { return destroyed; })) << "the session waited for queued work";
    }
    ASSERT_TRUE(recorder->waitForCompletion(20s));
    EXPECT_EQ(recorder->events(), std::vector<std::string>{"complete -999"});

    // A task of a live session runs its load, and calls back, on a pool thread.
    URLSession live(URLSessionConfiguration{});
    std::promise<bool> onPool;
    live.dataTask(requestFor(server.url("/hello")),
                  [&](std::string, auto, auto) { onPool.set_value(ThreadPool::isWorkerThread()); })
        ->resume();
    EXPECT_TRUE(onPool.get_future().get());
}

TEST_F(URLSessionTest, CompletionHandlerGetsTheWholeBodyOrTheFailureAlone) {
    URLSession session(URLSessionConfiguration{});
    std::promise<std::tuple<std::string, std::optional<HTTPURLResponse>, std::optional<URLError>>> loaded;
    session
        .dataTask(requestFor(server.url("/chunked?n=2500")),
                  [&](std::string data, auto response, auto error) {
                      loaded.set_value({std::move(data), std::move(response), std::move(error)});
                  })
        ->resume();
    auto [data, response, error] = loaded.get_future().get();
    EXPECT_EQ(data, std::string(2500, 'x'));
    ASSERT_TRUE(response);
    EXPECT_EQ(response->statusCode, 200);
    EXPECT_FALSE(error);

    std::promise<std::tuple<std::string, std::optional<HTTPURLResponse>, std::optional<URLError>>> failed;
    session
        .dataTask(requestFor(server.url("/redirect?status=302&to=ftp://127.0.0.1/")),
                  [&](std::string data, auto response, auto error) {
                      failed.set_value({std::move(data), std::move(response), std::move(error)});
                  })
        ->resume();
    auto [noData, noResponse, failure] = failed.get_future().get();
    EXPECT_EQ(noData, "");
    EXPECT_FALSE(noResponse);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->code(), URLErrorCode::unsupportedURL);
}

TEST_F(URLSessionTest, CallsBackThroughTheDelegateQueueInOrder) {
    std::mutex mutex;
    std::deque<std::function<void()>> queued;
    const DelegateQueue queue = [&](std::function<void()> work) {
        std::lock_guard lock(mutex);
        queued.push_back(std::move(work));
    };
    auto recorder = std::make_shared<RecordingDelegate>();
    URLSession session(URLSessionConfiguration{}, recorder, queue);
    session.dataTask(requestFor(server.url("/hello")))->resume();

    EXPECT_TRUE(testing::eventually([&] {
        std::lock_guard lock(mutex);
        return queued.size() == 3;
    }));
    EXPECT_TRUE(recorder->events().empty());
    std::deque<std::function<void()>> work;
    {
        std::lock_guard lock(mutex);
        work.swap(queued);
    }
    for (auto& event : work) event();
    EXPECT_EQ(recorder->events(), (std::vector<std::string>{"response 200", "data hello", "complete 0"}));
}

// Loads of one session run side by side: each request is answered only once the other one has
// reached the server too, so loads taken one at a time would each answer "alone".
TEST(URLSessionConcurrency, TwoLoadsOfOneSessionAreInFlightTogether) {
    using Load = std::function<std::string(URLSession&, const URLRequest&)>;
    const std::vector<std::pair<const char*, Load>> ways = {
        {"data", [](URLSession& session, const URLRequest& request) { return session.data(request).first; }},
        {"dataTask",
         [](URLSession& session, const URLRequest& request) {
             std::promise<std::string> body;
             session.dataTask(request, [&](std::string data, auto, auto) { body.set_value(std::move(data)); })
                 ->resume();
             return body.get_future().get();
         }},
    };
    for (const auto& [name, load] : ways) {
        SCOPED_TRACE(name);
        tovu::testing::Rendezvous meeting(2);
        LoopbackServer server;
        server.routes().Get("/meet", [&](const httplib::Request&, httplib::Response& response) {
            response.set_content(meeting.arriveAndWait() ? "met" : "alone", "text/plain");
        });
        server.start();
        URLSession session(URLSessionConfiguration{});
        std::string first, second;
        std::thread other([&] { first = load(session, requestFor(server.url("/meet?first"))); });
        second = load(session, requestFor(server.url("/meet?second")));
        other.join();
        EXPECT_EQ(first, "met");
        EXPECT_EQ(second, "met");
    }
}

// A session's later requests to a server reuse the connection of its earlier ones; another
// session, which may refuse other addresses, never gets that connection.
TEST(URLSessionConnections, AreReusedWithinASessionAndNeverAcrossSessions) {
    LoopbackServer server;
    server.routes().Get("/port", [](const httplib::Request& request, httplib::Response& response) {
        response.set_content(std::to_string(request.remote_port), "text/plain");
    });
    server.start();
    URLSession session(URLSessionConfiguration{});
    const auto first = session.data(requestFor(server.url("/port"))).first;
    EXPECT_EQ(session.data(requestFor(server.url("/port"))).first, first);
    std::promise<std::string> fromTask;
    session.dataTask(requestFor(server.url("/port")), [&](std::string data, auto, auto) { fromTask.set_value(data); })
        ->resume();
    EXPECT_EQ(fromTask.get_future().get(), first);

    URLSessionConfiguration refusing;
    refusing.refusesNonPublicAddresses = true;
    refusing.admittedAddresses.push_back({"127.0.0.1", server.port()});
    URLSession other(refusing);
    EXPECT_NE(other.data(requestFor(server.url("/port"))).first, first);
}

TEST(URLSessionFailures, CarryThePlatformCodes) {
    // A port that was free a moment ago refuses connections.
    const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    socklen_t length = sizeof address;
    ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(probe);
    const auto closedPort = std::to_string(ntohs(address.sin_port));

    URLSession session(URLSessionConfiguration{});
    EXPECT_EQ(failureCode(session, requestFor("http://127.0.0.1:" + closedPort + "/")),
              static_cast<int>(URLErrorCode::cannotConnectToHost));
    EXPECT_EQ(failureCode(session, requestFor("ftp://127.0.0.1/file")), static_cast<int>(URLErrorCode::unsupportedURL));
    EXPECT_EQ(failureCode(session, requestFor("file:///etc/hostname")), static_cast<int>(URLErrorCode::unsupportedURL));
    EXPECT_EQ(failureCode(session, URLRequest()), static_cast<int>(URLErrorCode::badURL));
}

// Answers "tovu-test:" URLs from a thread of its own, as a protocol backed by some other service would.
class AnsweringProtocol : public URLProtocol {
public:
    using URLProtocol::URLProtocol;
    ~AnsweringProtocol() override {
        if (worker_.joinable()) worker_.join();
    }
    static bool canInit(const URLRequest& request) { return request.url && request.url->scheme() == "tovu-test"; }
    void startLoading() override {
        worker_ = std::thread([this] {
            const auto& url = *request().url;
            if (url.absoluteString() == "tovu-test:silent") {
                ++silentStarts;
                return;
            }
            if (url.absoluteString() != "tovu-test:mute") {
                client()->urlProtocolDidReceive(*this, HTTPURLResponse{url, 200, {}});
                client()->urlProtocolDidLoad(*this, "answer to ");
                client()->urlProtocolDidLoad(*this, url.absoluteString());
            }
            client()->urlProtocolDidFinishLoading(*this);
        });
    }
    void stopLoading() override { ++stops; }
    static inline std::atomic<int> stops = 0;
    static inline std::atomic<int> silentStarts = 0;

private:
    std::thread worker_;
};

TEST(URLProtocolInterception, TheFirstProtocolThatTakesARequestLoadsIt) {
    URLSessionConfiguration configuration;
    configuration.protocolClasses = {&URLProtocolClass::of<AnsweringProtocol>()};
    URLSession session(configuration);
    const int stopsBefore = AnsweringProtocol::stops;
    const int silentStartsBefore = AnsweringProtocol::silentStarts;

    const auto [body, response] = session.data(requestFor("tovu-test:question"));
    EXPECT_EQ(body, "answer to tovu-test:question");
    EXPECT_EQ(response.statusCode, 200);

    // Ending without an answer is a bad response, not an empty success.
    EXPECT_EQ(failureCode(session, requestFor("tovu-test:mute")), static_cast<int>(URLErrorCode::badServerResponse));

    // A protocol that never ends is stopped when its task is cancelled.
    auto recorder = std::make_shared<RecordingDelegate>();
    const auto task = session.dataTask(requestFor("tovu-test:silent"), recorder);
    task->resume();
    ASSERT_TRUE(testing::eventually([&] { return AnsweringProtocol::silentStarts != silentStartsBefore; }));
    task->cancel();
    ASSERT_TRUE(recorder->waitForCompletion());
    EXPECT_EQ(recorder->events(), std::vector<std::string>{"complete -999"});
    EXPECT_EQ(AnsweringProtocol::stops - stopsBefore, 3);
}

}  // namespace
}  // namespace tovu::platform
