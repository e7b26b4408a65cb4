// Two processes, each with its own credential provider over one item of a real Secret Service (a
// private session bus with its own keyring daemon, held for the test), renew one ChatGPT sign-in
// against a token endpoint that accepts each refresh token once. The processes are child runs of
// this test program, driven line by line from the test.
#include "TovuCore/LLM/OpenAICredentialProvider.h"

#include "LLMTestSupport.h"

#include "TovuCore/LLM/OpenAIOAuth.h"
#include "TovuPlatform/process/ChildEnvironment.h"
#include "TovuTestSupport/KeyringSession.h"
#include "TovuTestSupport/LoopbackServer.h"
#include "TovuTestSupport/Slowdown.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <string>
#include <vector>

namespace tovu {
namespace {

// The variable that makes the child test run, with the token endpoint's port as its value.
constexpr const char* childPortVariable = "TOVU_PROVIDER_CHILD_TOKEN_PORT";
// The child reports on this descriptor, one line per command; its standard output is gtest's.
constexpr int reportDescriptor = 3;
constexpr const char* account = "me";

// A token endpoint that renews only the refresh token it issued last, once: each renewal issues
// "access<n>" and "R<n>" and makes the refresh token given unusable. Requests can be held: the
// first one until released, or every one until a number of them have arrived.
class RotatingTokenEndpoint {
public:
    explicit RotatingTokenEndpoint(std::string firstRefreshToken) : current_(std::move(firstRefreshToken)) {
        server.routes().Post("/oauth/token", [this](const httplib::Request& request, httplib::Response& response) {
            std::unique_lock lock(mutex_);
            const int number = ++requests_;
            changed_.notify_all();
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            if (number == 1 && holdFirst) {
                changed_.wait_until(lock, deadline, [this] { return released_; });
            }
            changed_.wait_until(lock, deadline, [this] { return released_ || requests_ >= gather; });
            const std::string given = request.get_param_value("refresh_token");
            if (given.empty() || given != current_) {
                response.status = 400;
                response.set_content("invalid_grant", "text/plain");
                return;
            }
            ++renewals_;
            current_ = "R" + std::to_string(renewals_);
            lastAccess_ = "access" + std::to_string(renewals_);
            response.set_content(
                nlohmann::json{{"access_token", lastAccess_}, {"refresh_token", current_}, {"expires_in", expiresIn}}
                    .dump(),
                "application/json");
        });
        server.start();
    }

    // Waits until `count` requests have arrived.
    bool waitForRequests(int count) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, testing::scaled(std::chrono::seconds(30)), [&] { return requests_ >= count; });
    }
    void release() {
        std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }
    int requests() {
        std::lock_guard lock(mutex_);
        return requests_;
    }
    int renewals() {
        std::lock_guard lock(mutex_);
        return renewals_;
    }
    // The refresh token the endpoint would renew now, and the access token issued with it.
    std::string currentRefreshToken() {
        std::lock_guard lock(mutex_);
        return current_;
    }
    std::string lastAccessToken() {
        std::lock_guard lock(mutex_);
        return lastAccess_;
    }

    // Set before the first request.
    bool holdFirst = false;
    int gather = 0;
    int expiresIn = 3600;
    testing::LoopbackServer server;

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool released_ = false;
    int requests_ = 0;
    int renewals_ = 0;
    std::string current_;
    std::string lastAccess_;
};

// One child run of this program with a provider of its own. Commands go to its standard input,
// one a line; each is answered by one line on its report pipe.
class ProviderProcess {
public:
    ProviderProcess(const testing::KeyringSession& keyring, int port, const std::filesystem::path& output) {
        // A child that died early fails the test through its answers, not by a signal here.
        ::signal(SIGPIPE, SIG_IGN);
        platform::ChildEnvironment environment;
        for (const auto& [name, value] : keyring.environment()) environment.set(name, value);
        environment.set(childPortVariable, std::to_string(port));

        std::string program = std::filesystem::read_symlink("/proc/self/exe").string();
        std::string filter = "--gtest_filter=OpenAICredentialProviderAcrossProcesses.child";
        char* argv[] = {program.data(), filter.data(), nullptr};

        int commands[2];
        int reports[2];
        if (::pipe2(commands, O_CLOEXEC) != 0 || ::pipe2(reports, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, commands[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, reports[1], reportDescriptor);
        // gtest's chatter goes to a file; standard error, where the log is echoed when asked,
        // stays this program's.
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int spawned = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, environment.envp());
        posix_spawn_file_actions_destroy(&actions);
        ::close(commands[0]);
        ::close(reports[1]);
        commands_ = commands[1];
        reports_ = reports[0];
        if (spawned != 0) pid_ = -1;
    }

    ~ProviderProcess() { finish(); }
    ProviderProcess(const ProviderProcess&) = delete;
    ProviderProcess& operator=(const ProviderProcess&) = delete;

    void send(const std::string& command) {
        const std::string line = command + "\n";
        ASSERT_EQ(::write(commands_, line.data(), line.size()), static_cast<ssize_t>(line.size()));
    }

    // The next report line, or "(no answer)" when none comes within the time.
    std::string reply() {
        const auto deadline = std::chrono::steady_clock::now() + testing::scaled(std::chrono::seconds(60));
        for (;;) {
            if (const auto end = buffer_.find('\n'); end != std::string::npos) {
                std::string line = buffer_.substr(0, end);
                buffer_.erase(0, end + 1);
                return line;
            }
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return "(no answer)";
            pollfd ready{reports_, POLLIN, 0};
            const int polled = ::poll(&ready, 1, static_cast<int>(left.count()));
            if (polled < 0 && errno == EINTR) continue;
            if (polled <= 0) return "(no answer)";
            char chunk[4096];
            const ssize_t count = ::read(reports_, chunk, sizeof chunk);
            if (count < 0 && errno == EINTR) continue;
            if (count <= 0) return "(no answer)";
            buffer_.append(chunk, static_cast<std::size_t>(count));
        }
    }

    std::string ask(const std::string& command) {
        send(command);
        return reply();
    }

    // Closes its input, which ends it, and waits for it; true when its test passed.
    bool finish() {
        if (commands_ >= 0) {
            ::close(commands_);
            commands_ = -1;
        }
        if (pid_ > 0) {
            int status = 0;
            while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
            }
            pid_ = -1;
            passed_ = WIFEXITED(status) && WEXITSTATUS(status) == 0;
        }
        if (reports_ >= 0) {
            ::close(reports_);
            reports_ = -1;
        }
        return passed_;
    }

private:
    pid_t pid_ = -1;
    int commands_ = -1;
    int reports_ = -1;
    std::string buffer_;
    bool passed_ = false;
};

// The child's side: a provider over the keychain item, answering commands until its input ends.
//   load      reads the store once, as a provider does first: "loaded <refresh token>" or "loaded none"
//   resolve   the credential for a request: "tokens <access> <refresh>", or
//             "refused <code>: <sentence>" for a failed renewal, "error <text>" for anything else
TEST(OpenAICredentialProviderAcrossProcesses, child) {
    const char* port = std::getenv(childPortVariable);
    if (port == nullptr) GTEST_SKIP() << "runs only as a child of the tests across processes";
    FILE* report = ::fdopen(reportDescriptor, "w");
    ASSERT_NE(report, nullptr);
    auto store =
        std::make_shared<KeychainCredentialStore>(std::string(KeychainCredentialStore::defaultService), account);
    const auto session = llmtest::loopbackSession();
    OpenAICredentialProvider provider(store, *session, std::make_shared<llmtest::NoUsageLimit>(), true, nullptr, false,
                                      llmtest::endpointsOn(std::atoi(port)));
    for (std::string command; std::getline(std::cin, command);) {
        std::string answer;
        try {
            if (command == "load") {
                const auto bundle = provider.current();
                answer = "loaded " + (bundle && bundle->chatGPT ? bundle->chatGPT->refreshToken : std::string("none"));
            } else if (command == "resolve") {
                const auto credential = provider.resolved(false);
                const auto* tokens = credential.tokens();
                answer = tokens ? "tokens " + tokens->accessToken + " " + tokens->refreshToken
                                : std::string("error not ChatGPT");
            } else {
                answer = "error unknown command " + command;
            }
        } catch (const OpenAIOAuth::OAuthError& error) {
            answer = std::string("refused ") +
                     (error.code() == OpenAIOAuth::OAuthErrorCode::refreshRejected ? "refreshRejected" : "other") +
                     ": " + error.what();
        } catch (const std::exception& error) {
            answer = std::string("error ") + error.what();
        }
        std::fprintf(report, "%s\n", answer.c_str());
        std::fflush(report);
    }
    std::fclose(report);
}

// One keyring, one token endpoint and the item seeded with a sign-in that expires in 10 seconds
// (within the renewal leeway), whose refresh token R0 the endpoint would renew.
struct CredentialProviderProcessRig {
    CredentialProviderProcessRig() : keyring(home), endpoint("R0") {}

    void seed() {
        const Date now = Date::now();
        const OpenAICredentialBundle bundle{
            ChatGPTTokens{"access0", "R0", "", "acct", "", "", now.addingSeconds(10), now.addingSeconds(-3600)},
            std::nullopt, std::nullopt};
        ASSERT_EQ(keyring.run(TOVU_OPENAI_CREDENTIAL_PROBE, "\"$probe\" save me '" + bundle.encoded() + "'"),
                  "saved\n");
    }

    // The tokens of the item, as "<access> <refresh>".
    std::string storedTokens() const {
        const std::string secret =
            keyring.run(TOVU_OPENAI_CREDENTIAL_PROBE, "secret-tool lookup service app.tovu.mac.openai account me");
        try {
            const auto bundle = OpenAICredentialBundle::fromJson(nlohmann::json::parse(secret));
            if (!bundle.chatGPT) return "(no sign-in)";
            return bundle.chatGPT->accessToken + " " + bundle.chatGPT->refreshToken;
        } catch (const std::exception&) {
            return "(unreadable: " + secret + ")";
        }
    }

    int itemCount() const {
        return std::stoi("0" + keyring.run(TOVU_OPENAI_CREDENTIAL_PROBE,
                                           "secret-tool search --all service app.tovu.mac.openai 2>&1 | grep -c "
                                           "'^label = Tovu \u2014 OpenAI$'"));
    }

    std::unique_ptr<ProviderProcess> process(const std::string& name) {
        return std::make_unique<ProviderProcess>(keyring, endpoint.server.port(), home / (name + ".out"));
    }

    testing::TemporaryDirectory home;
    testing::KeyringSession keyring;
    RotatingTokenEndpoint endpoint;
};

#define REQUIRE_KEYRING(rig)                                                                \
    ASSERT_TRUE(testing::haveKeyringTools()) << "scripts/setup installs the keyring tools"; \
    ASSERT_TRUE((rig).keyring.isRunning()) << (rig).keyring.failure();                      \
    ASSERT_NO_FATAL_FAILURE((rig).seed())

const std::string rejected =
    "refused refreshRejected: The ChatGPT session could not be renewed: invalid_grant. Sign "
    "in again.";

TEST(OpenAICredentialProviderAcrossProcesses, aRenewalStoredByOneProcessIsAdoptedByTheOtherWithoutARequest) {
    CredentialProviderProcessRig rig;
    REQUIRE_KEYRING(rig);
    auto a = rig.process("a");
    EXPECT_EQ(a->ask("load"), "loaded R0");

    auto b = rig.process("b");
    EXPECT_EQ(b->ask("resolve"), "tokens access1 R1");
    EXPECT_TRUE(b->finish());
    EXPECT_EQ(rig.endpoint.requests(), 1);

    // A still holds R0, which the endpoint would now refuse; it takes B's tokens from the item.
    EXPECT_EQ(a->ask("resolve"), "tokens access1 R1");
    EXPECT_EQ(a->ask("resolve"), "tokens access1 R1");
    EXPECT_TRUE(a->finish());
    EXPECT_EQ(rig.endpoint.requests(), 1);
    EXPECT_EQ(rig.storedTokens(), "access1 R1");
    EXPECT_EQ(rig.itemCount(), 1);
}

TEST(OpenAICredentialProviderAcrossProcesses, aRefusedRenewalAdoptsTheOtherProcessesTokensOnlyWhileValidBeyondAMinute) {
    struct Case {
        int expiresIn;  // of the tokens B gets
        std::string outcomeOfA;
    };
    for (const Case& c : {Case{3600, "tokens access1 R1"}, Case{60, rejected}}) {
        SCOPED_TRACE(c.expiresIn);
        CredentialProviderProcessRig rig;
        REQUIRE_KEYRING(rig);
        rig.endpoint.expiresIn = c.expiresIn;
        rig.endpoint.holdFirst = true;

        // A found nothing newer in the item and sent R0; the endpoint holds its request.
        auto a = rig.process("a");
        a->send("resolve");
        ASSERT_TRUE(rig.endpoint.waitForRequests(1));

        // Meanwhile B renews with R0 and stores the tokens.
        auto b = rig.process("b");
        EXPECT_EQ(b->ask("resolve"), "tokens access1 R1");
        EXPECT_TRUE(b->finish());

        // A's R0 is refused now: it takes B's tokens when they are valid for more than a minute.
        rig.endpoint.release();
        EXPECT_EQ(a->reply(), c.outcomeOfA);
        EXPECT_TRUE(a->finish());
        EXPECT_EQ(rig.endpoint.requests(), 2);
        EXPECT_EQ(rig.endpoint.renewals(), 1);
        EXPECT_EQ(rig.storedTokens(), "access1 R1");
        EXPECT_EQ(rig.itemCount(), 1);
    }
}

TEST(OpenAICredentialProviderAcrossProcesses, concurrentRenewalsLeaveOneItemWithTheTokensTheEndpointWouldRenew) {
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        CredentialProviderProcessRig rig;
        REQUIRE_KEYRING(rig);
        // Both requests are on their way, with the same refresh token, before either is answered.
        rig.endpoint.gather = 2;
        auto a = rig.process("a");
        auto b = rig.process("b");
        EXPECT_EQ(a->ask("load"), "loaded R0");
        EXPECT_EQ(b->ask("load"), "loaded R0");
        a->send("resolve");
        b->send("resolve");
        const std::vector<std::string> outcomes = {a->reply(), b->reply()};
        EXPECT_TRUE(a->finish());
        EXPECT_TRUE(b->finish());

        EXPECT_EQ(rig.endpoint.requests(), 2);
        EXPECT_EQ(rig.endpoint.renewals(), 1);
        const std::string issued = rig.endpoint.lastAccessToken() + " " + rig.endpoint.currentRefreshToken();
        EXPECT_EQ(issued, "access1 R1");
        EXPECT_EQ(rig.storedTokens(), issued);
        EXPECT_EQ(rig.itemCount(), 1);
        // One process renewed; the other adopted its tokens or, when they were not stored yet
        // as its refusal came, failed as refused.
        int renewed = 0;
        for (const auto& outcome : outcomes) {
            if (outcome == "tokens " + issued) {
                ++renewed;
            } else {
                EXPECT_EQ(outcome, rejected);
            }
        }
        EXPECT_GE(renewed, 1);
    }
}

}  // namespace
}  // namespace tovu
