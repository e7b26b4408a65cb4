#pragma once

#include "TovuPlatform/base/Error.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

// AES-256-GCM with a 12-byte nonce, additional data and a 16-byte tag, in the combined layout
// nonce ‖ ciphertext ‖ tag (the ciphertext as long as the plaintext).
//
// Contract:
// - The key is 32 bytes and the nonce 12; the caller supplies the nonce and must never reuse one
//   under the same key. Other sizes throw `incorrectParameterSize` before anything is computed.
// - Opening throws `incorrectParameterSize` for input shorter than nonce plus tag and
//   `authenticationFailure` when the key, nonce, additional data or any byte differs from what was
//   sealed; no plaintext leaves a failed open.
// - Pure functions, safe from any thread. Key bytes are wiped from the library's context after use.
namespace tovu::platform {

enum class CryptoErrorCode { incorrectParameterSize, authenticationFailure };

class CryptoKitError : public CodedError<CryptoErrorCode> {
public:
    explicit CryptoKitError(CryptoErrorCode code);
};

namespace AesGcm {

inline constexpr std::size_t keySize = 32;
inline constexpr std::size_t nonceSize = 12;
inline constexpr std::size_t tagSize = 16;

using Key = std::array<std::uint8_t, keySize>;
using Nonce = std::array<std::uint8_t, nonceSize>;

// A fresh key and nonce from the system's secure random source.
Key newKey();
Nonce newNonce();

std::vector<std::uint8_t> seal(std::span<const std::uint8_t> plaintext, std::span<const std::uint8_t> key,
                               std::span<const std::uint8_t> nonce, std::span<const std::uint8_t> additionalData);

std::vector<std::uint8_t> open(std::span<const std::uint8_t> combined, std::span<const std::uint8_t> key,
                               std::span<const std::uint8_t> additionalData);

}  // namespace AesGcm

}  // namespace tovu::platform
