/*
 * Turns the signed-in account into JSON and keeps it as the secret of one keychain item, whose
 * name is remembered in the user defaults. Loading, saving and clearing all start from that
 * current name. When the keychain refuses a change, saving and clearing fall back step by step and
 * may switch to a new name, which later calls then follow. The in-memory store offers the same
 * interface without a keychain.
 */
#include "TovuCore/Account/AccountStore.h"

#include "TovuCore/Diagnostics/TovuLog.h"
#include "TovuPlatform/defaults/UserDefaults.h"
#include "TovuPlatform/uuid/Uuid.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>

namespace tovu {

using platform::KeychainError;
namespace KeychainStatus = platform::KeychainStatus;
using platform::publicValue;

void to_json(nlohmann::json& json, const TovuAccountProfile& profile) {
    // The nested braces make nlohmann build an object with the key "id", not an array. The
    // conversions must stay in the namespace of their types, where the library finds them by
    // argument-dependent lookup.
    json = nlohmann::json{{"id", profile.id}};
    if (profile.name) {
        json["name"] = *profile.name;
    }
    if (profile.email) {
        json["email"] = *profile.email;
    }
}

namespace {

std::optional<std::string> optionalText(const nlohmann::json& json, const char* key) {
    auto found = json.find(key);
    if (found == json.end() || found->is_null()) {
        return std::nullopt;
    }
    // A value that is neither null nor text throws, so a numeric "name" makes the whole record
    // unreadable instead of being skipped.
    return found->get<std::string>();
}

}  // namespace

void from_json(const nlohmann::json& json, TovuAccountProfile& profile) {
    profile.id = json.at("id").get<std::string>();
    profile.name = optionalText(json, "name");
    profile.email = optionalText(json, "email");
}

void to_json(nlohmann::json& json, const StoredAccount& account) {
    json = nlohmann::json{{"sessionID", account.sessionID},
                          {"refreshToken", account.refreshToken},
                          {"deviceKey", account.deviceKey},
                          {"profile", account.profile}};
}

void from_json(const nlohmann::json& json, StoredAccount& account) {
    // A failure part-way leaves `account` half filled. `load` is unaffected, since it takes the
    // result by value and drops it on an exception.
    account.sessionID = json.at("sessionID").get<std::string>();
    account.refreshToken = json.at("refreshToken").get<std::string>();
    account.deviceKey = json.at("deviceKey").get<StoredDeviceKey>();
    account.profile = json.at("profile").get<TovuAccountProfile>();
}

AccountKeychainRead SystemAccountKeychain::read(const std::string& name) {
    auto result = keychain_.read(name);
    return {result.status, std::move(result.data)};
}

std::int32_t SystemAccountKeychain::add(const std::string& name, std::span<const std::uint8_t> data) {
    return keychain_.add(name, data, label);
}

std::int32_t SystemAccountKeychain::update(const std::string& name, std::span<const std::uint8_t> data) {
    return keychain_.update(name, data);
}

std::int32_t SystemAccountKeychain::remove(const std::string& name) { return keychain_.remove(name); }

std::string AccountKeychainItemName::current() const {
    std::lock_guard guard(lock_);
    auto stored = defaults_.string(defaultsKey);
    // `initial_` serves until the first `remember`, so a store that never had to move needs no
    // entry in the defaults.
    return stored ? *stored : initial_;
}

void AccountKeychainItemName::remember(const std::string& name) {
    std::lock_guard guard(lock_);
    defaults_.set(defaultsKey, name);
}

std::string AccountKeychainItemName::fresh() const {
    // The first 8 characters of a UUID come before its first dash. With the initial name "session"
    // and a UUID starting "3F2A91BC" the result is "session-3f2a91bc". No lock is taken, as only
    // `initial_` is read.
    std::string suffix = platform::Uuid::random().uuidString().substr(0, 8);
    std::transform(suffix.begin(), suffix.end(), suffix.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return initial_ + "-" + suffix;
}

KeychainAccountStore::KeychainAccountStore(std::string service, std::string account, platform::UserDefaults& defaults)
    : keychain_(std::make_shared<SystemAccountKeychain>(std::move(service))),
      itemName_(std::make_shared<AccountKeychainItemName>(defaults, std::move(account))) {}

KeychainAccountStore::KeychainAccountStore(std::shared_ptr<AccountKeychain> keychain,
                                           std::shared_ptr<AccountKeychainItemName> itemName)
    : keychain_(std::move(keychain)), itemName_(std::move(itemName)) {}

std::optional<StoredAccount> KeychainAccountStore::load() {
    auto result = keychain_->read(itemName_->current());
    if (result.status == KeychainStatus::itemNotFound) {
        return std::nullopt;
    }
    // Other statuses throw, so a keychain that cannot be read is not mistaken for being signed
    // out.
    if (result.status != KeychainStatus::success) {
        throw KeychainError(result.status);
    }
    // An empty item is what `clear` leaves when it could not delete, so it means no record.
    if (!result.data || result.data->empty()) {
        return std::nullopt;
    }
    // A record that does not read back whole counts as none; its contents are never logged.
    auto json = nlohmann::json::parse(result.data->begin(), result.data->end(), nullptr, false);
    if (json.is_discarded() || !json.is_object()) {
        return std::nullopt;
    }
    try {
        return json.get<StoredAccount>();
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
}

void KeychainAccountStore::save(const StoredAccount& account) {
    const std::string text = nlohmann::json(account).dump();
    // Only a view of `text`, which must therefore live until the last keychain call below.
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    const std::string name = itemName_->current();
    const std::int32_t updated = keychain_->update(name, bytes);
    if (updated == KeychainStatus::success) {
        return;
    }
    if (updated == KeychainStatus::itemNotFound) {
        const std::int32_t added = keychain_->add(name, bytes);
        if (added == KeychainStatus::success) {
            return;
        }
        // A duplicate right after "not found" means that an item holds the name but cannot be
        // updated, so this case goes on to a new item as well.
        if (added != KeychainStatus::duplicateItem) {
            throw KeychainError(added);
        }
    }
    // The item refused the change: keep the session in a new item and leave the old one alone.
    const std::string freshName = itemName_->fresh();
    const std::int32_t movedTo = keychain_->add(freshName, bytes);
    if (movedTo != KeychainStatus::success) {
        throw KeychainError(movedTo);
    }
    // Remembered only after the add succeeded. Otherwise a failed add would leave the current name
    // pointing at an item that does not exist, and the next `load` would find no session.
    itemName_->remember(freshName);
    TovuLog::auth().notice("The keychain refused to change the Tovu session ({}); kept it in a new item.",
                           publicValue(updated));
}

// Tries three ways in turn: delete the item, overwrite it with nothing, or switch to a name that
// has no item. After each of them `load` finds no record.
void KeychainAccountStore::clear() {
    const std::string name = itemName_->current();
    const std::int32_t deleted = keychain_->remove(name);
    if (deleted == KeychainStatus::success || deleted == KeychainStatus::itemNotFound) {
        return;
    }
    const std::int32_t emptied = keychain_->update(name, {});
    if (emptied == KeychainStatus::success || emptied == KeychainStatus::itemNotFound) {
        TovuLog::auth().notice("The keychain refused to delete the Tovu session ({}); emptied it instead.",
                               publicValue(deleted));
        return;
    }
    try {
        // No item is created here: `load` gets "not found" for the new name, and the next `save`
        // adds it. Storing the name may fail, and that must not escape from `clear`.
        itemName_->remember(itemName_->fresh());
    } catch (const std::exception& error) {
        TovuLog::auth().error("Could not remember a new keychain item for the Tovu session: {}",
                              publicValue(std::string(error.what())));
    }
    TovuLog::auth().error(
        "The keychain refused to delete or empty the Tovu session ({}, {}); left it and moved to a new item.",
        publicValue(deleted), publicValue(emptied));
}

std::optional<StoredAccount> InMemoryAccountStore::load() {
    std::lock_guard guard(lock_);
    return stored_;
}

void InMemoryAccountStore::save(const StoredAccount& account) {
    std::lock_guard guard(lock_);
    if (failNextSave_) {
        // Reset before throwing, so just one save fails; the record stored earlier stays as it
        // was.
        failNextSave_ = false;
        throw KeychainError(KeychainStatus::ioError);
    }
    stored_ = account;
}

void InMemoryAccountStore::clear() {
    std::lock_guard guard(lock_);
    stored_ = std::nullopt;
}

}  // namespace tovu
