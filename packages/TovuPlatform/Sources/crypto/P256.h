#pragma once

#include "TovuPlatform/base/Error.h"

#include <array>
#include <cstdint>
#include <span>
#include <vector>

// NIST P-256 (secp256r1) signing keys held in software, with ECDSA over SHA-256.
//
// Formats are the interchange ones: a private key is its 32-byte big-endian scalar, a public key
// the 65-byte X9.63 uncompressed point (0x04, X, Y) and a signature the 64-byte raw r followed by
// s (not DER). Signing hashes the message itself; callers pass the message, never a digest.
namespace tovu::platform {

// A key or signature that cannot be used, or the crypto library failing.
class CryptoError : public Error {
public:
    using Error::Error;
};

class P256SigningKey {
public:
    static constexpr std::size_t rawSize = 32;
    static constexpr std::size_t publicKeySize = 65;
    static constexpr std::size_t signatureSize = 64;

    // A new key from the system's secure random source. Its public point has the smaller of the
    // two possible Y coordinates, so the key is representable by X alone (compact form).
    static P256SigningKey generate();

    // Throws CryptoError unless `raw` is 32 bytes holding a scalar d with 1 <= d < n.
    explicit P256SigningKey(std::span<const std::uint8_t> raw);

    P256SigningKey(const P256SigningKey&) = default;
    P256SigningKey& operator=(const P256SigningKey&) = default;
    // The scalar is wiped when the key goes away.
    ~P256SigningKey();

    const std::array<std::uint8_t, rawSize>& rawRepresentation() const noexcept { return raw_; }
    std::array<std::uint8_t, publicKeySize> publicKeyX963() const;
    // A randomised ECDSA signature of SHA-256(message), as r‖s.
    std::array<std::uint8_t, signatureSize> signature(std::span<const std::uint8_t> message) const;

private:
    std::array<std::uint8_t, rawSize> raw_{};
};

// Whether `signature` (r‖s, 64 bytes) is a valid ECDSA P-256 signature of SHA-256(message) under
// the X9.63 public key. Malformed keys and signatures give false.
bool p256Verify(std::span<const std::uint8_t> publicKeyX963, std::span<const std::uint8_t> message,
                std::span<const std::uint8_t> signature);

}  // namespace tovu::platform
