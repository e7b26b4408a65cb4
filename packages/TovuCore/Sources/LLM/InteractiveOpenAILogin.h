#pragma once

#include "TovuCore/LLM/OpenAICredential.h"
#include "TovuCore/LLM/OpenAIEndpoints.h"
#include "TovuNetwork/URLLoading/URLSession.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace httplib {
class Server;
}

namespace tovu {

// The interactive ChatGPT sign-in the host supplies.
class InteractiveOpenAILogin {
public:
    virtual ~InteractiveOpenAILogin() = default;
    // Runs the sign-in and returns the user's tokens; blocks until it ends.
    virtual ChatGPTTokens signIn() = 0;
    // Abandons a running signIn(), which then fails with CancellationError.
    virtual void cancel() = 0;
};

// The sign-in in the user's browser: opens the authorization page, takes one redirect on a
// listener bound to 127.0.0.1 only, checks its state and exchanges its code. Waits at most ten
// minutes.
class BrowserOpenAILogin final : public InteractiveOpenAILogin {
public:
    // Opens a URL in the user's browser; xdg-open by default.
    using OpenBrowser = std::function<void(const std::string& url)>;

    static constexpr double longestWait = 600;

    BrowserOpenAILogin(platform::URLSession& session, OpenAIEndpoints endpoints = OpenAIEndpoints::standard(),
                       std::uint16_t port = 1455, OpenBrowser openBrowser = openWithXdgOpen);
    ~BrowserOpenAILogin() override;

    // Throws OAuthError stateMismatch or authorizationDenied for such a redirect, the exchange's
    // failures, CancellationError after cancel() or once the wait is over, and
    // LLMError.invalidResponse when the listener cannot be started.
    ChatGPTTokens signIn() override;
    void cancel() override;

    static void openWithXdgOpen(const std::string& url);

private:
    platform::URLSession& session_;
    OpenAIEndpoints endpoints_;
    std::uint16_t port_;
    OpenBrowser openBrowser_;

    std::mutex mutex_;
    std::condition_variable changed_;
    bool cancelled_ = false;
    httplib::Server* server_ = nullptr;
};

}  // namespace tovu
