/*
 * Turns bytes into base64, base64url or hexadecimal text and reads the two base64 forms back. Both
 * base64 variants share one encoder and one decoder that take the alphabet as an argument; the
 * public functions differ in that alphabet and in how they treat padding, which is checked and
 * stripped before the decoder runs.
 */
#include "TovuPlatform/crypto/ByteEncoding.h"

#include <array>

namespace tovu::platform {
namespace {

constexpr std::string_view standardAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::string_view urlAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

std::string encode(std::span<const std::uint8_t> bytes, std::string_view alphabet, bool padded) {
    std::string text;
    text.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t index = 0;
    for (; index + 3 <= bytes.size(); index += 3) {
        const uint32_t group = (uint32_t{bytes[index]} << 16) | (uint32_t{bytes[index + 1]} << 8) | bytes[index + 2];
        for (int shift = 18; shift >= 0; shift -= 6) text.push_back(alphabet[(group >> shift) & 0x3F]);
    }
    const std::size_t rest = bytes.size() - index;
    if (rest > 0) {
        // Missing bytes count as zero bits. The single byte 0x4D gives the group 0x4D0000, whose
        // top sextets 19 and 16 are "T" and "Q", so the padded text is "TQ==".
        uint32_t group = uint32_t{bytes[index]} << 16;
        if (rest == 2) group |= uint32_t{bytes[index + 1]} << 8;
        text.push_back(alphabet[(group >> 18) & 0x3F]);
        text.push_back(alphabet[(group >> 12) & 0x3F]);
        if (rest == 2) text.push_back(alphabet[(group >> 6) & 0x3F]);
        if (padded) text.append(rest == 1 ? "==" : "=");
    }
    return text;
}

// Decodes unpadded base64 text; none for a character outside the alphabet or a length that no
// byte count gives.
std::optional<std::vector<std::uint8_t>> decodeUnpadded(std::string_view text, std::string_view alphabet) {
    // One leftover character carries 6 bits, too few for a byte; two leftover characters give one
    // byte and three give two.
    if (text.size() % 4 == 1) return std::nullopt;
    std::array<int8_t, 256> values;
    values.fill(-1);
    for (std::size_t index = 0; index < alphabet.size(); ++index)
        values[static_cast<uint8_t>(alphabet[index])] = static_cast<int8_t>(index);

    std::vector<std::uint8_t> bytes;
    bytes.reserve(text.size() * 3 / 4);
    uint32_t accumulator = 0;
    int bits = 0;
    for (const char character : text) {
        // The cast keeps characters above 0x7F from becoming negative indexes where char is
        // signed.
        const int8_t value = values[static_cast<uint8_t>(character)];
        if (value < 0) return std::nullopt;
        accumulator = (accumulator << 6) | static_cast<uint32_t>(value);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            bytes.push_back(static_cast<std::uint8_t>(accumulator >> bits));
            // Drops the bits just written out. At most 6 remain before the next character, so the
            // accumulator never holds more than 12.
            accumulator &= (1u << bits) - 1;
        }
    }
    return bytes;
}

// Strips two signs at most; a third stays in the text and is refused by the decoder as outside the
// alphabet.
std::string_view withoutPadding(std::string_view text) {
    if (text.ends_with("==")) return text.substr(0, text.size() - 2);
    if (text.ends_with('=')) return text.substr(0, text.size() - 1);
    return text;
}

}  // namespace

std::string base64Encode(std::span<const std::uint8_t> bytes) { return encode(bytes, standardAlphabet, true); }

std::optional<std::vector<std::uint8_t>> base64Decode(std::string_view text) {
    // Measured with the padding still on, so "TQ==" passes and a bare "TQ" does not.
    if (text.size() % 4 != 0) return std::nullopt;
    return decodeUnpadded(withoutPadding(text), standardAlphabet);
}

std::string base64urlEncode(std::span<const std::uint8_t> bytes) { return encode(bytes, urlAlphabet, false); }

// "TQ" and "TQ==" both decode, while "TQ=" is refused because its length of 3 is not whole.
std::optional<std::vector<std::uint8_t>> base64urlDecode(std::string_view text) {
    const std::string_view unpadded = withoutPadding(text);
    // Padding, when present, must make the length whole.
    if (unpadded.size() != text.size() && text.size() % 4 != 0) return std::nullopt;
    return decodeUnpadded(unpadded, urlAlphabet);
}

std::string lowercaseHex(std::span<const std::uint8_t> bytes) {
    constexpr std::string_view digits = "0123456789abcdef";
    std::string text;
    text.reserve(bytes.size() * 2);
    for (const std::uint8_t byte : bytes) {
        text.push_back(digits[byte >> 4]);
        text.push_back(digits[byte & 0x0F]);
    }
    return text;
}

}  // namespace tovu::platform
