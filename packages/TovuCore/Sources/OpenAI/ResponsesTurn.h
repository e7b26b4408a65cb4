#pragma once

#include "TovuCore/AgentModel/AgentTokenUsage.h"
#include "TovuCore/AgentModel/AgentToolCall.h"
#include "TovuCore/AgentModel/AgentWebCitation.h"
#include "TovuCore/LLM/ResponsesStreamParser.h"

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

// Streamed Responses answers read line by line, and the turn of one model call assembled from a
// stream or a whole response: text, function calls, cited pages, web searches, usage and model.
namespace tovu::ResponsesStreamParser {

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
    // Takes the next line of the event stream, without its line end (see EventStream). Returns
    // the text to hand on now (possibly empty), or none, once the line ends an event. A failure
    // event throws LLMError.upstream(200, its message), an event whose data is not JSON
    // LLMError.invalidResponse; an event without a string "type" is ignored.
    std::optional<std::string> consume(std::string_view line);
    // The final text prefers the completed response's text over the deltas handed out.
    Turn finish() const;

private:
    std::optional<std::string> consumeEvent(const nlohmann::json& event);
    std::optional<std::string> consumeItem(const nlohmann::json& item);

    EventStream::Decoder decoder_;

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

}  // namespace tovu::ResponsesStreamParser
