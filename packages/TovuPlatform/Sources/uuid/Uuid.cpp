#include "TovuPlatform/uuid/Uuid.h"

#include "TovuPlatform/crypto/Random.h"
#include "TovuPlatform/crypto/Sha256.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace tovu::platform {
namespace {

Uuid withVersion(Uuid::Bytes bytes, std::uint8_t version) {
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | (version << 4));
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);
    return Uuid(bytes);
}

// The value of each hex digit, -1 for any other byte: ids are parsed by the ten thousand when an
// index is read, so a digit is one load rather than three range tests.
constexpr auto hexValues = [] {
    std::array<std::int8_t, 256> values{};
    values.fill(-1);
    for (int digit = 0; digit < 10; ++digit) values['0' + digit] = static_cast<std::int8_t>(digit);
    for (int digit = 0; digit < 6; ++digit) {
        values['a' + digit] = static_cast<std::int8_t>(10 + digit);
        values['A' + digit] = static_cast<std::int8_t>(10 + digit);
    }
    return values;
}();

int hexValue(char digit) { return hexValues[static_cast<unsigned char>(digit)]; }

}  // namespace

Uuid Uuid::random() {
    Bytes bytes;
    fillRandom(bytes);
    return withVersion(bytes, 4);
}

Uuid Uuid::fromSHA256(std::string_view text) {
    const auto digest = sha256(text);
    Bytes bytes;
    std::copy_n(digest.begin(), bytes.size(), bytes.begin());
    return withVersion(bytes, 8);
}

std::optional<Uuid> Uuid::parse(std::string_view text) {
    if (text.size() != 36 || text[8] != '-' || text[13] != '-' || text[18] != '-' || text[23] != '-')
        return std::nullopt;
    // Where each byte's two digits start, past the hyphens.
    constexpr std::array<std::uint8_t, 16> starts{0, 2, 4, 6, 9, 11, 14, 16, 19, 21, 24, 26, 28, 30, 32, 34};
    Bytes bytes;
    int invalid = 0;
    for (std::size_t index = 0; index < starts.size(); ++index) {
        const int high = hexValue(text[starts[index]]);
        const int low = hexValue(text[starts[index] + 1u]);
        invalid |= high | low;
        bytes[index] = static_cast<std::uint8_t>((high & 0x0F) << 4 | (low & 0x0F));
    }
    if (invalid < 0) return std::nullopt;
    return Uuid(bytes);
}

std::string Uuid::uuidString() const {
    constexpr std::string_view digits = "0123456789ABCDEF";
    std::string text;
    text.reserve(36);
    for (std::size_t index = 0; index < bytes_.size(); ++index) {
        if (index == 4 || index == 6 || index == 8 || index == 10) text.push_back('-');
        text.push_back(digits[bytes_[index] >> 4]);
        text.push_back(digits[bytes_[index] & 0x0F]);
    }
    return text;
}

}  // namespace tovu::platform
