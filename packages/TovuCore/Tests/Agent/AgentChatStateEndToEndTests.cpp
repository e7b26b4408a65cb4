/*
 * Runs a chat controller over a real model client that talks to a scripted server on the loopback
 * interface. A test scripts the replies first, because they are handed out in the order they were
 * queued; then it sends a question and compares what was shown, what went into the vault and the
 * chat file, and what the server was asked. Switchable sits between the controller and its client
 * so that a test can point the same controller at another port halfway through. The controller
 * works asynchronously, so results are read after the rig has waited for the matching callback.
 */
#include "AgentChatStateFixture.h"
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
    // Takes effect with the next call. A response already under way goes on with the client it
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
    // Hands out its own copy of the pointer, so the lock is held for the copy and not for the
    // request. Thus set() need not wait for a streaming answer, and the copy keeps the former
    // client alive until that answer has returned.
    std::shared_ptr<AgentModelClient> current() const {
        std::lock_guard guard(lock_);
        return target_;
    }
    // Mutable because current() is const and still has to lock.
    mutable std::mutex lock_;
    std::shared_ptr<AgentModelClient> target_;
};

// The rig over the real OpenAI client and the loopback fake.
struct OverTheWire {
    // The order of the members matters: the client is built from the session and the server's
    // port, and the rig from the client. Destruction runs the other way, so the rig goes before
    // the client and the server it uses.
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
        // Function calls and their outputs are input items without content, so they add nothing
        // here. A content part without text adds an empty string, which means the size of the
        // result counts parts.
        if (!item.contains("content")) continue;
        for (const auto& part : item["content"]) texts.push_back(part.value("text", ""));
    }
    return texts;
}

TEST(AgentChatStateEndToEnd, ATurnWritesANoteKeepsTheChatAndUndoRestoresTheVault) {
    OverTheWire wire;
    auto& rig = wire.rig;
    // This reply carries a function call, so the turn goes on with a second request; the next
    // reply has none and ends it. The two replies are shown as one message with a blank line
    // between them, while the pieces of one reply, "Done: " and "[[Gutter plan]].", are joined
    // directly.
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
    // The vault listener hears of the new note before the reply arrives, and the reply comes once
    // as a whole, not piece by piece.
    EXPECT_EQ(heard, (std::vector<std::string>{"vault", "Writing it down.\n\nDone: [[Gutter plan]]."}));
    // One shown message stands for three transcript entries: the assistant's call, the tool's
    // result and the closing answer.
    EXPECT_EQ(rig.body(id), (std::vector<std::string>{"header", "shown:user", "transcript:user", "shown:assistant",
                                                      "transcript:assistant", "transcript:toolResult",
                                                      "transcript:assistant", "timing"}));
    // jq reads every line as one compact object.
    const auto file = rig.root / *rig.parts->archive->relativePath(id);
    // jq -c prints one line for one JSON value, so a record spread over two lines would make the
    // counts differ. The path stands between single quotes and must not contain one.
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
    // The conversation is stored inside the vault too, and undoing the turn need not remove it, so
    // the comparison is limited to everything outside Chats.
    std::erase_if(after, [](const auto& entry) { return entry.first.starts_with("Chats"); });
    EXPECT_EQ(after, before);
}

TEST(AgentChatStateEndToEnd, LostConnectionsParkTheQuestionAndRetryAnswersInPlace) {
    OverTheWire wire;
    auto& rig = wire.rig;
    // A stream cut mid-answer.
    auto cut = streamed({"Half an ans"}, {});
    // Taking off the last chunk leaves the answer without its end, and the drop then closes the
    // connection, so the client holds some text but no complete reply.
    cut.chunks.pop_back();
    cut.dropAfterChunks = true;
    wire.fake.script(apiPath, cut);
    ASSERT_TRUE(rig.send("Will it rain?"));
    const Uuid first = *rig.chat->activeID();
    // The half answer is not kept: the notice stands in its place.
    EXPECT_EQ(rig.texts(first),
              (std::vector<std::string>{"Will it rain?", "The connection dropped before the answer arrived."}));

    // A port nobody listens on.
    int closedPort = 0;
    {
        // The port is free again once this server goes out of scope at the end of the block.
        // Requests sent there do not reach wire.fake, which matters for the count of requests at
        // the end.
        llmtest::FakeResponsesServer gone;
        closedPort = gone.server.port();
    }
    wire.client->set(agenttest::apiKeyClient(*wire.session, closedPort));
    const Uuid second = rig.chat->newConversation(ChatScope::vault());
    ASSERT_TRUE(rig.send("Is it cold?", second));
    EXPECT_EQ(rig.texts(second).back(), "The connection dropped before the answer arrived.");

    // Back online: both are asked again where they stand.
    wire.client->set(agenttest::apiKeyClient(*wire.session, wire.fake.server.port()));
    // One reply for each parked question. Both say the same, so the test does not depend on which
    // chat is retried first.
    wire.fake.script(apiPath, streamed({"Answered again."}, {}));
    wire.fake.script(apiPath, streamed({"Answered again."}, {}));
    bool retried = false;
    rig.chat->retryAfterReconnect([&] { retried = true; });
    ASSERT_TRUE(rig.until([&] { return retried; }));
    for (const auto& [id, question] : {std::pair{first, "Will it rain?"}, std::pair{second, "Is it cold?"}}) {
        EXPECT_EQ(rig.texts(id), (std::vector<std::string>{question, "Answered again."}));
        const auto kinds = rig.kinds(id);
        // The notice is replaced and not answered below: question and answer are what remains, and
        // a single retracted entry shows that the chat was retried once.
        EXPECT_EQ(std::count(kinds.begin(), kinds.end(), "retracted"), 1);
    }
    // Each question went once into its retried request.
    const auto requests = wire.fake.requestsTo(apiPath);
    // The cut stream and the two retries make three; the first attempt at the second question went
    // to the closed port.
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
    // The request checked below holds the earlier messages because the new question continues the
    // selected chat.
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
    // Two questions and two answers. Had the second controller stored the loaded pair again, there
    // would be six.
    EXPECT_EQ(chat->transcript.size(), 4U);
}

}  // namespace
}  // namespace tovu
