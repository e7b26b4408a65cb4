#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace tovu::platform {

using Sha256Digest = std::array<std::uint8_t, 32>;

Sha256Digest sha256(std::span<const std::uint8_t> bytes);
inline Sha256Digest sha256(std::string_view bytes) {
    return sha256(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

// The digest as 64 lower-case hexadecimal digits, the form file names and revisions use.
std::string sha256Hex(std::span<const std::uint8_t> bytes);
inline std::string sha256Hex(std::string_view bytes) {
    return sha256Hex(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

Sha256Digest hmacSha256(std::span<const std::uint8_t> key, std::span<const std::uint8_t> message);
inline Sha256Digest hmacSha256(std::string_view key, std::string_view message) {
    return hmacSha256(std::span(reinterpret_cast<const std::uint8_t*>(key.data()), key.size()),
                      std::span(reinterpret_cast<const std::uint8_t*>(message.data()), message.size()));
}

}  // namespace tovu::platform
