#pragma once

#include "TovuCore/LLM/OpenAICredential.h"
#include "TovuPlatform/keychain/Keychain.h"

#include <mutex>
#include <optional>
#include <string_view>

namespace tovu {

namespace platform {
class UserDefaults;
}

// Where the user's OpenAI credentials are kept, as one bundle.
class CredentialStore {
public:
    virtual ~CredentialStore() = default;
    // Nothing usable stored is none, not an error.
    virtual std::optional<OpenAICredentialBundle> load() = 0;
    // Replaces what is stored.
    virtual void save(const OpenAICredentialBundle& bundle) = 0;
    // Clearing an empty store succeeds.
    virtual void clear() = 0;

    // The bundle a stored value stands for: the bundle form, or the older single-credential form
    // (an object with "kind"). None for bytes that are neither, for an empty bundle and for the
    // hosted service's token. Reading never rewrites the value.
    static std::optional<OpenAICredentialBundle> decodeBundle(std::string_view bytes);
};

// A store in memory, for tests and for processes without a keychain.
class InMemoryCredentialStore final : public CredentialStore {
public:
    explicit InMemoryCredentialStore(std::optional<OpenAICredentialBundle> bundle = std::nullopt)
        : bundle_(std::move(bundle)) {}
    static InMemoryCredentialStore withCredential(const std::optional<OpenAICredential>& credential) {
        return InMemoryCredentialStore(credential ? credential->asBundle() : std::nullopt);
    }

    std::optional<OpenAICredentialBundle> load() override {
        std::lock_guard lock(lock_);
        return bundle_;
    }
    void save(const OpenAICredentialBundle& bundle) override {
        std::lock_guard lock(lock_);
        bundle_ = bundle;
    }
    void clear() override {
        std::lock_guard lock(lock_);
        bundle_.reset();
    }

private:
    std::mutex lock_;
    std::optional<OpenAICredentialBundle> bundle_;
};

// The bundle as the JSON secret of one generic-password item of the user's keychain, found by
// service and account. Every call goes to the keychain; nothing is cached, so two stores with the
// same names see the same credentials. Failures are platform::KeychainError.
class KeychainCredentialStore final : public CredentialStore {
public:
    static constexpr std::string_view defaultService = "app.tovu.mac.openai";
    static constexpr std::string_view label = "Tovu \u2014 OpenAI";

    KeychainCredentialStore(std::string service, std::string account)
        : keychain_(std::move(service)), account_(std::move(account)) {}

    const std::string& service() const { return keychain_.service(); }
    const std::string& account() const { return account_; }

    // An item whose secret is neither form reads as nothing stored.
    std::optional<OpenAICredentialBundle> load() override;
    // Updates the item's secret, or adds the item (with its label) when there is none.
    void save(const OpenAICredentialBundle& bundle) override;
    void clear() override;

private:
    platform::SecretServiceKeychain keychain_;
    std::string account_;
};

// Whether ChatGPT sign-in is offered.
namespace ChatGPTSignIn {
inline constexpr std::string_view enabledKey = "chatGPTSignInEnabled";
bool isEnabled(const platform::UserDefaults& defaults);
}  // namespace ChatGPTSignIn

}  // namespace tovu
