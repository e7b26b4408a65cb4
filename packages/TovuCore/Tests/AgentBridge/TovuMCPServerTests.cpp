/*
 * Feeds JSON-RPC lines to a TovuMCPServer through receive() and checks the lines it hands to its
 * output callback. Harness joins the server to a ScriptedWorkspace, whose tool results each test
 * supplies, and collects the output under a lock because calls run on several threads. A test that
 * depends on order waits for line(n) before it sends more; a test that counts messages first calls
 * finish() or endOfInput(), which return once the pending calls have ended. Questions to the user
 * take the same path: the server writes one out, and the test answers it through receive() while
 * the tool call is still waiting.
 */
#include "TovuCore/AgentBridge/TovuMCPServer.h"

#include <gtest/gtest.h>

#include "TovuTestSupport/Slowdown.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <thread>

namespace tovu {
namespace {

using namespace std::chrono_literals;
using Object = MCPJSON::Object;
using Array = MCPJSON::Array;

// Text that does not parse is recorded as a failure, but the caller still gets a default value, so
// its own comparison can run without reading an empty optional.
MCPJSON parsed(std::string_view text) {
    std::optional<MCPJSON> value = MCPJSON::parse(text);
    EXPECT_TRUE(value) << text;
    return value ? *value : MCPJSON();
}

// A workspace whose tools are scripted by the test.
class ScriptedWorkspace : public AgentWorkspace {
public:
    // Returned by definitions() without the lock, so a test fills it in before it sends the
    // request that lists the tools.
    std::vector<AgentToolDefinition> tools;
    std::optional<std::string> section;
    std::function<AgentToolOutput(const AgentToolCall&, AgentConversationContext&)> script;
    // Takes the place of `script` when set, with the call's cancellation.
    std::function<AgentToolOutput(const AgentToolCall&, AgentConversationContext&, const platform::CancellationToken&)>
        cancellable;
    // Guards calls and turns, which several server threads may write at once. The tests read both
    // without it, but only after finish() has returned.
    std::mutex lock;
    std::vector<AgentToolCall> calls;
    std::set<platform::Uuid> turns;

    std::vector<AgentToolDefinition> definitions() override { return tools; }
    std::optional<std::string> promptSection() const override { return section; }
    AgentToolOutput run(const AgentToolCall& call, const platform::Uuid& turnID, AgentConversationContext& context,
                        const platform::CancellationToken& cancellation) override {
        {
            // The lock covers the recording alone. Scripts may block or sleep, and holding it
            // while they run would let only one call proceed at a time. Recording comes first, so
            // a call that is later held up or cancelled still counts.
            std::lock_guard guard(lock);
            calls.push_back(call);
            turns.insert(turnID);
        }
        if (cancellable) return cancellable(call, context, cancellation);
        // With no script the result repeats the call: read_file sent without arguments gives "ran
        // read_file {}".
        return script ? script(call, context) : AgentToolOutput{"ran " + call.name + " " + call.arguments, {}};
    }
    // The rest of the interface gives empty results; no test here scripts or checks them.
    std::vector<AgentCitation> citations(const platform::Uuid&) override { return {}; }
    std::vector<AgentNotePreview> notePreviews(const platform::Uuid&) override { return {}; }
    bool changedTheVault(const platform::Uuid&) override { return false; }
    std::vector<AgentVaultWriter::UndoOutcome> undoTurn(const platform::Uuid&) override { return {}; }
    void restore(AgentConversationContext&, const std::vector<AgentMessage>&) override {}
};

// A server over one scripted workspace, with what it sends collected line by line.
struct Harness {
    // The server is handed this same pointer when it asks for a workspace, so a test can script it
    // beforehand and look at its records afterwards.
    std::shared_ptr<ScriptedWorkspace> workspace = std::make_shared<ScriptedWorkspace>();
    // Guards lines and paragraphs, and is the mutex that waiting on `sent` releases.
    std::mutex lock;
    std::condition_variable sent;
    std::vector<std::string> lines;
    std::vector<std::string> paragraphs;  // given to makeWorkspace
    // The standing approval the server asks about. The recording callback below sets it, so an
    // "always allow" given during one call is seen by the next.
    std::atomic<bool> allowsAlways = false;
    std::atomic<int> recordedAlways = 0;
    // Declared last and therefore destroyed first: its callbacks use the members above, which must
    // outlive it.
    std::unique_ptr<TovuMCPServer> server;

    Harness() {
        // The arguments are the version reported in serverInfo, the query for a standing approval,
        // the recording of one, the maker of the workspace, and the receiver of output text. They
        // capture `this`, which stays valid because the mutex member keeps a Harness from being
        // copied or moved.
        server = std::make_unique<TovuMCPServer>(
            "9.9.9", [this] { return allowsAlways.load(); },
            [this] {
                ++recordedAlways;
                allowsAlways = true;
            },
            [this](const std::string& paragraph) {
                // One paragraph is stored for each workspace made, so the size of this list also
                // shows how often the server asked for one.
                std::lock_guard guard(lock);
                paragraphs.push_back(paragraph);
                return workspace;
            },
            [this](std::string_view text) {
                std::lock_guard guard(lock);
                // The view does not own its characters, so they are copied before the callback
                // returns.
                lines.emplace_back(text);
                sent.notify_all();
            });
    }

    // Waits for the n-th line (from 0) and gives it parsed.
    MCPJSON line(std::size_t n) {
        std::unique_lock guard(lock);
        // The condition is tested before sleeping, so a line that came before this call is found
        // at once. The ten seconds only keep a missing answer from hanging the run.
        EXPECT_TRUE(sent.wait_for(guard, 10s, [&] { return lines.size() > n; })) << "no line " << n;
        // A failed EXPECT does not leave the function, so the index has to be checked again before
        // it is used.
        if (lines.size() <= n) {
            return MCPJSON();
        }
        EXPECT_TRUE(lines[n].ends_with("\n"));
        // The first newline must also be the last character: in "{}\n" the size is 3 and the
        // newline stands at 2. A newline inside a message would split it in two for a client that
        // reads by lines.
        EXPECT_EQ(lines[n].find('\n'), lines[n].size() - 1) << "one line per message";
        return parsed(lines[n]);
    }

    std::vector<std::string> allLines() {
        // Gives a copy, so the caller can go through it while the server is still adding lines.
        std::lock_guard guard(lock);
        return lines;
    }
};

// The id is a JSON value and not a number or text, because a request's id may be either, or null,
// and has to come back with the same type.
MCPJSON result(const MCPJSON& id, MCPJSON value) {
    return MCPJSON(Object{{"jsonrpc", "2.0"}, {"id", id}, {"result", std::move(value)}});
}
MCPJSON error(const MCPJSON& id, int code, const char* text) {
    return MCPJSON(Object{{"jsonrpc", "2.0"}, {"id", id}, {"error", Object{{"code", code}, {"message", text}}}});
}
// Whether the call failed is read off the text: "tool_error: no such file" gives isError true,
// "copied" gives false.
MCPJSON textResult(const std::string& text) {
    return MCPJSON(Object{{"content", Array{Object{{"type", "text"}, {"text", text}}}},
                          {"isError", text.starts_with("tool_error:")}});
}

TEST(TovuMCPServerTest, WireAnswersEachKindOfLine) {
    struct Case {
        const char* name;
        std::string line;
        std::optional<MCPJSON> expected;  // none: nothing is written
    };
    // The id is null, since no id can be taken from a line that is not a valid request object.
    const MCPJSON parseError = error(MCPJSON(), -32700, "Parse error");
    const Case cases[] = {
        {"an empty line", "", std::nullopt},
        {"white space", " \t\r\n ", std::nullopt},
        {"an array", "[1,2]", parseError},
        {"a bare number", "3", parseError},
        {"broken JSON", "{\"id\":1,", parseError},
        {"id 1", R"({"jsonrpc":"2.0","id":1,"method":"ping"})", result(MCPJSON(1), Object{})},
        {"id 1.5", R"({"id":1.5,"method":"ping"})", result(MCPJSON(1.5), Object{})},
        {"id a", R"({"id":"a","method":"ping"})", result(MCPJSON("a"), Object{})},
        {"id null", R"({"id":null,"method":"ping"})", result(MCPJSON(), Object{})},
        {"an unknown method", R"({"id":7,"method":"resources/list"})",
         error(MCPJSON(7), -32601, "Method not found: resources/list")},
        {"a notification", R"({"jsonrpc":"2.0","method":"notifications/initialized"})", std::nullopt},
        {"a cancellation", R"({"method":"notifications/cancelled","params":{"requestId":1}})", std::nullopt},
        {"a tool outside the subset", R"({"id":2,"method":"tools/call","params":{"name":"read_web_page"}})",
         result(MCPJSON(2), textResult("tool_error: there is no tool called read_web_page"))},
        {"no tool name", R"({"id":3,"method":"tools/call","params":{"arguments":{}}})",
         result(MCPJSON(3), textResult("tool_error: there is no tool called that"))},
        {"an answer nobody asked for", R"({"id":"tovu-1","result":{"action":"accept"}})", std::nullopt},
        {"neither method nor id", R"({"jsonrpc":"2.0","result":1})", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new server for each case, so the number of lines written belongs to that case alone.
        Harness harness;
        harness.server->receive(c.line);
        // Without this, an empty list could mean only that the answer had not been written yet.
        // After finish() it means that nothing was answered.
        harness.server->finish();
        std::vector<std::string> lines = harness.allLines();
        // Stops here on a wrong count, which also keeps lines[0] below from reading an empty list.
        ASSERT_EQ(lines.size(), c.expected ? 1u : 0u);
        if (c.expected) {
            EXPECT_EQ(parsed(lines[0]), *c.expected) << lines[0];
        }
        // This matters for the two tools/call cases: a tool name that is unknown or left out is
        // refused by the server itself and never reaches the workspace.
        EXPECT_TRUE(harness.workspace->calls.empty());
    }
}

// 9007199254740993 is 2^53 + 1, which a double would round to 9007199254740992; the other id is
// the lowest signed 64-bit integer. The raw text is searched, because comparing parsed values
// could hide a loss that happened on both sides.
TEST(TovuMCPServerTest, IdsBeyondDoublesAreEchoedWithTheirDigits) {
    Harness harness;
    harness.server->receive(R"({"id":9007199254740993,"method":"ping"})");
    harness.server->receive(R"({"id":-9223372036854775808,"method":"tools/call","params":{"name":"read_file"}})");
    harness.server->finish();
    std::vector<std::string> lines = harness.allLines();
    ASSERT_EQ(lines.size(), 2u);
    // The two requests may be answered in either order, so the lines are joined before the search.
    std::string all = lines[0] + lines[1];
    EXPECT_NE(all.find("\"id\":9007199254740993"), std::string::npos) << all;
    EXPECT_NE(all.find("\"id\":-9223372036854775808"), std::string::npos) << all;
    EXPECT_EQ(harness.workspace->calls.at(0).id, "-9223372036854775808");
}

TEST(TovuMCPServerTest, InitializeChoosesVersionClientAndParagraph) {
    struct Case {
        const char* params;
        const char* version;
        bool asks;
    };
    // A version the server knows is echoed; an unknown one, one that is not text, or none gives
    // 2025-11-25. For asking, it is the presence of the elicitation member that counts, so null
    // means the client can ask, just as {} does.
    const Case cases[] = {
        {R"({"protocolVersion":"2024-11-05","capabilities":{"elicitation":{}}})", "2024-11-05", true},
        {R"({"protocolVersion":"2025-06-18","capabilities":{"elicitation":null}})", "2025-06-18", true},
        {R"({"protocolVersion":"2025-03-26","capabilities":{}})", "2025-03-26", false},
        {R"({"protocolVersion":"1999-01-01"})", "2025-11-25", false},
        {R"({"protocolVersion":20251125})", "2025-11-25", false},
        {R"({})", "2025-11-25", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.params);
        Harness harness;
        harness.workspace->section = "Vaults: Work and Home.";
        harness.server->receive(std::string(R"({"id":1,"method":"initialize","params":)") + c.params + "}");
        MCPJSON answer = harness.line(0);
        const MCPJSON* got = answer.find("result");
        ASSERT_TRUE(got);
        EXPECT_EQ((*got)["protocolVersion"], MCPJSON(c.version));
        EXPECT_EQ((*got)["capabilities"], parsed(R"({"tools":{"listChanged":false}})"));
        EXPECT_EQ((*got)["serverInfo"], parsed(R"({"name":"tovu","title":"Tovu","version":"9.9.9"})"));
        std::string instructions = *(*got)["instructions"]->string();
        EXPECT_TRUE(instructions.starts_with("These tools reach the user's Tovu vaults: folders of Markdown notes"));
        EXPECT_TRUE(instructions.ends_with("when you mention it.\n\nVaults: Work and Home.")) << instructions;
        // Counted in the decoded string. Two of the eight are the blank line that sets off the
        // workspace's section.
        EXPECT_EQ(std::count(instructions.begin(), instructions.end(), '\n'), 8);
        ASSERT_EQ(harness.paragraphs.size(), 1u);
        // The two phrases exclude each other. A client that can ask gets the first wording, any
        // other the second, and each check also fails when the wrong phrase is present.
        EXPECT_EQ(harness.paragraphs[0].find("asks the user first") != std::string::npos, c.asks);
        EXPECT_EQ(harness.paragraphs[0].find("is refused unless") != std::string::npos, !c.asks);
    }
}

TEST(TovuMCPServerTest, ToolListKeepsTheSubsetInTheWorkspacesOrder) {
    Harness harness;
    // Seven tools go in and four come out: read_web_page, enrich_rich_link and search are not
    // offered to outside clients. The names are not in alphabetical order, so a server that sorted
    // them would fail.
    for (const char* name : {"read_web_page", "edit_file", "search_notes", "append_to_note", "enrich_rich_link",
                             "diagram_guide", "search"}) {
        harness.workspace->tools.push_back(
            {name, std::string("about ") + name, R"({"type":"object","properties":{}})"});
    }
    // Index 2 is search_notes. A schema that does not parse is replaced by {"type":"object"}; the
    // tool stays in the list.
    harness.workspace->tools[2].parameters = "not a schema";
    harness.server->receive(R"({"id":1,"method":"tools/list","params":{"cursor":"x"}})");
    // Copied out of the answer, because line() returns a temporary that is gone after this
    // statement.
    MCPJSON tools = *harness.line(0)["result"]->find("tools");
    // The destructive hint appears only on tools that are not read-only. There it separates
    // edit_file, which can replace text (true), from append_to_note, which only adds (false).
    const MCPJSON expected = parsed(R"([
      {"name":"edit_file","title":"Edit file","description":"about edit_file",
       "inputSchema":{"type":"object","properties":{}},
       "annotations":{"readOnlyHint":false,"destructiveHint":true,"openWorldHint":false}},
      {"name":"search_notes","title":"Search notes","description":"about search_notes","inputSchema":{"type":"object"},
       "annotations":{"readOnlyHint":true,"openWorldHint":false}},
      {"name":"append_to_note","title":"Append to note","description":"about append_to_note",
       "inputSchema":{"type":"object","properties":{}},
       "annotations":{"readOnlyHint":false,"destructiveHint":false,"openWorldHint":false}},
      {"name":"diagram_guide","title":"Diagram guide","description":"about diagram_guide",
       "inputSchema":{"type":"object","properties":{}},
       "annotations":{"readOnlyHint":true,"openWorldHint":false}}])");
    EXPECT_EQ(tools, expected) << tools.jsonText();
    // Before any initialize, the workspace was made for a client that cannot ask.
    EXPECT_EQ(harness.paragraphs.size(), 1u);
    EXPECT_NE(harness.paragraphs[0].find("is refused unless"), std::string::npos);
}

// A member that may be null is offered as one type: leaving it out already means none.
TEST(TovuMCPServerTest, TypeListsOfOneTypeAndNullAreOfferedAsTheOneType) {
    Harness harness;
    // The nested schema shows that the rewriting reaches array items and their properties, and
    // that null may stand first or last in the list. "both" keeps its list, since two real types
    // remain. The property that is itself called "type" holds a schema, not a type list, and must
    // come through unchanged.
    harness.workspace->tools.push_back(
        {"write_file", "about write_file",
         R"({"type":"object","properties":{"expected_revision":{"type":["string","null"]},)"
         R"("changes":{"type":"array","items":{"type":"object","properties":{"type":{"type":"string"},)"
         R"("r":{"type":["null","integer"]},"both":{"type":["string","integer"]}}}}}})"});
    harness.server->receive(R"({"id":1,"method":"tools/list"})");
    const MCPJSON schema = *(*harness.line(0)["result"]->find("tools")->array())[0].find("inputSchema");
    EXPECT_EQ(schema,
              parsed(R"({"type":"object","properties":{"expected_revision":{"type":"string"},)"
                     R"("changes":{"type":"array","items":{"type":"object","properties":{)"
                     R"("type":{"type":"string"},"r":{"type":"integer"},"both":{"type":["string","integer"]}}}}}})"))
        << schema.jsonText();
}

TEST(TovuMCPServerTest, ToolCallsRunAsTurnsOfOneConversationAndCarryAttachments) {
    // Adding a tool to the offered subset, or taking one away, means changing this number too.
    EXPECT_EQ(TovuMCPServer::toolNames().size(), 21u);
    // Underscores separate words and only the first word gets a capital. Leading or doubled
    // underscores make no empty words, so "__x__y" becomes "X y".
    for (auto [name, title] : {std::pair{"append_to_note", "Append to note"}, std::pair{"read_file", "Read file"},
                               std::pair{"__x__y", "X y"}}) {
        EXPECT_EQ(TovuMCPServer::title(name), title);
    }
    Harness harness;
    // Collects the addresses of the contexts; one entry at the end means that both calls shared a
    // conversation. It needs no lock, because the second call is sent only after the first has
    // been answered.
    std::set<AgentConversationContext*> contexts;
    harness.workspace->script = [&](const AgentToolCall& call, AgentConversationContext& context) {
        contexts.insert(&context);
        if (call.name == "read_attachment") {
            // The byte \xff is not valid UTF-8 and comes back as U+FFFD, so the answer stays valid
            // JSON. Of the attachments, the image and the file with data become content items,
            // while gone.pdf, which has no data, is left out and does not fail the call.
            return AgentToolOutput{
                "two files\xff",
                {{"Files/pic.png", AgentAttachment::Kind::image, "image/png", 3, std::string("PNG")},
                 {"Files/gone.pdf", AgentAttachment::Kind::file, "application/pdf", 0, std::nullopt},
                 {"Files/My scan é.pdf", AgentAttachment::Kind::file, "application/pdf", 4, std::string("%PDF")}}};
        }
        return AgentToolOutput{"tool_error: no such file", {}};
    };
    harness.server->receive(
        R"({"id":"r1","method":"tools/call","params":{"name":"read_attachment","arguments":{"z":1,"a":[true]}}})");
    MCPJSON first = harness.line(0);
    harness.server->receive(R"({"id":2,"method":"tools/call","params":{"name":"read_file"}})");
    MCPJSON second = harness.line(1);
    harness.server->finish();

    // Data is sent as base64: the three bytes "PNG" become UE5H, the four bytes "%PDF" become
    // JVBERg== with padding. In the URI the space becomes %20 and é its two UTF-8 bytes, %C3%A9.
    EXPECT_EQ(first, result(MCPJSON("r1"), parsed(R"({"isError":false,"content":[
        {"type":"text","text":"two files\uFFFD"},
        {"type":"image","data":"UE5H","mimeType":"image/png"},
        {"type":"resource","resource":{"uri":"tovu:///Files/My%20scan%20%C3%A9.pdf","mimeType":"application/pdf",
                                       "blob":"JVBERg=="}}]})")))
        << first.jsonText();
    EXPECT_EQ(second, result(MCPJSON(2), textResult("tool_error: no such file")));
    ASSERT_EQ(harness.workspace->calls.size(), 2u);
    // The workspace's call id is the JSON text of the request's id, quotes included, so the text
    // "2" and the number 2 stay different.
    EXPECT_EQ(harness.workspace->calls[0].id, "\"r1\"");
    // The arguments are written out anew from the parsed value, with the keys in order: z before a
    // goes in, a before z comes out. Arguments left out arrive as {}.
    EXPECT_EQ(harness.workspace->calls[0].arguments, R"({"a":[true],"z":1})");
    EXPECT_EQ(harness.workspace->calls[1].arguments, "{}");
    // Two turns but one context: each call is a turn of its own within the same conversation.
    EXPECT_EQ(harness.workspace->turns.size(), 2u);
    EXPECT_EQ(contexts.size(), 1u);
}

// copy_file asks before carrying a note between vaults, as the workspaces do.
AgentToolOutput crossVaultCopy(const AgentToolCall&, AgentConversationContext& context) {
    AgentChangeRequest request;
    request.summary = "Copy Plan.md from Work to Home";
    request.reason = "Home has not been read.";
    // Blocks this call's thread until the question is answered or declined.
    if (context.approve(request)) {
        return {"copied", {}};
    }
    // The prefix is added here, so the declined message must come without one; a test below checks
    // that it does not appear twice.
    return {"tool_error: " + context.declinedMessage().value_or("The change was declined."), {}};
}

const char* const initializeAsking =
    R"({"id":0,"method":"initialize","params":{"capabilities":{"elicitation":{}},"clientInfo":{"name":"t"}}})";

TEST(TovuMCPServerTest, ChangesBetweenVaultsAskTheClientAndKeepAStandingChoice) {
    Harness harness;
    harness.workspace->script = crossVaultCopy;
    harness.server->receive(initializeAsking);
    harness.line(0);

    struct Step {
        const char* answer;  // to the elicitation; null: none is expected
        const char* reply;
    };
    // The order matters. A plain accept must not stop the next question; accepting with
    // alwaysAllow must, so the last call copies without asking.
    const Step steps[] = {
        {R"({"action":"decline"})", "tool_error: The change was declined."},
        {R"({"action":"accept","content":{"alwaysAllow":false}})", "copied"},
        {R"({"action":"accept","content":{"alwaysAllow":true}})", "copied"},
        {nullptr, "copied"},
    };
    std::size_t next = 1;
    int question = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.reply);
        // The id "c" can be used again because each call has been answered before the next one is
        // sent.
        harness.server->receive(R"({"id":"c","method":"tools/call","params":{"name":"copy_file"}})");
        if (step.answer != nullptr) {
            // The question has to be read before it is answered: an answer to a question that is
            // not pending is dropped, and the call would go on waiting.
            MCPJSON asked = harness.line(next++);
            // The server numbers its own questions, and a declined one uses up its number as well:
            // tovu-1, tovu-2, tovu-3.
            std::string id = "tovu-" + std::to_string(++question);
            EXPECT_EQ(asked, parsed(R"({"jsonrpc":"2.0","id":")" + id + R"(","method":"elicitation/create","params":{
                "message":"Copy Plan.md from Work to Home\n\nHome has not been read.",
                "requestedSchema":{"type":"object","properties":{"alwaysAllow":{
                    "type":"boolean","title":"Always allow changes between vaults","default":false}}}}})"));
            harness.server->receive(R"({"id":")" + id + R"(","result":)" + step.answer + "}");
        }
        EXPECT_EQ(harness.line(next++), result(MCPJSON("c"), textResult(step.reply)));
    }
    EXPECT_EQ(harness.recordedAlways, 1);
    harness.server->finish();
    // Exactly eight lines, so the last call did not put a question that went unread.
    EXPECT_EQ(harness.allLines().size(), next);
}

TEST(TovuMCPServerTest, AClientThatCannotAskGetsTheDeclinedTextOnce) {
    Harness harness;
    harness.workspace->script = crossVaultCopy;
    harness.server->receive(R"({"id":0,"method":"initialize","params":{"capabilities":{}}})");
    harness.line(0);
    harness.server->receive(R"({"id":1,"method":"tools/call","params":{"name":"copy_file"}})");
    std::string text = *(*harness.line(1).find("result")->find("content")->array())[0]["text"]->string();
    EXPECT_TRUE(text.starts_with("tool_error: Tovu does not carry notes between vaults for an outside agent"));
    // The search starts at 1 to skip the prefix at 0; a hit would be a second prefix.
    EXPECT_EQ(text.find("tool_error:", 1), std::string::npos);
    harness.server->finish();
    EXPECT_EQ(harness.allLines().size(), 2u);  // nothing was asked
}

// A call cancelled while its question waits for the user withdraws the question at the client,
// is not answered, and a late answer to the question changes nothing.
TEST(TovuMCPServerTest, ACancelledCallWithdrawsItsQuestion) {
    Harness harness;
    std::atomic<int> copied = 0;
    harness.workspace->cancellable = [&](const AgentToolCall&, AgentConversationContext& context,
                                         const platform::CancellationToken& cancellation) {
        AgentChangeRequest request;
        request.summary = "Copy Plan.md from Work to Home";
        // Handing on the call's cancellation is what ends the wait for the user when the call is
        // cancelled.
        if (!context.approve(request, cancellation)) return AgentToolOutput{"tool_error: declined", {}};
        ++copied;
        return AgentToolOutput{"copied", {}};
    };
    harness.server->receive(initializeAsking);
    harness.line(0);
    harness.server->receive(R"({"id":5,"method":"tools/call","params":{"name":"copy_file"}})");
    // Waiting for the question makes sure it is pending. A cancel that came earlier could stop the
    // call before there was anything to withdraw.
    EXPECT_EQ(*harness.line(1).find("id"), MCPJSON("tovu-1"));
    harness.server->receive(R"({"method":"notifications/cancelled","params":{"requestId":5}})");
    // The withdrawal names the question's id, tovu-1, and not the client's call id 5: here the
    // server is the one that made the request.
    EXPECT_EQ(harness.line(2), parsed(R"({"jsonrpc":"2.0","method":"notifications/cancelled",)"
                                      R"("params":{"requestId":"tovu-1","reason":"The call was cancelled."}})"));
    harness.server->receive(R"({"id":"tovu-1","result":{"action":"accept"}})");
    harness.server->finish();
    // The initialize answer, the question and its withdrawal. Call 5 gets no reply.
    EXPECT_EQ(harness.allLines().size(), 3u);
    EXPECT_EQ(copied, 0);
}

TEST(TovuMCPServerTest, EndOfInputDeclinesAWaitingQuestionAndWritesTheReply) {
    Harness harness;
    harness.workspace->script = crossVaultCopy;
    harness.server->receive(initializeAsking);
    harness.line(0);
    harness.server->receive(R"({"id":5,"method":"tools/call","params":{"name":"copy_file"}})");
    EXPECT_EQ(*harness.line(1).find("id"), MCPJSON("tovu-1"));
    // A numeric 1 is not the text id "tovu-1"; an error answer is no answer either, but it is
    // not this one's.
    harness.server->receive(R"({"id":1,"result":{"action":"accept"}})");
    auto started = std::chrono::steady_clock::now();
    // Must not wait for a user who may never answer: the pending question counts as declined, the
    // tool returns, and its reply is written before finish() does.
    harness.server->finish();
    EXPECT_LT(std::chrono::steady_clock::now() - started, testing::scaled(2s));
    std::vector<std::string> lines = harness.allLines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(parsed(lines[2]), result(MCPJSON(5), textResult("tool_error: The change was declined.")));
    // After the end, a question is declined without being sent.
    harness.server->receive(R"({"id":6,"method":"tools/call","params":{"name":"copy_file"}})");
    // Read straight after receive() with no wait, so once the input has ended a call must be
    // answered before receive() returns.
    EXPECT_EQ(harness.allLines().size(), 4u);
    EXPECT_EQ(harness.line(3), result(MCPJSON(6), textResult("tool_error: The change was declined.")));
}

// A tool that works until its call is cancelled (at most ten seconds), and says how long the
// cancellation took to reach it; "read_file" answers at once.
struct CancellableTool {
    std::atomic<int> started = 0;
    std::atomic<int> stopped = 0;

    AgentToolOutput operator()(const AgentToolCall& call, AgentConversationContext&,
                               const platform::CancellationToken& cancellation) {
        if (call.name == "read_file") return {"read", {}};
        ++started;
        // Keeps a cancellation that never arrives from hanging the test.
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (!cancellation.isCancelled() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(1ms);
        }
        // The text below is the same whether the call was cancelled or ran out of time, so only
        // this counter tells the two apart.
        if (cancellation.isCancelled()) ++stopped;
        return {"tool_error: search_text did not work: The operation was cancelled.", {}};
    }
};

void waitUntil(const std::function<bool()>& condition) {
    // Nothing is reported when the time runs out; a test notices only through its later checks.
    // The condition is called without a lock, so it should read atomics.
    const auto deadline = std::chrono::steady_clock::now() + testing::scaled(5s);
    while (!condition() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
}

// A cancel stops the call it names and leaves it unanswered; the other calls are answered, and a
// cancel for an id that is not running (or not a request's) changes nothing.
TEST(TovuMCPServerTest, ACancelledCallStopsAndIsNotAnswered) {
    Harness harness;
    CancellableTool tool;
    // Passed by reference, because the atomics make the tool impossible to copy and the test has
    // to see the same counters.
    harness.workspace->cancellable = std::ref(tool);
    harness.server->receive(R"({"id":1,"method":"initialize","params":{}})");
    harness.line(0);
    harness.server->receive(R"({"id":"long","method":"tools/call","params":{"name":"search_text"}})");
    harness.server->receive(R"({"id":"other","method":"tools/call","params":{"name":"search_text"}})");
    // Both calls must be inside the tool before anything is cancelled, so that the cancel is shown
    // to stop a running call.
    waitUntil([&] { return tool.started == 2; });
    harness.server->receive(R"({"method":"notifications/cancelled","params":{"requestId":"nothing"}})");
    harness.server->receive(R"({"method":"notifications/cancelled","params":{"requestId":1}})");
    // Taken just before the cancel is sent. The tool looks at its token about every millisecond,
    // so nearly all of the limit below is left to the server.
    const auto cancelled = std::chrono::steady_clock::now();
    harness.server->receive(R"({"method":"notifications/cancelled","params":{"requestId":"long","reason":"x"}})");
    waitUntil([&] { return tool.stopped == 1; });
    EXPECT_LT(std::chrono::steady_clock::now() - cancelled, testing::scaled(100ms));
    harness.server->receive(R"({"id":2,"method":"tools/call","params":{"name":"read_file"}})");
    EXPECT_EQ(harness.line(1), result(MCPJSON(2), textResult("read")));
    EXPECT_EQ(tool.stopped, 1) << "the other call goes on";
    harness.server->receive(R"({"method":"notifications/cancelled","params":{"requestId":"other"}})");
    harness.server->finish();
    // The second cancel is not waited for; finish() returns only after that call has ended, so the
    // count is final here.
    EXPECT_EQ(tool.stopped, 2);
    EXPECT_EQ(harness.allLines().size(), 2u) << "neither cancelled call is answered";
}

// At the end of input a quick call answers as it comes; a read that outlasts the grace is
// cancelled and answers that it was; a change runs to its end and answers, however long it takes.
TEST(TovuMCPServerTest, EndOfInputStopsTheReadsThatOutlastTheGraceAndFinishesTheChanges) {
    Harness harness;
    CancellableTool tool;
    harness.workspace->cancellable = [&](const AgentToolCall& call, AgentConversationContext& context,
                                         const platform::CancellationToken& cancellation) {
        if (call.name != "append_to_note") return tool(call, context, cancellation);
        // Sleeps past the grace on purpose, then reports whether its token was cancelled; the
        // answer "cancelled" would mean the server had interrupted a change.
        std::this_thread::sleep_for(TovuMCPServer::endOfInputGrace + 200ms);
        return AgentToolOutput{cancellation.isCancelled() ? "cancelled" : "appended", {}};
    };
    harness.server->receive(R"({"id":"long","method":"tools/call","params":{"name":"search_text"}})");
    harness.server->receive(R"({"id":"quick","method":"tools/call","params":{"name":"read_file"}})");
    harness.server->receive(R"({"id":"change","method":"tools/call","params":{"name":"append_to_note"}})");
    // Only "long" enters the waiting loop: read_file returns before it is counted, and the change
    // never calls the tool.
    waitUntil([&] { return tool.started == 1; });
    const auto started = std::chrono::steady_clock::now();
    harness.server->endOfInput();
    const auto took = std::chrono::steady_clock::now() - started;
    // The read gets the whole grace before it is stopped. The upper limit leaves room for the
    // change, which ends about 200 ms after the grace.
    EXPECT_GE(took, TovuMCPServer::endOfInputGrace);
    EXPECT_LT(took, TovuMCPServer::endOfInputGrace + testing::scaled(400ms));
    EXPECT_EQ(tool.stopped, 1);
    // The three answers may come in any order, so they are looked up by id.
    std::map<std::string, MCPJSON> byID;
    for (const auto& line : harness.allLines()) {
        const MCPJSON message = parsed(line);
        byID[*message.find("id")->string()] = message;
    }
    ASSERT_EQ(byID.size(), 3u);
    EXPECT_EQ(byID["quick"], result(MCPJSON("quick"), textResult("read")));
    EXPECT_EQ(byID["change"], result(MCPJSON("change"), textResult("appended")));
    EXPECT_EQ(byID["long"], result(MCPJSON("long"),
                                   textResult("tool_error: search_text did not work: The operation was cancelled.")));
}

TEST(TovuMCPServerTest, ReceiveGoesOnWhileTheWorkspaceIsMadeAndCallsRunConcurrently) {
    Harness harness;
    std::mutex gate;
    // Locked before the server exists, so making the workspace blocks until the test lets go.
    std::unique_lock held(gate);
    auto slowWorkspace = harness.workspace;
    std::atomic<int> running = 0, most = 0;
    slowWorkspace->script = [&](const AgentToolCall& call, AgentConversationContext&) {
        int now = ++running;
        int seen = most.load();
        // Raises the highest count seen. When the exchange fails, `seen` is loaded with the
        // current value: with now 3 and seen 2, if another thread has stored 4, seen becomes 4 and
        // the loop ends without lowering it.
        while (now > seen && !most.compare_exchange_weak(seen, now)) {
        }
        // Long enough for calls to overlap; if each returned at once, the check for more than one
        // at a time could fail by chance.
        std::this_thread::sleep_for(5ms);
        --running;
        // Answering with its own id lets each reply be matched to its request: call 17 must answer
        // "17".
        return AgentToolOutput{call.id, {}};
    };
    // The first tools request makes the workspace, which waits for the gate.
    Harness* h = &harness;
    // Replaces the harness's server, which has received nothing. The new one writes to the same
    // lines, so line() and allLines() work as before.
    harness.server = std::make_unique<TovuMCPServer>(
        "1", [] { return false; }, [] {},
        [&](const std::string&) {
            std::lock_guard wait(gate);
            return std::static_pointer_cast<AgentWorkspace>(slowWorkspace);
        },
        [h](std::string_view text) {
            std::lock_guard guard(h->lock);
            h->lines.emplace_back(text);
            h->sent.notify_all();
        });
    harness.server->receive(R"({"id":"first","method":"tools/list"})");
    harness.server->receive(R"({"id":"p","method":"ping"})");
    // The ping was sent second but is answered first, which shows that receive() returned while
    // tools/list was still waiting for the workspace.
    EXPECT_EQ(harness.line(0), result(MCPJSON("p"), Object{}));  // answered while the workspace is made
    held.unlock();
    harness.line(1);

    for (int i = 0; i < 200; ++i) {
        harness.server->receive(R"({"id":)" + std::to_string(i) +
                                R"(,"method":"tools/call","params":{"name":"read_file"}})");
    }
    // The callbacks refer to locals declared after the harness, which are destroyed before its
    // server, so all work has to end here.
    harness.server->finish();
    std::vector<std::string> lines = harness.allLines();
    // The ping, the tool list and the 200 calls.
    ASSERT_EQ(lines.size(), 202u);
    // A multiset, so that an id answered twice shows up as a count of 2.
    std::multiset<std::string> answered;
    for (std::size_t n = 2; n < lines.size(); ++n) {
        MCPJSON line = parsed(lines[n]);
        answered.insert(line.find("id")->jsonText());
        EXPECT_EQ(*(*line.find("result")->find("content")->array())[0]["text"]->string(), line.find("id")->jsonText());
    }
    for (int i = 0; i < 200; ++i) {
        EXPECT_EQ(answered.count(std::to_string(i)), 1u) << i;
    }
    EXPECT_LE(most, int(TovuMCPServer::maxWorkers));
    EXPECT_GT(most, 1);
}

// However many calls are held up (here all the threads but one, far more than the cores), a quick
// call that comes after them is answered while they wait, and they are all answered once let go.
TEST(TovuMCPServerTest, CallsHeldUpDoNotHoldUpAQuickCall) {
    Harness harness;
    std::mutex gate;
    std::condition_variable opened;
    // Read and written only under the gate; `holding` is atomic because the test reads it without
    // the gate.
    bool open = false;
    std::atomic<int> holding = 0;
    harness.workspace->script = [&](const AgentToolCall& call, AgentConversationContext&) {
        if (call.name == "search_text") {
            ++holding;
            std::unique_lock wait(gate);
            // Testing `open` as well lets a call that gets here after the notification go straight
            // on.
            opened.wait(wait, [&] { return open; });
        }
        return AgentToolOutput{call.name, {}};
    };
    harness.server->receive(R"({"id":"init","method":"initialize","params":{}})");
    harness.line(0);
    const int held = int(TovuMCPServer::maxWorkers) - 1;
    for (int i = 0; i < held; ++i) {
        harness.server->receive(R"({"id":)" + std::to_string(i) +
                                R"(,"method":"tools/call","params":{"name":"search_text"}})");
    }
    harness.server->receive(R"({"id":"quick","method":"tools/call","params":{"name":"read_file"}})");
    EXPECT_EQ(harness.line(1), result(MCPJSON("quick"), textResult("read_file")));
    // The quick call may be answered before every held call has started, so the count is given
    // time to fill up.
    waitUntil([&] { return holding == held; });
    EXPECT_EQ(holding, held) << "each held call has a thread of its own";
    {
        // The flag is changed under the lock so that a call between testing it and going to sleep
        // cannot miss the notification.
        std::lock_guard release(gate);
        open = true;
    }
    opened.notify_all();
    harness.server->finish();
    // The held calls, plus the initialize answer and the quick call.
    EXPECT_EQ(harness.allLines().size(), std::size_t(held) + 2);
}

}  // namespace
}  // namespace tovu
