#pragma once

#include <nlohmann/json_fwd.hpp>

#include <cstdint>

namespace tovu {

// A file's state as the search index keeps it, to tell whether an indexed note is still current.
struct SearchFingerprint {
    // Seconds since 1 January 2001 00:00 UTC.
    double modifiedAt = 0;
    // Bytes; -1 when unknown.
    std::int64_t fileSize = -1;

    friend bool operator==(const SearchFingerprint&, const SearchFingerprint&) = default;
};

// Written as {"modifiedAt": …, "fileSize": …} in that order where the JSON keeps the order of its
// keys; read from either order, both keys needed.
void to_json(nlohmann::ordered_json& json, const SearchFingerprint& fingerprint);
void to_json(nlohmann::json& json, const SearchFingerprint& fingerprint);
void from_json(const nlohmann::ordered_json& json, SearchFingerprint& fingerprint);
void from_json(const nlohmann::json& json, SearchFingerprint& fingerprint);

}  // namespace tovu
