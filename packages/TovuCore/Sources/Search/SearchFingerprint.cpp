#include "TovuCore/Search/SearchFingerprint.h"

#include <nlohmann/json.hpp>

namespace tovu {

void to_json(nlohmann::json& json, const SearchFingerprint& fingerprint) {
    json = {{"modifiedAt", fingerprint.modifiedAt}, {"fileSize", fingerprint.fileSize}};
}

void from_json(const nlohmann::json& json, SearchFingerprint& fingerprint) {
    fingerprint.modifiedAt = json.at("modifiedAt").get<double>();
    fingerprint.fileSize = json.at("fileSize").get<std::int64_t>();
}

}  // namespace tovu
