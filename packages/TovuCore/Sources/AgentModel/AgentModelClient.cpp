/*
 * Converts agent messages and attachments to and from JSON, and holds the small attachment
 * helpers. One set of templates does the work for both the sorted and the ordered JSON type, and
 * the overloads at the end only forward to it. Messages convert their tool calls and attachments
 * through those types' own conversions. Reading checks types by hand and reports a mismatch as a
 * JSON type error, so callers have one exception family to catch.
 */
#include "TovuCore/AgentModel/AgentModelClient.h"

#include <nlohmann/json.hpp>

namespace tovu {

std::string AgentAttachment::filename() const {
    const auto slash = path.rfind('/');
    // A path without a slash is returned whole, and one that ends in a slash gives an empty name.
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

AgentAttachment AgentAttachment::withoutData() const {
    return AgentAttachment{path, kind, mimeType, byteCount, std::nullopt};
}

std::string_view rawValue(AgentAttachment::Kind kind) {
    return kind == AgentAttachment::Kind::image ? "image" : "file";
}

// The inverse of rawValue: the two spellings must stay in step, or written attachments no longer
// read back. Matching is exact, so "Image" gives none.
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

// Returns a reference into the JSON value, so the result must not outlive it. A missing key throws
// from at(), and a value of another type throws here.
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

template <typename Json>
void write(Json& json, const AgentMessage& message) {
    json = Json::object();
    if (const auto* user = std::get_if<AgentMessage::User>(&message.value)) {
        json["kind"] = "user";
        json["text"] = user->text;
    } else if (const auto* assistant = std::get_if<AgentMessage::Assistant>(&message.value)) {
        json["kind"] = "assistant";
        // An absent text leaves the key out, while an empty one is written as "", so the two stay
        // distinct when read back.
        if (assistant->text) json["text"] = *assistant->text;
        // Set before the loop so that a message without calls still carries an empty array.
        json["toolCalls"] = Json::array();
        for (const auto& call : assistant->toolCalls) json["toolCalls"].push_back(Json(call));
    } else {
        const auto& result = std::get<AgentMessage::ToolResult>(message.value);
        json["kind"] = "toolResult";
        json["callID"] = result.callID;
        json["name"] = result.name;
        json["content"] = result.content;
        if (!result.attachments.empty()) {
            json["attachments"] = Json::array();
            for (const auto& attachment : result.attachments) json["attachments"].push_back(Json(attachment));
        }
    }
}

// An optional list: absent reads as empty, anything but an array fails.
template <typename Element, typename Json>
std::vector<Element> optionalList(const Json& json, const char* key) {
    std::vector<Element> elements;
    const auto found = json.find(key);
    if (found == json.end()) return elements;
    if (!found->is_array()) throw Json::type_error::create(302, std::string(key) + " must be an array", &json);
    for (const auto& element : *found) elements.push_back(element.template get<Element>());
    return elements;
}

// Each case builds its complete value before assigning it, so a failed check leaves the message
// passed in as it was.
template <typename Json>
void read(const Json& json, AgentMessage& message) {
    if (!json.is_object()) throw Json::type_error::create(302, "a message must be an object", &json);
    const std::string& kind = requiredText(json, "kind");
    if (kind == "user") {
        message.value = AgentMessage::User{requiredText(json, "text")};
    } else if (kind == "assistant") {
        AgentMessage::Assistant assistant;
        if (const auto text = json.find("text"); text != json.end()) {
            // Only a missing key reads as absent; an explicit null is not a string and throws.
            if (!text->is_string()) throw Json::type_error::create(302, "text must be text", &json);
            assistant.text = text->template get<std::string>();
        }
        assistant.toolCalls = optionalList<AgentToolCall>(json, "toolCalls");
        message.value = std::move(assistant);
    } else if (kind == "toolResult") {
        message.value =
            AgentMessage::ToolResult{requiredText(json, "callID"), requiredText(json, "name"),
                                     requiredText(json, "content"), optionalList<AgentAttachment>(json, "attachments")};
    } else {
        throw Json::type_error::create(302, "kind must be user, assistant or toolResult", &json);
    }
}

}  // namespace

// The library finds these overloads by argument-dependent lookup, so they must stay in the
// namespace of the types they convert. Both JSON types need their own pair, since the templates
// above build and read nested values with whichever type they were given.
void to_json(nlohmann::json& json, const AgentMessage& message) { write(json, message); }
void to_json(nlohmann::ordered_json& json, const AgentMessage& message) { write(json, message); }
void from_json(const nlohmann::json& json, AgentMessage& message) { read(json, message); }
void from_json(const nlohmann::ordered_json& json, AgentMessage& message) { read(json, message); }

void to_json(nlohmann::json& json, const AgentAttachment& attachment) { write(json, attachment); }
void to_json(nlohmann::ordered_json& json, const AgentAttachment& attachment) { write(json, attachment); }
void from_json(const nlohmann::json& json, AgentAttachment& attachment) { read(json, attachment); }
void from_json(const nlohmann::ordered_json& json, AgentAttachment& attachment) { read(json, attachment); }

}  // namespace tovu
