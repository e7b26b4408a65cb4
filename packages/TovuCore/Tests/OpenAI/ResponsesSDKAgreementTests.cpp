// Our Responses client beside the official openai SDK (Node, pinned in third_party), over one
// loopback fake: the SDK reads every scripted stream to the same text, calls, usage and failure
// as our reader; the SDK's own types accept the scripted events and every body we send; and the
// SDK, given one of our bodies, sends the same JSON.
#include "TovuCore/OpenAI/OpenAIResponsesClient.h"

#include "TovuCore/LLM/ResponsesStreamParser.h"

#include "../LLM/FakeResponsesServer.h"
#include "../LLM/LLMTestSupport.h"

#include "TovuTestSupport/Commands.h"
#include "TovuTestSupport/TemporaryDirectory.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <set>
#include <sstream>

namespace tovu {
namespace {

using llmtest::Reply;
using nlohmann::json;
namespace fs = std::filesystem;

using llmtest::apiPath;

fs::path thirdParty() { return testing::sourceRoot() / "third_party"; }

// Why the comparison cannot run here, or nothing when node and the SDK are at hand.
std::optional<std::string> missingPeer() {
    // Both halves are needed: node runs the SDK script and the compiler, and the two package files
    // show that npm ci has filled node_modules. The first thing found absent becomes the skip
    // message, so the tests skip rather than fail on a machine without them.
    if (!testing::runCommand("node --version").succeeded) return "node is not installed";
    for (const char* package : {"openai/package.json", "typescript/bin/tsc"}) {
        if (!fs::exists(thirdParty() / "node_modules" / package)) {
            return std::string("third_party/node_modules lacks ") + package + " (run npm ci in third_party)";
        }
    }
    return std::nullopt;
}

// The single quotes keep spaces and dollar signs in a path literal for the shell. runSDK also
// passes its plain string argument through here, by way of the conversion to fs::path.
std::string shellQuoted(const fs::path& path) { return "'" + path.string() + "'"; }

// Runs the reference script in one of two modes: "read" takes the number of scripted streams to
// request, "send" takes the path of a JSON file of bodies. Scripts must be queued on the fake
// before the call, because the command runs to its end before this returns.
json runSDK(const std::string& baseURL, const std::string& mode, const std::string& argument) {
    const std::string command =
        "node " + shellQuoted(testing::sourceRoot() / "packages/TovuCore/Tests/OpenAI/Reference/responses_sdk.mjs") +
        " " + shellQuoted(thirdParty()) + " '" + baseURL + "' " + mode + " " + shellQuoted(argument);
    // Standard error is merged into the output so that a failing script explains itself in the
    // test log. The script must therefore print nothing but its JSON on success, since json::parse
    // throws on anything else.
    const auto result = testing::runCommand(command + " 2>&1");
    EXPECT_TRUE(result.succeeded) << command << "\n" << result.output;
    // A failed run gives a null json, whose size() is 0, so the size assertions in the reading
    // tests stop before they index into it.
    return result.succeeded ? json::parse(result.output) : json();
}

// Compiles the declarations with tsc --strict against the SDK's types; tsc's complaints, if any.
std::string typeErrors(const std::string& declarations) {
    testing::TemporaryDirectory folder;
    const std::string modules = (thirdParty() / "node_modules").string();
    // Wire<E> distributes over the event union: a member with a response field gets that field's
    // type swapped for WireResponse, and the others pass through as they are. Without the swap,
    // tsc would demand output_text in the lifecycle events.
    testing::writeFile(folder / "check.ts",
                       "import type { ResponseCreateParamsNonStreaming, ResponseCreateParamsStreaming, Response,\n"
                       "  ResponseStreamEvent } from 'openai/resources/responses/responses';\n"
                       // The SDK adds output_text to responses it reads whole; the service sends none.
                       "type WireResponse = Omit<Response, 'output_text'>;\n"
                       "type Wire<E> = E extends { response: Response } ? Omit<E, 'response'> & { response: "
                       "WireResponse } : E;\n"
                       "type WireEvent = Wire<ResponseStreamEvent>;\n" +
                           declarations);
    // The temporary folder has no node_modules of its own, so "paths" points the openai imports at
    // the pinned copy. The empty "types" list keeps tsc from pulling in ambient @types packages,
    // and skipLibCheck keeps complaints inside the SDK's own declaration files out of the result.
    const json config = {{"compilerOptions",
                          {{"strict", true},
                           {"noEmit", true},
                           {"noUnusedLocals", false},
                           {"target", "es2022"},
                           {"module", "esnext"},
                           {"moduleResolution", "bundler"},
                           {"skipLibCheck", true},
                           {"types", json::array()},
                           {"paths", {{"openai", {modules + "/openai"}}, {"openai/*", {modules + "/openai/*"}}}}}},
                         {"files", {"check.ts"}}};
    testing::writeFile(folder / "tsconfig.json", config.dump());
    const auto result = testing::runCommand("node " + shellQuoted(thirdParty() / "node_modules/typescript/bin/tsc") +
                                            " -p " + shellQuoted(folder / "tsconfig.json") + " 2>&1");
    // The exit status decides, not the text: whatever tsc prints on success is dropped, so callers
    // can compare with an empty string and see the complaints when that fails.
    return result.succeeded ? std::string() : result.output;
}

// Scripted answers, written as the service writes them.

json usage(int input, int cached, int output, int reasoning) {
    // Cached tokens are a part of the input and reasoning tokens a part of the output, so neither
    // is added to the total: usage(1200, 1024, 14, 0) totals 1214.
    return {{"input_tokens", input},
            {"input_tokens_details", {{"cached_tokens", cached}, {"cache_write_tokens", 0}}},
            {"output_tokens", output},
            {"output_tokens_details", {{"reasoning_tokens", reasoning}}},
            {"total_tokens", input + output}};
}

// The same envelope serves a response that is starting, completed or failed. Its model is a dated
// name, unlike the one agentTurn() asks for, so a reader that echoed the requested model as the
// served one would differ from the SDK.
json response(const char* status, json output, std::optional<json> usageValue = std::nullopt, json error = nullptr) {
    json value = {{"id", "resp_fixture"},
                  {"object", "response"},
                  {"created_at", 1900000000},
                  {"status", status},
                  {"error", std::move(error)},
                  {"incomplete_details", nullptr},
                  {"instructions", nullptr},
                  {"metadata", json::object()},
                  {"model", "gpt-6-luna-2026-11-01"},
                  {"output", std::move(output)},
                  {"parallel_tool_calls", true},
                  {"temperature", 1.0},
                  {"tool_choice", "auto"},
                  {"tools", json::array()},
                  {"top_p", 1.0}};
    // Without a value the key is left out rather than set to null, which is how the created and
    // failed responses here go out.
    if (usageValue) value["usage"] = *usageValue;
    return value;
}

json message(const char* id, const char* status, const std::string& text, json annotations = json::array()) {
    json content = json::array();
    // A message that has just been added has no content parts yet, while a completed one has a
    // part even when its text is empty. messageEvents relies on this when it takes content[0] of
    // the completed message.
    if (!text.empty() || std::string(status) == "completed") {
        content.push_back({{"type", "output_text"}, {"text", text}, {"annotations", std::move(annotations)}});
    }
    return {{"id", id}, {"type", "message"}, {"role", "assistant"}, {"status", status}, {"content", content}};
}

// The two ids have different uses: id names the output item and is what the stream events repeat
// as item_id, while callID is what a later tool result answers. The arguments are JSON carried as
// a string, not as a nested object.
json functionCall(const char* id, const char* callID, const char* name, const char* arguments, const char* status) {
    return {{"id", id},     {"type", "function_call"}, {"call_id", callID},
            {"name", name}, {"arguments", arguments},  {"status", status}};
}

json webSearch(const char* id, const char* status) {
    return {{"id", id},
            {"type", "web_search_call"},
            {"status", status},
            {"action", {{"type", "search"}, {"query", "tovu release notes"}}}};
}

json citation(int start, int end, const char* url, const char* title) {
    return {{"type", "url_citation"}, {"start_index", start}, {"end_index", end}, {"url", url}, {"title", title}};
}

// One scripted stream. The name labels a mismatch in the test log; the events are kept as JSON so
// that the same list can be type-checked, written plainly or written with the format's liberties.
struct ResponsesSDKAgreementFixture {
    const char* name;
    std::vector<json> events;  // without sequence numbers
};

// The type is set after the fields are taken over, so it wins over a "type" among them.
json event(const char* type, json fields = json::object()) {
    fields["type"] = type;
    return fields;
}
json itemEvent(const char* type, int index, json item) {
    return event(type, {{"output_index", index}, {"item", std::move(item)}});
}
// The output index is 0 here, which suits a stream whose message is the first item; messageEvents
// overwrites it for a message further down.
json textDelta(const char* itemID, const char* delta) {
    return event("response.output_text.delta", {{"item_id", itemID},
                                                {"output_index", 0},
                                                {"content_index", 0},
                                                {"delta", delta},
                                                {"logprobs", json::array()}});
}
json lifecycle(const char* type, const json& value) { return event(type, {{"response", value}}); }

// Builds the life of one message in the order added, part added, deltas, text done, part done,
// item done. The citations first appear in the done part, since the part is added with an empty
// list, so a reader can't have them while the text is still arriving.
std::vector<json> messageEvents(const char* id, int index, const std::vector<const char*>& deltas, json annotations) {
    std::string text;
    for (const char* delta : deltas) text += delta;
    std::vector<json> events{
        itemEvent("response.output_item.added", index, message(id, "in_progress", "")),
        event("response.content_part.added",
              {{"item_id", id},
               {"output_index", index},
               {"content_index", 0},
               {"part", {{"type", "output_text"}, {"text", ""}, {"annotations", json::array()}}}})};
    for (const char* delta : deltas) {
        json piece = textDelta(id, delta);
        // Replaces the 0 from textDelta. In the web search fixture the message is item 2, after
        // the two searches, and its deltas must say so.
        piece["output_index"] = index;
        events.push_back(piece);
    }
    events.push_back(event(
        "response.output_text.done",
        {{"item_id", id}, {"output_index", index}, {"content_index", 0}, {"text", text}, {"logprobs", json::array()}}));
    // Both closing events are cut from this one value, so the part and the item can't disagree
    // about the text or its annotations.
    const json done = message(id, "completed", text, annotations);
    events.push_back(
        event("response.content_part.done",
              {{"item_id", id}, {"output_index", index}, {"content_index", 0}, {"part", done["content"][0]}}));
    events.push_back(itemEvent("response.output_item.done", index, done));
    return events;
}

// Builds the life of one function call. The arguments are empty when the item is added, arrive in
// pieces, and are then repeated whole twice, so a reader that appended the final copies to the
// pieces would end up with the arguments several times over.
std::vector<json> callEvents(const char* id, const char* callID, const char* name, int index,
                             const std::vector<const char*>& pieces) {
    std::string arguments;
    for (const char* piece : pieces) arguments += piece;
    std::vector<json> events{
        itemEvent("response.output_item.added", index, functionCall(id, callID, name, "", "in_progress"))};
    for (const char* piece : pieces) {
        events.push_back(event("response.function_call_arguments.delta",
                               {{"item_id", id}, {"output_index", index}, {"delta", piece}}));
    }
    // The joined string: for fc_1 the pieces {"query": and "budget"} become {"query":"budget"},
    // the same text that the completed response in the fixture repeats.
    events.push_back(event("response.function_call_arguments.done",
                           {{"item_id", id}, {"output_index", index}, {"name", name}, {"arguments", arguments}}));
    events.push_back(
        itemEvent("response.output_item.done", index, functionCall(id, callID, name, arguments.c_str(), "completed")));
    return events;
}

// The order of this list matters. The tests pick out entry 0 for its text, entry 1 for its calls
// and entry 3 for its failure after a delta, and one takes events 0 and 4 of the first entry, so a
// new fixture belongs at the end.
std::vector<ResponsesSDKAgreementFixture> fixtures() {
    std::vector<ResponsesSDKAgreementFixture> all;
    {
        ResponsesSDKAgreementFixture f{"text in deltas, completed with usage", {}};
        f.events.push_back(lifecycle("response.created", response("in_progress", json::array())));
        f.events.push_back(lifecycle("response.in_progress", response("in_progress", json::array())));
        // The last delta holds a dash and an accented letter. dump() leaves them as raw UTF-8, so
        // a cut between chunks can fall inside a character.
        for (auto& e : messageEvents("msg_1", 0, {"The meeting", " moved to", " Thursday", " \u2014 caf\u00e9 at 10."},
                                     json::array())) {
            f.events.push_back(e);
        }
        // Repeats the text that the deltas already gave. A reader that added this copy to the
        // deltas would return the sentence twice.
        f.events.push_back(
            lifecycle("response.completed",
                      response("completed",
                               {message("msg_1", "completed", "The meeting moved to Thursday \u2014 caf\u00e9 at 10.")},
                               usage(1200, 1024, 14, 0))));
        all.push_back(std::move(f));
    }
    {
        ResponsesSDKAgreementFixture f{"function calls, added with empty arguments and done with the whole", {}};
        f.events.push_back(lifecycle("response.created", response("in_progress", json::array())));
        // The first call arrives in two pieces and the second in one, at output indexes 0 and 1,
        // so a reader has to keep the pieces of separate items apart and the calls in order.
        for (auto& e : callEvents("fc_1", "call_search", "search_notes", 0, {"{\"query\":", "\"budget\"}"}))
            f.events.push_back(e);
        for (auto& e : callEvents("fc_2", "call_read", "read_note", 1, {"{\"path\":\"Plans/Q3.md\"}"}))
            f.events.push_back(e);
        f.events.push_back(lifecycle(
            "response.completed",
            response("completed",
                     {functionCall("fc_1", "call_search", "search_notes", "{\"query\":\"budget\"}", "completed"),
                      functionCall("fc_2", "call_read", "read_note", "{\"path\":\"Plans/Q3.md\"}", "completed")},
                     usage(3000, 0, 41, 32))));
        all.push_back(std::move(f));
    }
    {
        ResponsesSDKAgreementFixture f{"web searches and url citations", {}};
        f.events.push_back(lifecycle("response.created", response("in_progress", json::array())));
        for (const char* id : {"ws_1", "ws_2"}) {
            // The fourth character of the id is its digit, so "ws_1" gives index 0 and "ws_2"
            // index 1. That leaves index 2 for the message that follows.
            const int index = id[3] - '1';
            f.events.push_back(itemEvent("response.output_item.added", index, webSearch(id, "in_progress")));
            // With these phases a search turns up in five events and once more in the completed
            // response, yet it is one search. The webSearchCalls figure in the summary is compared
            // with the SDK's reading of the same stream.
            for (const char* phase : {"response.web_search_call.in_progress", "response.web_search_call.searching",
                                      "response.web_search_call.completed"}) {
                f.events.push_back(event(phase, {{"item_id", id}, {"output_index", index}}));
            }
            f.events.push_back(itemEvent("response.output_item.done", index, webSearch(id, "completed")));
        }
        // The ranges are offsets into "Tovu 2 ships in May." with the end left out: 0 to 12 is
        // "Tovu 2 ships" and 13 to 20 is "in May.".
        const json annotations = {citation(0, 12, "https://example.com/notes", "Release notes"),
                                  citation(13, 20, "https://example.org/blog?id=7", "The blog")};
        for (auto& e : messageEvents("msg_3", 2, {"Tovu 2 ships", " in May."}, annotations)) f.events.push_back(e);
        f.events.push_back(lifecycle("response.completed",
                                     response("completed",
                                              {webSearch("ws_1", "completed"), webSearch("ws_2", "completed"),
                                               message("msg_3", "completed", "Tovu 2 ships in May.", annotations)},
                                              usage(5000, 0, 9, 0))));
        all.push_back(std::move(f));
    }
    {
        // Text has already been handed out when the failure arrives, and the failed response has
        // an empty output and no usage. The reading must be the failure, not the partial text.
        ResponsesSDKAgreementFixture f{"response.failed after a delta", {}};
        f.events.push_back(lifecycle("response.created", response("in_progress", json::array())));
        f.events.push_back(itemEvent("response.output_item.added", 0, message("msg_4", "in_progress", "")));
        f.events.push_back(textDelta("msg_4", "Partial"));
        f.events.push_back(lifecycle("response.failed",
                                     response("failed", json::array(), std::nullopt,
                                              {{"code", "server_error"}, {"message", "The model is overloaded."}})));
        all.push_back(std::move(f));
    }
    {
        // Here the failure is an event of its own, with the code and message at its top level and
        // no response object, and the stream ends without a closing lifecycle event.
        ResponsesSDKAgreementFixture f{"an error event", {}};
        f.events.push_back(lifecycle("response.created", response("in_progress", json::array())));
        f.events.push_back(event("error", {{"code", "rate_limit_exceeded"},
                                           {"message", "Rate limit reached for gpt-6-luna, try again in 20s."},
                                           {"param", nullptr}}));
        all.push_back(std::move(f));
    }
    // Numbered as the service numbers them.
    for (auto& fixture : all) {
        // Numbering waits until the lists are complete, so the builders needn't know where their
        // events will stand. It starts again at 0 for each fixture: the first one has twelve
        // events, numbered 0 to 11.
        int sequence = 0;
        for (auto& e : fixture.events) e["sequence_number"] = sequence++;
    }
    return all;
}

// Bytes cut into pieces that split lines, line ends and characters.
Reply inPieces(const std::string& text) {
    std::vector<std::string> chunks;
    // The last piece holds what is left: 100 bytes would go out as 37, 37 and 26. Empty text gives
    // no pieces at all.
    for (std::size_t start = 0; start < text.size(); start += 37) chunks.push_back(text.substr(start, 37));
    return llmtest::streamReply(std::move(chunks));
}

// The stream as the service writes it.
Reply wireReply(const ResponsesSDKAgreementFixture& fixture) {
    std::string text;
    // dump() without an indent puts the whole event on one line, with line breaks inside strings
    // escaped, so one data field is enough. The blank line is what makes a reader dispatch the
    // event.
    for (const auto& e : fixture.events)
        text += "event: " + e["type"].get<std::string>() + "\ndata: " + e.dump() + "\n\n";
    return inPieces(text);
}

// The same events written with the liberties the event-stream format allows: comments, ids, each
// event's JSON over one data line per line of its indented form (with and without a space after
// the colon), and `end` as every line end.
std::string liberalStream(const ResponsesSDKAgreementFixture& fixture, const std::string& end) {
    std::string text = ": the service may greet" + end;
    int id = 0;
    for (const auto& e : fixture.events) {
        text += "event: " + e["type"].get<std::string>() + end + "id: " + std::to_string(++id) + end;
        // An indent of 2 spreads the JSON over many lines. A reader joins the data fields of one
        // event with line feeds, which gives the indented JSON back.
        std::istringstream lines(e.dump(2));
        bool spaced = false;
        // The flag flips after each line, so the first goes out as "data:{" and the second with a
        // space after the colon. A reader strips at most one space there; the indentation that
        // remains is whitespace to the JSON parser.
        for (std::string line; std::getline(lines, line); spaced = !spaced) {
            text += (spaced ? "data: " : "data:") + line + end;
            // The comment falls between two data lines of the same event, so a reader must skip it
            // without ending the event or adding to its data.
            if (spaced) text += ":keep-alive" + end;
        }
        text += end;
    }
    return text;
}

// Our client with an API key against the fake.
struct Ours {
    // Wires the real credential provider and client to the fake, with the key held in an in-memory
    // store. The same endpoints go to both, so the provider and the client agree on the loopback
    // port.
    Ours()
        : session(llmtest::loopbackSession()),
          endpoints(llmtest::endpointsOn(fake.server.port())),
          provider(std::make_shared<OpenAICredentialProvider>(
              std::make_shared<InMemoryCredentialStore>(
                  OpenAICredentialBundle{std::nullopt, "sk-ours-fixture", std::nullopt}),
              *session, std::make_shared<llmtest::NoUsageLimit>(), true, nullptr, false, endpoints)),
          client(provider, *session, std::vector<double>{}, endpoints) {}
    // Members are initialised in the order they are declared, so this order must stay: the
    // endpoints need the fake's port, the provider takes the session and the endpoints, and the
    // client takes all three. Destruction runs the other way and ends the client before what it
    // was built from.
    llmtest::FakeResponsesServer fake;
    std::unique_ptr<platform::URLSession> session;
    OpenAIEndpoints endpoints;
    std::shared_ptr<OpenAICredentialProvider> provider;
    OpenAIResponsesClient client;

    // The SDK appends /responses to its base URL, so its requests reach the same fake as ours and
    // are answered from the same scripts.
    std::string sdkBaseURL() const { return fake.server.url("/v1"); }
};

// A conversation that covers the kinds of message a turn can carry here: user text, an assistant
// with text and a call, an assistant with a call alone, a plain tool result, and a tool result
// with attachments.
AgentTurnRequest agentTurn() {
    AgentTurnRequest request;
    request.instructions = "You help with the notes in this vault.";
    request.model = "gpt-6-luna";
    // The stated size matches the bytes: \x89 and the three letters make 4, as the 5 of the next
    // attachment matches "%PDF-".
    const AgentAttachment image{"Attachments/board.png", AgentAttachment::Kind::image, "image/png", 4,
                                std::string("\x89PNG", 4)};
    const AgentAttachment file{"Attachments/plan.pdf", AgentAttachment::Kind::file, "application/pdf", 5,
                               std::string("%PDF-")};
    // This one has a name and a size but no bytes. It stands between the two that have them, so
    // its handling is tested in the middle of the list and not just at the end.
    const AgentAttachment dropped{"Attachments/old.png", AgentAttachment::Kind::image, "image/png", 9, std::nullopt};
    // Each tool result repeats the id of the call before it, call_search and then call_read. The
    // body check in the last test expects both ids among the answered calls.
    request.messages = {
        {AgentMessage::User{"What did we decide about the Q3 budget?"}},
        {AgentMessage::Assistant{"Let me look.", {{"call_search", "search_notes", "{\"query\":\"budget\"}"}}}},
        {AgentMessage::ToolResult{"call_search", "search_notes", "Plans/Q3.md: budget approved", {}}},
        {AgentMessage::Assistant{std::nullopt,
                                 {{"call_read", "read_attachment", "{\"path\":\"Attachments/board.png\"}"}}}},
        {AgentMessage::ToolResult{"call_read", "read_attachment", "Two attachments.", {image, dropped, file}}},
    };
    request.tools = {
        {"search_notes", "Searches the vault.",
         R"({"type":"object","properties":{"query":{"type":"string"}},"required":["query"],"additionalProperties":false})"},
        {"read_attachment", "Reads an attachment.", R"({"type":"object","properties":{"path":{"type":"string"}}})"},
    };
    return request;
}

// What one reading gives, in the form the SDK script prints.
json summary(const AgentTurnResponse& turn) {
    json calls = json::array();
    for (const auto& call : turn.toolCalls)
        calls.push_back({{"id", call.id}, {"name", call.name}, {"arguments", call.arguments}});
    json citations = json::array();
    for (const auto& cite : turn.webCitations)
        citations.push_back({{"url", cite.url.absoluteString()}, {"title", cite.title}});
    // Null means the stream gave no usage, which stays distinct from a usage of zeros.
    json usageValue = nullptr;
    if (turn.usage) {
        usageValue = {{"input", turn.usage->input},
                      {"cachedInput", turn.usage->cachedInput},
                      {"output", turn.usage->output},
                      {"reasoning", turn.usage->reasoning}};
    }
    // A turn without text becomes an empty string, so a turn made of calls alone has a text to
    // compare with the SDK's.
    return {{"text", turn.text.value_or("")},
            {"calls", calls},
            {"usage", usageValue},
            {"webSearchCalls", turn.webSearchCalls},
            {"citations", citations},
            {"servedModel", turn.servedModel ? json(*turn.servedModel) : json(nullptr)}};
}

// Works in three passes: tsc checks the scripted events, our client reads each stream, and then
// the SDK reads the same streams, scripted afresh. Checking the types first shows whether a
// disagreement comes from the fixture or from a reader.
TEST(ResponsesSDKAgreement, readsEveryScriptedStreamAsTheSDKDoes) {
    if (const auto missing = missingPeer()) GTEST_SKIP() << "Cannot compare with the openai SDK: " << *missing << ".";
    const auto all = fixtures();

    std::string declarations;
    for (std::size_t i = 0; i < all.size(); ++i) {
        // JSON is also a valid TypeScript expression, so each event list can be pasted in as a
        // literal. The annotation makes tsc check it as WireEvent[], down to literal strings such
        // as the event type and status.
        declarations +=
            "export const events" + std::to_string(i) + ": WireEvent[] = " + json(all[i].events).dump() + ";\n";
    }
    EXPECT_EQ(typeErrors(declarations), "") << "the scripted events are not what the SDK's types describe";

    Ours ours;
    std::vector<json> ourReadings;
    std::vector<std::vector<std::string>> handedOut(all.size());
    for (std::size_t i = 0; i < all.size(); ++i) {
        ours.fake.script(apiPath, wireReply(all[i]));
        try {
            // Each piece is copied into a string, because the view is not ours to keep once the
            // callback returns.
            const auto turn =
                ours.client.respond(agentTurn(), [&](std::string_view piece) { handedOut[i].emplace_back(piece); }, {});
            ourReadings.push_back(summary(turn));
        } catch (const LLMError& error) {
            // A failure becomes a reading of its own, with the error text under one key, so it is
            // compared with the SDK's failure just as a successful turn is. Other exceptions
            // aren't caught and fail the test.
            ourReadings.push_back({{"failure", error.text()}});
        }
    }
    // Our client has used up the first set of replies, so the whole set is queued again, in
    // fixture order, before the script starts. Its readings come back in that order, which is what
    // lets theirs[i] be set against ourReadings[i].
    for (const auto& fixture : all) ours.fake.script(apiPath, wireReply(fixture));
    const json theirs = runSDK(ours.sdkBaseURL(), "read", std::to_string(all.size()));
    ASSERT_EQ(theirs.size(), all.size()) << theirs.dump();
    for (std::size_t i = 0; i < all.size(); ++i) {
        EXPECT_EQ(ourReadings[i], theirs[i]) << all[i].name;
    }
    // The pieces shown while streaming are the deltas, in order.
    EXPECT_EQ(handedOut[0],
              (std::vector<std::string>{"The meeting", " moved to", " Thursday", " \u2014 caf\u00e9 at 10."}));
    // The delta reached the callback although the turn then failed, so a caller must expect pieces
    // from a turn that gives no answer.
    EXPECT_EQ(handedOut[3], std::vector<std::string>{"Partial"});
}

// Every client that reads a stream (agent turns, streamed text, a buffered ChatGPT answer) reads
// multi-line events, event and id fields, comments and each kind of line end as the SDK reads
// the same bytes; an event whose data is not JSON fails the turn for both.
TEST(ResponsesSDKAgreement, readsEveryLineEndAndMultiLineEventAsTheSDKDoes) {
    if (const auto missing = missingPeer()) GTEST_SKIP() << "Cannot compare with the openai SDK: " << *missing << ".";
    const auto all = fixtures();
    std::vector<std::string> bodies;
    for (const std::size_t fixture : {0, 1}) {
        // A carriage return alone ends a line, but one followed by a line feed ends it just once.
        // The chunks can part the two, and a reader that then counted an empty line would end the
        // event early. The loops give six bodies: 0 to 2 hold the text fixture and 3 to 5 the
        // calls.
        for (const std::string end : {"\n", "\r\n", "\r"}) bodies.push_back(liberalStream(all[fixture], end));
    }
    // Sends the created event and the first delta, "The meeting", then an event that doesn't
    // parse, then the completed response. Because a good ending follows, a reader that skipped the
    // bad event would return a normal answer and be caught.
    const std::string notJSON = liberalStream({"", {all[0].events[0], all[0].events[4]}}, "\n") +
                                "data: {not json\n\n" + liberalStream({"", {all[0].events.back()}}, "\n");
    bodies.push_back(notJSON);

    Ours ours;
    std::vector<json> ourReadings;
    for (const auto& body : bodies) {
        ours.fake.script(apiPath, inPieces(body));
        try {
            ourReadings.push_back(summary(ours.client.respond(agentTurn(), {})));
        } catch (const LLMError& error) {
            ourReadings.push_back({{"failure", error.text()}});
        }
    }
    for (const auto& body : bodies) ours.fake.script(apiPath, inPieces(body));
    const json theirs = runSDK(ours.sdkBaseURL(), "read", std::to_string(bodies.size()));
    ASSERT_EQ(theirs.size(), bodies.size()) << theirs.dump();
    // Stops before the last body. There the two sides word the failure differently, so ours is
    // checked for its exact text and the SDK's just for being a failure.
    for (std::size_t i = 0; i + 1 < bodies.size(); ++i) EXPECT_EQ(ourReadings[i], theirs[i]) << "body " << i;
    EXPECT_EQ(ourReadings.back(), (json{{"failure", LLMError::invalidResponse("the response was not JSON").text()}}));
    EXPECT_TRUE(theirs.back().contains("failure")) << theirs.back().dump();

    // The text clients read the text fixture's bodies to the SDK's text, streamed and buffered.
    const LLMRequest textTask("Summarise the note.", "fixture", "gpt-6-luna");
    // Bodies 0 to 2 are the text fixture with its three line ends. The returned text, the joined
    // pieces and the buffered aggregate must all equal what the SDK read.
    for (std::size_t i = 0; i < 3; ++i) {
        ours.fake.script(apiPath, inPieces(bodies[i]));
        std::string handed;
        EXPECT_EQ(ours.client.complete(textTask, [&](std::string_view piece) { handed += piece; }), theirs[i]["text"]);
        EXPECT_EQ(handed, theirs[i]["text"]);
        EXPECT_EQ(ResponsesStreamParser::aggregate(bodies[i]), theirs[i]["text"]) << "body " << i;
    }
    ours.fake.script(apiPath, inPieces(notJSON));
    // "The meeting" comes before the broken event, so this also shows that text already received
    // doesn't turn the failure into a short answer.
    EXPECT_EQ(llmtest::llmErrorOf([&] { ours.client.complete(textTask, [](std::string_view) {}); }),
              LLMError::invalidResponse("the response was not JSON"));
    EXPECT_EQ(llmtest::llmErrorOf([&] { ResponsesStreamParser::aggregate(notJSON); }),
              LLMError::invalidResponse("the response was not JSON"));
}

// Adds what the SDK's types require and we leave out on purpose: "strict" on function tools (we
// let the service decide), and the message id, status and annotations of an assistant's earlier
// text, which we send as a bare output_text part.
json withDeliberateOmissionsFilled(json body) {
    // The body is taken by value, so the filling stays in this copy and the caller's body can
    // still be compared with what the SDK sends.
    if (body.contains("tools")) {
        for (auto& tool : body["tools"]) {
            if (tool["type"] == "function") {
                // Checked before filling: if the client began to send the field itself,
                // overwriting it here would hide the real value from tsc.
                EXPECT_FALSE(tool.contains("strict"));
                tool["strict"] = nullptr;
            }
        }
    }
    int assistantMessages = 0;
    for (auto& item : body["input"]) {
        // Items such as function calls have no role, and value() gives them an empty string, so
        // they are passed over.
        if (item.value("role", "") != "assistant") continue;
        EXPECT_FALSE(item.contains("id") || item.contains("status"));
        // The ids are made up for the type check and counted from msg_1, so two assistant messages
        // in one body don't share one.
        item["id"] = "msg_" + std::to_string(++assistantMessages);
        item["status"] = "completed";
        for (auto& part : item["content"]) {
            if (part["type"] == "output_text" && !part.contains("annotations")) part["annotations"] = json::array();
        }
    }
    return body;
}

// Collects five bodies from our client, in order: buffered text, streamed text, an agent turn, the
// same turn on a custom host, and a turn with unanswered calls. Each is checked against the SDK's
// request types and then sent by the SDK and compared.
TEST(ResponsesSDKAgreement, everyBodyWeSendIsOneTheSDKTypesAndSendsUnchanged) {
    if (const auto missing = missingPeer()) GTEST_SKIP() << "Cannot compare with the openai SDK: " << *missing << ".";
    // One completed event is a whole stream here, since the replies just have to let the request
    // finish; what is tested is the body sent.
    const auto completedStream = [] {
        return wireReply(
            {"done",
             {lifecycle("response.completed", response("completed", {message("msg_9", "completed", "Done.")}))}});
    };
    const auto wholeAnswer = [] {
        Reply reply;
        reply.body = response("completed", {message("msg_9", "completed", "Done.")}).dump();
        return reply;
    };

    Ours ours;
    const LLMRequest textTask("Summarise the note.", "Budget approved \u2014 12% more for travel.", "gpt-6-mini");
    ours.fake.script(apiPath, wholeAnswer());
    // The callback decides the kind of request: without one the body says stream false and needs a
    // whole JSON answer, with one it says true and needs an event stream. The scripted reply has
    // to match.
    ours.client.complete(textTask);
    ours.fake.script(apiPath, completedStream());
    ours.client.complete(textTask, [](std::string_view) {});
    ours.fake.script(apiPath, completedStream());
    ours.client.respond(agentTurn(), {});
    // A custom host gets the same turn without the web search tool.
    ours.provider->setAPIEndpoint(std::nullopt, platform::URL::parse(ours.fake.server.url("/custom/v1")));
    // The endpoint's path is kept, so the request arrives under /custom/v1 and its reply must be
    // scripted there. The setting stays for the next turn as well.
    ours.fake.script("/custom/v1/responses", completedStream());
    ours.client.respond(agentTurn(), {});
    // A turn after one that stopped at its tool-call limit, leaving two calls without results.
    auto afterTheLimit = agentTurn();
    // The service refuses a function call that has no output, so the client must supply one for
    // call_move and call_delete, though the conversation holds none. The set compared below has
    // four ids: two with real results and these two.
    afterTheLimit.messages.push_back({AgentMessage::Assistant{
        std::nullopt, {{"call_move", "move_file", "{}"}, {"call_delete", "delete_file", "{}"}}}});
    afterTheLimit.messages.push_back({AgentMessage::User{"Go on."}});
    ours.fake.script("/custom/v1/responses", completedStream());
    ours.client.respond(afterTheLimit, {});

    std::vector<json> bodies;
    for (const auto& request : ours.fake.requests()) bodies.push_back(json::parse(request.body));
    ASSERT_EQ(bodies.size(), 5U);
    std::set<std::string> answered;
    for (const auto& item : bodies[4]["input"]) {
        if (item["type"] == "function_call_output") answered.insert(item["call_id"].get<std::string>());
    }
    EXPECT_EQ(answered, (std::set<std::string>{"call_search", "call_read", "call_move", "call_delete"}));
    EXPECT_EQ(bodies[0]["stream"], false);
    EXPECT_EQ(bodies[1]["stream"], true);

    std::string declarations;
    for (std::size_t i = 0; i < bodies.size(); ++i) {
        // The SDK has separate request types for the two modes, and the streaming one requires
        // stream to be true, so the type is chosen from the body itself.
        const char* type =
            bodies[i]["stream"] == true ? "ResponseCreateParamsStreaming" : "ResponseCreateParamsNonStreaming";
        declarations += "export const body" + std::to_string(i) + ": " + type + " = " +
                        withDeliberateOmissionsFilled(bodies[i]).dump() + ";\n";
    }
    EXPECT_EQ(typeErrors(declarations), "");

    testing::TemporaryDirectory folder;
    // The bodies are written as our client sent them, without the filled-in fields, because this
    // half compares exactly what goes over the wire.
    testing::writeFile(folder / "bodies.json", json(bodies).dump());
    // The fake keeps our five requests in its list, so the SDK's begin at index 5 and sent[5 + i]
    // belongs to bodies[i].
    const std::size_t before = ours.fake.requests().size();
    // All replies go under the standard path, even for the two bodies first sent to the custom
    // host, because the script gets a single base URL. The kind of reply follows the body's stream
    // flag, as the SDK reads the two differently.
    for (const auto& body : bodies)
        ours.fake.script(apiPath, body["stream"] == true ? completedStream() : wholeAnswer());
    runSDK(ours.sdkBaseURL(), "send", (folder / "bodies.json").string());
    const auto sent = ours.fake.requests();
    ASSERT_EQ(sent.size(), before + bodies.size());
    for (std::size_t i = 0; i < bodies.size(); ++i) {
        // Both sides are compared as parsed JSON, so key order and spacing may differ but no field
        // may be added, dropped or changed.
        EXPECT_EQ(json::parse(sent[before + i].body), bodies[i]) << "body " << i;
    }
}

}  // namespace
}  // namespace tovu
