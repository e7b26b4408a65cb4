/*
 * Runs the browser sign-in end to end on loopback, with a functor in place of the browser and a
 * fake server in place of the token endpoint. The login hands the functor its authorization URL,
 * the functor takes the state from it and requests the callback on the login's port, and signIn()
 * then returns tokens or throws. The tests cover a completed exchange, a wrong state, a denial and
 * a cancel, and check whether the token endpoint was reached.
 */
#include "TovuCore/LLM/InteractiveOpenAILogin.h"

#include "FakeResponsesServer.h"
#include "LLMTestSupport.h"

#include "TovuCore/LLM/OpenAIOAuth.h"
#include "TovuPlatform/queues/CancellationToken.h"
#include "TovuPlatform/text/PercentEncoding.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tovu {
namespace {

// Port 0, left by the zeroed address, makes the kernel pick an unused port, which getsockname
// reads back. The socket is closed so that the login can bind that number itself.
std::uint16_t freePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

std::string queryValue(const std::string& url, const std::string& key) {
    // The 2 counts the separator and the equals sign: for "state", the value starts 7 characters
    // after the match. Without a later '&' the length runs past the end and substr stops at the
    // end of the URL. The key must be present.
    const auto start = url.find("&" + key + "=") != std::string::npos ? url.find("&" + key + "=") + key.size() + 2
                                                                      : url.find("?" + key + "=") + key.size() + 2;
    return *platform::removingPercentEncoding(url.substr(start, url.find('&', start) - start));
}

// Acts as the browser: follows the authorization page's redirect with the given query.
struct Browser {
    std::uint16_t port;
    std::function<std::string(const std::string& state)> query;
    bool otherAddressAnswered = false;
    int status = 0;

    void operator()(const std::string& url) {
        // Another loopback address must find nobody listening.
        httplib::Client other("127.0.0.2", port);
        other.set_connection_timeout(5);
        otherAddressAnswered = static_cast<bool>(other.Get("/auth/callback?code=x&state=" + queryValue(url, "state")));
        httplib::Client client("127.0.0.1", port);
        const auto result = client.Get("/auth/callback?" + query(queryValue(url, "state")));
        // -1 marks a request without a response, while 0 means the functor was never called.
        status = result ? result->status : -1;
    }
};

TEST(BrowserOpenAILogin, exchangesTheCodeOfTheRedirect) {
    llmtest::FakeResponsesServer fake;
    const auto session = llmtest::loopbackSession();
    const auto endpoints = llmtest::endpointsOn(fake.server.port());
    llmtest::Reply tokensReply;
    tokensReply.body = R"({"access_token":"A","refresh_token":"R"})";
    fake.script("/oauth/token", tokensReply);
    Browser browser{freePort(), [](const std::string& state) { return "code=the-code&state=" + state; }};
    // std::ref lets the login call this very object; a copy would keep the status and the flag to
    // itself.
    BrowserOpenAILogin login(*session, endpoints, browser.port, std::ref(browser));
    const auto tokens = login.signIn();
    EXPECT_EQ(tokens.accessToken, "A");
    EXPECT_EQ(browser.status, 200);
    EXPECT_FALSE(browser.otherAddressAnswered);
    const auto form = fake.requestsTo("/oauth/token").at(0).body;
    EXPECT_NE(form.find("code=the-code"), std::string::npos);
    // The redirect URI names localhost, although the browser connects to 127.0.0.1.
    EXPECT_NE(form.find("redirect_uri=http%3A%2F%2Flocalhost%3A" + std::to_string(browser.port) + "%2Fauth%2Fcallback"),
              std::string::npos);
}

TEST(BrowserOpenAILogin, refusesAForeignStateAndReportsADenial) {
    llmtest::FakeResponsesServer fake;
    const auto session = llmtest::loopbackSession();
    const auto endpoints = llmtest::endpointsOn(fake.server.port());
    struct Case {
        std::function<std::string(const std::string&)> query;
        OpenAIOAuth::OAuthError error;
    };
    const std::vector<Case> cases = {
        {[](const std::string&) { return std::string("code=c&state=forged"); },
         OpenAIOAuth::OAuthError::stateMismatch()},
        {[](const std::string& state) {
             return "error=access_denied&error_description=User%20said%20no&state=" + state;
         },
         OpenAIOAuth::OAuthError::authorizationDenied("User said no")},
    };
    for (const Case& c : cases) {
        Browser browser{freePort(), c.query};
        BrowserOpenAILogin login(*session, endpoints, browser.port, std::ref(browser));
        try {
            login.signIn();
            ADD_FAILURE();
        } catch (const OpenAIOAuth::OAuthError& error) {
            EXPECT_EQ(error, c.error);
        }
    }
    // Both cases must end before a code is exchanged.
    EXPECT_TRUE(fake.requestsTo("/oauth/token").empty());
}

TEST(BrowserOpenAILogin, cancelEndsTheWait) {
    const auto session = llmtest::loopbackSession();
    const auto endpoints = llmtest::endpointsOn(1);
    // Declared before it is assigned, so that the callback can capture it by reference; signIn()
    // runs only after the assignment.
    std::unique_ptr<BrowserOpenAILogin> login;
    login = std::make_unique<BrowserOpenAILogin>(*session, endpoints, freePort(),
                                                 [&](const std::string&) { login->cancel(); });
    EXPECT_THROW(login->signIn(), platform::CancellationError);
}

}  // namespace
}  // namespace tovu
