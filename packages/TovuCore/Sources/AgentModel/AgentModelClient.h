#pragma once

#include "TovuCore/AgentModel/AgentTokenUsage.h"
#include "TovuCore/AgentModel/AgentToolCall.h"
#include "TovuCore/AgentModel/AgentWebCitation.h"
#include "TovuPlatform/queues/CancellationToken.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tovu {

// An image or file handed to the model with a tool result; the bytes are absent once the agent
// session dropped them from an earlier turn.
struct AgentAttachment {
    enum class Kind { image, file };
    std::string path;
    Kind kind = Kind::file;
    std::string mimeType;
    std::int64_t byteCount = 0;
    std::optional<std::string> data;

    // The last component of the path ("scan.pdf" for "Attachments/scan.pdf").
    std::string filename() const;
    // The same record without its bytes, as transcripts and chat files keep it.
    AgentAttachment withoutData() const;

    // Equality compares the bytes too: a record with bytes never equals its withoutData copy.
    friend bool operator==(const AgentAttachment&, const AgentAttachment&) = default;
};

std::string_view rawValue(AgentAttachment::Kind kind);
std::optional<AgentAttachment::Kind> attachmentKind(std::string_view raw);

// JSON form: "path", "kind" ("image" or "file"), "mimeType", "byteCount", in that order (an
// ordered_json keeps it); the bytes are never written. Reading requires all four with their JSON
// types (throws nlohmann::json::exception otherwise), ignores other keys and gives a record
// without bytes.
void to_json(nlohmann::json& json, const AgentAttachment& attachment);
void to_json(nlohmann::ordered_json& json, const AgentAttachment& attachment);
void from_json(const nlohmann::json& json, AgentAttachment& attachment);
void from_json(const nlohmann::ordered_json& json, AgentAttachment& attachment);

// One message of an agent conversation.
struct AgentMessage {
    struct User {
        std::string text;
        friend bool operator==(const User&, const User&) = default;
    };
    struct Assistant {
        std::optional<std::string> text;
        std::vector<AgentToolCall> toolCalls;
        friend bool operator==(const Assistant&, const Assistant&) = default;
    };
    struct ToolResult {
        std::string callID;
        std::string name;
        std::string content;
        std::vector<AgentAttachment> attachments;
        friend bool operator==(const ToolResult&, const ToolResult&) = default;
    };
    std::variant<User, Assistant, ToolResult> value;

    friend bool operator==(const AgentMessage&, const AgentMessage&) = default;
};

// JSON form, one object per message, keys in this order (an ordered_json keeps it):
//   user:       "kind":"user", "text"
//   assistant:  "kind":"assistant", "text" (only when present), "toolCalls" (always, maybe empty)
//   toolResult: "kind":"toolResult", "callID", "name", "content", "attachments" (only when any)
// Reading takes the keys in any order and ignores keys of other cases (chat files add their own).
// A missing or unknown "kind", a user message without "text" or a tool result without "callID",
// "name" or "content" (or any of them not text) throws nlohmann::json::exception; an assistant's
// missing "text" reads as absent and missing "toolCalls" or "attachments" as empty. Attachments
// read back without their bytes.
void to_json(nlohmann::json& json, const AgentMessage& message);
void to_json(nlohmann::ordered_json& json, const AgentMessage& message);
void from_json(const nlohmann::json& json, AgentMessage& message);
void from_json(const nlohmann::ordered_json& json, AgentMessage& message);

// One model call of an agent turn.
struct AgentTurnRequest {
    std::string instructions;
    std::vector<AgentMessage> messages;
    std::vector<AgentToolDefinition> tools;
    std::string model;
    std::optional<std::string> context;
    std::optional<std::string> notePath;
    // For clients that run tools themselves.
    std::function<std::string(const AgentToolCall&)> runTool;
};

struct AgentExecutedToolCall {
    AgentToolCall call;
    std::string output;
    friend bool operator==(const AgentExecutedToolCall&, const AgentExecutedToolCall&) = default;
};

// A model client's answer to one model call.
struct AgentTurnResponse {
    std::optional<std::string> text;
    std::vector<AgentToolCall> toolCalls;
    std::vector<AgentWebCitation> webCitations;
    std::int64_t webSearchCalls = 0;
    std::vector<AgentExecutedToolCall> executedToolCalls;
    std::optional<AgentTokenUsage> usage;
    std::optional<std::string> servedModel;

    // Whether the caller must run tools before the next model call; calls the client ran itself
    // do not count.
    bool wantsTools() const { return !toolCalls.empty(); }

    friend bool operator==(const AgentTurnResponse&, const AgentTurnResponse&) = default;
};

// A model that answers agent turns. Calls block the calling thread; a cancelled token ends them
// with CancellationError.
class AgentModelClient {
public:
    // Receives text pieces in order, on any thread; reading waits while it runs.
    using TextDeltaListener = std::function<void(std::string_view)>;

    virtual ~AgentModelClient() = default;
    virtual std::string provider() const = 0;
    virtual bool searchesWeb() const { return false; }
    virtual AgentTurnResponse respond(const AgentTurnRequest& request,
                                      const platform::CancellationToken& cancellation) = 0;
    // Unless a client streams: respond() and then the whole text once, when there is any.
    virtual AgentTurnResponse respond(const AgentTurnRequest& request, const TextDeltaListener& onTextDelta,
                                      const platform::CancellationToken& cancellation) {
        AgentTurnResponse response = respond(request, cancellation);
        if (onTextDelta && response.text && !response.text->empty()) onTextDelta(*response.text);
        return response;
    }
};

}  // namespace tovu
