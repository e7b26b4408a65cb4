/*
 * Drives the chat controller through the real HTTP client against a fake server in the same
 * process, then checks three results of a turn: the request bodies the server received, the chat
 * file, and the vault's files. A test scripts the server's replies before the send that uses them,
 * because replies are handed out in order, one per model request. The controller works on the
 * rig's manual main queue, so a test has to run that queue until a callback or condition shows the
 * work is over. Vault comparisons take a manifest before the turn and another after the undo.
 */
#include "AgentChatStateFixture.h"
#include "KilledProbe.h"
#include "ResponsesClientFixture.h"

#include <mutex>

namespace tovu {
namespace {

using namespace chattest;
using agenttest::functionCall;
using agenttest::streamed;
using llmtest::apiPath;
using nlohmann::json;
using platform::Uuid;

// Passes every call on to the client of the moment, so that a test can take the network away
// from a controller that took its client once.
class Switchable : public AgentModelClient {
public:
    explicit Switchable(std::shared_ptr<AgentModelClient> target) : target_(std::move(target)) {}
    // The swap counts from the next call on. A call already running finishes on the client it
    // started with.
    void set(std::shared_ptr<AgentModelClient> target) {
        std::lock_guard guard(lock_);
        target_ = std::move(target);
    }
    std::string provider() const override { return current()->provider(); }
    AgentTurnResponse respond(const AgentTurnRequest& request, const platform::CancellationToken& token) override {
        return current()->respond(request, token);
    }
    AgentTurnResponse respond(const AgentTurnRequest& request, const TextDeltaListener& onTextDelta,
                              const platform::CancellationToken& token) override {
        return current()->respond(request, onTextDelta, token);
    }

private:
    // Returns a copy of the pointer, so the lock is released before the call is forwarded. A long
    // streaming respond() therefore never blocks set(), and a client replaced during a call lives
    // until that call returns.
    std::shared_ptr<AgentModelClient> current() const {
        std::lock_guard guard(lock_);
        return target_;
    }
    mutable std::mutex lock_;
    std::shared_ptr<AgentModelClient> target_;
};

// The rig over the real OpenAI client and the loopback fake.
struct OverTheWire {
    // The order of these members matters. The client needs the session and the server's port when
    // it is built, and the rig, declared last, is destroyed first, while the session and server
    // its controller talks to still exist.
    llmtest::FakeResponsesServer fake;
    std::unique_ptr<platform::URLSession> session = llmtest::loopbackSession();
    std::shared_ptr<Switchable> client =
        std::make_shared<Switchable>(agenttest::apiKeyClient(*session, fake.server.port()));
    ChatRig rig{client};
};

// The texts of the messages a request body carries, in order.
std::vector<std::string> said(const std::string& body) {
    std::vector<std::string> texts;
    const json parsed = json::parse(body);
    for (const auto& item : parsed["input"]) {
        // Items without content, such as tool calls, are left out. A content part without text
        // still adds an empty string, so the size of the result counts parts, not only those with
        // words.
        if (!item.contains("content")) continue;
        for (const auto& part : item["content"]) texts.push_back(part.value("text", ""));
    }
    return texts;
}

// One turn that needs two model requests: the first reply asks for create_note, so the controller
// runs the tool and asks again, and the second reply has no tool calls and ends the turn. The
// texts of both replies become one shown message, joined by a blank line.
TEST(AgentChatStateEndToEnd, ATurnWritesANoteKeepsTheChatAndUndoRestoresTheVault) {
    OverTheWire wire;
    auto& rig = wire.rig;
    wire.fake.script(
        apiPath,
        streamed({"Writing it down."},
                 {functionCall("c1", "create_note", {{"title", "Gutter plan"}, {"body", "Buy a new gutter.\n"}})}));
    wire.fake.script(apiPath, streamed({"Done: ", "[[Gutter plan]]."}, {}));
    std::vector<std::string> heard;
    rig.chat->setOnVaultChanged([&] { heard.push_back("vault"); });
    rig.chat->setOnReply([&](const Uuid&, const std::string& text) { heard.push_back(text); });
    const auto before = manifest(rig.root);

    ASSERT_TRUE(rig.send("Make a plan for the gutter"));
    const Uuid id = *rig.chat->activeID();
    EXPECT_EQ(testing::readFile(rig.root / "Gutter plan.md"), "Buy a new gutter.\n");
    EXPECT_EQ(rig.texts(id).back(), "Writing it down.\n\nDone: [[Gutter plan]].");
    // The vault change is heard before the reply, and the reply is heard once as a whole, not per
    // streamed piece or per model request.
    EXPECT_EQ(heard, (std::vector<std::string>{"vault", "Writing it down.\n\nDone: [[Gutter plan]]."}));
    // The last transcript records follow the two requests: the assistant message with the tool
    // call, the tool's result, then the closing assistant message. They come after the one shown
    // reply.
    EXPECT_EQ(rig.body(id), (std::vector<std::string>{"header", "shown:user", "transcript:user", "turn",
                                                      "shown:assistant", "transcript:assistant",
                                                      "transcript:toolResult", "transcript:assistant", "timing"}));
    // jq reads every line as one compact object.
    const auto file = rig.root / *rig.parts->archive->relativePath(id);
    // With -c, jq prints each JSON value on a line of its own, so its newline count is the number
    // of values it read. The quotes keep a path with spaces one shell argument.
    const auto compact = testing::runCommand("jq -c . '" + file.string() + "'");
    ASSERT_TRUE(compact.succeeded);
    EXPECT_EQ(static_cast<std::size_t>(std::count(compact.output.begin(), compact.output.end(), '\n')),
              rig.lines(id).size());

    std::optional<bool> undone;
    const auto turn = *rig.chat->conversation(id)->messages.back()->undoableTurn;
    rig.chat->undo(turn, [&] { undone = true; });
    ASSERT_TRUE(rig.until([&] { return undone.has_value(); }));
    EXPECT_EQ(rig.chat->undoNotice(), "Undone.");
    auto after = manifest(rig.root);
    // The chats folder lies inside the vault and the turn wrote to it, so its entries are dropped
    // before the comparison. Undo is expected to restore the notes, not to remove the chat.
    std::erase_if(after, [](const auto& entry) { return entry.first.starts_with("Chats"); });
    EXPECT_EQ(after, before);
}

TEST(AgentChatStateEndToEnd, LostConnectionsParkTheQuestionAndRetryAnswersInPlace) {
    OverTheWire wire;
    auto& rig = wire.rig;
    // A stream cut mid-answer.
    auto cut = streamed({"Half an ans"}, {});
    // Without its last chunk the stream breaks off after some text has already arrived.
    cut.chunks.pop_back();
    cut.dropAfterChunks = true;
    wire.fake.script(apiPath, cut);
    // True here means the question was taken, not that it was answered: the turn ends in a failure
    // message, and the half-streamed text is not kept.
    ASSERT_TRUE(rig.send("Will it rain?"));
    const Uuid first = *rig.chat->activeID();
    EXPECT_EQ(rig.texts(first),
              (std::vector<std::string>{"Will it rain?", "The connection dropped before the answer arrived."}));

    // A port nobody listens on.
    int closedPort = 0;
    {
        // The port is read while this server runs and outlives it: the server is destroyed at the
        // end of the block, so a connection to that number is refused.
        llmtest::FakeResponsesServer gone;
        closedPort = gone.server.port();
    }
    wire.client->set(agenttest::apiKeyClient(*wire.session, closedPort));
    const Uuid second = rig.chat->newConversation(ChatScope::vault());
    ASSERT_TRUE(rig.send("Is it cold?", second));
    EXPECT_EQ(rig.texts(second).back(), "The connection dropped before the answer arrived.");

    // Back online: both are asked again where they stand.
    wire.client->set(agenttest::apiKeyClient(*wire.session, wire.fake.server.port()));
    // Both replies have the same text, so the test does not depend on which of the two chats is
    // retried first.
    wire.fake.script(apiPath, streamed({"Answered again."}, {}));
    wire.fake.script(apiPath, streamed({"Answered again."}, {}));
    bool retried = false;
    rig.chat->retryAfterReconnect([&] { retried = true; });
    ASSERT_TRUE(rig.until([&] { return retried; }));
    for (const auto& [id, question] : {std::pair{first, "Will it rain?"}, std::pair{second, "Is it cold?"}}) {
        EXPECT_EQ(rig.texts(id), (std::vector<std::string>{question, "Answered again."}));
        const auto kinds = rig.kinds(id);
        // The chat file is appended to, so the failure message is withdrawn by a record of its
        // own, one per chat.
        EXPECT_EQ(std::count(kinds.begin(), kinds.end(), "retracted"), 1);
    }
    // Each question went once into its retried request.
    const auto requests = wire.fake.requestsTo(apiPath);
    // One request for the cut stream and two for the retries. The question sent to the closed port
    // never reached this server.
    ASSERT_EQ(requests.size(), 3U);
    EXPECT_EQ(said(requests[1].body).size(), 1U);
    EXPECT_EQ(said(requests[2].body).size(), 1U);
}

TEST(AgentChatStateEndToEnd, ASecondControllerLoadsTheChatAndSendsItsTranscriptOn) {
    OverTheWire wire;
    auto& rig = wire.rig;
    wire.fake.script(apiPath, streamed({"The gutter leaks."}, {}));
    ASSERT_TRUE(rig.send("What about the roof?"));
    const Uuid id = *rig.chat->activeID();

    const auto later = rig.another();
    bool loaded = false;
    later->loadStoredChats([&] { loaded = true; });
    ASSERT_TRUE(rig.until([&] { return loaded; }));
    ASSERT_TRUE(later->conversation(id));
    // The send below names no conversation, so it goes to the active one, which this sets.
    later->select(id);
    wire.fake.script(apiPath, streamed({"Fix it soon."}, {}));
    std::optional<bool> taken;
    later->send("When?", ChatScope::vault(), std::nullopt, std::nullopt, std::nullopt,
                [&](bool value) { taken = value; });
    ASSERT_TRUE(rig.until([&] { return taken.has_value(); }));
    const auto requests = wire.fake.requestsTo(apiPath);
    ASSERT_EQ(requests.size(), 2U);
    EXPECT_EQ(said(requests[1].body), (std::vector<std::string>{"What about the roof?", "The gutter leaks.", "When?"}));
    // The file gained only the new transcript messages.
    const auto chat = rig.parts->archive->readRelativePath(*rig.parts->archive->relativePath(id));
    ASSERT_TRUE(chat);
    // Two messages from each turn. Had the second controller written the loaded ones again, there
    // would be six.
    EXPECT_EQ(chat->transcript.size(), 4U);
}

// A chat process killed with SIGKILL in the middle of a turn that streamed tool calls over the
// wire (a note made, a note added to, a folder, a file written, a note moved), while the model is
// about to answer. On restart the chat shows the question with a notice of the interruption that
// names the journaled changes and offers their undo, and the undo gives the vault back byte for
// byte. Once undone, the notice offers nothing more.
TEST(AgentChatStateEndToEnd, AKilledTurnComesBackInterruptedAndItsChangesUndo) {
    llmtest::FakeResponsesServer fake;
    const auto session = llmtest::loopbackSession();
    // The last argument leaves the vault unopened, because the probe process works in it first.
    // The notes are therefore written by hand below, where openVault() would have made Roof.md.
    ChatRig rig(agenttest::apiKeyClient(*session, fake.server.port()), nullptr, std::nullopt, false);
    testing::writeFile(rig.root / "Roof.md", "# Roof\n\nThe gutter leaks.\n");
    // Kept in a variable because move_file must name the hash of exactly this text as its expected
    // revision.
    const std::string old = "# Old plan\n\nPaint the fence.\n";
    testing::writeFile(rig.root / "Plans" / "Old.md", old);
    const auto before = manifest(rig.root);

    fake.script(apiPath,
                streamed({"Writing it down."},
                         {functionCall("c1", "create_note", {{"title", "Gutter plan"}, {"body", "Buy one.\n"}}),
                          functionCall("c2", "append_to_note", {{"note", "Roof"}, {"text", "- call roofer"}})}));
    fake.script(apiPath,
                streamed({}, {functionCall("c3", "create_directory", {{"path", "Quotes"}}),
                              functionCall("c4", "write_file", {{"path", "Quotes/roofer.txt"}, {"content", "120 EUR"}}),
                              functionCall("c5", "move_file",
                                           {{"source", "Plans/Old.md"},
                                            {"destination", "Plans/Archive.md"},
                                            {"expected_revision", platform::sha256Hex(old)}})}));
    auto stalled = streamed({"never sent"}, {});
    // The third reply is held back, so the probe is still inside its turn when the kill comes.
    stalled.holdUntilReleased = true;
    fake.script(apiPath, stalled);

    const fs::path settings = rig.folder.path() / "probe-prefs";
    fs::create_directories(settings);
    // The third request is sent once the tools of the first two replies have run, so at the kill
    // all five changes, c1 to c5, are made and no final answer exists.
    EXPECT_TRUE(testing::runAndKillWhen({TOVU_CHAT_CONTROLLER_PROBE, rig.root.string(), settings.string(), "0", "1",
                                         std::to_string(fake.server.port())},
                                        [&] { return fake.requestsTo(apiPath).size() >= 3; }));
    ASSERT_TRUE(fs::exists(rig.root / "Gutter plan.md"));
    ASSERT_TRUE(fs::exists(rig.root / "Plans" / "Archive.md"));

    // Opened only after the probe is dead, so that this session finds what the killed process left
    // on disk.
    rig.openExisting();
    bool loaded = false;
    rig.chat->loadStoredChats([&] { loaded = true; });
    ASSERT_TRUE(rig.until([&] { return loaded; }));
    ASSERT_EQ(rig.chat->conversations().size(), 1U);
    const Uuid id = rig.chat->conversations().front()->id;
    EXPECT_EQ(rig.texts(id),
              (std::vector<std::string>{
                  "Plan the gutter",
                  "Tovu closed before this answer was finished. It had made 5 changes to the vault: created Gutter "
                  "plan.md, added to Roof.md, made the folder Quotes, wrote Quotes/roofer.txt, moved Plans/Old.md to "
                  "Plans/Archive.md. Undo takes them back."}));
    const auto notice = rig.chat->conversation(id)->messages.back();
    EXPECT_EQ(notice->role, AgentChatState::Message::Role::failure);
    ASSERT_TRUE(notice->undoableTurn);
    EXPECT_TRUE(rig.chat->canResend(rig.chat->conversation(id)->messages.front()->id, id));

    rig.chat->select(id);
    std::optional<bool> undone;
    rig.chat->undo(*notice->undoableTurn, [&] { undone = true; });
    ASSERT_TRUE(rig.until([&] { return undone.has_value(); }));
    EXPECT_EQ(rig.chat->undoNotice(), "Undone 5 changes.");
    auto after = manifest(rig.root);
    std::erase_if(after, [](const auto& entry) { return entry.first.starts_with("Chats"); });
    EXPECT_EQ(after, before);

    const auto later = rig.another();
    // Must be cleared, or the wait below would end at once on the value left by the first load.
    loaded = false;
    later->loadStoredChats([&] { loaded = true; });
    ASSERT_TRUE(rig.until([&] { return loaded; }));
    ASSERT_TRUE(later->conversation(id));
    const auto again = later->conversation(id)->messages.back();
    // This controller reads the chat anew, so the plain notice shows that the undo is known from
    // what was stored, not from the memory of the controller that performed it.
    EXPECT_EQ(again->text, AgentChatState::interruptedText);
    EXPECT_FALSE(again->undoableTurn);
}

// The user's stop ends a turn whose model is still to answer: the model call is cancelled, the
// turn ends as a failure, and the chat file shows the turn ended.
TEST(AgentChatStateEndToEnd, StopEndsARunningTurn) {
    OverTheWire wire;
    auto& rig = wire.rig;
    auto stalled = streamed({"never sent"}, {});
    stalled.holdUntilReleased = true;
    wire.fake.script(apiPath, stalled);
    std::optional<bool> taken;
    // Calls the controller directly, since rig.send() waits for the end of the turn, which the
    // held reply would keep from coming.
    rig.chat->send("Will it rain?", ChatScope::vault(), std::nullopt, std::nullopt, std::nullopt,
                   [&](bool value) { taken = value; });
    // Waiting for the request makes sure the stop meets a model call under way, not a turn that
    // has yet to ask.
    ASSERT_TRUE(rig.until([&] { return wire.fake.requestsTo(apiPath).size() == 1; }));
    const Uuid id = *rig.chat->activeID();
    rig.chat->stop(id);
    // The held reply is never released, so the turn can end in time only through the stop. The
    // limit is shorter than the rig's usual twenty seconds.
    ASSERT_TRUE(rig.until([&] { return taken.has_value(); }, std::chrono::seconds(5)));
    EXPECT_EQ(rig.texts(id), (std::vector<std::string>{"Will it rain?", "You stopped this answer."}));
    const auto chat = rig.parts->archive->readRelativePath(*rig.parts->archive->relativePath(id));
    ASSERT_TRUE(chat);
    EXPECT_TRUE(chat->unfinishedTurns.empty());
}

}  // namespace
}  // namespace tovu
