#pragma once

#include "TovuPlatform/crypto/AesGcm.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

// The sealed objects of a share: AES-256-GCM under the share's key, laid out nonce (12 bytes),
// ciphertext (as long as the plaintext), tag (16 bytes), so always 28 bytes longer than the
// plaintext. Each object is bound to its number by additional data: the share site's host, then
// "/share/1/object/" and the number in decimal. Publishers and readers of a share must agree on
// this byte for byte.
//
// Contract: pure functions, callable from any thread. `seal` takes the caller's nonce, which must
// be fresh for every object each time it is sealed. `open` throws CryptoKitError
// `incorrectParameterSize` below 28 bytes and `authenticationFailure` when the key, the number,
// the host or any byte differs from what was sealed.
namespace tovu::ShareSeal {

using Key = platform::AesGcm::Key;

Key newKey();

std::vector<std::uint8_t> seal(std::span<const std::uint8_t> plaintext, std::uint64_t object, const Key& key,
                               std::span<const std::uint8_t> nonce);
std::vector<std::uint8_t> open(std::span<const std::uint8_t> sealed, std::uint64_t object, const Key& key);

std::string additionalData(std::uint64_t object);

}  // namespace tovu::ShareSeal
