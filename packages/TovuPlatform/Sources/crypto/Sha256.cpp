#include "TovuPlatform/crypto/Sha256.h"

#include "TovuPlatform/crypto/ByteEncoding.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <stdexcept>

namespace tovu::platform {

Sha256Digest sha256(std::span<const std::uint8_t> bytes) {
    Sha256Digest digest;
    unsigned int length = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr) != 1 || length != digest.size()) {
        throw std::runtime_error("SHA-256 failed");
    }
    return digest;
}

std::string sha256Hex(std::span<const std::uint8_t> bytes) { return lowercaseHex(sha256(bytes)); }

Sha256Digest hmacSha256(std::span<const std::uint8_t> key, std::span<const std::uint8_t> message) {
    Sha256Digest mac;
    unsigned int length = 0;
    // OpenSSL wants a non-null key pointer even for an empty key.
    static const std::uint8_t emptyKey = 0;
    const std::uint8_t* keyBytes = key.empty() ? &emptyKey : key.data();
    if (HMAC(EVP_sha256(), keyBytes, static_cast<int>(key.size()), message.data(), message.size(), mac.data(), &length) == nullptr ||
        length != mac.size()) {
        throw std::runtime_error("HMAC-SHA256 failed");
    }
    return mac;
}

}  // namespace tovu::platform
