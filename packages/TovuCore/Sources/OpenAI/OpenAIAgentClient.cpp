// The agent-turn half of the Responses client.
#include "TovuCore/Diagnostics/TovuLog.h"
#include "TovuCore/LLM/LLMText.h"
#include "TovuCore/LLM/LLMTransfer.h"
#include "TovuCore/OpenAI/OpenAIResponsesClient.h"
#include "TovuCore/OpenAI/ResponsesTurn.h"
#include "TovuPlatform/crypto/ByteEncoding.h"
#include "TovuPlatform/json/JsonParsing.h"

#include <fmt/format.h>

#include <chrono>
#include <filesystem>
#include <set>

namespace tovu {

namespace {

using nlohmann::json;
using platform::publicValue;

// Builds one entry of the "tools" array from a tool definition whose parameter schema arrives as
// JSON text. A schema that can't be used doesn't fail the request: the tool is still offered, as
// one that takes no described arguments.
json functionTool(const AgentToolDefinition& tool) {
    json parameters;
    try {
        // A JsonError leaves `parameters` null, which the object check below then replaces.
        parameters = platform::parseJson(tool.parameters);
    } catch (const platform::JsonError&) {
    }
    // Text that parses but isn't an object, such as `[1]` or `5`, gets the same empty object
    // schema as text that doesn't parse.
    if (!parameters.is_object()) parameters = {{"type", "object"}, {"properties", json::object()}};
    return {{"type", "function"}, {"name", tool.name}, {"description", tool.description}, {"parameters", parameters}};
}

}  // namespace

// Returns a plain string when no attachment carries bytes, else an array of parts with the text
// first and then the attachments in their order. Attachments without bytes are named in the text,
// so the model knows they existed and how to get them back.
json OpenAIResponsesClient::toolOutputPayload(const std::string& content,
                                              const std::vector<AgentAttachment>& attachments) {
    std::string text = content;
    std::string dropped;
    bool anyBytes = false;
    for (const auto& attachment : attachments) {
        if (attachment.data) {
            anyBytes = true;
        } else {
            dropped += (dropped.empty() ? "" : ", ") + attachment.path;
        }
    }
    if (!dropped.empty()) {
        text += "\n\n[Not included again: " + dropped +
                " was shown in an earlier turn. Call read_attachment again to see it.]";
    }
    // The note about dropped attachments is already in `text` here, so both return shapes carry
    // it.
    if (!anyBytes) return text;
    json parts = json::array({{{"type", "input_text"}, {"text", text}}});
    for (const auto& attachment : attachments) {
        if (!attachment.data) continue;
        // For the bytes "Man" with type image/png this gives `data:image/png;base64,TWFu`.
        const std::string dataURL =
            "data:" + attachment.mimeType + ";base64," + platform::base64Encode(*attachment.data);
        if (attachment.kind == AgentAttachment::Kind::image) {
            parts.push_back({{"type", "input_image"}, {"image_url", dataURL}, {"detail", "auto"}});
        } else {
            // Just the last path component goes into this field: `/tmp/a/report.pdf` becomes
            // `report.pdf`.
            parts.push_back({{"type", "input_file"},
                             {"filename", std::filesystem::path(attachment.path).filename().string()},
                             {"file_data", dataURL}});
        }
    }
    return parts;
}

json OpenAIResponsesClient::turnBody(const AgentTurnRequest& request, bool streaming, bool hostedSearch) {
    // A turn that stopped at its tool-call limit leaves calls without results, and the API refuses
    // a conversation holding such a call: each gets an output that says it did not run, right
    // after the calls of its message. The transcript itself keeps them as they were.
    std::vector<std::set<std::string>> answeredLater(request.messages.size());
    std::set<std::string> answered;
    // Counts from the last index down to 0; the test precedes the decrement, so an empty
    // transcript skips the loop and the unsigned index is never used after wrapping.
    for (std::size_t index = request.messages.size(); index-- > 0;) {
        // The copy is taken before this message's own result is added, so slot `index` holds the
        // ids answered strictly after it. With message 0 calling a and b and message 1 answering
        // a, slot 0 is {a} and slot 1 is empty, so b gets the substitute output below.
        answeredLater[index] = answered;
        if (const auto* result = std::get_if<AgentMessage::ToolResult>(&request.messages[index].value)) {
            answered.insert(result->callID);
        }
    }
    json input = json::array();
    for (std::size_t index = 0; index < request.messages.size(); ++index) {
        const auto& message = request.messages[index];
        if (const auto* user = std::get_if<AgentMessage::User>(&message.value)) {
            // The extra brace level makes "content" an array holding one object; with one level
            // fewer it would become a bare object.
            input.push_back(
                {{"type", "message"}, {"role", "user"}, {"content", {{{"type", "input_text"}, {"text", user->text}}}}});
        } else if (const auto* assistant = std::get_if<AgentMessage::Assistant>(&message.value)) {
            // An assistant message that holds only tool calls adds no text item.
            if (assistant->text && !assistant->text->empty()) {
                input.push_back({{"type", "message"},
                                 {"role", "assistant"},
                                 {"content", {{{"type", "output_text"}, {"text", *assistant->text}}}}});
            }
            for (const auto& call : assistant->toolCalls) {
                input.push_back({{"type", "function_call"},
                                 {"call_id", call.id},
                                 {"name", call.name},
                                 {"arguments", call.arguments}});
            }
            // A second loop, so that all calls of the message precede the substitute outputs. Real
            // outputs follow when their own messages are reached.
            for (const auto& call : assistant->toolCalls) {
                if (answeredLater[index].contains(call.id)) continue;
                input.push_back(
                    {{"type", "function_call_output"}, {"call_id", call.id}, {"output", std::string(unrunToolOutput)}});
            }
        } else {
            // The last alternative is assumed: `std::get` throws `std::bad_variant_access` if a
            // message holds any other type, so a new message type needs its own branch above.
            const auto& result = std::get<AgentMessage::ToolResult>(message.value);
            input.push_back({{"type", "function_call_output"},
                             {"call_id", result.callID},
                             {"output", toolOutputPayload(result.content, result.attachments)}});
        }
    }
    // With "store" false and no reference to an earlier response, the input has to carry the whole
    // conversation each turn.
    json body = {{"model", request.model},
                 {"instructions", request.instructions},
                 {"input", input},
                 {"stream", streaming},
                 {"store", false}};
    json tools = json::array();
    if (hostedSearch) tools.push_back({{"type", "web_search"}});
    for (const auto& tool : request.tools) tools.push_back(functionTool(tool));
    // Both keys are left out when there is neither hosted search nor a tool.
    if (!tools.empty()) {
        body["tools"] = tools;
        body["tool_choice"] = "auto";
    }
    return body;
}

// Makes one streamed request with the given credential and blocks until it ends. Throws on a
// status outside 200 to 299 and on a turn with no content.
AgentTurnResponse OpenAIResponsesClient::sendTurn(const AgentTurnRequest& request, const OpenAICredential& credential,
                                                  const TextDeltaListener& onTextDelta, StreamProgress& progress,
                                                  const platform::CancellationToken& cancellation) const {
    // Hosted web search is offered only when the credential doesn't point to a custom host.
    platform::URLRequest urlRequest = jsonRequest(credential, turnBody(request, true, !credential.isCustomHost()));
    urlRequest.allHTTPHeaderFields.setValue("text/event-stream", "Accept");
    const auto start = std::chrono::steady_clock::now();
    TovuLog::llm().info("Agent request: model={} credential={} messages={}", publicValue(request.model),
                        publicValue(std::string(credential.kindDescription())),
                        static_cast<std::int64_t>(request.messages.size()));
    ResponsesStreamParser::Accumulator accumulator;
    const auto answer = LLMTransfer::stream(
        session(), urlRequest, cancellation,
        [&](std::string_view line) {
            // Every line goes through the accumulator, including those that yield no text, because
            // `finish` assembles the tool calls, usage and citations from what it consumed.
            const auto piece = accumulator.consume(line);
            if (piece && !piece->empty()) {
                // Marked before the listener runs, so the record stands even if the listener
                // throws, and also when there is no listener.
                progress.markDelivered();
                if (onTextDelta) onTextDelta(*piece);
            }
        },
        [&](const platform::HTTPURLResponse& response) {
            TovuLog::llm().info("Agent response headers: status={} elapsed={}", response.statusCode,
                                publicValue(elapsedText(start)));
        });
    const int status = answer.response.statusCode;
    // Checked before `finish`, so an error body is reported as an HTTP error and not as an empty
    // turn.
    if (status < 200 || status > 299) {
        TovuLog::llm().error("Agent turn failed: status={} body={}", status,
                             publicValue(TovuLog::snippet(answer.body, 600)));
        throw httpError(status, answer.body, &answer.response);
    }
    auto turn = accumulator.finish();
    // Tool calls without text are a valid turn; citations or web searches alone are not.
    if (turn.text.empty() && turn.toolCalls.empty()) {
        TovuLog::llm().error("Agent turn returned neither text nor tool calls");
        throw LLMError::emptyResponse();
    }
    // Must stay ahead of the moves below, which empty the text and calls it measures.
    TovuLog::llm().info("Agent turn: elapsed={} textChars={} toolCalls={}", publicValue(elapsedText(start)),
                        characterCount(turn.text), static_cast<std::int64_t>(turn.toolCalls.size()));
    AgentTurnResponse response;
    // Absent text, not an empty string, tells the caller that the turn held only tool calls.
    if (!turn.text.empty()) response.text = std::move(turn.text);
    response.toolCalls = std::move(turn.toolCalls);
    response.webCitations = std::move(turn.webCitations);
    response.webSearchCalls = turn.webSearchCalls;
    response.usage = turn.usage;
    response.servedModel = std::move(turn.servedModel);
    return response;
}

AgentTurnResponse OpenAIResponsesClient::respond(const AgentTurnRequest& request,
                                                 const platform::CancellationToken& cancellation) {
    // The empty listener is tested in `sendTurn` before each use, so the text is just collected.
    return respond(request, TextDeltaListener(), cancellation);
}

AgentTurnResponse OpenAIResponsesClient::respond(const AgentTurnRequest& request, const TextDeltaListener& onTextDelta,
                                                 const platform::CancellationToken& cancellation) {
    // Body and headers are built inside the callback from the credential it receives, so the
    // search tool and request always match that credential.
    return withCredentialRules<AgentTurnResponse>(
        cancellation,
        [&](const OpenAICredential& credential, StreamProgress& progress) {
            return sendTurn(request, credential, onTextDelta, progress, cancellation);
        },
        true);
}

}  // namespace tovu
