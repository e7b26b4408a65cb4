#pragma once

#include "TovuCore/LLM/CredentialStore.h"
#include "TovuCore/LLM/OpenAICredential.h"
#include "TovuCore/LLM/OpenAIEndpoints.h"
#include "TovuCore/LLM/OpenAIUsageClient.h"
#include "TovuCore/LLM/TovuServiceTokenSource.h"
#include "TovuNetwork/URLLoading/URLSession.h"
#include "TovuPlatform/base/ThreadSafety.h"

#include <atomic>
#include <functional>
#include <future>
#include <memory>
#include <optional>

namespace tovu {

// The one owner of the user's OpenAI credentials in a process. Reads the bundle from the store
// once, writes every change back, and picks the credential of each request: the ChatGPT sign-in
// (renewed near expiry, one renewal at a time that every caller joins, adopting a renewal another
// process stored), the API key or custom host instead while ChatGPT's quota is exhausted, or the
// hosted service's token when the user has nothing of their own.
//
// Operations run one at a time; an operation that waits on the network (renewal, usage check,
// hosted token) lets others run meanwhile. Store failures reach the caller unchanged.
class OpenAICredentialProvider {
public:
    using Now = std::function<Date()>;

    OpenAICredentialProvider(std::shared_ptr<CredentialStore> store, platform::URLSession& session,
                             std::shared_ptr<OpenAIUsageChecking> usageClient, bool allowsChatGPT,
                             std::shared_ptr<TovuServiceTokenSource> hosted, bool hostedEnabled,
                             OpenAIEndpoints endpoints = OpenAIEndpoints::standard(), Now now = Date::now);
    // Waits for a renewal still running.
    ~OpenAICredentialProvider();
    OpenAICredentialProvider(const OpenAICredentialProvider&) = delete;
    OpenAICredentialProvider& operator=(const OpenAICredentialProvider&) = delete;

    // Whether requests go to the user's own host; any thread, without waiting.
    bool answersOnOwnHost() const { return ownHost_.load(); }

    void setHostedEnabled(bool enabled);
    // Whether requests would go to the hosted model service now.
    bool usesHosted();
    // The user's own usable credentials; none when nothing is stored.
    std::optional<OpenAICredentialBundle> current();

    void setChatGPT(const ChatGPTTokens& tokens);
    void setAPIKey(const std::string& key);
    // A custom host and, optionally, its key; a key belongs to its host.
    void setAPIEndpoint(const std::optional<std::string>& key, const std::optional<platform::URL>& baseURL);
    void set(const OpenAICredential& credential);
    void clearChatGPT();
    void clearAPIKey();
    void signOut();

    // Sends requests to the API key or custom host until `retryAfter`, or until the time the
    // usage check names, else for five minutes. Never fails.
    void markChatGPTQuotaExhausted(std::optional<Date> retryAfter);

    // The credential for one request. Throws LLMError.notSignedIn without any, unauthorized for a
    // sign-in that must be renewed without a refresh token, and renewal and store failures as
    // they are. `refused`, the credential a service just refused, makes a forced renewal skip
    // ChatGPT tokens that were already renewed since that credential was handed out.
    OpenAICredential resolved(bool forceRefresh, const OpenAICredential* refused = nullptr);

    std::optional<Date> chatGPTQuotaCooldownUntil() const;

private:
    // Each expects turn_ held.
    std::optional<OpenAICredentialBundle> storedLocked() REQUIRES(turn_);
    std::optional<OpenAICredentialBundle> currentLocked() REQUIRES(turn_);
    void assignCached(std::optional<OpenAICredentialBundle> bundle) REQUIRES(turn_);
    void persistOrClearLocked(const OpenAICredentialBundle& bundle) REQUIRES(turn_);
    void clearStoreLocked() REQUIRES(turn_);
    void setChatGPTLocked(const ChatGPTTokens& tokens) REQUIRES(turn_);
    bool availableHostedLocked() const REQUIRES(turn_);

    ChatGPTTokens refreshChatGPTIfNeeded(const ChatGPTTokens& tokens, bool forceRefresh);
    ChatGPTTokens refreshChatGPT(const ChatGPTTokens& tokens, bool forceRefresh);
    std::optional<ChatGPTTokens> renewedElsewhere(const ChatGPTTokens& tokens);

    const std::shared_ptr<CredentialStore> store_;
    platform::URLSession& session_;
    const std::shared_ptr<OpenAIUsageChecking> usageClient_;
    const bool allowsChatGPT_;
    const std::shared_ptr<TovuServiceTokenSource> hosted_;
    const OpenAIEndpoints endpoints_;
    const Now now_;

    // The turn of the provider's operations; never held while waiting on the network.
    mutable Mutex turn_;
    bool hostedEnabled_ GUARDED_BY(turn_);
    std::optional<OpenAICredentialBundle> cached_ GUARDED_BY(turn_);
    bool loaded_ GUARDED_BY(turn_) = false;
    std::optional<Date> cooldownUntil_ GUARDED_BY(turn_);
    std::optional<std::shared_future<ChatGPTTokens>> inFlightRefresh_ GUARDED_BY(turn_);
    std::atomic<bool> ownHost_ = false;
};

}  // namespace tovu
