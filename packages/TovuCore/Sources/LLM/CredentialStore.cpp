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

bool ChatGPTSignIn::isEnabled(const platform::UserDefaults& defaults) { return defaults.boolValue(enabledKey); }

}  // namespace tovu
