/*
 * Converts a SearchFingerprint to and from JSON through one pair of templates, so that
 * ordered_json and json share the same keys and checks. The overloads at the end are the ones
 * nlohmann's conversions find by argument type.
 */
#include "TovuCore/Search/SearchFingerprint.h"

#include <nlohmann/json.hpp>

namespace tovu {
namespace {

template <typename Json>
void encode(Json& json, const SearchFingerprint& fingerprint) {
    json = Json::object();
    json["modifiedAt"] = fingerprint.modifiedAt;
    json["fileSize"] = fingerprint.fileSize;
}

template <typename Json>
void decode(const Json& json, SearchFingerprint& fingerprint) {
    // at() throws when a key is missing.
    const auto& modifiedAt = json.at("modifiedAt");
    const auto& fileSize = json.at("fileSize");
    // A size is a whole number; a fraction would silently become another size.
    if (!modifiedAt.is_number() || !fileSize.is_number_integer()) {
        throw nlohmann::json::type_error::create(302, "a fingerprint needs a number and a whole size", &json);
    }
    // Assigned only after both checks, so rejected input leaves the fingerprint unchanged. A
    // modifiedAt of 5 is read as 5.0, while a fileSize of 12.0 is refused.
    fingerprint.modifiedAt = modifiedAt.template get<double>();
    fingerprint.fileSize = fileSize.template get<std::int64_t>();
}

}  // namespace

void to_json(nlohmann::ordered_json& json, const SearchFingerprint& fingerprint) { encode(json, fingerprint); }
void to_json(nlohmann::json& json, const SearchFingerprint& fingerprint) { encode(json, fingerprint); }
void from_json(const nlohmann::ordered_json& json, SearchFingerprint& fingerprint) { decode(json, fingerprint); }
void from_json(const nlohmann::json& json, SearchFingerprint& fingerprint) { decode(json, fingerprint); }

}  // namespace tovu
