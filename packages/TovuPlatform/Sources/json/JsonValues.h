#pragma once

// Readers for the JSON forms that stored records share. Writing needs no helper: a record
// stores `date.referenceDateSeconds()`, `iso8601String(date, digits)` or `base64Encode(bytes)`.
// Readers answer none for a member of the wrong kind or form, so a decoder can refuse or
// default as its format says.

#include "TovuPlatform/base/Date.h"
#include "TovuPlatform/crypto/ByteEncoding.h"
#include "TovuPlatform/json/Iso8601.h"

#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

namespace tovu::platform {

// A date as seconds since 2001-01-01T00:00:00Z, a JSON number.
template <typename Json>
std::optional<Date> referenceDateFromJson(const Json& value) {
    if (!value.is_number()) return std::nullopt;
    const double seconds = value.template get<double>();
    if (!std::isfinite(seconds)) return std::nullopt;
    return Date::fromReferenceDate(seconds);
}

// A date as ISO 8601 text, with or without a fraction of the second.
template <typename Json>
std::optional<Date> iso8601FromJson(const Json& value) {
    const auto* text = value.template get_ptr<const typename Json::string_t*>();
    return text ? parseIso8601(*text) : std::nullopt;
}

// Bytes as standard base64 text with padding.
template <typename Json>
std::optional<std::vector<std::uint8_t>> bytesFromJson(const Json& value) {
    const auto* text = value.template get_ptr<const typename Json::string_t*>();
    return text ? base64Decode(*text) : std::nullopt;
}

}  // namespace tovu::platform
