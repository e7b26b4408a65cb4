#include "TovuCore/Recording/RecordingReference.h"

#include <nlohmann/json.hpp>

namespace tovu {

std::string_view RecordingReference::rawValue(Kind kind) {
    switch (kind) {
    case Kind::source: return "source";
    case Kind::take: return "take";
    case Kind::mention: return "mention";
    }
    return "mention";
}

std::optional<RecordingReference::Kind> RecordingReference::kindFromRawValue(std::string_view raw) {
    for (Kind kind : {Kind::source, Kind::take, Kind::mention}) {
        if (rawValue(kind) == raw) return kind;
    }
    return std::nullopt;
}

void to_json(nlohmann::json& json, const RecordingReference& reference) {
    json = nlohmann::json{{"path", reference.path}, {"kind", RecordingReference::rawValue(reference.kind)}};
}

void from_json(const nlohmann::json& json, RecordingReference& reference) {
    const auto raw = json.at("kind").get<std::string>();
    const auto kind = RecordingReference::kindFromRawValue(raw);
    if (!kind) throw nlohmann::json::other_error::create(501, "unknown recording reference kind: " + raw, &json);
    reference.path = json.at("path").get<std::string>();
    reference.kind = *kind;
}

}  // namespace tovu
