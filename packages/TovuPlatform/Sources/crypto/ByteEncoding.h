#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tovu::platform {

// Base64 with the standard alphabet and "=" padding, as stored JSON writes bytes.
std::string base64Encode(std::span<const std::uint8_t> bytes);
inline std::string base64Encode(std::string_view bytes) {
    return base64Encode(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}
// Strict: the length is a multiple of four, padding only at the end, nothing outside the
// alphabet (no white space). Anything else is none.
std::optional<std::vector<std::uint8_t>> base64Decode(std::string_view text);

// Base64url ("-" and "_" in place of "+" and "/") without padding, as tokens and PKCE use it.
std::string base64urlEncode(std::span<const std::uint8_t> bytes);
inline std::string base64urlEncode(std::string_view bytes) {
    return base64urlEncode(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}
// Accepts the text with or without its padding.
std::optional<std::vector<std::uint8_t>> base64urlDecode(std::string_view text);

// Two lower-case hexadecimal digits per byte, in order.
std::string lowercaseHex(std::span<const std::uint8_t> bytes);

}  // namespace tovu::platform
