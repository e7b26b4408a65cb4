/*
 * Pins the JSON form of agent messages and the default behaviour of the model client types.
 * Messages are written through ordered_json, so the key order can be compared as text, and read
 * back through both ordered_json and plain json; malformed input has to throw a json::exception.
 * The remaining tests check when a turn response leaves tool work to the caller, and that a client
 * with nothing but the plain respond still feeds a streaming listener.
 */
#include "TovuCore/AgentModel/AgentModelClient.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

namespace tovu {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

AgentMessage user(std::string text) { return AgentMessage{AgentMessage::User{std::move(text)}}; }

// A missing text and an empty one are different messages: nullopt leaves the key out, "" writes
// it. An empty toolCalls is still written as [], while an empty attachments list leaves its key
// out.
TEST(AgentMessageJSON, WritesEachCaseWithItsKeysInOrderAndReadsItBack) {
    const AgentToolCall call{"call_1", "read_file", R"({"path":"a.md"})"};
    // Carries no bytes, so it compares equal after the round trip; an attachment with data would
    // not.
    const AgentAttachment bare{"Attachments/scan.pdf", AgentAttachment::Kind::file, "application/pdf", 4, std::nullopt};
    struct Case {
        AgentMessage message;
        const char* expected;
    };
    const std::vector<Case> cases{
        {user("hi \"there\""), R"({"kind":"user","text":"hi \"there\""})"},
        {user(""), R"({"kind":"user","text":""})"},
        {AgentMessage{AgentMessage::Assistant{std::nullopt, {}}}, R"({"kind":"assistant","toolCalls":[]})"},
        {AgentMessage{AgentMessage::Assistant{"", {}}}, R"({"kind":"assistant","text":"","toolCalls":[]})"},
        {AgentMessage{AgentMessage::Assistant{"Reading.", {call}}},
         R"({"kind":"assistant","text":"Reading.","toolCalls":[{"id":"call_1","name":"read_file",)"
         R"("arguments":"{\"path\":\"a.md\"}"}]})"},
        {AgentMessage{AgentMessage::ToolResult{"call_1", "read_file", "text", {}}},
         R"({"kind":"toolResult","callID":"call_1","name":"read_file","content":"text"})"},
        {AgentMessage{AgentMessage::ToolResult{"call_2", "read_file", "", {bare}}},
         R"({"kind":"toolResult","callID":"call_2","name":"read_file","content":"","attachments":[)"
         R"({"path":"Attachments/scan.pdf","kind":"file","mimeType":"application/pdf","byteCount":4}]})"},
    };
    for (const auto& c : cases) {
        // ordered_json keeps the order of insertion, so dump() shows the order in which the
        // conversion adds its keys; plain json would sort them by name.
        const ordered_json written = c.message;
        EXPECT_EQ(written.dump(), c.expected);
        EXPECT_EQ(written.get<AgentMessage>(), c.message) << c.expected;
        // Plain json holds the same keys sorted by name, so this read also shows that the result
        // does not depend on their order.
        EXPECT_EQ(json::parse(c.expected).get<AgentMessage>(), c.message) << c.expected;
    }
}

// Writing drops an attachment's data but keeps its path, kind, type and byte count, so the message
// read back differs from the original and its attachment equals the original's withoutData().
TEST(AgentMessageJSON, AttachmentBytesAreNeverWritten) {
    const AgentMessage withBytes{AgentMessage::ToolResult{
        "c", "read_file", "", {{"a.png", AgentAttachment::Kind::image, "image/png", 3, std::string("abc")}}}};
    const ordered_json written = withBytes;
    // No key, path or type in this message contains "abc", so a hit here could come from the bytes
    // alone.
    EXPECT_EQ(written.dump().find("abc"), std::string::npos);
    const auto read = written.get<AgentMessage>();
    EXPECT_NE(read, withBytes);
    const auto& attachment = std::get<AgentMessage::ToolResult>(read.value).attachments.at(0);
    EXPECT_EQ(attachment, std::get<AgentMessage::ToolResult>(withBytes.value).attachments[0].withoutData());
}

// A nullopt as expected value means the text must be refused. For an assistant, absent text and
// absent toolCalls are fine and read as nullopt and an empty list, yet the same keys with a wrong
// type are refused. A tool call's arguments must be a string that holds JSON: "{}" is read, the
// object {} is not.
TEST(AgentMessageJSON, ReadingTakesAnyOrderIgnoresOtherKeysAndRefusesWhatIsMissing) {
    struct Case {
        const char* text;
        std::optional<AgentMessage> expected;
    };
    const std::vector<Case> cases{
        {R"({"text":"x","kind":"user","record":"message"})", user("x")},
        {R"({"kind":"assistant","callID":"c"})", AgentMessage{AgentMessage::Assistant{std::nullopt, {}}}},
        {R"({"toolCalls":[{"arguments":"{}","name":"n","id":"i"}],"kind":"assistant"})",
         AgentMessage{AgentMessage::Assistant{std::nullopt, {{"i", "n", "{}"}}}}},
        {R"({"kind":"toolResult","content":"c","name":"n","callID":"i","text":"other"})",
         AgentMessage{AgentMessage::ToolResult{"i", "n", "c", {}}}},
        {R"({"text":"x"})", std::nullopt},
        {R"({"kind":1,"text":"x"})", std::nullopt},
        {R"({"kind":"system","text":"x"})", std::nullopt},
        {R"({"kind":"user"})", std::nullopt},
        {R"({"kind":"user","text":null})", std::nullopt},
        {R"({"kind":"assistant","text":3})", std::nullopt},
        {R"({"kind":"assistant","toolCalls":{}})", std::nullopt},
        {R"({"kind":"assistant","toolCalls":[{"id":"i","name":"n"}]})", std::nullopt},
        {R"({"kind":"assistant","toolCalls":[{"id":"i","name":"n","arguments":{}}]})", std::nullopt},
        {R"({"kind":"toolResult","name":"n","content":"c"})", std::nullopt},
        {R"({"kind":"toolResult","callID":"i","content":"c"})", std::nullopt},
        {R"({"kind":"toolResult","callID":"i","name":"n"})", std::nullopt},
        {R"({"kind":"toolResult","callID":"i","name":"n","content":"c","attachments":[{"path":"a"}]})", std::nullopt},
        {R"(["user"])", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto parsed = json::parse(c.text);
        if (c.expected) {
            EXPECT_EQ(parsed.get<AgentMessage>(), *c.expected) << c.text;
        } else {
            // json::exception is the base of the library's errors, so a missing key and a value of
            // the wrong type both satisfy this.
            EXPECT_THROW((void)parsed.get<AgentMessage>(), json::exception) << c.text;
        }
    }
}

// Executed calls already carry their output and leave the caller nothing to do; one entry in
// toolCalls changes the answer, even beside an executed one.
TEST(AgentTurnResponse, WantsToolsOnlyForCallsLeftToTheCaller) {
    AgentTurnResponse response;
    EXPECT_FALSE(response.wantsTools());
    response.executedToolCalls.push_back({{"c", "read_file", "{}"}, "out"});
    EXPECT_FALSE(response.wantsTools());
    response.toolCalls.push_back({"d", "read_file", "{}"});
    EXPECT_TRUE(response.wantsTools());
}

// A client without its own streaming: the listener hears the whole reply once, or not at all.
class PlainClient : public AgentModelClient {
public:
    explicit PlainClient(std::optional<std::string> text) : text_(std::move(text)) {}
    std::string provider() const override { return "plain"; }
    // Declaring this override hides the base class's overloads of the same name. The
    // using-declaration after it brings back the one that takes a listener, which the test calls
    // on a PlainClient directly.
    AgentTurnResponse respond(const AgentTurnRequest&, const platform::CancellationToken&) override {
        AgentTurnResponse response;
        response.text = text_;
        response.servedModel = "m";
        return response;
    }
    using AgentModelClient::respond;

private:
    std::optional<std::string> text_;
};

// An empty reply and a missing one both leave the listener uncalled, though the responses
// themselves differ in text.
TEST(AgentModelClient, DefaultStreamingCallsTheListenerOnceForNonEmptyText) {
    for (const auto& text : std::vector<std::optional<std::string>>{"whole reply", "", std::nullopt}) {
        PlainClient client(text);
        std::vector<std::string> pieces;
        platform::CancellationToken token;
        const auto response = client.respond(
            AgentTurnRequest{}, [&](std::string_view piece) { pieces.emplace_back(piece); }, token);
        // Listening must not change the result: the streaming call returns the same response as
        // the plain one.
        EXPECT_EQ(response, client.respond(AgentTurnRequest{}, token));
        if (text && !text->empty()) {
            EXPECT_EQ(pieces, std::vector<std::string>{*text});
        } else {
            EXPECT_TRUE(pieces.empty());
        }
    }
}

}  // namespace
}  // namespace tovu
