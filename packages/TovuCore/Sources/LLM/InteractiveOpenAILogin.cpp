/*
 * Signs the user in to OpenAI through the browser and returns the tokens. signIn() runs a
 * short-lived HTTP server on this machine, opens the authorization page and waits until the
 * callback arrives, cancel() is called or the longest wait passes. The callback runs on a server
 * thread and leaves its result in `redirect`; mutex_ guards that, cancelled_ and server_, and
 * changed_ wakes the waiting thread. The listener is stopped before the code is exchanged for
 * tokens.
 */
#include "TovuCore/LLM/InteractiveOpenAILogin.h"

#include "TovuCore/LLM/LLMClient.h"
#include "TovuCore/LLM/OpenAIOAuth.h"
#include "TovuPlatform/queues/CancellationToken.h"

#include <httplib.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <thread>
#include <variant>

extern char** environ;

namespace tovu {

namespace {

constexpr const char* donePage =
    "<!doctype html><meta charset=utf-8><title>Tovu</title><p>Signed in. You can close this window and return "
    "to Tovu.</p>";
constexpr const char* failedPage =
    "<!doctype html><meta charset=utf-8><title>Tovu</title><p>Sign-in did not complete. Return to Tovu and try "
    "again.</p>";

// What the redirect brought: a code, or the error to report.
using Redirect = std::variant<std::string, OpenAIOAuth::OAuthError>;

}  // namespace

BrowserOpenAILogin::BrowserOpenAILogin(platform::URLSession& session, OpenAIEndpoints endpoints, std::uint16_t port,
                                       OpenBrowser openBrowser)
    : session_(session), endpoints_(std::move(endpoints)), port_(port), openBrowser_(std::move(openBrowser)) {}

BrowserOpenAILogin::~BrowserOpenAILogin() { cancel(); }

void BrowserOpenAILogin::openWithXdgOpen(const std::string& url) {
    // No shell: the URL is one argument.
    const char* argv[] = {"xdg-open", url.c_str(), nullptr};
    pid_t child = 0;
    if (posix_spawnp(&child, "xdg-open", nullptr, nullptr, const_cast<char* const*>(argv), environ) == 0) {
        // Reaps the child so that no zombie is left; this blocks until xdg-open itself exits.
        int status = 0;
        waitpid(child, &status, 0);
    }
}

void BrowserOpenAILogin::cancel() {
    std::lock_guard lock(mutex_);
    cancelled_ = true;
    // server_ is set only while signIn() has its local server listening. A cancel that comes
    // before the wait is still noticed, since the wait tests cancelled_ before it sleeps.
    if (server_) server_->stop();
    changed_.notify_all();
}

ChatGPTTokens BrowserOpenAILogin::signIn() {
    const auto pkce = OpenAIOAuth::generatePKCECodes();
    const std::string state = OpenAIOAuth::generateState();
    const std::string redirectURI = "http://localhost:" + std::to_string(port_) + "/auth/callback";

    httplib::Server server;
    std::optional<Redirect> redirect;
    server.Get("/auth/callback", [&](const httplib::Request& request, httplib::Response& response) {
        std::lock_guard lock(mutex_);
        // The first callback settles the outcome; a later one gets 409 and changes nothing.
        if (redirect) {
            response.status = 409;
            response.set_content(failedPage, "text/html; charset=utf-8");
            return;
        }
        // Compared before the other parameters are read, so an error or a code that belongs to
        // another sign-in is not taken for this one's.
        if (request.get_param_value("state") != state) {
            redirect = OpenAIOAuth::OAuthError::stateMismatch();
        } else if (request.has_param("error")) {
            const std::string description = request.get_param_value("error_description");
            // Without a description the bare error code is reported, such as access_denied.
            redirect = OpenAIOAuth::OAuthError::authorizationDenied(
                description.empty() ? request.get_param_value("error") : description);
        } else if (request.has_param("code")) {
            redirect = request.get_param_value("code");
        } else {
            redirect = OpenAIOAuth::OAuthError::authorizationDenied("no authorization code");
        }
        const bool ok = std::holds_alternative<std::string>(*redirect);
        response.set_content(ok ? donePage : failedPage, "text/html; charset=utf-8");
        changed_.notify_all();
    });
    // Only this machine's loopback address: nothing else on the network may answer the callback.
    if (!server.bind_to_port("127.0.0.1", port_)) {
        throw LLMError::invalidResponse("the sign-in listener could not use port " + std::to_string(port_));
    }
    std::thread listener([&] { server.listen_after_bind(); });
    // A stop that comes before the accept loop runs would be lost, and the join below would hang.
    while (!server.is_running() && listener.joinable()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    {
        std::lock_guard lock(mutex_);
        server_ = &server;
    }
    const auto stopListening = [&] {
        {
            std::lock_guard lock(mutex_);
            // Cleared first, so cancel() can't reach a server that is about to go. The stop and
            // join run without mutex_, because a callback still in progress needs it to finish.
            server_ = nullptr;
        }
        server.stop();
        listener.join();
    };

    openBrowser_(OpenAIOAuth::authorizationURL(state, pkce, endpoints_));

    std::optional<Redirect> outcome;
    {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, std::chrono::duration<double>(longestWait), [&] { return cancelled_ || redirect; });
        // Cancelling wins over a redirect that has also arrived. A timeout leaves `outcome` empty
        // too, so both end as CancellationError.
        if (!cancelled_) outcome = redirect;
    }
    stopListening();
    if (!outcome) throw platform::CancellationError();
    if (const auto* error = std::get_if<OpenAIOAuth::OAuthError>(&*outcome)) throw *error;
    // The code is redeemed with the same PKCE codes its authorization URL was made from.
    return OpenAIOAuth::exchange(std::get<std::string>(*outcome), pkce, redirectURI, session_, endpoints_);
}

}  // namespace tovu
