/*
 * Parses payload text and reads its members leniently, so a missing or mistyped one gives nothing
 * or an empty array instead of an exception.
 */
#include "TovuCore/Diagnostics/DiagnosticPayload.h"

#include "TovuPlatform/json/Iso8601.h"
#include "TovuPlatform/json/JsonParsing.h"

namespace tovu {

namespace {

// Allocated once and never destroyed, so a reference to it stays valid even during exit.
const nlohmann::json& emptyArray() {
    static const nlohmann::json& empty = *new nlohmann::json(nlohmann::json::array());
    return empty;
}

}  // namespace

std::optional<DiagnosticPayload> DiagnosticPayload::parse(std::string json) {
    try {
        nlohmann::json object = platform::parseJson(json);
        if (!object.is_object()) {
            return std::nullopt;
        }
        // The text is moved only now, after the parser has read it.
        return DiagnosticPayload{std::move(json), std::move(object)};
    } catch (const platform::JsonError&) {
        return std::nullopt;
    }
}

std::optional<Date> DiagnosticPayload::timeStamp(std::string_view key) const {
    const auto member = object.find(key);
    if (member == object.end() || !member->is_string()) {
        return std::nullopt;
    }
    return platform::parseIso8601(member->get_ref<const std::string&>());
}

// The result refers into this payload when the array exists, so it must not outlive it.
const nlohmann::json& DiagnosticPayload::diagnostics(std::string_view key) const {
    const auto member = object.find(key);
    return member != object.end() && member->is_array() ? *member : emptyArray();
}

}  // namespace tovu
