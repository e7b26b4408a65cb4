#include "TovuCore/Search/SearchFingerprint.h"

#include <nlohmann/json.hpp>

namespace tovu {

void to_json(nlohmann::json& json, const SearchFingerprint& fingerprint) {
    json = {{"modifiedAt", fingerprint.modifiedAt}, {"fileSize", fingerprint.fileSize}};
}

void from_json(const nlohmann::json& json, SearchFingerprint& fingerprint) {
    const auto& modifiedAt = json.at("modifiedAt");
    const auto& fileSize = json.at("fileSize");
    // A size is a whole number; a fraction would silently become another size.
    if (!modifiedAt.is_number() || !fileSize.is_number_integer()) {
        throw nlohmann::json::type_error::create(302, "a fingerprint needs a number and a whole size", &json);
    }
    fingerprint.modifiedAt = modifiedAt.get<double>();
    fingerprint.fileSize = fileSize.get<std::int64_t>();
}

}  // namespace tovu
