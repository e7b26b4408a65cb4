#include "TovuCore/LLM/ResponsesStreamParser.h"

#include "TovuCore/LLM/LLMText.h"
#include "TovuPlatform/json/JsonParsing.h"
#include "TovuPlatform/text/Utf.h"

#include <nlohmann/json.hpp>

#include <vector>

namespace tovu::ResponsesStreamParser {

namespace detail {

std::optional<std::string_view> dataPayload(std::string_view line) {
    if (!line.starts_with("data:")) return std::nullopt;
    line.remove_prefix(5);
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
    return line;
}

std::optional<nlohmann::json> eventObject(std::string_view payload) {
    // Only an object can be an event; anything else is passed over without parsing.
    if (payload.empty() || payload.front() != '{') return std::nullopt;
    try {
        nlohmann::json event = platform::parseJson(payload);
        if (event.is_object()) return event;
    } catch (const platform::JsonError&) {
    }
    return std::nullopt;
}

const std::string* stringMember(const nlohmann::json& object, const char* key) {
    const auto found = object.find(key);
    return found != object.end() && found->is_string() ? &found->get_ref<const std::string&>() : nullptr;
}

const nlohmann::json* objectMember(const nlohmann::json& object, const char* key) {
    const auto found = object.find(key);
    return found != object.end() && found->is_object() ? &*found : nullptr;
}

bool isArrayOfObjects(const nlohmann::json& value) {
    if (!value.is_array()) return false;
    for (const auto& element : value) {
        if (!element.is_object()) return false;
    }
    return true;
}

}  // namespace detail

using detail::forEachLine;
using detail::isArrayOfObjects;
using detail::objectMember;
using detail::stringMember;


std::string failureMessage(const nlohmann::json& event) {
    if (const auto* response = objectMember(event, "response")) {
        if (const auto* error = objectMember(*response, "error")) {
            if (const auto* message = stringMember(*error, "message")) return *message;
        }
    }
    if (const auto* error = objectMember(event, "error")) {
        if (const auto* message = stringMember(*error, "message")) return *message;
    }
    if (const auto* message = stringMember(event, "message")) return *message;
    return "the model reported a failure";
}

std::string textFromResponseObject(const nlohmann::json& response) {
    if (const auto* outputText = stringMember(response, "output_text")) return *outputText;
    std::string text;
    const auto output = response.find("output");
    if (output == response.end() || !isArrayOfObjects(*output)) return text;
    for (const auto& item : *output) {
        const auto content = item.find("content");
        if (content == item.end() || !isArrayOfObjects(*content)) continue;
        for (const auto& part : *content) {
            const auto* type = stringMember(part, "type");
            if (!type || (*type != "output_text" && *type != "text")) continue;
            if (const auto* partText = stringMember(part, "text")) text += *partText;
        }
    }
    return text;
}

nlohmann::json responseObject(std::string_view body) {
    nlohmann::json response;
    try {
        response = platform::parseJson(body);
    } catch (const platform::JsonError&) {
        throw LLMError::invalidResponse("the response was not JSON");
    }
    if (!response.is_object()) throw LLMError::invalidResponse("the response was not JSON");
    return response;
}

std::string textFromCompletedResponse(std::string_view body) {
    return trimmingWhitespace(textFromResponseObject(responseObject(body)));
}

std::string aggregate(std::string_view body) {
    if (!platform::isWellFormedUTF8(body)) throw LLMError::invalidResponse("the response was not valid UTF-8");
    std::string deltas;
    std::optional<std::string> completedText;
    forEachLine(body, [&](std::string_view line) {
        const auto payload = detail::dataPayload(line);
        if (!payload) return;
        const auto event = detail::eventObject(*payload);
        if (!event) return;
        const auto* type = stringMember(*event, "type");
        if (!type) return;
        if (*type == "response.output_text.delta") {
            if (const auto* delta = stringMember(*event, "delta")) deltas += *delta;
        } else if (*type == "response.completed") {
            if (const auto* response = objectMember(*event, "response")) completedText = textFromResponseObject(*response);
        } else if (*type == "response.failed" || *type == "error") {
            throw LLMError::upstream(200, failureMessage(*event));
        }
    });
    if (!deltas.empty()) return trimmingWhitespace(deltas);
    return completedText ? trimmingWhitespace(*completedText) : std::string();
}

std::optional<std::string> servedModel(std::string_view body, bool streamed) {
    if (!streamed) {
        try {
            const nlohmann::json response = platform::parseJson(body);
            if (!response.is_object()) return std::nullopt;
            if (const auto* model = stringMember(response, "model")) return *model;
        } catch (const platform::JsonError&) {
        }
        return std::nullopt;
    }
    if (!platform::isWellFormedUTF8(body)) return std::nullopt;
    std::vector<std::string_view> lines;
    forEachLine(body, [&](std::string_view line) { lines.push_back(line); });
    for (auto line = lines.rbegin(); line != lines.rend(); ++line) {
        const auto payload = detail::dataPayload(*line);
        if (!payload) continue;
        const auto event = detail::eventObject(*payload);
        if (!event) continue;
        const auto* type = stringMember(*event, "type");
        if (!type || *type != "response.completed") continue;
        const auto* response = objectMember(*event, "response");
        if (!response) return std::nullopt;
        if (const auto* model = stringMember(*response, "model")) return *model;
        return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace tovu::ResponsesStreamParser
