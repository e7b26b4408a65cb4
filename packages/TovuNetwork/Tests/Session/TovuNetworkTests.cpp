/*
 * Checks that a process under a test runner reaches loopback hosts but no others, through the
 * session factory as well as the shared session. A counting replacement for the C library's socket
 * function shows whether a refused load touched the network, loopback servers show what still
 * passes, and a separate probe program shows how the environment switches the guard on. The list
 * of refused requests belongs to the process, not to one test, so tests compare it with its
 * earlier size or read its last entry right after a refusal.
 */
#include "TovuNetwork/Session/TovuNetwork.h"

#include "TovuNetwork/Session/RefusedInTests.h"

#include "../LoadingHelpers.h"
#include "TovuTestSupport/LoopbackServer.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <future>

// POSIX leaves this declaration to the program; runProbe copies the parent's environment through
// it.
extern char** environ;

namespace {
// Atomic because sockets may be opened on other threads, such as a pool thread running a data
// task.
std::atomic<int> socketsOpened = 0;
}

// Every socket this process opens passes here first, so a test can tell that a refused request
// never came near the network.
extern "C" int socket(int domain, int type, int protocol) noexcept {
    using Socket = int (*)(int, int, int);
    // RTLD_NEXT looks for the next definition after this one in the search order. Looking the name
    // up from the start could find this function again and recurse without end. The static is set
    // once, even when several threads open their first socket together.
    static const auto realSocket = reinterpret_cast<Socket>(dlsym(RTLD_NEXT, "socket"));
    // Counted before the real call, so an attempt that fails still shows up.
    ++socketsOpened;
    return realSocket(domain, type, protocol);
}

namespace tovu {
namespace {

using platform::URL;
using platform::URLError;
using platform::URLRequest;
using tovu::testing::failureCode;
using tovu::testing::LoopbackServer;
using tovu::testing::requestFor;

const std::string emDash = "\xE2\x80\x94";

// The whole expected output, newline included. It is compared for equality with everything
// captured, so a second refusal line would fail the test too.
std::string refusalLine(const std::string& url) {
    return "TovuNetwork: refused " + url + " " + emDash + " tests must not use the network\n";
}

TEST(TestRunnerFlag, IsOnInsideTheTestRunner) { EXPECT_TRUE(TovuNetwork::isRunningTests()); }

// Runs the probe program, which lacks the test runner's marker, with none of the runner's
// environment keys but the given ones, and returns what it printed.
std::string runProbe(const std::vector<std::string>& keys) {
    // Owns the text that envp points into, so it has to outlive the posix_spawn call.
    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry) {
        // Drops everything with the prefix, not just the keys that count, so a probe started from
        // inside a test runner still begins with none of them.
        if (!std::string_view(*entry).starts_with("XCTest")) environment.emplace_back(*entry);
    }
    environment.insert(environment.end(), keys.begin(), keys.end());
    std::vector<char*> envp;
    // Pointers are taken only once the vector is complete. Another insertion could move the
    // strings, and a short string keeps its characters inside the object, so earlier pointers
    // would dangle.
    for (auto& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);

    int pipeEnds[2];
    EXPECT_EQ(::pipe(pipeEnds), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's standard output becomes the pipe's write end first; only then are both original
    // descriptors closed, since the duplicate keeps the pipe open for it.
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
    posix_spawn_file_actions_addclose(&actions, pipeEnds[1]);
    // argv wants mutable characters, so the path is copied into a string instead of pointing at a
    // literal.
    std::string program = TOVU_NETWORK_GUARD_PROBE;
    char* argv[] = {program.data(), nullptr};
    pid_t child = 0;
    EXPECT_EQ(posix_spawn(&child, program.c_str(), &actions, nullptr, argv, envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeEnds[1]);

    std::string output;
    char buffer[256];
    // Reads to the end of the pipe before waiting for the child, so a child with much to print
    // cannot block on a full pipe while the parent waits for it. The end arrives only when no
    // write end is left open, which is why the parent closes its own copy first.
    for (ssize_t count; (count = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0;) output.append(buffer, count);
    ::close(pipeEnds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    // The exit status means something only after a normal exit, hence the order of the two checks.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    return output;
}

TEST(TestRunnerFlag, ComesFromTheEnvironmentKeysInAProgramWithoutTheMarker) {
    // The probe starts from an empty class list, so a count of 1 is the guard alone. A key counts
    // by being present: an empty value and "0" both switch the guard on, while XCTestBundle, which
    // merely shares the prefix, does not.
    const std::pair<std::vector<std::string>, const char*> cases[] = {
        {{}, "isRunningTests=false protocolClasses=0\n"},
        {{"XCTestBundlePath="}, "isRunningTests=true protocolClasses=1\n"},
        {{"XCTestConfigurationFilePath=/tmp/run.xctestconfiguration"}, "isRunningTests=true protocolClasses=1\n"},
        {{"XCTestSessionIdentifier=0"}, "isRunningTests=true protocolClasses=1\n"},
        {{"XCTestBundle=/not/one/of/the/keys"}, "isRunningTests=false protocolClasses=0\n"},
    };
    for (const auto& [keys, expected] : cases) {
        SCOPED_TRACE(keys.empty() ? "no keys" : keys.front());
        EXPECT_EQ(runProbe(keys), expected);
    }
}

TEST(RefusedInTests, TakesEveryRequestWithAHostThatIsNotLoopback) {
    const std::pair<const char*, bool> cases[] = {
        {"http://localhost/", false},    {"http://LOCALHOST:8080/notes", false},
        {"https://LocalHost:1/", false}, {"http://127.0.0.1:9/", false},
        {"http://[::1]:8080/", false},   {"http://[::1]/", false},
        {"file:///tmp/note.md", false},  {"data:text/plain,hello", false},
        {"https://example.com/", true},  {"http://localhost.example.com/", true},
        {"http://127.0.0.2/", true},     {"http://[::2]/", true},
        {"http://0.0.0.0/", true},
    };
    for (const auto& [url, taken] : cases) {
        SCOPED_TRACE(url);
        EXPECT_EQ(RefusedInTests::canInit(requestFor(url)), taken);
    }
    EXPECT_FALSE(RefusedInTests::canInit(URLRequest()));
}

// Answers "tovu-test:" URLs; stands for a protocol some part of the system installs itself.
class LocalAnswerProtocol : public platform::URLProtocol {
public:
    using URLProtocol::URLProtocol;
    // Checks for a URL before reading its scheme, which also lets startLoading dereference the URL
    // unchecked.
    static bool canInit(const URLRequest& request) { return request.url && request.url->scheme() == "tovu-test"; }
    void startLoading() override {
        // Follows the order a delegate expects: response, data, then completion.
        client()->urlProtocolDidReceive(*this, platform::HTTPURLResponse{*request().url, 200, {}});
        client()->urlProtocolDidLoad(*this, "local answer");
        client()->urlProtocolDidFinishLoading(*this);
    }
    // Nothing is left to stop, since startLoading delivers the whole answer before it returns.
    void stopLoading() override {}
};

TEST(SessionFactory, PutsTheGuardFirstAndKeepsTheClassesAlreadyListed) {
    const auto* guard = &platform::URLProtocolClass::of<RefusedInTests>();
    const auto* local = &platform::URLProtocolClass::of<LocalAnswerProtocol>();
    platform::URLSessionConfiguration configuration;
    configuration.protocolClasses = {local};
    const auto session = TovuNetwork::session(configuration);

    // Order matters because the first class that takes a request loads it: a class ahead of the
    // guard could take a public URL before the guard was asked. The factory changes the caller's
    // configuration too, so both copies are compared.
    const std::vector<const platform::URLProtocolClass*> expected{guard, local};
    EXPECT_EQ(configuration.protocolClasses, expected);
    EXPECT_EQ(session->configuration().protocolClasses, expected);
    // This URL has no host, so the guard passes it on and the next class answers.
    EXPECT_EQ(session->data(requestFor("tovu-test:anything")).first, "local answer");
    EXPECT_EQ(failureCode(*session, requestFor("https://example.com/")), -1009);

    // The assignment yields the same configuration object, now emptied, so the guard is expected
    // exactly once.
    const auto plain = TovuNetwork::session(configuration = {});
    EXPECT_EQ(plain->configuration().protocolClasses, std::vector<const platform::URLProtocolClass*>{guard});
}

TEST(SharedSession, LoopbackHostsPassInAnyCaseAndWithAnyPort) {
    LoopbackServer server;
    server.routes().Get("/note", [](const httplib::Request&, httplib::Response& response) {
        response.set_content("loopback answer", "text/plain");
    });
    server.start();
    // The server stays the same while the host in the URL changes, so a refusal could only come
    // from how the name is matched.
    for (const char* host : {"127.0.0.1", "localhost", "LocalHost"}) {
        SCOPED_TRACE(host);
        const auto [body, response] = TovuNetwork::shared().data(requestFor(server.url("/note", host)));
        EXPECT_EQ(body, "loopback answer");
        EXPECT_EQ(response.statusCode, 200);
    }

    LoopbackServer ipv6;
    ipv6.routes().Get("/note", [](const httplib::Request&, httplib::Response& response) {
        response.set_content("ipv6 answer", "text/plain");
    });
    // Skipping leaves the test here, after the IPv4 checks have already run.
    if (!ipv6.tryStart("::1")) GTEST_SKIP() << "no IPv6 loopback here";
    EXPECT_EQ(TovuNetwork::shared().data(requestFor(ipv6.url("/note", "[::1]"))).first, "ipv6 answer");
}

TEST(SharedSession, RefusesAPublicHostWithoutOpeningASocketAndSaysSoOnce) {
    const std::string text = "https://notes.example.com/a?b=1";
    const auto refusedBefore = TovuNetwork::refusedRequests().size();
    // Read just before the load, as earlier tests have opened sockets of their own.
    const int socketsBefore = socketsOpened;

    ::testing::internal::CaptureStdout();
    const int code = failureCode(TovuNetwork::shared(), requestFor(text));
    const std::string printed = ::testing::internal::GetCapturedStdout();

    EXPECT_EQ(code, -1009);
    // The blocking load runs on this thread and has ended, so an unchanged count means the refusal
    // came before any socket was made.
    EXPECT_EQ(socketsOpened, socketsBefore);
    EXPECT_EQ(printed, refusalLine(text));
    const auto refused = TovuNetwork::refusedRequests();
    // Has to stop the test on failure, because back() on an empty list is undefined.
    ASSERT_EQ(refused.size(), refusedBefore + 1);
    EXPECT_EQ(refused.back().absoluteString(), text);
}

TEST(SharedSession, RefusesNamesAndAddressesThatOnlyLookLikeLoopback) {
    // A server on 127.0.0.2 would answer if the request got through.
    LoopbackServer server;
    server.routes().Get("/", [](const httplib::Request&, httplib::Response& response) {
        response.set_content("reached", "text/plain");
    });
    server.start("127.0.0.2");
    for (const auto& url : {server.url("/", "127.0.0.2"), server.url("/", "localhost.example.com")}) {
        SCOPED_TRACE(url);
        EXPECT_EQ(failureCode(TovuNetwork::shared(), requestFor(url)), -1009);
        EXPECT_EQ(TovuNetwork::refusedRequests().back().absoluteString(), url);
    }
    // Confirms from the server's side that neither URL got through.
    EXPECT_EQ(server.requestCount(), 0);
}

TEST(SharedSession, RefusesWhereALoopbackServerRedirectsTo) {
    LoopbackServer server;
    server.routes().Get("/away", [](const httplib::Request&, httplib::Response& response) {
        response.set_redirect("https://tracker.example.net/pixel");
    });
    server.start();
    // The first hop is loopback and passes; the failure comes from the guard being asked again
    // about the redirect's target.
    EXPECT_EQ(failureCode(TovuNetwork::shared(), requestFor(server.url("/away"))), -1009);
    // The recorded URL is the target, not the one the caller asked for.
    EXPECT_EQ(TovuNetwork::refusedRequests().back().absoluteString(), "https://tracker.example.net/pixel");
}

TEST(SharedSession, AsynchronousTasksFailTheSameWayWithNothingElseDelivered) {
    // Carries the handler's three arguments back to the test thread. A second call of the handler
    // would make set_value throw, as a promise takes one value.
    std::promise<std::tuple<std::string, std::optional<platform::HTTPURLResponse>, std::optional<URLError>>> loaded;
    TovuNetwork::shared()
        .dataTask(requestFor("http://example.org/feed"),
                  [&](std::string data, auto response, auto error) {
                      loaded.set_value({std::move(data), std::move(response), std::move(error)});
                  })
        ->resume();
    // Blocks until the handler has run, which keeps the promise it captured by reference alive for
    // as long as it is needed.
    const auto [data, response, error] = loaded.get_future().get();
    EXPECT_EQ(data, "");
    EXPECT_FALSE(response);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), platform::URLErrorCode::notConnectedToInternet);
}

}  // namespace
}  // namespace tovu
