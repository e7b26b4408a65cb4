/*
 * Pulls the answer text, a failure's message and the serving model's name out of a Responses API
 * body, which is either one JSON object or a stream of server-sent events. Whole bodies go through
 * responseObject and textFromResponseObject; streams are walked with forEachEvent, and
 * detail::eventObject decodes each event. The text functions throw on unreadable JSON, whereas
 * servedModel treats it as no answer.
 */
#include "TovuCore/LLM/ResponsesStreamParser.h"

#include "TovuCore/LLM/LLMText.h"
#include "TovuPlatform/json/JsonParsing.h"
#include "TovuPlatform/text/Utf.h"

#include <nlohmann/json.hpp>

#include <vector>

namespace tovu::ResponsesStreamParser {

namespace detail {

// Returns nullopt for events to skip: empty data, the "[DONE]" end mark, which is not JSON, and
// JSON that is not an object. Text that fails to parse throws.
std::optional<nlohmann::json> eventObject(std::string_view data) {
    while (!data.empty() && (data.front() == ' ' || data.front() == '\t')) data.remove_prefix(1);
    while (!data.empty() && (data.back() == ' ' || data.back() == '\t')) data.remove_suffix(1);
    if (data.empty() || data == "[DONE]") return std::nullopt;
    nlohmann::json event;
    try {
        event = platform::parseJson(data);
    } catch (const platform::JsonError&) {
        throw LLMError::invalidResponse("the response was not JSON");
    }
    if (!event.is_object()) return std::nullopt;
    return event;
}

// The pointer leads into object itself, so it is valid only while that object lives unchanged. A
// null covers both a missing member and one of another type.
const std::string* stringMember(const nlohmann::json& object, const char* key) {
    const auto found = object.find(key);
    return found != object.end() && found->is_string() ? &found->get_ref<const std::string&>() : nullptr;
}

const nlohmann::json* objectMember(const nlohmann::json& object, const char* key) {
    const auto found = object.find(key);
    return found != object.end() && found->is_object() ? &*found : nullptr;
}

// An empty array passes; a single element of another type rejects the whole array.
bool isArrayOfObjects(const nlohmann::json& value) {
    if (!value.is_array()) return false;
    for (const auto& element : value) {
        if (!element.is_object()) return false;
    }
    return true;
}

}  // namespace detail

using detail::forEachEvent;
using detail::isArrayOfObjects;
using detail::objectMember;
using detail::stringMember;

// Looks from the most deeply nested place outwards: response.error.message, then error.message,
// then a top-level message. The fixed sentence at the end means callers have something to show
// even for an event without details.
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
    // A ready-made output_text wins, even an empty one, and the output items are then not looked
    // at.
    if (const auto* outputText = stringMember(response, "output_text")) return *outputText;
    std::string text;
    const auto output = response.find("output");
    if (output == response.end() || !isArrayOfObjects(*output)) return text;
    for (const auto& item : *output) {
        const auto content = item.find("content");
        // An item without a content list is skipped, and the items after it still count.
        if (content == item.end() || !isArrayOfObjects(*content)) continue;
        for (const auto& part : *content) {
            const auto* type = stringMember(part, "type");
            if (!type || (*type != "output_text" && *type != "text")) continue;
            // Parts are joined with nothing between them, so "Hel" and "lo" give "Hello".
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

// Collects the text of a finished stream. The deltas are the first choice and the completed
// event's text is the fallback, so text that arrives both ways is not doubled.
std::string aggregate(std::string_view body) {
    if (!platform::isWellFormedUTF8(body)) throw LLMError::invalidResponse("the response was not valid UTF-8");
    std::string deltas;
    std::optional<std::string> completedText;
    forEachEvent(body, [&](const EventStream::Event& sse) {
        const auto event = detail::eventObject(sse.data);
        if (!event) return;
        const auto* type = stringMember(*event, "type");
        // Events without a type, and types not named below, are passed over.
        if (!type) return;
        if (*type == "response.output_text.delta") {
            if (const auto* delta = stringMember(*event, "delta")) deltas += *delta;
        } else if (*type == "response.completed") {
            if (const auto* response = objectMember(*event, "response"))
                completedText = textFromResponseObject(*response);
        } else if (*type == "response.failed" || *type == "error") {
            // Throwing from the callback abandons the walk along with the deltas gathered so far,
            // so a partial answer is not returned as a full one. The status is 200 because the
            // failure was reported inside the stream and not by the HTTP status.
            throw LLMError::upstream(200, failureMessage(*event));
        }
    });
    // Trimming waits until the deltas are joined, since a space at the edge of one delta may
    // separate two words.
    if (!deltas.empty()) return trimmingWhitespace(deltas);
    // A stream with neither deltas nor a completed event gives an empty string, not an error.
    return completedText ? trimmingWhitespace(*completedText) : std::string();
}

// Finds the model name the server reported. Malformed JSON, ill-formed UTF-8 or a missing name
// gives nullopt.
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
    std::vector<std::string> data;
    // The payloads are gathered first so that they can be searched from the end, where the
    // completed event is expected; the many deltas before it then need no parsing.
    forEachEvent(body, [&](EventStream::Event& event) { data.push_back(std::move(event.data)); });
    for (auto payload = data.rbegin(); payload != data.rend(); ++payload) {
        std::optional<nlohmann::json> event;
        try {
            event = detail::eventObject(*payload);
        } catch (const LLMError&) {
        }
        // Reached with no event both for a payload that failed to parse and for one that
        // eventObject skips.
        if (!event) continue;
        const auto* type = stringMember(*event, "type");
        if (!type || *type != "response.completed") continue;
        const auto* response = objectMember(*event, "response");
        // The last completed event settles the answer: if it names no model, earlier events are
        // not searched.
        if (!response) return std::nullopt;
        if (const auto* model = stringMember(*response, "model")) return *model;
        return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace tovu::ResponsesStreamParser
