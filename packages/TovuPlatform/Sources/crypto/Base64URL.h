#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Unpadded base64url, the text form of share keys, ids and secrets.
//
// Contract: `encode` gives standard base64 with "+" and "/" replaced by "-" and "_" and the "="
// padding removed. `decode` undoes that replacement, pads to a multiple of four and decodes strict
// standard base64, so it also reads padded standard base64 ("+", "/" and "="); any other
// character (white space included) or a length of 1 more than a multiple of four gives nothing.
namespace tovu::platform::Base64URL {

std::string encode(std::span<const std::uint8_t> bytes);
inline std::string encode(std::string_view bytes) {
    return encode(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

std::optional<std::vector<std::uint8_t>> decode(std::string_view text);

}  // namespace tovu::platform::Base64URL
