/*
 * Converts between bytes and unpadded base64url by swapping characters around base64Encode and
 * base64Decode, which do the coding and the checking.
 */
#include "TovuPlatform/crypto/Base64URL.h"

#include "TovuPlatform/crypto/ByteEncoding.h"

namespace tovu::platform::Base64URL {

std::string encode(std::span<const std::uint8_t> bytes) {
    std::string text = base64Encode(bytes);
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        if (c == '=') continue;
        out += c == '+' ? '-' : c == '/' ? '_' : c;
    }
    return out;
}

std::optional<std::vector<std::uint8_t>> decode(std::string_view text) {
    std::string standard;
    standard.reserve(text.size() + 3);
    for (const char c : text) standard += c == '-' ? '+' : c == '_' ? '/' : c;
    // Lengths 6, 7 and 8 gain 2, 1 and 0 signs. Length 5 gains 3, one more than base64Decode
    // strips, and so fails.
    standard.append((4 - standard.size() % 4) % 4, '=');
    return base64Decode(standard);
}

}  // namespace tovu::platform::Base64URL
