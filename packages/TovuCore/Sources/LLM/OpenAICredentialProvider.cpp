/*
 * Keeps a cached copy of the stored bundle and works out from it which credential a request gets.
 * Changes read the cached bundle, alter a copy, save it and only then replace the cache, all under
 * turn_. resolved() instead takes a snapshot under turn_, releases it, and takes it again briefly
 * around the slow steps: token renewal, then the cooldown, then the usage check. Renewal runs on a
 * thread of its own that needs turn_ as well, so nobody may wait for it while holding the lock.
 */
#include "TovuCore/LLM/OpenAICredentialProvider.h"

#include "TovuCore/Diagnostics/TovuLog.h"
#include "TovuCore/LLM/LLMClient.h"
#include "TovuCore/LLM/LLMText.h"
#include "TovuCore/LLM/OpenAIOAuth.h"
#include "TovuPlatform/json/Iso8601.h"

namespace tovu {

namespace {

using platform::publicValue;

std::string describe(Date date) { return platform::iso8601String(date, 0); }

// However far a service names, ChatGPT is tried again within a day.
constexpr double longestCooldown = 24 * 3600;

}  // namespace

// The store is not touched here; the first operation that needs the bundle loads it. The session
// is kept by reference and must outlive the provider.
OpenAICredentialProvider::OpenAICredentialProvider(std::shared_ptr<CredentialStore> store,
                                                   platform::URLSession& session,
                                                   std::shared_ptr<OpenAIUsageChecking> usageClient, bool allowsChatGPT,
                                                   std::shared_ptr<TovuServiceTokenSource> hosted, bool hostedEnabled,
                                                   OpenAIEndpoints endpoints, Now now)
    : store_(std::move(store)),
      session_(session),
      usageClient_(std::move(usageClient)),
      allowsChatGPT_(allowsChatGPT),
      hosted_(std::move(hosted)),
      endpoints_(std::move(endpoints)),
      now_(std::move(now)),
      hostedEnabled_(hostedEnabled) {}

// The renewal thread uses this object and takes turn_ itself, so the future is copied under the
// lock and waited for outside it; waiting inside would deadlock.
OpenAICredentialProvider::~OpenAICredentialProvider() {
    std::optional<std::shared_future<ChatGPTTokens>> running;
    {
        MutexLock lock(turn_);
        running = inFlightRefresh_;
    }
    if (running) running->wait();
}

void OpenAICredentialProvider::setHostedEnabled(bool enabled) {
    MutexLock lock(turn_);
    hostedEnabled_ = enabled;
}

std::optional<Date> OpenAICredentialProvider::chatGPTQuotaCooldownUntil() const {
    MutexLock lock(turn_);
    return cooldownUntil_;
}

// Changes to cached_ go through here so that ownHost_, which is read without the lock, follows
// them. With both tokens and a host stored it is false while ChatGPT is allowed and true when it
// is not. Before the first load it is false.
void OpenAICredentialProvider::assignCached(std::optional<OpenAICredentialBundle> bundle) {
    cached_ = std::move(bundle);
    bool ownHost = false;
    if (cached_ && !(allowsChatGPT_ && cached_->chatGPT)) ownHost = cached_->apiBaseURL.has_value();
    ownHost_.store(ownHost);
}

std::optional<OpenAICredentialBundle> OpenAICredentialProvider::storedLocked() {
    if (loaded_) return cached_;
    // If load() throws, loaded_ stays false and the next operation tries again. An empty store
    // counts as loaded and is not read again.
    auto bundle = store_->load();
    assignCached(std::move(bundle));
    loaded_ = true;
    return cached_;
}

std::optional<OpenAICredentialBundle> OpenAICredentialProvider::currentLocked() {
    auto bundle = storedLocked();
    if (!bundle) return std::nullopt;
    // Only the returned copy loses the tokens. Setters start from storedLocked() instead, so
    // saving a key does not erase tokens that this provider may not use.
    if (!allowsChatGPT_) bundle->chatGPT.reset();
    if (bundle->isEmpty()) return std::nullopt;
    return bundle;
}

std::optional<OpenAICredentialBundle> OpenAICredentialProvider::current() {
    MutexLock lock(turn_);
    return currentLocked();
}

bool OpenAICredentialProvider::availableHostedLocked() const {
    return hostedEnabled_ && hosted_ && hosted_->isSupported();
}

bool OpenAICredentialProvider::usesHosted() {
    MutexLock lock(turn_);
    if (!availableHostedLocked()) return false;
    try {
        return !currentLocked().has_value();
    } catch (const std::exception&) {
        // A store that cannot be read counts here as holding nothing of the user's own.
        return true;
    }
}

// Empty is meant as in isEmpty(): a bundle left with only a blank key is cleared from the store
// rather than saved.
void OpenAICredentialProvider::persistOrClearLocked(const OpenAICredentialBundle& bundle) {
    if (bundle.isEmpty()) {
        clearStoreLocked();
        return;
    }
    // Saving comes first: if it throws, the cache still matches what was stored before.
    store_->save(bundle);
    assignCached(bundle);
    loaded_ = true;
}

void OpenAICredentialProvider::clearStoreLocked() {
    store_->clear();
    assignCached(std::nullopt);
    loaded_ = true;
    // The cooldown concerns the ChatGPT sign-in just removed and must not carry over to the next
    // one.
    cooldownUntil_.reset();
}

void OpenAICredentialProvider::setChatGPTLocked(const ChatGPTTokens& tokens) {
    auto bundle = storedLocked().value_or(OpenAICredentialBundle{});
    bundle.chatGPT = tokens;
    // This runs after a renewal as well as a sign-in, so both end a cooldown, and resolved() asks
    // the usage client anew if there is a fallback.
    cooldownUntil_.reset();
    store_->save(bundle);
    assignCached(bundle);
    loaded_ = true;
}

void OpenAICredentialProvider::setChatGPT(const ChatGPTTokens& tokens) {
    MutexLock lock(turn_);
    setChatGPTLocked(tokens);
}

// A stored base URL stays, so with a custom host set the new key becomes that host's key.
void OpenAICredentialProvider::setAPIKey(const std::string& key) {
    MutexLock lock(turn_);
    auto bundle = storedLocked().value_or(OpenAICredentialBundle{});
    bundle.apiKey = trimmingWhitespace(key);
    store_->save(bundle);
    assignCached(bundle);
    loaded_ = true;
}

void OpenAICredentialProvider::setAPIEndpoint(const std::optional<std::string>& key,
                                              const std::optional<platform::URL>& baseURL) {
    MutexLock lock(turn_);
    auto bundle = storedLocked().value_or(OpenAICredentialBundle{});
    const std::string trimmedKey = key ? trimmingWhitespace(*key) : std::string();
    // A blank key means "unchanged" only for the same host. With a key stored for host A, a call
    // without a key for A keeps it, while one for host B drops it, so A's key is not sent to B.
    if (!trimmedKey.empty()) {
        bundle.apiKey = trimmedKey;
    } else if (bundle.apiBaseURL != baseURL) {
        bundle.apiKey.reset();
    }
    bundle.apiBaseURL = baseURL;
    persistOrClearLocked(bundle);
}

// No lock is taken here because each setter takes turn_ itself.
void OpenAICredentialProvider::set(const OpenAICredential& credential) {
    if (const auto* tokens = credential.tokens()) {
        setChatGPT(*tokens);
    } else if (const auto* key = credential.apiKeyValue()) {
        setAPIKey(key->key);
    } else if (const auto* host = credential.customHostValue()) {
        setAPIEndpoint(host->key, host->baseURL);
    }
    // The hosted service's token is never stored.
}

void OpenAICredentialProvider::clearChatGPT() {
    MutexLock lock(turn_);
    auto bundle = storedLocked();
    if (!bundle) return;
    bundle->chatGPT.reset();
    cooldownUntil_.reset();
    persistOrClearLocked(*bundle);
}

void OpenAICredentialProvider::clearAPIKey() {
    MutexLock lock(turn_);
    auto bundle = storedLocked();
    if (!bundle) return;
    // Key and host go together; ChatGPT tokens stay, and the store is cleared only if there are
    // none.
    bundle->apiKey.reset();
    bundle->apiBaseURL.reset();
    persistOrClearLocked(*bundle);
}

void OpenAICredentialProvider::signOut() {
    MutexLock lock(turn_);
    // Where ChatGPT is not allowed, tokens in the store are invisible to this provider, so signing
    // out leaves them and removes just the key and host.
    if (allowsChatGPT_) {
        clearStoreLocked();
        return;
    }
    auto bundle = storedLocked();
    if (!bundle) return;
    bundle->apiKey.reset();
    bundle->apiBaseURL.reset();
    persistOrClearLocked(*bundle);
}

void OpenAICredentialProvider::markChatGPTQuotaExhausted(std::optional<Date> retryAfter) {
    // A time already past is ignored, and the usage client is asked instead.
    if (retryAfter && *retryAfter > now_()) {
        MutexLock lock(turn_);
        // Named three days ahead, the cooldown still ends 24 hours from now.
        cooldownUntil_ = std::min(*retryAfter, now_().addingSeconds(longestCooldown));
        return;
    }
    std::optional<ChatGPTTokens> tokens;
    {
        MutexLock lock(turn_);
        // A store failure is swallowed and treated like having no tokens, which leads to the fixed
        // fallback time below.
        try {
            if (auto bundle = currentLocked()) tokens = bundle->chatGPT;
        } catch (const std::exception&) {
        }
    }
    std::optional<Date> until;
    if (tokens) {
        // Called without turn_, on a copy of the tokens, so other operations can go on during the
        // check.
        const auto status = usageClient_->quotaStatus(*tokens);
        if (status.retryChatGPTAfter && *status.retryChatGPTAfter > now_()) until = status.retryChatGPTAfter;
    }
    if (!until) until = now_().addingSeconds(OpenAIUsageClient::unknownQuotaRetryFallback);
    MutexLock lock(turn_);
    cooldownUntil_ = std::min(*until, now_().addingSeconds(longestCooldown));
}

// The order decides: the hosted token only when the user has nothing, the key or host when there
// is no ChatGPT sign-in, otherwise ChatGPT unless its quota is used up and a fallback exists.
OpenAICredential OpenAICredentialProvider::resolved(bool forceRefresh, const OpenAICredential* refused) {
    std::optional<OpenAICredentialBundle> bundle;
    bool hostedAvailable = false;
    {
        MutexLock lock(turn_);
        bundle = currentLocked();
        hostedAvailable = availableHostedLocked();
    }
    if (!bundle) {
        if (hostedAvailable) return OpenAICredential::tovu(hosted_->accessToken(forceRefresh));
        throw LLMError::notSignedIn();
    }
    if (!bundle->chatGPT) {
        if (auto credential = bundle->apiCredential()) return *credential;
        throw LLMError::notSignedIn();
    }
    // Requests refused together renew once: whoever comes after the renewal finds other tokens
    // than the ones refused and takes them.
    if (forceRefresh && refused && refused->tokens() &&
        refused->tokens()->accessToken != bundle->chatGPT->accessToken) {
        // Only the forcing is dropped; the newer tokens are still renewed below if they are close
        // to expiry.
        forceRefresh = false;
    }
    // A renewal that fails ends the call here, before any fallback is considered.
    const ChatGPTTokens tokens = refreshChatGPTIfNeeded(*bundle->chatGPT, forceRefresh);
    // Taken from the snapshot above, so a key changed during the renewal counts from the next call
    // on.
    const auto apiCredential = bundle->apiCredential();
    {
        MutexLock lock(turn_);
        // The cooldown is read only now because a renewal may have reset it. Without a fallback
        // ChatGPT is returned even during a cooldown, as there is nothing else to send.
        if (cooldownUntil_ && *cooldownUntil_ > now_()) {
            if (apiCredential) {
                TovuLog::llm().info("ChatGPT quota cooldown active, using API key fallback");
                return *apiCredential;
            }
            return OpenAICredential::chatGPT(tokens);
        }
    }
    // With no fallback the usage answer could not change the result, so the check is skipped.
    if (!apiCredential) return OpenAICredential::chatGPT(tokens);
    const auto status = usageClient_->quotaStatus(tokens);
    if (!status.limitReached) return OpenAICredential::chatGPT(tokens);
    {
        MutexLock lock(turn_);
        cooldownUntil_ =
            std::min(status.retryChatGPTAfter ? *status.retryChatGPTAfter
                                              : now_().addingSeconds(OpenAIUsageClient::unknownQuotaRetryFallback),
                     now_().addingSeconds(longestCooldown));
    }
    TovuLog::llm().info("ChatGPT quota exhausted (wham/usage), using API key fallback");
    return *apiCredential;
}

ChatGPTTokens OpenAICredentialProvider::refreshChatGPTIfNeeded(const ChatGPTTokens& tokens, bool forceRefresh) {
    // With a leeway of 60 seconds, tokens that expire in 50 seconds are renewed and tokens that
    // expire in 90 are returned unchanged.
    if (!forceRefresh && !tokens.isExpired(now_(), ChatGPTTokens::refreshLeeway)) return tokens;
    if (tokens.refreshToken.empty()) throw LLMError::unauthorized();
    std::shared_future<ChatGPTTokens> renewal;
    bool started = false;
    {
        MutexLock lock(turn_);
        // A caller that joins gets the running renewal's outcome, even if it asked with other
        // tokens or without forcing.
        if (inFlightRefresh_) {
            renewal = *inFlightRefresh_;
        } else {
            // Its own thread, so that the renewal goes on for everyone who joined it even when
            // the caller that started it gives up.
            renewal = std::async(std::launch::async, [this, tokens, forceRefresh] {
                          return refreshChatGPT(tokens, forceRefresh);
                      }).share();
            // Stored before turn_ is released, so the next caller finds this renewal and does not
            // start a second one.
            inFlightRefresh_ = renewal;
            started = true;
        }
    }
    // wait() does not rethrow, unlike get(). That lets the starter clear inFlightRefresh_ after a
    // failure too; otherwise later callers would keep joining the failed renewal.
    renewal.wait();
    // Only the starter clears the slot. A joiner that woke late could otherwise remove a newer
    // renewal.
    if (started) {
        MutexLock lock(turn_);
        inFlightRefresh_.reset();
    }
    return renewal.get();
}

// Reads the store past the cache, since another process may have written it. A different,
// non-empty refresh token is the sign of a renewal; the cache then takes the stored bundle whole,
// with no need to save it.
std::optional<ChatGPTTokens> OpenAICredentialProvider::renewedElsewhere(const ChatGPTTokens& tokens) {
    std::optional<OpenAICredentialBundle> stored;
    try {
        stored = store_->load();
    } catch (const std::exception&) {
        return std::nullopt;
    }
    if (!stored || !stored->chatGPT || stored->chatGPT->refreshToken.empty() ||
        stored->chatGPT->refreshToken == tokens.refreshToken) {
        return std::nullopt;
    }
    MutexLock lock(turn_);
    assignCached(stored);
    loaded_ = true;
    return stored->chatGPT;
}

ChatGPTTokens OpenAICredentialProvider::refreshChatGPT(const ChatGPTTokens& tokens, bool forceRefresh) {
    if (auto newer = renewedElsewhere(tokens)) {
        TovuLog::auth().info("Adopting ChatGPT token renewed by another Tovu instance");
        // The recursion compares against the adopted tokens, so it goes another round only if the
        // store has changed yet again. Adopted tokens that are still valid satisfy a forced
        // renewal as well.
        if (newer->isExpired(now_(), ChatGPTTokens::refreshLeeway)) return refreshChatGPT(*newer, forceRefresh);
        return *newer;
    }
    TovuLog::auth().info("Refreshing ChatGPT token (forced={}, expired at {})", forceRefresh,
                         publicValue(describe(tokens.expiresAt)));
    try {
        ChatGPTTokens renewed = OpenAIOAuth::refresh(tokens, session_, endpoints_);
        {
            MutexLock lock(turn_);
            // Saving is what lets other processes find the new tokens. If it throws, the renewal
            // counts as failed for whoever joined it.
            setChatGPTLocked(renewed);
        }
        TovuLog::auth().info("Token refresh succeeded, valid until {}", publicValue(describe(renewed.expiresAt)));
        return renewed;
    } catch (const OpenAIOAuth::OAuthError& error) {
        if (error.code() == OpenAIOAuth::OAuthErrorCode::refreshRejected) {
            // Another process may have used up the refresh token after the first look at the
            // store, so a rejection is checked against the store once more. Its tokens are taken
            // only if they last longer than the leeway.
            const auto newer = renewedElsewhere(tokens);
            if (newer && newer->expiresAt.secondsSince(now_()) > ChatGPTTokens::refreshLeeway) {
                TovuLog::auth().info("Refresh lost to another Tovu instance; adopting its token");
                return *newer;
            }
            TovuLog::auth().error("Token refresh failed: {}", publicValue(error.text()));
        } else {
            TovuLog::auth().error("Token refresh failed: {}", publicValue(std::string(error.what())));
        }
        // Rethrown unchanged into the shared future, from which get() hands it to the waiting
        // callers.
        throw;
    } catch (const std::exception& error) {
        TovuLog::auth().error("Token refresh failed: {}", publicValue(std::string(error.what())));
        throw;
    }
}

}  // namespace tovu
