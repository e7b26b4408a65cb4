/*
 * Loads, saves and clears the OpenAI credentials as one keychain item, and turns stored bytes back
 * into a bundle. load() passes the item's secret to decodeBundle(), which takes the older single
 * form as well as the bundle that save() writes. A missing item counts as an empty store; other
 * keychain failures are thrown as KeychainError.
 */
#include "TovuCore/LLM/CredentialStore.h"

#include "TovuPlatform/defaults/UserDefaults.h"
#include "TovuPlatform/json/JsonParsing.h"

#include <nlohmann/json.hpp>

namespace tovu {

std::optional<OpenAICredentialBundle> CredentialStore::decodeBundle(std::string_view bytes) {
    nlohmann::json json;
    try {
        json = platform::parseJson(bytes);
    } catch (const platform::JsonError&) {
        return std::nullopt;
    }
    // Tried first because "kind" marks the single form. What asBundle() gives is returned as it
    // is, even when that is none.
    if (json.is_object() && json.contains("kind")) {
        try {
            return OpenAICredential::fromJson(json).asBundle();
        } catch (const CredentialDecodingError&) {
            // Not a single credential after all; it may still be a bundle.
        }
    }
    try {
        auto bundle = OpenAICredentialBundle::fromJson(json);
        if (bundle.isEmpty()) return std::nullopt;
        return bundle;
    } catch (const CredentialDecodingError&) {
        return std::nullopt;
    }
}

std::optional<OpenAICredentialBundle> KeychainCredentialStore::load() {
    const auto result = keychain_.read(account_);
    if (result.status == platform::KeychainStatus::itemNotFound) return std::nullopt;
    // Thrown rather than returned as none, so a caller does not take a keychain that can't be read
    // for an empty one.
    if (result.status != platform::KeychainStatus::success) throw platform::KeychainError(result.status);
    if (!result.data) return std::nullopt;
    return decodeBundle(std::string_view(reinterpret_cast<const char*>(result.data->data()), result.data->size()));
}

void KeychainCredentialStore::save(const OpenAICredentialBundle& bundle) {
    const std::string encoded = bundle.encoded();
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(encoded.data()), encoded.size());
    // The update comes first, so an existing item is changed in place; only itemNotFound leads on
    // to add().
    const auto updated = keychain_.update(account_, bytes);
    if (updated == platform::KeychainStatus::success) return;
    if (updated != platform::KeychainStatus::itemNotFound) throw platform::KeychainError(updated);
    const auto added = keychain_.add(account_, bytes, label);
    if (added != platform::KeychainStatus::success) throw platform::KeychainError(added);
}

void KeychainCredentialStore::clear() {
    const auto status = keychain_.remove(account_);
    if (status != platform::KeychainStatus::success && status != platform::KeychainStatus::itemNotFound) {
        throw platform::KeychainError(status);
    }
}

bool ChatGPTSignIn::isEnabled(const platform::UserDefaults& defaults) { return defaults.boolValue(enabledKey); }

}  // namespace tovu
