#pragma once

#include "TovuCore/Agent/AgentTokenUsage.h"
#include "TovuCore/Agent/AgentToolCall.h"
#include "TovuCore/Agent/AgentWebCitation.h"
#include "TovuCore/LLM/LLMClient.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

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

// The text of a decoded response object, untrimmed: its "output_text", else the text parts of
// its output items joined.
std::string textFromResponseObject(const nlohmann::json& response);

// What one model call produced.
struct Turn {
    std::string text;
    std::vector<AgentToolCall> toolCalls;
    std::vector<AgentWebCitation> webCitations;  // at most one per URL
    std::int64_t webSearchCalls = 0;
    std::optional<AgentTokenUsage> usage;
    std::optional<std::string> servedModel;

    friend bool operator==(const Turn&, const Turn&) = default;
};

// Reads one streamed answer line by line: consume() hands back the text that may be shown at
// once, finish() assembles the turn once the stream has ended. One owner, no locks.
class Accumulator {
public:
    // The text to hand on now (possibly empty), or none. A failure event throws
    // LLMError.upstream(200, its message); lines that carry no event are ignored.
    std::optional<std::string> consume(std::string_view line);
    // The final text prefers the completed response's text over the deltas handed out.
    Turn finish() const;

private:
    std::optional<std::string> consumeItem(const nlohmann::json& item);

    std::string deltas_;
    std::vector<AgentToolCall> streamedCalls_;
    std::set<std::string> seenCallIDs_;
    std::vector<AgentWebCitation> streamedWebCitations_;
    std::set<std::string> seenWebCitationURLs_;
    std::int64_t streamedWebSearchCalls_ = 0;
    std::set<std::string> seenWebSearchIDs_;
    std::optional<Turn> completed_;
    std::set<std::string> observedTypes_;
};

// Text, calls, citations and web searches of a decoded response object; no usage or model.
Turn turnFromResponseObject(const nlohmann::json& response);
// A whole event stream read through an Accumulator.
Turn turnFromEventStream(std::string_view body);
// A whole JSON response object, its text trimmed; invalidResponse when it is not one.
Turn turnFromCompletedResponse(std::string_view body);

namespace detail {

// The payload of a data line, spaces and tabs trimmed; none for any other line.
std::optional<std::string_view> dataPayload(std::string_view line);
// The event object of a payload; none for "[DONE]", an empty payload, text that is not JSON or
// JSON that is not an object.
std::optional<nlohmann::json> eventObject(std::string_view payload);

}  // namespace detail

}  // namespace tovu::ResponsesStreamParser
