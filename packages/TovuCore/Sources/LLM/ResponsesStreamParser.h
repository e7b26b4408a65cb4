#pragma once

#include "TovuCore/LLM/LLMClient.h"

#include <nlohmann/json_fwd.hpp>

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>

// Readers of Responses API answers. A buffered answer is either an event stream received whole
// (lines "data: {json}", one event each) or one JSON response object; both give the answer text
// and the model that served it. Pure functions, any thread. Failures are LLMError.
namespace tovu::ResponsesStreamParser {

// The text of a whole event stream, trimmed: the streamed deltas when there are any, else the
// text of the last completed response. A failure event throws upstream(200, its message).
std::string aggregate(std::string_view body);

// The trimmed text of a whole JSON response object; invalidResponse when it is not one.
std::string textFromCompletedResponse(std::string_view body);

// The model named by a whole answer: the last completed event of a stream, or the top-level
// "model" of a JSON object. None when the answer does not say.
std::optional<std::string> servedModel(std::string_view body, bool streamed);

// The message of a "response.failed" or "error" event, or a fixed sentence when it has none.
std::string failureMessage(const nlohmann::json& event);

// The response object of a whole JSON answer; throws LLMError invalidResponse when the body is
// not JSON or not an object.
nlohmann::json responseObject(std::string_view body);

// The text of a decoded response object, untrimmed: its "output_text", else the text parts of
// its output items joined.
std::string textFromResponseObject(const nlohmann::json& response);

namespace detail {

// The payload of a data line, spaces and tabs trimmed; none for any other line.
std::optional<std::string_view> dataPayload(std::string_view line);
// The event object of a payload; none for "[DONE]", an empty payload, text that is not JSON or
// JSON that is not an object.
std::optional<nlohmann::json> eventObject(std::string_view payload);
// The member when it is a string / an object; none otherwise.
const std::string* stringMember(const nlohmann::json& object, const char* key);
const nlohmann::json* objectMember(const nlohmann::json& object, const char* key);
bool isArrayOfObjects(const nlohmann::json& value);

// Calls visit with every line of a body split at line feeds, empty ones dropped.
template <typename Visit>
void forEachLine(std::string_view body, Visit&& visit) {
    std::size_t start = 0;
    while (start <= body.size()) {
        const std::size_t end = std::min(body.find('\n', start), body.size());
        if (end > start) visit(body.substr(start, end - start));
        start = end + 1;
    }
}

}  // namespace detail

}  // namespace tovu::ResponsesStreamParser
