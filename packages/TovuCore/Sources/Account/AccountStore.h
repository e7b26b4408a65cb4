#pragma once

#include "TovuCore/Account/StoredDeviceKey.h"
#include "TovuPlatform/keychain/Keychain.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tovu::platform {
class UserDefaults;
}

namespace tovu {

// The account as the service last described it.
struct TovuAccountProfile {
    std::string id;
    std::optional<std::string> name;
    std::optional<std::string> email;

    friend bool operator==(const TovuAccountProfile&, const TovuAccountProfile&) = default;
};

// The long-lived half of this device's sign-in. The access token is never stored.
struct StoredAccount {
    std::string sessionID;
    std::string refreshToken;
    StoredDeviceKey deviceKey;
    TovuAccountProfile profile;

    friend bool operator==(const StoredAccount&, const StoredAccount&) = default;
};

// Absent name and e-mail are left out; null reads as absent; a missing "id" throws.
void to_json(nlohmann::json& json, const TovuAccountProfile& profile);
void from_json(const nlohmann::json& json, TovuAccountProfile& profile);
// All four keys are required.
void to_json(nlohmann::json& json, const StoredAccount& account);
void from_json(const nlohmann::json& json, StoredAccount& account);

// Where the one signed-in session is kept. Callers run one operation at a time.
class AccountStore {
public:
    virtual ~AccountStore() = default;
    // None when there is no usable record.
    virtual std::optional<StoredAccount> load() = 0;
    virtual void save(const StoredAccount& account) = 0;
    virtual void clear() = 0;
};

struct AccountKeychainRead {
    std::int32_t status = 0;
    std::optional<std::vector<std::uint8_t>> data;
};

// Generic-password items of one service, by item name; results are keychain statuses.
class AccountKeychain {
public:
    virtual ~AccountKeychain() = default;
    virtual AccountKeychainRead read(const std::string& name) = 0;
    virtual std::int32_t add(const std::string& name, std::span<const std::uint8_t> data) = 0;
    virtual std::int32_t update(const std::string& name, std::span<const std::uint8_t> data) = 0;
    virtual std::int32_t remove(const std::string& name) = 0;
};

// The user's keychain: items labelled "Tovu — Account", kept on this device only.
class SystemAccountKeychain final : public AccountKeychain {
public:
    static constexpr std::string_view label = "Tovu — Account";

    explicit SystemAccountKeychain(std::string service) : keychain_(std::move(service)) {}
    const std::string& service() const noexcept { return keychain_.service(); }

    AccountKeychainRead read(const std::string& name) override;
    std::int32_t add(const std::string& name, std::span<const std::uint8_t> data) override;
    std::int32_t update(const std::string& name, std::span<const std::uint8_t> data) override;
    std::int32_t remove(const std::string& name) override;

private:
    platform::SecretServiceKeychain keychain_;
};

// Which keychain item holds the session, remembered in the user defaults so that the store can
// move on to a fresh item when the keychain refuses to change or delete the old one.
class AccountKeychainItemName {
public:
    static constexpr std::string_view defaultsKey = "TovuAccountKeychainItem";

    AccountKeychainItemName(platform::UserDefaults& defaults, std::string initial)
        : defaults_(defaults), initial_(std::move(initial)) {}

    std::string current() const;
    void remember(const std::string& name);
    // `initial`, "-" and 8 lower-case hex digits of a new random UUID; never grows from the
    // current name.
    std::string fresh() const;

private:
    platform::UserDefaults& defaults_;
    std::string initial_;
    mutable std::mutex lock_;
};

// The stored session as the JSON secret of one keychain item. Copies share the item name.
class KeychainAccountStore final : public AccountStore {
public:
    static constexpr std::string_view defaultService = "app.tovu.account";

    KeychainAccountStore(std::string service, std::string account, platform::UserDefaults& defaults);
    // For tests of the moves between items: any keychain, same algorithms.
    KeychainAccountStore(std::shared_ptr<AccountKeychain> keychain, std::shared_ptr<AccountKeychainItemName> itemName);

    std::optional<StoredAccount> load() override;
    void save(const StoredAccount& account) override;
    // Never throws.
    void clear() override;

    const AccountKeychainItemName& itemName() const { return *itemName_; }

private:
    std::shared_ptr<AccountKeychain> keychain_;
    std::shared_ptr<AccountKeychainItemName> itemName_;
};

// A record in memory only, for previews and tests; `failNextSave` makes the next save fail once.
class InMemoryAccountStore final : public AccountStore {
public:
    explicit InMemoryAccountStore(std::optional<StoredAccount> stored = std::nullopt) : stored_(std::move(stored)) {}

    std::optional<StoredAccount> load() override;
    // Throws KeychainError with status -36 when told to fail.
    void save(const StoredAccount& account) override;
    void clear() override;

    bool failNextSave() const { return failNextSave_; }
    void setFailNextSave(bool fail) { failNextSave_ = fail; }

private:
    std::mutex lock_;
    std::optional<StoredAccount> stored_;
    bool failNextSave_ = false;
};

}  // namespace tovu
