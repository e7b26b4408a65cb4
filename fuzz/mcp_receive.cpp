// libFuzzer target: the MCP server fed hostile lines, as an outside agent program could write them,
// over a scripted workspace whose copy_file asks for approval (so answers to the server's own
// questions are in play). Nothing may crash, and every message written must be one line holding one
// JSON object that parses again; end of input must come back with every request answered.
#include "TovuCore/AgentBridge/TovuMCPServer.h"

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace {

class ScriptedWorkspace final : public tovu::AgentWorkspace {
public:
    std::vector<tovu::AgentToolDefinition> definitions() override {
        return {{"read_file", "Read a file.", R"({"type":"object","properties":{"path":{"type":"string"}}})"},
                {"copy_file", "Copy a file.", "{not a schema"},
                {"read_web_page", "Not offered.", "{}"}};
    }
    std::optional<std::string> promptSection() const override { return "Vaults: A and B."; }
    tovu::AgentToolOutput run(const tovu::AgentToolCall& call, const tovu::platform::Uuid&,
                              tovu::AgentConversationContext& context,
                              const tovu::platform::CancellationToken&) override {
        if (call.name == "copy_file") {
            tovu::AgentChangeRequest request;
            request.summary = call.arguments;
            return {context.approve(request) ? "copied" : "tool_error: declined", {}};
        }
        // Echo the arguments and a picture, so that whatever came in goes out again.
        return {call.id + " " + call.arguments,
                {{call.arguments, tovu::AgentAttachment::Kind::file, "text/plain", 1, call.arguments}}};
    }
    std::vector<tovu::AgentCitation> citations(const tovu::platform::Uuid&) override { return {}; }
    std::vector<tovu::AgentNotePreview> notePreviews(const tovu::platform::Uuid&) override { return {}; }
    bool changedTheVault(const tovu::platform::Uuid&) override { return false; }
    std::vector<tovu::AgentVaultWriter::UndoOutcome> undoTurn(const tovu::platform::Uuid&) override { return {}; }
    void restore(tovu::AgentConversationContext&, const std::vector<tovu::AgentMessage>&) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::mutex lock;
    std::vector<std::string> sent;
    auto workspace = std::make_shared<ScriptedWorkspace>();
    std::size_t requests = 0;
    {
        tovu::TovuMCPServer server(
            "1", [] { return false; }, [] {}, [&](const std::string&) { return workspace; },
            [&](std::string_view text) {
                std::lock_guard guard(lock);
                sent.emplace_back(text);
            });
        std::string_view rest(reinterpret_cast<const char*>(data), size);
        while (!rest.empty()) {
            const auto end = rest.find('\n');
            const std::string_view line = rest.substr(0, end);
            rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
            std::optional<tovu::MCPJSON> parsed = tovu::MCPJSON::parse(line);
            if (parsed && parsed->find("id") && parsed->find("method") && parsed->find("method")->stringRef()) {
                ++requests;
            }
            server.receive(line);
        }
        server.finish();
    }
    std::size_t replies = 0;
    for (const std::string& text : sent) {
        if (text.empty() || text.back() != '\n' || text.find('\n') != text.size() - 1) __builtin_trap();
        std::optional<tovu::MCPJSON> message = tovu::MCPJSON::parse(text);
        if (!message || !message->isObject()) __builtin_trap();
        if (message->find("result") || message->find("error")) {
            ++replies;
        }
    }
    // Every request is answered; parse errors add replies of their own.
    if (replies < requests) __builtin_trap();
    return 0;
}
