#pragma once

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace tovu {

// This device's P-256 signing key in storable form, which proves each sign-in and token refresh
// to the account service. Keys live in software only here: a `secureEnclave` record (made on
// another system) is kept and compared like any other but cannot be restored, so its public key
// and signatures fail.
struct StoredDeviceKey {
    enum class Kind { secureEnclave, software };

    Kind kind = Kind::software;
    // `software`: the 32-byte big-endian private scalar.
    std::vector<std::uint8_t> data;

    static std::string_view rawValue(Kind kind);
    static std::optional<Kind> kindFromRawValue(std::string_view text);

    // Always a software key; the preference is for systems with an enclave.
    static StoredDeviceKey make(bool preferSecureEnclave);

    // The 65-byte X9.63 public key (0x04, X, Y). Throws platform::CryptoError when the key cannot
    // be restored.
    std::vector<std::uint8_t> publicKey() const;
    // The 64-byte r‖s ECDSA signature of SHA-256(message). Throws like publicKey().
    std::vector<std::uint8_t> sign(std::span<const std::uint8_t> message) const;

    friend bool operator==(const StoredDeviceKey&, const StoredDeviceKey&) = default;
};

// {"kind": "software" | "secureEnclave", "data": standard Base64}. Reading throws
// nlohmann::json::exception for a missing key, another kind or data that is not Base64.
void to_json(nlohmann::json& json, const StoredDeviceKey& key);
void from_json(const nlohmann::json& json, StoredDeviceKey& key);

}  // namespace tovu
