/*
 * Exercises how an agent turn becomes a request body and how the streamed reply, or its failure,
 * reaches the caller. The first tests call the static builders turnBody and toolOutputPayload and
 * compare the resulting JSON, with no network. The later ones build an AgentClientRig, script
 * replies per path on its fake server, call respond, then inspect both the result and the requests
 * the server recorded. Replies must be scripted before respond is called, since the call gets its
 * answer from that server.
 */
#include "TovuCore/OpenAI/OpenAIResponsesClient.h"

#include "../LLM/FakeResponsesServer.h"
#include "../LLM/LLMTestSupport.h"

#include <gtest/gtest.h>

namespace tovu {
namespace {

using llmtest::apiPath;
using llmtest::chatGPTPath;
using llmtest::deltaEvent;
using llmtest::hostedPath;
using llmtest::Reply;
using llmtest::sse;
using llmtest::streamReply;
using nlohmann::json;

AgentMessage user(std::string text) { return {AgentMessage::User{std::move(text)}}; }

// The message list becomes one flat input array: an assistant turn with two calls yields two
// function_call items, and each tool result becomes a function_call_output tied to its call by
// call_id. The assistant's empty text adds no message item.
TEST(OpenAIAgentClient, turnBodies) {
    AgentTurnRequest request;
    request.instructions = "Help.";
    request.model = "gpt-6-luna";
    request.messages = {
        user("Find it"),
        {AgentMessage::Assistant{"", {{"c1", "search", "{\"q\":\"a\"}"}, {"c2", "open", "{}"}}}},
        {AgentMessage::ToolResult{"c1", "search", "found", {}}},
        {AgentMessage::ToolResult{"c2", "open", "opened", {}}},
    };
    // The second tool's schema is deliberately not JSON. The tool is still offered, with an empty
    // object schema in its place, so one bad schema does not cost the turn its tools.
    request.tools = {{"search", "Searches notes", R"({"type":"object","properties":{"q":{"type":"string"}}})"},
                     {"open", "Opens", "not json"}};
    const json body = OpenAIResponsesClient::turnBody(request, true, true);
    EXPECT_EQ(body["input"],
              json::parse(R"([{"type":"message","role":"user","content":[{"type":"input_text","text":"Find it"}]},
                  {"type":"function_call","call_id":"c1","name":"search","arguments":"{\"q\":\"a\"}"},
                  {"type":"function_call","call_id":"c2","name":"open","arguments":"{}"},
                  {"type":"function_call_output","call_id":"c1","output":"found"},
                  {"type":"function_call_output","call_id":"c2","output":"opened"}])"));
    EXPECT_EQ(body["tools"], json::parse(R"([{"type":"web_search"},
                  {"type":"function","name":"search","description":"Searches notes",
                   "parameters":{"type":"object","properties":{"q":{"type":"string"}}}},
                  {"type":"function","name":"open","description":"Opens",
                   "parameters":{"type":"object","properties":{}}}])"));
    EXPECT_EQ(body["tool_choice"], "auto");
    // Counting the keys catches a field added to the body that the checks above would not notice.
    EXPECT_EQ(body.size(), 7U);

    // With no tools and web search off, the third argument, both keys are left out instead of
    // being sent as an empty list. With web search on, the list holds just that entry.
    request.tools.clear();
    const json bare = OpenAIResponsesClient::turnBody(request, true, false);
    EXPECT_FALSE(bare.contains("tools"));
    EXPECT_FALSE(bare.contains("tool_choice"));
    EXPECT_EQ(OpenAIResponsesClient::turnBody(request, true, true)["tools"], json::parse(R"([{"type":"web_search"}])"));

    request.messages = {{AgentMessage::Assistant{"Sure.", {}}}};
    EXPECT_EQ(
        OpenAIResponsesClient::turnBody(request, true, false)["input"],
        json::parse(R"([{"type":"message","role":"assistant","content":[{"type":"output_text","text":"Sure."}]}])"));
}

// A function_call in the input needs a matching output, so turnBody fills in one for each call the
// history leaves unanswered. The filler must come right after that turn's calls and before the
// next user message, while calls that do have results, c1 and c4, keep their own text.
TEST(OpenAIAgentClient, callsLeftWithoutResultsAreAnsweredAsNotRun) {
    AgentTurnRequest request;
    request.model = "gpt-6-luna";
    request.messages = {
        user("Tidy up"),
        {AgentMessage::Assistant{std::nullopt, {{"c1", "read_file", "{}"}}}},
        {AgentMessage::ToolResult{"c1", "read_file", "text", {}}},
        // The turn stopped here: c2 and c3 never ran.
        {AgentMessage::Assistant{"Moving.", {{"c2", "move_file", "{}"}, {"c3", "delete_file", "{}"}}}},
        user("Did it work?"),
        {AgentMessage::Assistant{std::nullopt, {{"c4", "read_file", "{}"}}}},
        {AgentMessage::ToolResult{"c4", "read_file", "again", {}}},
    };
    const json input = OpenAIResponsesClient::turnBody(request, true, false)["input"];
    std::vector<std::string> shape;
    for (const auto& item : input) {
        // Flattens an item to "type:id", using the role where there is no call_id, and appends
        // "=output" for results. The c1 result becomes "function_call_output:c1=text", so one
        // vector comparison covers order, pairing and text.
        shape.push_back(item["type"].get<std::string>() + ":" + item.value("call_id", item.value("role", "")) +
                        (item.contains("output") ? "=" + item["output"].get<std::string>() : ""));
    }
    const std::string unrun = "=tool_error: not run; the previous turn reached its tool-call limit";
    EXPECT_EQ(shape, (std::vector<std::string>{"message:user", "function_call:c1", "function_call_output:c1=text",
                                               "message:assistant", "function_call:c2", "function_call:c3",
                                               "function_call_output:c2" + unrun, "function_call_output:c3" + unrun,
                                               "message:user", "function_call:c4", "function_call_output:c4=again"}));
}

// An attachment without bytes is one shown in an earlier turn; it is named in a note and not sent
// again. As long as no attachment has bytes, the payload stays a plain string.
TEST(OpenAIAgentClient, toolOutputsWithAttachments) {
    // The explicit length 3 fixes the byte count. Three bytes encode to "iVBO" with no padding,
    // while the four bytes of "%PDF" below give "JVBERg==", so both base64 endings are covered.
    const AgentAttachment image{"shots/a.png", AgentAttachment::Kind::image, "image/png", 3, std::string("\x89PN", 3)};
    const AgentAttachment goneImage{"shots/old.png", AgentAttachment::Kind::image, "image/png", 3, std::nullopt};
    const AgentAttachment file{"docs/report.pdf", AgentAttachment::Kind::file, "application/pdf", 4, "%PDF"};
    const AgentAttachment goneFile{"docs/old.pdf", AgentAttachment::Kind::file, "application/pdf", 4, std::nullopt};
    EXPECT_EQ(OpenAIResponsesClient::toolOutputPayload("plain", {}), "plain");
    EXPECT_EQ(OpenAIResponsesClient::toolOutputPayload("c", {goneImage, goneFile}),
              "c\n\n[Not included again: shots/old.png, docs/old.pdf was shown in an earlier turn. Call "
              "read_attachment again to see it.]");
    // One attachment with bytes turns the payload into an array: the text with its note first,
    // then the attachments in the order given. The file is sent under its base name, report.pdf,
    // without the directory.
    EXPECT_EQ(
        OpenAIResponsesClient::toolOutputPayload("c", {image, goneFile, file}),
        json::parse(
            R"([{"type":"input_text","text":"c\n\n[Not included again: docs/old.pdf was shown in an earlier turn. Call read_attachment again to see it.]"},
                  {"type":"input_image","image_url":"data:image/png;base64,iVBO","detail":"auto"},
                  {"type":"input_file","filename":"report.pdf","file_data":"data:application/pdf;base64,JVBERg=="}])"));
}

// Wires a real provider and client to a loopback server, so tests run the whole path from
// credentials to parsed reply.
struct AgentClientRig {
    // Hosted mode needs both the flag and a token source, so the two are switched together;
    // otherwise the source is null.
    explicit AgentClientRig(std::optional<OpenAICredentialBundle> bundle, bool hosted = false)
        : session(llmtest::loopbackSession()), endpoints(llmtest::endpointsOn(fake.server.port())) {
        auto store = std::make_shared<InMemoryCredentialStore>(std::move(bundle));
        provider = std::make_shared<OpenAICredentialProvider>(
            store, *session, std::make_shared<llmtest::NoUsageLimit>(), true,
            hosted ? std::make_shared<llmtest::HostedTokens>() : nullptr, hosted, endpoints);
        client = std::make_unique<OpenAIResponsesClient>(provider, *session, std::vector<double>{0, 0, 0}, endpoints);
    }
    // Declaration order matters here: members are initialised in this order, and endpoints reads
    // the port of fake. Destruction runs in reverse, so the client and provider go before the
    // session and server they were given.
    llmtest::FakeResponsesServer fake;
    std::unique_ptr<platform::URLSession> session;
    OpenAIEndpoints endpoints;
    std::shared_ptr<OpenAICredentialProvider> provider;
    std::unique_ptr<OpenAIResponsesClient> client;
};

AgentTurnRequest turnRequest() {
    AgentTurnRequest request;
    request.instructions = "Help.";
    request.model = "gpt-6-luna";
    request.messages = {user("hello")};
    return request;
}

// The dates are computed at each call, the first an hour ahead of the clock, so they do not go
// stale as a fixed date would.
ChatGPTTokens agentTokens() { return {"chat", "r", "", "acct", "", "", Date::now().addingSeconds(3600), Date::now()}; }

TEST(OpenAIAgentClient, answersATurnFromTheStream) {
    AgentClientRig rig(OpenAICredentialBundle{std::nullopt, "sk", std::nullopt});
    const json call = {{"type", "function_call"}, {"call_id", "c1"}, {"name", "search"}, {"arguments", "{}"}};
    // The same call arrives twice, in the item event and again in the completed output, yet it
    // must be reported once. The empty delta must neither reach the callback nor turn the missing
    // text into an empty string.
    rig.fake.script(apiPath, streamReply({deltaEvent(""), sse({{"type", "response.output_item.done"}, {"item", call}}),
                                          sse({{"type", "response.completed"},
                                               {"response",
                                                {{"output", {call}},
                                                 {"model", "gpt-6-luna-0501"},
                                                 {"usage", {{"input_tokens", 9}, {"output_tokens", 2}}}}}})}));
    std::vector<std::string> pieces;
    const auto response =
        rig.client->respond(turnRequest(), [&](std::string_view piece) { pieces.emplace_back(piece); }, {});
    EXPECT_FALSE(response.text);
    EXPECT_EQ(response.toolCalls, (std::vector<AgentToolCall>{{"c1", "search", "{}"}}));
    EXPECT_EQ(response.servedModel, "gpt-6-luna-0501");
    // The 9 input and 2 output tokens land in the first and third fields; the counts the event
    // omits stay 0.
    EXPECT_EQ(response.usage, (AgentTokenUsage{9, 0, 2, 0}));
    EXPECT_TRUE(pieces.empty());
    const auto sent = rig.fake.requestsTo(apiPath).at(0);
    EXPECT_EQ(sent.headers.at("Accept"), "text/event-stream");
    EXPECT_EQ(json::parse(sent.body)["tools"], json::parse(R"([{"type":"web_search"}])"));
    EXPECT_TRUE(rig.client->searchesWeb());

    // A stream that completes with empty text and no calls is an error, not a blank answer.
    rig.fake.script(apiPath, streamReply({sse({{"type", "response.completed"}, {"response", {{"output_text", ""}}}})}));
    try {
        rig.client->respond(turnRequest(), {});
        // Reached only if respond returns normally; without it a missing exception would pass
        // unnoticed.
        ADD_FAILURE();
    } catch (const LLMError& error) {
        EXPECT_EQ(error, LLMError::emptyResponse());
    }
}

// turnRequest carries no tools of its own, so once web search is off for the custom host, the body
// must have no tools key at all.
TEST(OpenAIAgentClient, aCustomHostGetsNoWebSearch) {
    AgentClientRig rig(std::nullopt);
    rig.provider->setAPIEndpoint(std::nullopt, platform::URL::parse(rig.fake.server.url("/custom/v1")));
    rig.fake.script("/custom/v1/responses", streamReply({deltaEvent("hi")}));
    EXPECT_FALSE(rig.client->searchesWeb());
    EXPECT_EQ(rig.client->respond(turnRequest(), {}).text, "hi");
    EXPECT_FALSE(json::parse(rig.fake.requestsTo("/custom/v1/responses").at(0).body).contains("tools"));
}

TEST(OpenAIAgentClient, credentialRulesOfATurn) {
    {
        AgentClientRig rig(OpenAICredentialBundle{agentTokens(), "sk", std::nullopt});
        // The ChatGPT login is tried first; its 429 starts a cooldown and the same turn is then
        // answered using the API key.
        Reply limited;
        limited.status = 429;
        limited.headers = {{"Retry-After", "12"}};
        rig.fake.script(chatGPTPath, limited);
        rig.fake.script(apiPath, streamReply({deltaEvent("via key")}));
        EXPECT_EQ(rig.client->respond(turnRequest(), {}).text, "via key");
        // Must be an ASSERT, because the next line dereferences the optional. The remaining wait
        // is at most the 12 seconds from Retry-After, and already slightly less by the time it is
        // read.
        ASSERT_TRUE(rig.provider->chatGPTQuotaCooldownUntil());
        EXPECT_LE(rig.provider->chatGPTQuotaCooldownUntil()->secondsSince(Date::now()), 12);
        const auto messages = llmtest::loggedMessages();
        EXPECT_NE(
            std::find(messages.begin(), messages.end(), "ChatGPT agent turn quota-limited, retrying with API key"),
            messages.end());
    }
    {
        AgentClientRig rig(std::nullopt, true);
        Reply refused;
        refused.status = 401;
        // Two refusals are scripted because a hosted 401 leads to one more attempt. The second 401
        // ends the turn as serviceRefused, with exactly two requests recorded.
        rig.fake.script(hostedPath, refused);
        rig.fake.script(hostedPath, refused);
        try {
            rig.client->respond(turnRequest(), {});
            ADD_FAILURE();
        } catch (const LLMError& error) {
            EXPECT_EQ(error, LLMError::serviceRefused());
        }
        EXPECT_EQ(rig.fake.requestsTo(hostedPath).size(), 2U);
    }
    {
        // Text shown before a drop is not shown twice: the attempt is not repeated.
        AgentClientRig rig(OpenAICredentialBundle{std::nullopt, "sk", std::nullopt});
        // The callback has already been handed "par" when the connection drops, so the URLError
        // goes to the caller after a single request.
        Reply dropped = streamReply({deltaEvent("par")});
        dropped.dropAfterChunks = true;
        rig.fake.script(apiPath, dropped);
        EXPECT_THROW(rig.client->respond(turnRequest(), [](std::string_view) {}, {}), platform::URLError);
        EXPECT_EQ(rig.fake.requestsTo(apiPath).size(), 1U);
    }
}

}  // namespace
}  // namespace tovu
