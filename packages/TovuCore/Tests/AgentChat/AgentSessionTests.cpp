/*
 * Checks AgentSession's turn loop without a network or a vault. ScriptedClient plays the model,
 * one prepared step per call, and RecordingWorkspace stands in for the tools, while Listeners
 * collects the streamed text and the activities. AgentSessionFixture joins them, so a test lists
 * the model's answers, sends a question, and then compares the turn, the transcript and the
 * recorded requests. Two tests use threads, one with tools run by the client and one with
 * overlapping turns, which is why the shared recorders use locks or atomics.
 */
#include "TovuCore/AgentChat/AgentSession.h"
#include "TovuCore/Intelligence/AgentTrace.h"

#include "TovuTestSupport/ScopedEnvironment.h"
#include "TovuTestSupport/TemporaryDirectory.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <future>
#include <stdexcept>
#include <thread>

namespace tovu {
namespace {

using namespace std::chrono_literals;
using Kind = AgentActivity::Kind;

AgentToolCall call(const std::string& id, const std::string& name = "read_file",
                   const std::string& arguments = R"({"path":"Plan.md"})") {
    return AgentToolCall{id, name, arguments};
}

// Numbers the ids from zero so that no two in a batch are equal: calls(3, "b") gives b0, b1 and
// b2.
std::vector<AgentToolCall> calls(int count, const std::string& prefix) {
    std::vector<AgentToolCall> made;
    for (int i = 0; i < count; ++i) made.push_back(call(prefix + std::to_string(i)));
    return made;
}

// A model whose every call is answered by the script, one step per call; the requests it got
// are kept.
class ScriptedClient : public AgentModelClient {
public:
    using Step = std::function<AgentTurnResponse(const AgentTurnRequest&, const TextDeltaListener&)>;

    explicit ScriptedClient(std::vector<Step> steps, bool searchesWeb = true)
        : steps_(std::move(steps)), searchesWeb_(searchesWeb) {}
    std::string provider() const override { return "scripted"; }
    bool searchesWeb() const override { return searchesWeb_; }
    AgentTurnResponse respond(const AgentTurnRequest& request, const platform::CancellationToken& token) override {
        // Passes an empty listener, so a step has to test the listener before calling it, as
        // answer does.
        return respond(request, {}, token);
    }
    AgentTurnResponse respond(const AgentTurnRequest& request, const TextDeltaListener& onTextDelta,
                              const platform::CancellationToken&) override {
        std::size_t index = 0;
        {
            // The lock covers recording the request and claiming a step, but not running it. A
            // step may thus block for as long as a test likes without holding up another call.
            std::lock_guard guard(lock_);
            requests.push_back(request);
            index = next_++;
        }
        // The request is already recorded at this point, so a call past the end of the script
        // still counts. The index starts at zero: after two steps, the third call reports "step
        // 2".
        if (index >= steps_.size()) throw std::runtime_error("the script has no step " + std::to_string(index));
        return steps_[index](request, onTextDelta);
    }

    std::mutex lock_;
    std::vector<AgentTurnRequest> requests;

private:
    std::vector<Step> steps_;
    std::size_t next_ = 0;
    bool searchesWeb_;
};

// Makes a step that streams its text as one delta and then returns it whole. With no text the
// listener is not called, whereas an empty string is sent as an empty delta. Both values are
// captured by copy, so the step can outlive the caller's arguments.
ScriptedClient::Step answer(std::optional<std::string> text, std::vector<AgentToolCall> toolCalls = {}) {
    return [text, toolCalls](const AgentTurnRequest&, const AgentModelClient::TextDeltaListener& onTextDelta) {
        if (text && onTextDelta) onTextDelta(*text);
        AgentTurnResponse response;
        response.text = text;
        response.toolCalls = toolCalls;
        return response;
    };
}

// A workspace that answers every call with its name and id, counting runs and keeping the notes
// on screen it saw.
class RecordingWorkspace : public AgentWorkspace {
public:
    std::optional<std::string> section;
    // Atomic because a client may run tools from several threads at once.
    std::atomic<int> runs{0};
    std::atomic<int> restores{0};
    std::vector<AgentAttachment> attachments;

    std::vector<AgentToolDefinition> definitions() override { return {{"read_file", "Reads", "{}"}}; }
    std::optional<std::string> promptSection() const override { return section; }
    AgentToolOutput run(const AgentToolCall& call, const platform::Uuid&, AgentConversationContext&,
                        const platform::CancellationToken&) override {
        ++runs;
        // The id in the output ties each result to its call. The attachments are read without a
        // lock, so they must be set before the turn starts.
        return AgentToolOutput{"out:" + call.id, attachments};
    }
    std::vector<AgentCitation> citations(const platform::Uuid&) override { return {}; }
    std::vector<AgentNotePreview> notePreviews(const platform::Uuid&) override { return {}; }
    // Any run so far counts as a change, whichever turn is asked about, so even a plain read_file
    // makes a turn report one.
    bool changedTheVault(const platform::Uuid&) override { return runs > 0; }
    std::vector<AgentVaultWriter::UndoOutcome> undoTurn(const platform::Uuid&) override { return {}; }
    void restore(AgentConversationContext&, const std::vector<AgentMessage>&) override { ++restores; }
};

// Client-run tools report their activities from the client's threads.
struct Listeners {
    std::mutex lock;
    std::vector<std::string> deltas;
    std::vector<AgentActivity> activities;
    AgentSession::TextDeltaListener onTextDelta() {
        // The listener keeps a pointer to this object, which must therefore outlive every turn it
        // is passed to. Each delta is copied into a string, since a view need not stay valid after
        // the call.
        return [this](std::string_view delta) {
            std::lock_guard guard(lock);
            deltas.emplace_back(delta);
        };
    }
    AgentSession::ActivityListener onActivity() {
        return [this](const AgentActivity& activity) {
            std::lock_guard guard(lock);
            activities.push_back(activity);
        };
    }
};

struct AgentSessionFixture {
    std::shared_ptr<ScriptedClient> client;
    // Members are initialised in declaration order, so the client and the workspace exist by the
    // time the session takes them.
    std::shared_ptr<RecordingWorkspace> workspace = std::make_shared<RecordingWorkspace>();
    std::unique_ptr<AgentSession> session;
    Listeners listeners;

    explicit AgentSessionFixture(std::vector<ScriptedClient::Step> steps, bool searchesWeb = true)
        : client(std::make_shared<ScriptedClient>(std::move(steps), searchesWeb)),
          session(std::make_unique<AgentSession>(client, workspace, "model-1", "Be brief.")) {}

    AgentSession::Turn send(const std::string& question) {
        return session->send(question, std::nullopt, std::nullopt, std::nullopt, listeners.onTextDelta(),
                             listeners.onActivity());
    }
    // Returns the session's own error code, or nothing when the turn finished. Other exceptions,
    // such as the script running out, pass through to the test.
    std::optional<AgentSession::SessionErrorCode> failure(const std::string& question) {
        try {
            send(question);
        } catch (const AgentSession::SessionError& error) {
            return error.code();
        }
        return std::nullopt;
    }
};

TEST(AgentSession, AnswerWithoutToolsIsOneModelCall) {
    AgentSessionFixture fixture({answer("Hello.")});
    const auto turn = fixture.send("Hi");
    EXPECT_EQ(turn.reply, "Hello.");
    EXPECT_TRUE(turn.toolsUsed.empty());
    EXPECT_FALSE(turn.changedTheVault);
    EXPECT_EQ(fixture.session->transcript(),
              (std::vector<AgentMessage>{AgentMessage{AgentMessage::User{"Hi"}},
                                         AgentMessage{AgentMessage::Assistant{"Hello.", {}}}}));
    EXPECT_EQ(fixture.listeners.activities, std::vector<AgentActivity>{AgentActivity::of(Kind::thinking)});
    ASSERT_EQ(fixture.client->requests.size(), 1U);
    EXPECT_EQ(fixture.client->requests[0].model, "model-1");
    EXPECT_EQ(fixture.client->requests[0].instructions, "Be brief.");
    // A new session restores the conversation once, even though there is no history yet.
    EXPECT_EQ(fixture.workspace->restores, 1);
    ASSERT_TRUE(turn.timing);
    EXPECT_EQ(turn.timing->modelCalls.size(), 1U);
    EXPECT_EQ(fixture.session->lastTurnTiming()->turnID, turn.id);

    // An answer with neither text nor tools ends the turn normally. The reply becomes an empty
    // string, while the transcript keeps the text as absent.
    AgentSessionFixture empty({answer(std::nullopt)});
    EXPECT_EQ(empty.send("Hi").reply, "");
    EXPECT_EQ(empty.session->transcript().back(), (AgentMessage{AgentMessage::Assistant{std::nullopt, {}}}));
}

TEST(AgentSession, TextOfLaterCallsFollowsABlankLine) {
    struct Case {
        std::optional<std::string> first;
        std::vector<std::string> deltas;
    };
    // The separator is a delta of its own and is sent only if earlier text was not empty. An empty
    // first text is passed on but earns no blank line.
    const std::vector<Case> cases{
        {"Looking.", {"Looking.", "\n\n", "Found it."}},
        {std::nullopt, {"Found it."}},
        {"", {"", "Found it."}},
    };
    for (const auto& c : cases) {
        AgentSessionFixture fixture({answer(c.first, {call("a")}), answer("Found it.")});
        const auto turn = fixture.send("Where?");
        EXPECT_EQ(fixture.listeners.deltas, c.deltas);
        EXPECT_EQ(turn.reply, "Found it.");
        EXPECT_EQ(turn.toolsUsed, std::vector<std::string>{"read_file"});
        EXPECT_TRUE(turn.changedTheVault);
    }
}

TEST(AgentSession, TheTurnsLimits) {
    // 46 calls, then 3 more: none of the 3 runs and they stay in the transcript without results.
    AgentSessionFixture over({answer(std::nullopt, calls(46, "a")), answer(std::nullopt, calls(3, "b"))});
    EXPECT_EQ(over.failure("Go"), AgentSession::SessionErrorCode::ranOutOfToolCalls);
    EXPECT_EQ(over.workspace->runs, 46);
    EXPECT_EQ(over.session->transcript().back(), (AgentMessage{AgentMessage::Assistant{std::nullopt, calls(3, "b")}}));
    // The model's last message follows the question, so the question does not count as unanswered
    // although the turn failed.
    EXPECT_EQ(over.session->unansweredQuestion(), std::nullopt);
    EXPECT_EQ(over.session->lastTurnTiming()->modelCalls.size(), 2U);

    // The 48th call runs.
    AgentSessionFixture exactly(
        {answer(std::nullopt, calls(47, "a")), answer(std::nullopt, calls(1, "b")), answer("Done.")});
    EXPECT_EQ(exactly.send("Go").reply, "Done.");
    EXPECT_EQ(exactly.workspace->runs, 48);

    // A tool in every answer: twelve model calls, the twelfth one's tools run, then the turn ends.
    std::vector<ScriptedClient::Step> always;
    // One step more than the twelve allowed, so the turn is ended by the session's limit and not
    // by the script running out. Twelve tool calls also stay far below the limit of 48.
    for (int i = 0; i < 13; ++i) always.push_back(answer(std::nullopt, {call("r" + std::to_string(i))}));
    AgentSessionFixture rounds(always);
    EXPECT_EQ(rounds.failure("Go"), AgentSession::SessionErrorCode::ranOutOfSteps);
    EXPECT_EQ(rounds.client->requests.size(), 12U);
    EXPECT_EQ(rounds.workspace->runs, 12);
    // A tool result as the last entry shows that the twelfth answer's tool ran before the turn
    // stopped.
    EXPECT_TRUE(std::holds_alternative<AgentMessage::ToolResult>(rounds.session->transcript().back().value));
    EXPECT_EQ(rounds.session->lastTurnTiming()->tools.size(), 12U);
    EXPECT_EQ(std::string(AgentSession::SessionError(AgentSession::SessionErrorCode::ranOutOfSteps).what()),
              "The assistant kept working without finishing. Nothing further was run.");
}

TEST(AgentSession, ActivitiesAreReportedWhenTheirCaseChanges) {
    AgentSessionFixture fixture(
        {answer(std::nullopt, {call("a", "read_file", R"({"path":"A.md"})"),
                               call("b", "read_file", R"({"path":"B.md"})"), call("c", "list_calendar_events", "{}"),
                               call("d", "search_notes", "{}"), call("e", "read_file", R"({"path":"C.md"})")}),
         answer("ok")});
    fixture.send("Go");
    // Reading B directly after A is the same kind and is not reported, though the title differs.
    // The calls c and d together give one searching entry, after which reading is reported again,
    // with C. The second model call adds no further thinking. Titles come without the .md ending.
    EXPECT_EQ(fixture.listeners.activities,
              (std::vector<AgentActivity>{AgentActivity::of(Kind::thinking), AgentActivity::of(Kind::reading, "A"),
                                          AgentActivity::of(Kind::searching), AgentActivity::of(Kind::reading, "C")}));
}

TEST(AgentSession, WebCitationsAreListedOnceWithTheirFirstTitle) {
    const auto cite = [](const char* url, const char* title) {
        // parse returns an optional that is used unchecked here, so the addresses given to this
        // helper must be well formed.
        return AgentWebCitation{*platform::URL::parse(url), title};
    };
    auto first = [&](const AgentTurnRequest&, const AgentModelClient::TextDeltaListener&) {
        AgentTurnResponse response;
        response.toolCalls = {call("a")};
        response.webCitations = {cite("https://a.example/", "A"), cite("https://b.example/", "B")};
        response.webSearchCalls = 2;
        return response;
    };
    auto second = [&](const AgentTurnRequest&, const AgentModelClient::TextDeltaListener&) {
        AgentTurnResponse response;
        response.text = "ok";
        response.webCitations = {cite("https://a.example/", "A again"), cite("https://c.example/", "C")};
        response.webSearchCalls = 1;
        return response;
    };
    AgentSessionFixture fixture({first, second});
    const auto turn = fixture.send("Go");
    // Citations are matched by URL across the turn's model calls and keep the order in which they
    // first appeared. "A again" is dropped because its address was already listed as "A".
    EXPECT_EQ(turn.webCitations,
              (std::vector<AgentWebCitation>{cite("https://a.example/", "A"), cite("https://b.example/", "B"),
                                             cite("https://c.example/", "C")}));
    // Web searches are run by the provider and arrive only as a count. Each is listed once per
    // search, ahead of the tools called in the same answer: two, then read_file, then the one from
    // the second answer.
    EXPECT_EQ(turn.toolsUsed, (std::vector<std::string>{"web_search", "web_search", "read_file", "web_search"}));
}

TEST(AgentSession, AskDropsEarlierAttachmentBytesAndTheQuestionStaysUnansweredAfterAFailure) {
    AgentSessionFixture fixture(
        {answer(std::nullopt, {call("a", "read_attachment", R"({"path":"p.png"})")}), answer("A cat.")});
    const AgentAttachment picture{"p.png", AgentAttachment::Kind::image, "image/png", 3, std::string("abc")};
    fixture.workspace->attachments = {picture};
    fixture.send("What is in p.png?");
    // A reference into the client's recorded requests. A later model call appends to that vector
    // and may move its elements, so this must not be used after the respond call below.
    const auto& carried = std::get<AgentMessage::ToolResult>(fixture.client->requests[1].messages.back().value);
    EXPECT_EQ(carried.attachments, std::vector<AgentAttachment>{picture});
    EXPECT_EQ(fixture.session->unansweredQuestion(), std::nullopt);

    // Asking a new question strips the bytes of earlier attachments but keeps their descriptions,
    // so old files are not sent again with each turn.
    fixture.session->ask("And now?");
    const auto transcript = fixture.session->transcript();
    // Entry 0 is the question, 1 the tool call, 2 its result and 3 the answer.
    EXPECT_EQ(std::get<AgentMessage::ToolResult>(transcript[2].value).attachments,
              std::vector<AgentAttachment>{picture.withoutData()});
    EXPECT_EQ(fixture.session->unansweredQuestion(), "And now?");
    // The script has no third step: the model call fails and the question is still unanswered.
    EXPECT_THROW(fixture.session->respond(std::nullopt, std::nullopt, std::nullopt, {}, {}), std::runtime_error);
    EXPECT_EQ(fixture.session->unansweredQuestion(), "And now?");
    // The failed call is timed as well, and its error message is kept with it.
    const auto timing = fixture.session->lastTurnTiming();
    ASSERT_TRUE(timing);
    ASSERT_EQ(timing->modelCalls.size(), 1U);
    EXPECT_EQ(timing->modelCalls[0].failure, "the script has no step 2");
}

TEST(AgentSession, ClientRunCallsShareOneBudgetAcrossThreads) {
    auto runningClient = [](const AgentTurnRequest& request, const AgentModelClient::TextDeltaListener&) {
        std::mutex lock;
        AgentTurnResponse response;
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t) {
            // Thread t takes calls t, t + 4, t + 8 and so on below 49, so the first gets 13 and
            // the others 12. Together they make 49 distinct calls, one over the budget.
            threads.emplace_back([&, t] {
                for (int i = t; i < 49; i += 4) {
                    const auto ran = call("x" + std::to_string(i));
                    // Called outside the lock so that the tools really overlap. Only the shared
                    // response is guarded.
                    auto output = request.runTool(ran);
                    std::lock_guard guard(lock);
                    response.executedToolCalls.push_back({ran, std::move(output)});
                }
            });
        }
        // The threads use locals by reference, so they must all have ended before the step
        // returns.
        for (auto& thread : threads) thread.join();
        response.text = "Done.";
        return response;
    };
    AgentSessionFixture fixture({runningClient});
    const auto turn = fixture.send("Go");
    EXPECT_EQ(fixture.workspace->runs, 48);
    int refused = 0;
    for (const auto& message : fixture.session->transcript()) {
        if (const auto* result = std::get_if<AgentMessage::ToolResult>(&message.value)) {
            if (result->content == AgentSession::toolLimitOutput) ++refused;
        }
    }
    // Calls run by the client are counted one at a time, so only the surplus call gets the refusal
    // text, and the turn still finishes instead of throwing. Which call that is depends on the
    // threads' timing, so the test counts refusals and does not look for an id.
    EXPECT_EQ(refused, 1);
    // The refused call is listed among the tools used, but has no timing because it never reached
    // the workspace.
    EXPECT_EQ(turn.toolsUsed.size(), 49U);
    EXPECT_TRUE(turn.changedTheVault);
    EXPECT_EQ(turn.timing->tools.size(), 48U);
    // Every call the client ran reports its activity, after the turn's one "thinking".
    EXPECT_EQ(fixture.listeners.activities.size(), 49U);
}

TEST(AgentSession, InstructionsTakeTheSectionAndEachTurnsContextAndModel) {
    auto workspace = std::make_shared<RecordingWorkspace>();
    // A section that is present but empty still brings its separator, so the session's
    // instructions end in a blank line. An absent section adds nothing.
    workspace->section = "";
    auto client = std::make_shared<ScriptedClient>(std::vector<ScriptedClient::Step>{answer("a"), answer("b")}, false);
    AgentSession session(client, workspace, "m1", AgentSession::instructions(AgentSession::defaultSkills()));
    EXPECT_EQ(session.instructions(), AgentSession::instructions(AgentSession::defaultSkills()) + "\n\n");
    session.send("One", std::nullopt, " Looking at Plan\n", "Plan.md", {}, {});
    EXPECT_EQ(session.conversation()->noteOnScreen(), "Plan.md");
    session.send("Two", "m2", std::nullopt, std::nullopt, {}, {});
    // Each turn replaces the note on screen, so a turn sent without one clears it.
    EXPECT_EQ(session.conversation()->noteOnScreen(), std::nullopt);
    ASSERT_EQ(client->requests.size(), 2U);
    // The context is added for this request on top of the session's instructions. The client
    // reports that it cannot search, which brings in the text for that case.
    EXPECT_EQ(client->requests[0].instructions,
              AgentSession::instructions(session.instructions(), " Looking at Plan\n", false));
    EXPECT_NE(client->requests[0].instructions.find("You cannot search the web."), std::string::npos);
    EXPECT_EQ(client->requests[0].model, "m1");
    EXPECT_EQ(client->requests[1].model, "m2");
    // Two turns but one restore: it belongs to the session, not to the turn.
    EXPECT_EQ(workspace->restores, 1);
}

TEST(AgentSession, ASecondTurnWaitsForTheRunningOne) {
    std::promise<void> entered;
    std::promise<void> release;
    auto released = release.get_future().share();
    auto slow = [&](const AgentTurnRequest&, const AgentModelClient::TextDeltaListener&) {
        // Tells the test that the first turn is inside its model call. A promise can be fulfilled
        // once only, so this step must not run twice.
        entered.set_value();
        released.wait();
        return AgentTurnResponse{"first", {}, {}, 0, {}, std::nullopt, std::nullopt};
    };
    AgentSessionFixture fixture({slow, answer("second")});
    std::thread first([&] { fixture.session->send("One", std::nullopt, std::nullopt, std::nullopt, {}, {}); });
    // The second turn is started only after the first is known to be running, which fixes their
    // order.
    entered.get_future().wait();
    std::atomic<bool> secondDone{false};
    std::thread second([&] {
        fixture.session->send("Two", std::nullopt, std::nullopt, std::nullopt, {}, {});
        secondDone = true;
    });
    // Gives the second turn time to finish wrongly. If it did not wait, it would take the script's
    // next answer and be done well within this pause.
    std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(secondDone);
    // The transcript can be read while a turn is running, and it already holds that turn's
    // question. The second question must not be added before the first answer.
    EXPECT_EQ(fixture.session->transcript().size(), 1U) << "the second question waits too";
    // Must come before the joins, because the first turn blocks until this is set and the second
    // waits behind it.
    release.set_value();
    first.join();
    second.join();
    const auto transcript = fixture.session->transcript();
    EXPECT_EQ(transcript,
              (std::vector<AgentMessage>{
                  AgentMessage{AgentMessage::User{"One"}}, AgentMessage{AgentMessage::Assistant{"first", {}}},
                  AgentMessage{AgentMessage::User{"Two"}}, AgentMessage{AgentMessage::Assistant{"second", {}}}}));
}

TEST(AgentSession, TracesAreWrittenOnlyWhenSwitchedOnOneFilePerTurn) {
    testing::TemporaryDirectory folder;
    const auto traces = folder.path() / "data" / "Tovu" / "AgentTraces";
    const auto files = [&] {
        std::vector<std::filesystem::path> found;
        // The folder need not exist when nothing has been traced, and iterating over a missing one
        // would throw.
        if (!std::filesystem::exists(traces)) return found;
        for (const auto& entry : std::filesystem::directory_iterator(traces)) found.push_back(entry.path());
        return found;
    };
    {
        // Lives in its own block so that its settings are put back before tracing is switched on
        // below.
        testing::ScopedEnvironment off({{"TOVU_AGENT_TRACE", std::nullopt},
                                        {"XDG_DATA_HOME", (folder.path() / "data").string()},
                                        {"XDG_CONFIG_HOME", (folder.path() / "config").string()}});
        AgentSessionFixture fixture({answer("a")});
        fixture.send("One");
        EXPECT_TRUE(files().empty());
    }
    testing::ScopedEnvironment on({{"TOVU_AGENT_TRACE", "1"},
                                   {"XDG_DATA_HOME", (folder.path() / "data").string()},
                                   {"XDG_CONFIG_HOME", (folder.path() / "config").string()}});
    // The first turn uses up both steps, a tool call and an answer, so the second fails at its
    // model call.
    AgentSessionFixture fixture({answer(std::nullopt, {call("a")}), answer("b")});
    fixture.send("One");
    // Keeps the two turns apart in time.
    std::this_thread::sleep_for(5ms);
    EXPECT_THROW(fixture.send("Two"), std::runtime_error);
    const auto written = files();
    // Two turns give two files: the two model calls of the first share one, and the failed turn is
    // written as well.
    ASSERT_EQ(written.size(), 2U);
    for (const auto& file : written) {
        struct stat status {};
        ASSERT_EQ(::stat(file.c_str(), &status), 0);
        // The mask drops the file type bits. Only the owner may read or write a trace, since it
        // holds the conversation.
        EXPECT_EQ(status.st_mode & 0777, 0600U);
        const auto trace = nlohmann::json::parse(testing::readFile(file));
        EXPECT_EQ(trace["provider"], "scripted");
        EXPECT_EQ(trace["model"], "model-1");
        EXPECT_EQ(trace["instructions"], "Be brief.");
        EXPECT_TRUE(trace.contains("timing"));
        EXPECT_EQ(trace["transcript"].front()["kind"], "user");
    }
}

}  // namespace
}  // namespace tovu
