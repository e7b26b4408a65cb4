/*
 * Turns a Responses API answer into a Turn, whether it arrives as an event stream or as one JSON
 * object. Both routes read output items through turnFromResponseObject, so calls, citations and
 * searches follow the same rules. For a stream, the Accumulator collects deltas and finished items
 * as lines come in, keeps the completed response aside, and merges the two in finish(). Sets of
 * call ids, URLs and search ids stop an item that is reported several times from being counted
 * again. Lines must be fed in stream order, with finish() called after the last one.
 */
#include "TovuCore/OpenAI/ResponsesTurn.h"

#include "TovuCore/Diagnostics/TovuLog.h"
#include "TovuCore/LLM/LLMText.h"
#include "TovuCore/LLM/ResponsesStreamParser.h"
#include "TovuPlatform/text/Utf.h"
#include "TovuPlatform/uuid/Uuid.h"

#include <nlohmann/json.hpp>

namespace tovu::ResponsesStreamParser {

using detail::forEachLine;
using detail::isArrayOfObjects;
using detail::objectMember;
using detail::stringMember;

namespace {

// Gives none for an annotation of another type, a URL that is not http or https, or one that does
// not parse; the caller then just skips it.
std::optional<AgentWebCitation> webCitation(const nlohmann::json& annotation) {
    const auto* type = stringMember(annotation, "type");
    if (!type || *type != "url_citation") return std::nullopt;
    // The fields may sit in a nested "url_citation" object or directly on the annotation, so both
    // shapes are read through the same pointer.
    const nlohmann::json* source = objectMember(annotation, "url_citation");
    if (!source) source = &annotation;
    const auto* text = stringMember(*source, "url");
    // The scheme as written: an upper-case one is refused.
    if (!text || !(text->starts_with("https:") || text->starts_with("http:"))) return std::nullopt;
    auto url = platform::URL::parse(*text);
    if (!url) return std::nullopt;
    // The title is chosen in steps: the given one trimmed, then the host, then the whole URL. A
    // title of only spaces trims to empty and so gives way to the host.
    std::string title;
    if (const auto* given = stringMember(*source, "title")) title = trimmingWhitespace(*given);
    if (title.empty()) title = url->host().value_or("");
    if (title.empty()) title = url->absoluteString();
    return AgentWebCitation{std::move(*url), std::move(title)};
}

}  // namespace

// Tolerates missing or wrongly typed members by skipping them. Without a usable "output" array the
// turn holds at most the top-level text.
Turn turnFromResponseObject(const nlohmann::json& response) {
    Turn turn;
    const auto* outputText = stringMember(response, "output_text");
    if (outputText) turn.text = *outputText;
    // When the top-level text is present, the text parts below are not appended, since that would
    // double the answer. The parts are still walked for their citations.
    const bool hasOutputTextKey = response.contains("output_text");
    const auto output = response.find("output");
    if (output == response.end() || !isArrayOfObjects(*output)) return turn;
    std::set<std::string> citedURLs;
    for (const auto& item : *output) {
        const auto* type = stringMember(item, "type");
        if (type && *type == "function_call") {
            const auto* name = stringMember(item, "name");
            if (!name) continue;
            const auto* callID = stringMember(item, "call_id");
            // "call_id" comes first because a tool's result is matched to its call by that id; the
            // item's own "id" is only a substitute.
            if (!callID) callID = stringMember(item, "id");
            const auto* arguments = stringMember(item, "arguments");
            turn.toolCalls.push_back(
                {callID ? *callID : platform::Uuid::random().uuidString(), *name, arguments ? *arguments : "{}"});
            continue;
        }
        if (type && *type == "web_search_call") {
            ++turn.webSearchCalls;
            continue;
        }
        const auto content = item.find("content");
        if (content == item.end() || !isArrayOfObjects(*content)) continue;
        for (const auto& part : *content) {
            const auto* partType = stringMember(part, "type");
            if (!partType || (*partType != "output_text" && *partType != "text")) continue;
            if (!hasOutputTextKey) {
                if (const auto* text = stringMember(part, "text")) turn.text += *text;
            }
            const auto annotations = part.find("annotations");
            if (annotations == part.end() || !isArrayOfObjects(*annotations)) continue;
            for (const auto& annotation : *annotations) {
                auto citation = webCitation(annotation);
                // insert() reports false for a URL already cited, so the first citation of a page,
                // with its title, is the one kept.
                if (citation && citedURLs.insert(citation->url.absoluteString()).second) {
                    turn.webCitations.push_back(std::move(*citation));
                }
            }
        }
    }
    return turn;
}

// Merges one streamed item into the running state and returns text only when that text still has
// to be shown.
std::optional<std::string> Accumulator::consumeItem(const nlohmann::json& item) {
    // The item is wrapped as a one-element "output" without "output_text", so its text parts are
    // collected by the same code that reads a whole response.
    const Turn itemTurn = turnFromResponseObject(nlohmann::json{{"output", nlohmann::json::array({item})}});
    for (const auto& call : itemTurn.toolCalls) {
        // An "added" event announces a call before its arguments; its "done" event is taken.
        if (!call.arguments.empty() && seenCallIDs_.insert(call.id).second) streamedCalls_.push_back(call);
    }
    for (const auto& citation : itemTurn.webCitations) {
        if (seenWebCitationURLs_.insert(citation.url.absoluteString()).second) {
            streamedWebCitations_.push_back(citation);
        }
    }
    const auto* type = stringMember(item, "type");
    if (type && *type == "web_search_call") {
        // An item's "added" and "done" events carry the same id, so a search announced and then
        // finished counts as one.
        const auto* id = stringMember(item, "id");
        const std::string searchID = id ? *id : "web-search-" + std::to_string(seenWebSearchIDs_.size());
        if (seenWebSearchIDs_.insert(searchID).second) ++streamedWebSearchCalls_;
    }
    // The text of a message item stands in for deltas the service did not send.
    if (deltas_.empty() && !itemTurn.text.empty()) {
        deltas_ += itemTurn.text;
        return itemTurn.text;
    }
    return std::nullopt;
}

std::optional<std::string> Accumulator::consume(std::string_view line) {
    const auto sse = decoder_.consume(line);
    if (!sse) return std::nullopt;
    const auto event = detail::eventObject(sse->data);
    return event ? consumeEvent(*event) : std::nullopt;
}

std::optional<std::string> Accumulator::consumeEvent(const nlohmann::json& event) {
    const auto* type = stringMember(event, "type");
    if (!type) return std::nullopt;
    // Recorded before the type is examined, so unhandled types also appear in the log line
    // finish() writes for an empty turn.
    observedTypes_.insert(*type);
    if (*type == "response.output_text.delta") {
        const auto* delta = stringMember(event, "delta");
        if (!delta) return std::nullopt;
        deltas_ += *delta;
        return *delta;
    }
    if (*type == "response.output_item.added" || *type == "response.output_item.done") {
        const auto* item = objectMember(event, "item");
        return item ? consumeItem(*item) : std::nullopt;
    }
    if (*type == "response.completed") {
        if (const auto* response = objectMember(event, "response")) {
            // Kept apart from the streamed state rather than merged now; finish() decides which of
            // the two supplies each field.
            Turn turn = turnFromResponseObject(*response);
            const auto usage = response->find("usage");
            turn.usage = AgentTokenUsage::fromResponsesUsage(usage == response->end() ? nullptr : &*usage);
            if (const auto* model = stringMember(*response, "model")) turn.servedModel = *model;
            completed_ = std::move(turn);
        }
        return std::nullopt;
    }
    if (*type == "response.failed" || *type == "error") throw LLMError::upstream(200, failureMessage(event));
    return std::nullopt;
}

// Works on copies of the seen sets, so the accumulator stays unchanged and a repeated call gives
// the same turn.
Turn Accumulator::finish() const {
    Turn turn;
    turn.toolCalls = streamedCalls_;
    turn.webCitations = streamedWebCitations_;
    turn.webSearchCalls = streamedWebSearchCalls_;
    if (completed_) {
        // Streamed calls keep their order and come first; the completed response adds just those
        // whose id was not seen. With a and b streamed and b and c completed, the result is a, b,
        // c.
        std::set<std::string> callIDs = seenCallIDs_;
        for (const auto& call : completed_->toolCalls) {
            if (callIDs.insert(call.id).second) turn.toolCalls.push_back(call);
        }
        std::set<std::string> urls = seenWebCitationURLs_;
        for (const auto& citation : completed_->webCitations) {
            if (urls.insert(citation.url.absoluteString()).second) turn.webCitations.push_back(citation);
        }
        // Both counts describe the same searches, so the larger is taken, not the sum: 2 streamed
        // and 1 completed give 2.
        turn.webSearchCalls = std::max(turn.webSearchCalls, completed_->webSearchCalls);
        turn.usage = completed_->usage;
        turn.servedModel = completed_->servedModel;
    }
    turn.text = trimmingWhitespace(completed_ && !completed_->text.empty() ? completed_->text : deltas_);
    if (turn.text.empty() && turn.toolCalls.empty()) {
        // Only event type names are logged, not the answer's content, and the empty turn is still
        // returned to the caller.
        std::string types;
        for (const auto& type : observedTypes_) types += (types.empty() ? "" : ",") + type;
        TovuLog::llm().error("Stream parsed to nothing; events seen: {}", platform::publicValue(types));
    }
    return turn;
}

Turn turnFromEventStream(std::string_view body) {
    // Checked over the whole body first, so no event is parsed from text that is not valid UTF-8.
    if (!platform::isWellFormedUTF8(body)) throw LLMError::invalidResponse("the response was not valid UTF-8");
    Accumulator accumulator;
    // The text returned for each line is dropped here because the accumulator also keeps it for
    // finish().
    forEachLine(body, [&](std::string_view line) { accumulator.consume(line); });
    return accumulator.finish();
}

Turn turnFromCompletedResponse(std::string_view body) {
    Turn turn = turnFromResponseObject(ResponsesStreamParser::responseObject(body));
    turn.text = trimmingWhitespace(turn.text);
    return turn;
}

}  // namespace tovu::ResponsesStreamParser
