#include "TovuCore/AgentModel/AgentModelClient.h"

#include <nlohmann/json.hpp>

namespace tovu {

std::string AgentAttachment::filename() const {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

AgentAttachment AgentAttachment::withoutData() const {
    return AgentAttachment{path, kind, mimeType, byteCount, std::nullopt};
}

std::string_view rawValue(AgentAttachment::Kind kind) {
    return kind == AgentAttachment::Kind::image ? "image" : "file";
}

std::optional<AgentAttachment::Kind> attachmentKind(std::string_view raw) {
    if (raw == "image") return AgentAttachment::Kind::image;
    if (raw == "file") return AgentAttachment::Kind::file;
    return std::nullopt;
}

namespace {

template <typename Json>
void write(Json& json, const AgentAttachment& attachment) {
    json = Json::object();
    json["path"] = attachment.path;
    json["kind"] = std::string(rawValue(attachment.kind));
    json["mimeType"] = attachment.mimeType;
    json["byteCount"] = attachment.byteCount;
}

template <typename Json>
const std::string& requiredText(const Json& json, const char* key) {
    const auto& value = json.at(key);
    if (!value.is_string()) throw Json::type_error::create(302, std::string(key) + " must be text", &json);
    return value.template get_ref<const std::string&>();
}

template <typename Json>
void read(const Json& json, AgentAttachment& attachment) {
    const auto kind = attachmentKind(requiredText(json, "kind"));
    if (!kind) throw Json::type_error::create(302, "kind must be image or file", &json);
    const auto& count = json.at("byteCount");
    // A fraction, a boolean or a number beyond 64 bits is no byte count.
    if (!count.is_number_integer() || (count.is_number_unsigned() && count.template get<std::uint64_t>() > INT64_MAX)) {
        throw Json::type_error::create(302, "byteCount must be an integer", &json);
    }
    attachment = AgentAttachment{requiredText(json, "path"), *kind, requiredText(json, "mimeType"),
                                 count.template get<std::int64_t>(), std::nullopt};
}

}  // namespace

void to_json(nlohmann::json& json, const AgentAttachment& attachment) { write(json, attachment); }
void to_json(nlohmann::ordered_json& json, const AgentAttachment& attachment) { write(json, attachment); }
void from_json(const nlohmann::json& json, AgentAttachment& attachment) { read(json, attachment); }
void from_json(const nlohmann::ordered_json& json, AgentAttachment& attachment) { read(json, attachment); }

}  // namespace tovu
