/*
 * Makes, uses and serializes the device's signing key. Only raw bytes and a kind are stored;
 * `publicKey` and `sign` rebuild a P-256 key from them on each call through `restore`, which
 * rejects kinds other than software.
 */
#include "TovuCore/Account/StoredDeviceKey.h"

#include "TovuPlatform/crypto/ByteEncoding.h"
#include "TovuPlatform/crypto/P256.h"

#include <nlohmann/json.hpp>

namespace tovu {

namespace {

platform::P256SigningKey restore(const StoredDeviceKey& key) {
    if (key.kind != StoredDeviceKey::Kind::software) {
        throw platform::CryptoError("Secure Enclave keys cannot be used on this system.");
    }
    return platform::P256SigningKey(key.data);
}

}  // namespace

std::string_view StoredDeviceKey::rawValue(Kind kind) {
    // These names are written into stored records and must match `kindFromRawValue`, or existing
    // records stop loading.
    return kind == Kind::secureEnclave ? "secureEnclave" : "software";
}

std::optional<StoredDeviceKey::Kind> StoredDeviceKey::kindFromRawValue(std::string_view text) {
    if (text == "secureEnclave") {
        return Kind::secureEnclave;
    }
    if (text == "software") {
        return Kind::software;
    }
    // The match is exact: "Software" gives none.
    return std::nullopt;
}

StoredDeviceKey StoredDeviceKey::make(bool /*preferSecureEnclave*/) {
    auto key = platform::P256SigningKey::generate();
    const auto& raw = key.rawRepresentation();
    // Copies the bytes, because `key` ends with this function.
    return StoredDeviceKey{Kind::software, std::vector<std::uint8_t>(raw.begin(), raw.end())};
}

std::vector<std::uint8_t> StoredDeviceKey::publicKey() const {
    auto point = restore(*this).publicKeyX963();
    return {point.begin(), point.end()};
}

std::vector<std::uint8_t> StoredDeviceKey::sign(std::span<const std::uint8_t> message) const {
    auto signature = restore(*this).signature(message);
    return {signature.begin(), signature.end()};
}

void to_json(nlohmann::json& json, const StoredDeviceKey& key) {
    // For example, the bytes 01 02 03 are written as "AQID".
    json = nlohmann::json{{"kind", StoredDeviceKey::rawValue(key.kind)}, {"data", platform::base64Encode(key.data)}};
}

void from_json(const nlohmann::json& json, StoredDeviceKey& key) {
    auto kind = StoredDeviceKey::kindFromRawValue(json.at("kind").get<std::string>());
    if (!kind) {
        // An nlohmann exception lets `KeychainAccountStore::load` treat the record as absent.
        throw nlohmann::json::other_error::create(501, "unknown device key kind", &json);
    }
    auto data = platform::base64Decode(json.at("data").get<std::string>());
    if (!data) {
        throw nlohmann::json::other_error::create(501, "device key data is not Base64", &json);
    }
    // Assigned only after both values were read, so a failure leaves `key` unchanged.
    key.kind = *kind;
    key.data = std::move(*data);
}

}  // namespace tovu
