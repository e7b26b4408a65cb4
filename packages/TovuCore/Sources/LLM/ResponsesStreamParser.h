#pragma once

#include "TovuCore/LLM/EventStream.h"
#include "TovuCore/LLM/LLMClient.h"

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string>
#include <string_view>

// Readers of Responses API answers. A buffered answer is either an event stream received whole
// (server-sent events, each one's data a JSON event object; see EventStream) or one JSON response
// object; both give the answer text and the model that served it. Of an event's data, "[DONE]"
// and nothing are passed over, JSON that is not an object is ignored, and anything that is not
// JSON fails the answer with invalidResponse. Pure functions, any thread. Failures are LLMError.
namespace tovu::ResponsesStreamParser {

// The text of a whole event stream, trimmed: the streamed deltas when there are any, else the
// text of the last completed response. A failure event throws upstream(200, its message), bytes
// that are not UTF-8 or an event that is not JSON invalidResponse.
std::string aggregate(std::string_view body);

// The trimmed text of a whole JSON response object; invalidResponse when it is not one.
std::string textFromCompletedResponse(std::string_view body);

// The model named by a whole answer: the last completed event of a stream, or the top-level
// "model" of a JSON object. None when the answer does not say; never fails.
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

// The event object of an event's data; none for "[DONE]", empty data (spaces and tabs aside) or
// JSON that is not an object. Data that is not JSON throws invalidResponse("the response was not
// JSON").
std::optional<nlohmann::json> eventObject(std::string_view data);
// The member when it is a string / an object; none otherwise.
const std::string* stringMember(const nlohmann::json& object, const char* key);
const nlohmann::json* objectMember(const nlohmann::json& object, const char* key);
bool isArrayOfObjects(const nlohmann::json& value);

// Calls visit with every line of a whole body, empty ones included, line ends dropped.
template <typename Visit>
void forEachLine(std::string_view body, Visit&& visit) {
    EventStream::LineSplitter lines;
    lines.feed(body, visit);
    lines.finish(visit);
}

// Calls visit with every event of a whole body, in order.
template <typename Visit>
void forEachEvent(std::string_view body, Visit&& visit) {
    EventStream::Decoder decoder;
    forEachLine(body, [&](std::string_view line) {
        if (auto event = decoder.consume(line)) visit(*event);
    });
}

}  // namespace detail

}  // namespace tovu::ResponsesStreamParser
