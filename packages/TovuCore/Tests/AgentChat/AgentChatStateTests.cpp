/*
 * Runs the chat controller through a rig with a scripted model, a real vault folder and a main
 * queue that the test pumps itself. A typical test queues model replies with then(), sends a
 * question, lets until() run the queue until the callback has come, and then compares three views:
 * the messages in memory, the records in the chat file and the requests the model saw. Where a
 * test reads a callback's result without pumping first, it also requires that the controller
 * answers during the call. Replies are used in the order they were queued, so each must be queued
 * before the turn that needs it.
 */
#include "AgentChatStateFixture.h"
#include "TovuTestSupport/Slowdown.h"

#include <future>
#include <thread>

namespace tovu {
namespace {

using namespace chattest;
using Role = AgentChatState::Message::Role;
using platform::Uuid;

AgentChatState::Message message(Role role, std::string text) {
    return AgentChatState::Message::make(role, std::move(text), Date::now());
}

TEST(AgentChatState, ListSelectionUnreadMarksAndTheListingsAnnouncements) {
    ChatRig rig;
    auto& chat = *rig.chat;
    int announced = 0;
    int listed = 0;
    chat.addObserver([&] { ++announced; });
    // Two separate observers: the controller's hears of any change, the listing's only of changed
    // summaries. The counts are compared further down.
    chat.listing().addObserver([&] { ++listed; });
    EXPECT_TRUE(chat.conversations().empty());
    EXPECT_EQ(chat.activeID(), std::nullopt);

    const ChatScope note{ChatScope::Kind::note, "Roof.md", "Roof"};
    // The same note under another title counts as another scope, so the chat about Roof moves from
    // conversations() to conversationsElsewhere() when asked for with this one.
    const ChatScope sameNoteOtherTitle{ChatScope::Kind::note, "Roof.md", "Gutter"};
    const Uuid first = chat.newConversation(note);
    const Uuid second = chat.newConversation(ChatScope::vault());
    ASSERT_EQ(chat.conversations().size(), 2U);
    // The newest conversation stands first and becomes the active one.
    EXPECT_EQ(chat.conversations()[0]->id, second);
    EXPECT_EQ(chat.activeID(), second);
    EXPECT_EQ(chat.conversations()[1]->title, "New chat");
    // Empty conversations do enter the listing, one announcement each, though the two lists below
    // leave them out.
    EXPECT_EQ(listed, 2);
    // Neither list holds a conversation without messages.
    EXPECT_TRUE(chat.conversations(note).empty());
    EXPECT_TRUE(chat.conversationsElsewhere(note).empty());

    // An unknown id changes nothing; the active conversation stays.
    chat.select(Uuid::random());
    EXPECT_EQ(chat.activeID(), second);
    chat.select(first);
    EXPECT_EQ(chat.activeScope(), note);

    chat.appendForTesting(message(Role::user, "Is the gutter fixed?"), first, false);
    EXPECT_TRUE(chat.listing().states().at(first).lastIsFromUser);
    // The last argument says whether the message may set the unread mark. A failure can set it
    // just as an answer does.
    chat.appendForTesting(message(Role::failure, "No."), first, true);
    EXPECT_FALSE(chat.listing().states().at(first).lastIsFromUser);
    EXPECT_TRUE(chat.conversation(first)->hasUnreadReply);
    ASSERT_EQ(chat.conversations(note).size(), 1U);
    EXPECT_TRUE(chat.conversations(sameNoteOtherTitle).empty());
    EXPECT_EQ(chat.conversationsElsewhere(sameNoteOtherTitle).size(), 1U);

    // Viewing clears the mark and keeps new replies from setting it, until the view ends.
    chat.beginViewing(first);
    EXPECT_FALSE(chat.conversation(first)->hasUnreadReply);
    chat.appendForTesting(message(Role::assistant, "Yes."), first, true);
    EXPECT_FALSE(chat.conversation(first)->hasUnreadReply);
    chat.endViewing(first);
    chat.appendForTesting(message(Role::assistant, "Still yes."), first, true);
    EXPECT_TRUE(chat.conversation(first)->hasUnreadReply);
    chat.markRead(first);
    EXPECT_FALSE(chat.conversation(first)->hasUnreadReply);

    // Marking read what is read changes no summary, so the listing stays quiet.
    const int before = listed;
    chat.markRead(first);
    EXPECT_EQ(listed, before);
    // The controller has announced more often than its listing, so the quiet above is the
    // listing's own and not a lack of changes.
    EXPECT_GT(announced, before);

    // Sets the primary model and the active conversation's model together. The other conversation
    // keeps the one it was made with.
    chat.setActiveModel("gpt-6-sol");
    EXPECT_EQ(rig.intelligence->primaryModel(), "gpt-6-sol");
    EXPECT_EQ(chat.conversation(first)->model, "gpt-6-sol");
    EXPECT_EQ(chat.conversation(second)->model, "gpt-6-luna");
    chat.deselect();
    // With nothing selected only the primary model moves, and the first conversation keeps its
    // earlier choice.
    chat.setActiveModel("gpt-6-mini");
    EXPECT_EQ(rig.intelligence->primaryModel(), "gpt-6-mini");
    EXPECT_EQ(chat.conversation(first)->model, "gpt-6-sol");
    EXPECT_TRUE(chat.messages().empty());

    // Viewing an id that does not exist is accepted, and the reset that follows must cope with it.
    chat.beginViewing(Uuid::random());
    chat.reset(std::shared_ptr<AgentWorkspace>(), nullptr);
    EXPECT_TRUE(chat.conversations().empty());
    EXPECT_TRUE(chat.listing().states().empty());
    EXPECT_EQ(chat.activeID(), std::nullopt);
    // Messages appended directly do not count as asking; only a sent question does.
    EXPECT_TRUE(chat.hasEverAsked() == false);
}

// With the hosted service chosen, every new conversation and every turn uses "auto" whatever the
// chosen chat model; switching it off reaches the next turn, and no conversation changes meanwhile.
TEST(AgentChatState, TheHostedServiceMakesTheActiveModelAuto) {
    ChatRig rig(nullptr, std::make_shared<llmtest::HostedTokens>());
    auto& chat = *rig.chat;
    chat.setActiveModel("gpt-6-sol");
    const Uuid earlier = chat.newConversation(ChatScope::vault());
    ASSERT_EQ(chat.conversation(earlier)->model, "gpt-6-sol");
    int announced = 0;
    chat.addObserver([&] { ++announced; });

    // The hosted switch is on unless turned off; the status refresh at start finds no credential.
    rig.intelligence->bootstrap();
    // The switch takes effect through the queue, so the test waits for it before reading the
    // active model.
    ASSERT_TRUE(rig.until([&] { return rig.intelligence->usesTovuBeta(); }));
    EXPECT_GT(announced, 0) << "the settings' changes are the controller's";
    EXPECT_EQ(rig.intelligence->primaryModel(), "gpt-6-sol");
    // The primary model is still the chosen one. Only the model in effect changes, which is why
    // switching the service off later brings the choice back.
    EXPECT_EQ(chat.activeModel(), "auto");
    EXPECT_EQ(chat.conversation(earlier)->model, "gpt-6-sol") << "a change of provider waits for the next turn";

    const Uuid hosted = chat.newConversation(ChatScope::vault());
    EXPECT_EQ(chat.conversation(hosted)->model, "auto");
    rig.model->then(answer({"Dry."}));
    rig.model->then(answer({"Clear."}));
    ASSERT_TRUE(rig.send("Is the roof dry?", hosted));
    ASSERT_TRUE(rig.send("And the gutter?", earlier));
    ASSERT_EQ(rig.model->calls(), 2U);
    EXPECT_EQ(rig.model->requests[0].model, "auto");
    // The second request belongs to the older conversation, which still said gpt-6-sol until this
    // turn. The model is settled when a turn starts, and the conversation is updated with it.
    EXPECT_EQ(rig.model->requests[1].model, "auto");
    EXPECT_EQ(chat.conversation(earlier)->model, "auto");
    EXPECT_EQ(rig.lines(hosted).front()["model"], "auto");

    rig.intelligence->setTovuBetaEnabled(false);
    ASSERT_TRUE(rig.until([&] { return !rig.intelligence->usesTovuBeta(); }));
    EXPECT_EQ(rig.defaults->object("tovuBetaIntelligenceEnabled"), nlohmann::json(false));
    EXPECT_EQ(chat.activeModel(), "gpt-6-sol");
    // As with switching on, switching off leaves the conversation alone until its next turn.
    EXPECT_EQ(chat.conversation(hosted)->model, "auto");
    rig.model->then(answer({"Still dry."}));
    ASSERT_TRUE(rig.send("Once more?", hosted));
    ASSERT_EQ(rig.model->calls(), 3U);
    EXPECT_EQ(rig.model->requests[2].model, "gpt-6-sol");
    EXPECT_EQ(chat.conversation(hosted)->model, "gpt-6-sol");
}

TEST(AgentChatState, StreamedTextKeepsTheListingQuietAndTheReplyIsTrimmed) {
    ChatRig rig;
    Gate gate;
    // The text goes out in two pieces, then the gate holds the turn open so that the test can look
    // at it half done. The last line adds no pieces of its own.
    rig.model->then([&](const AgentTurnRequest& request, const AgentModelClient::TextDeltaListener& onText) {
        onText(" Fixed");
        onText(" it.\n");
        gate.pass();
        return answer({})(request, onText);
    });
    int listed = 0;
    rig.chat->listing().addObserver([&] { ++listed; });
    std::optional<bool> taken;
    rig.chat->send("  Fix the gutter \n", ChatScope::vault(), std::nullopt, std::nullopt, std::nullopt,
                   [&](bool value) { taken = value; });
    // With no conversation named and none active, send() makes one and selects it before it
    // returns, so the id can be read at once.
    const Uuid id = *rig.chat->activeID();
    ASSERT_TRUE(
        rig.until([&] { return gate.reached() && rig.texts(id).size() == 2 && rig.texts(id)[1] == " Fixed it.\n"; }));
    // Read once both pieces have arrived. The count must grow after the release, because the end
    // of the turn does change the summary.
    const int whileStreaming = listed;
    EXPECT_TRUE(rig.chat->isResponding());
    // A second question while the first is answered is not taken.
    std::optional<bool> second;
    rig.chat->send("Another", ChatScope::vault(), std::nullopt, std::nullopt, id, [&](bool value) { second = value; });
    // Checked without pumping the queue: a refusal calls back during send(), and no model reply is
    // used up.
    EXPECT_EQ(second, false);
    gate.release();
    ASSERT_TRUE(rig.until([&] { return taken.has_value(); }));
    EXPECT_EQ(taken, true);
    EXPECT_GT(listed, whileStreaming);
    // While streaming, the text is shown as it comes, leading space and line break included. It is
    // trimmed only when the turn ends.
    EXPECT_EQ(rig.texts(id), (std::vector<std::string>{"Fix the gutter", "Fixed it."}));
    EXPECT_FALSE(rig.chat->isResponding());
    EXPECT_EQ(rig.chat->activity(), std::nullopt);
    EXPECT_TRUE(rig.chat->hasEverAsked());
    EXPECT_TRUE(rig.defaults->boolValue("agentChat.hasAsked"));
}

TEST(AgentChatState, ReplyTextWhenNothingUsableStreamed) {
    struct Row {
        const char* what;
        std::vector<std::string> pieces;
        std::string reply;
        std::string shown;
    };
    // The rows differ in what streamed. White space alone with an empty reply leaves nothing to
    // show, so a fixed word is used; a reply that never streamed is shown as it is, untrimmed.
    const std::vector<Row> rows{
        {"only white space streamed, empty reply", {"  ", "\n"}, "", "Done."},
        {"nothing streamed, a reply", {}, " As it was \n", " As it was \n"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        ChatRig rig;
        rig.model->then([row](const AgentTurnRequest&, const AgentModelClient::TextDeltaListener& onText) {
            for (const auto& piece : row.pieces) onText(piece);
            AgentTurnResponse response;
            response.text = row.reply;
            return response;
        });
        ASSERT_TRUE(rig.send("Hello"));
        EXPECT_EQ(rig.texts(*rig.chat->activeID()).back(), row.shown);
    }
}

// Pieces read within the spacing of the last hand-off wait for the clock and then come in one
// change; an activity and the turn's end never overtake the text read before them, whether or not
// its hand-off has come due.
TEST(AgentChatState, StreamedTextIsHandedOverOncePerSpacingAndNothingOvertakesIt) {
    // The spacing is 10 ms on the rig's own clock, which moves only when the test advances it, so
    // held text stays held however slow the machine is.
    ChatRig rig(nullptr, nullptr, std::chrono::milliseconds(10));
    Gate first, second, third;
    // The gates split the turn into stages: after the first piece, after two held pieces, and
    // after a tool call that comes while a third is held.
    rig.model->then([&](const AgentTurnRequest& request, const AgentModelClient::TextDeltaListener& onText) {
        onText("One");
        first.pass();
        onText(" two");
        onText(" three");
        second.pass();
        onText(" four");
        request.runTool(AgentToolCall{"c1", "read_file", R"({"path":"Roof.md"})"});
        third.pass();
        onText(" five");
        AgentTurnResponse response;
        response.text = "One two three four five";
        return response;
    });
    std::optional<bool> taken;
    rig.chat->send("Count", ChatScope::vault(), std::nullopt, std::nullopt, std::nullopt,
                   [&](bool value) { taken = value; });
    const Uuid id = *rig.chat->activeID();
    const auto reply = [&] { return rig.texts(id).size() == 2 ? rig.texts(id)[1] : std::string("(none)"); };
    // The first piece of a turn goes at once.
    ASSERT_TRUE(rig.until([&] { return first.reached() && reply() == "One"; })) << reply();
    first.release();
    ASSERT_TRUE(rig.until([&] { return second.reached(); }));
    // Empties the queue first; otherwise the check below could pass merely because the text had
    // not arrived yet.
    testing::settleMainQueue(rig.main);
    EXPECT_EQ(reply(), "One") << "read within the spacing, held until it has passed";
    int changes = 0;
    // Added after the queue has settled, so that the count covers the hand-off alone.
    const int token = rig.chat->addObserver([&] { ++changes; });
    rig.clock->advance(std::chrono::milliseconds(10));
    ASSERT_TRUE(rig.until([&] { return reply() == "One two three"; })) << reply();
    testing::settleMainQueue(rig.main);
    EXPECT_EQ(changes, 1) << "two pieces, one change";
    rig.chat->removeObserver(token);

    // " four" waits for the clock, but the tool's activity shows it first.
    second.release();
    ASSERT_TRUE(rig.until([&] {
        return third.reached() && rig.chat->activity() && rig.chat->activity()->kind == AgentActivity::Kind::reading;
    }));
    // The clock has not moved since the last hand-off, so this text can only have come out ahead
    // of the activity.
    EXPECT_EQ(reply(), "One two three four");
    // " five" waits for the clock too, and the turn's end takes it.
    third.release();
    ASSERT_TRUE(rig.until([&] { return taken.has_value(); }));
    EXPECT_EQ(reply(), "One two three four five");
}

TEST(AgentChatState, SessionRefusalsComeInOrderAndAreKept) {
    struct Row {
        const char* what;
        bool signedIn;
        bool workspace;
        std::string shown;
    };
    // The first row lacks both and shows the sign-in text, which proves that sign-in is checked
    // before the workspace.
    const std::vector<Row> rows{
        {"neither set up nor a vault", false, false, "Set up Tovu Intelligence in Settings to ask about your notes."},
        {"set up, no workspace", true, false, "This vault is not ready yet."},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        ChatRig rig;
        rig.account->signedIn = row.signedIn;
        // A tool box without a journal makes no workspace.
        if (!row.workspace) rig.chat->reset(rig.parts->toolbox, rig.parts->writer, nullptr, rig.archive);
        EXPECT_EQ(rig.chat->isSignedIn(), row.signedIn);
        // A refused question still counts as taken: it stays in the chat, followed by the refusal,
        // and both are written to the file.
        ASSERT_TRUE(rig.send("What leaks?"));
        const Uuid id = *rig.chat->activeID();
        EXPECT_EQ(rig.texts(id), (std::vector<std::string>{"What leaks?", row.shown}));
        EXPECT_EQ(rig.kinds(id), (std::vector<std::string>{"header", "shown:user", "shown:failure"}));
        EXPECT_EQ(rig.model->calls(), 0U);
        EXPECT_TRUE(rig.defaults->boolValue("agentChat.hasAsked"));
        // No title is asked for a refused first question.
        rig.until([] { return false; }, std::chrono::milliseconds(50));
        EXPECT_EQ(rig.chat->conversation(id)->title, "New chat");
    }
}

TEST(AgentChatState, ATurnThatChangesTheVaultIsKeptAndUndone) {
    ChatRig rig;
    // The first reply calls a tool, so the model is asked again in the same turn and the second
    // reply ends it. The texts of the two passes are joined by a blank line below.
    rig.model->then(answer({"Let me write it."}, {createNote("c1", "Plan", "Fix the gutter.\n")}));
    rig.model->then(answer({"Wrote ", "[[Plan]]."}));
    std::vector<std::string> heard;
    rig.chat->setOnVaultChanged([&] { heard.push_back("vault"); });
    rig.chat->setOnReply([&](const Uuid&, const std::string& text) { heard.push_back("reply:" + text); });
    // Taken before the question, so that the undo can be measured against the untouched vault.
    const auto before = manifest(rig.root);

    ASSERT_TRUE(rig.send("Plan the gutter"));
    const Uuid id = *rig.chat->activeID();
    EXPECT_TRUE(fs::exists(rig.root / "Plan.md"));
    const auto conversation = rig.chat->conversation(id);
    ASSERT_EQ(conversation->messages.size(), 2U);
    const auto& reply = *conversation->messages[1];
    EXPECT_EQ(reply.text, "Let me write it.\n\nWrote [[Plan]].");
    EXPECT_EQ(reply.toolsUsed, std::vector<std::string>{"create_note"});
    ASSERT_TRUE(reply.undoableTurn);
    ASSERT_EQ(reply.notePreviews.size(), 1U);
    EXPECT_EQ(reply.notePreviews[0].relativePath, "Plan.md");
    // The vault change is reported before the reply, so a listener to the reply finds the files
    // already known as changed.
    EXPECT_EQ(heard, (std::vector<std::string>{"vault", "reply:" + reply.text}));
    EXPECT_EQ(rig.body(id), (std::vector<std::string>{"header", "shown:user", "transcript:user", "turn",
                                                      "shown:assistant", "transcript:assistant",
                                                      "transcript:toolResult", "transcript:assistant", "timing"}));
    // The question, the reply with its call, the tool's result and the closing reply. Shown
    // messages, the turn and the timing are not counted.
    EXPECT_EQ(conversation->archivedTranscriptCount, 4);
    // Every line is one JSON object that jq reads back.
    const auto path = rig.parts->archive->relativePath(id);
    // Needs jq on the path of the machine that runs the tests.
    const auto jq = testing::runCommand("jq -c . '" + (rig.root / *path).string() + "' >/dev/null");
    EXPECT_TRUE(jq.succeeded);

    // The undo reports into the active conversation and takes the offer away.
    std::optional<bool> undone;
    rig.chat->undo(*reply.undoableTurn, [&] { undone = true; });
    // A second undo of the same turn while the first runs is ignored.
    bool ignored = false;
    rig.chat->undo(*reply.undoableTurn, [&] { ignored = true; });
    // The second request is ignored but still calls back, during the call itself, so a caller is
    // never left waiting.
    EXPECT_TRUE(ignored);
    ASSERT_TRUE(rig.until([&] { return undone.has_value(); }));
    EXPECT_EQ(rig.chat->undoNotice(), "Undone.");
    EXPECT_EQ(rig.chat->conversation(id)->messages[1]->undoableTurn, std::nullopt);
    auto after = manifest(rig.root);
    // The chat's own file lives under Chats and did not exist before. Undo does not take the
    // conversation back, so it is left out of the comparison.
    std::erase_if(after, [](const auto& entry) { return entry.first.starts_with("Chats"); });
    EXPECT_EQ(after, before);
    // An undo changes files too and reports it in the same way as the turn did.
    EXPECT_EQ(heard.back(), "vault");

    // The next turn clears the notice.
    rig.model->then(answer({"Nothing to do."}));
    ASSERT_TRUE(rig.send("And now?"));
    EXPECT_EQ(rig.chat->undoNotice(), std::nullopt);
}

// A turn that fails after it changed the vault leaves those changes undoable from its failure
// notice, and the notice tells the chat file that the turn ended.
TEST(AgentChatState, AFailedTurnOffersToUndoWhatItChanged) {
    ChatRig rig;
    // The first pass writes the note and the second fails, so the turn ends in an error with a
    // change already on disk.
    rig.model->then(answer({}, {createNote("c1", "Plan", "Fix the gutter.\n")}));
    rig.model->then(failWith(LLMError::upstream(500, "oops")));
    const auto before = manifest(rig.root);
    ASSERT_TRUE(rig.send("Plan the gutter"));
    const Uuid id = *rig.chat->activeID();
    EXPECT_TRUE(fs::exists(rig.root / "Plan.md"));
    const auto failure = rig.chat->conversation(id)->messages.back();
    EXPECT_EQ(failure->role, AgentChatState::Message::Role::failure);
    ASSERT_TRUE(failure->undoableTurn);
    // The notice names the turn it closes. That link is what keeps the turn from being listed as
    // unfinished when the file is read back below.
    EXPECT_EQ(failure->turn, failure->undoableTurn);
    const auto chat = rig.parts->archive->readRelativePath(*rig.parts->archive->relativePath(id));
    ASSERT_TRUE(chat);
    EXPECT_TRUE(chat->unfinishedTurns.empty());
    // The offer to undo is in the file as well as in memory.
    EXPECT_EQ(chat->shown.back().undoableTurn, failure->undoableTurn);

    std::optional<bool> undone;
    rig.chat->undo(*failure->undoableTurn, [&] { undone = true; });
    ASSERT_TRUE(rig.until([&] { return undone.has_value(); }));
    EXPECT_EQ(rig.chat->undoNotice(), "Undone.");
    auto after = manifest(rig.root);
    std::erase_if(after, [](const auto& entry) { return entry.first.starts_with("Chats"); });
    EXPECT_EQ(after, before);
}

TEST(AgentChatState, AConnectionFailureParksTheQuestionAndRetryAnswersInPlace) {
    ChatRig rig;
    // Being offline is a connection failure, the kind that a reconnect tries again without being
    // asked.
    rig.model->then(failWith(platform::URLError(platform::URLErrorCode::notConnectedToInternet)));
    ASSERT_TRUE(rig.send("Is it raining?"));
    const Uuid id = *rig.chat->activeID();
    EXPECT_EQ(rig.texts(id), (std::vector<std::string>{"Is it raining?",
                                                       "No internet connection, so the question was not answered."}));
    const auto question = rig.chat->conversation(id)->messages[0]->id;
    const auto failure = rig.chat->conversation(id)->messages[1]->id;
    EXPECT_TRUE(rig.chat->canResend(question, id));
    // Only a question can be sent again, not the notice that follows it.
    EXPECT_FALSE(rig.chat->canResend(failure, id));

    rig.model->then(answer({"It is dry."}));
    bool retried = false;
    rig.chat->retryAfterReconnect([&] { retried = true; });
    ASSERT_TRUE(rig.until([&] { return retried; }));
    EXPECT_EQ(rig.texts(id), (std::vector<std::string>{"Is it raining?", "It is dry."}));
    // The same message is answered, not a copy of it: the id stays, and the failure is replaced
    // where it stood.
    EXPECT_EQ(rig.chat->conversation(id)->messages[0]->id, question);
    EXPECT_FALSE(rig.chat->canResend(question, id));
    // The question went to the model once more, not twice: the session held it unanswered.
    ASSERT_EQ(rig.model->requests.size(), 2U);
    int asked = 0;
    for (const auto& entry : rig.model->requests[1].messages) {
        if (std::holds_alternative<AgentMessage::User>(entry.value)) ++asked;
    }
    EXPECT_EQ(asked, 1);
    const auto kinds = rig.kinds(id);
    // The file is only added to, so the failure is withdrawn by a further record. The question's
    // transcript record must not be written a second time.
    EXPECT_EQ(std::count(kinds.begin(), kinds.end(), "retracted"), 1);
    EXPECT_EQ(std::count(kinds.begin(), kinds.end(), "transcript:user"), 1);
    // Read back, the failure is gone.
    const auto chatFile = rig.parts->archive->readRelativePath(*rig.parts->archive->relativePath(id));
    ASSERT_TRUE(chatFile);
    ASSERT_EQ(chatFile->shown.size(), 2U);
    EXPECT_EQ(chatFile->shown[1].text, "It is dry.");

    // A failure that is not about the connection parks nothing.
    rig.model->then(failWith(LLMError::upstream(503, "busy")));
    ASSERT_TRUE(rig.send("Again?"));
    EXPECT_EQ(rig.texts(id).back(), "OpenAI had trouble answering. Try again in a moment.");
    bool again = false;
    // Counted after the failed question, so any call made by the retry would show.
    const auto calls = rig.model->calls();
    rig.chat->retryAfterReconnect([&] { again = true; });
    ASSERT_TRUE(rig.until([&] { return again; }));
    // The retry finishes without asking the model, because a server error has not put the question
    // on the waiting list.
    EXPECT_EQ(rig.model->calls(), calls);
}

TEST(AgentChatState, AConversationHeldByAResendTakesNoOtherQuestion) {
    ChatRig rig;
    rig.model->then(failWith(platform::URLError(platform::URLErrorCode::timedOut)));
    ASSERT_TRUE(rig.send("First"));
    const Uuid id = *rig.chat->activeID();
    const auto question = rig.chat->conversation(id)->messages[0]->id;
    rig.model->then(answer({"Answered."}));
    bool resent = false;
    // The conversation counts as busy from this call on, before any turn has started. If it were
    // marked only when the turn began, the two attempts below could slip in.
    rig.chat->resend(question, id, std::nullopt, std::nullopt, [&] { resent = true; });
    // The resend still waits for its retraction and session; nothing else may start a turn here.
    std::optional<bool> typed;
    rig.chat->send("Typed meanwhile", ChatScope::vault(), std::nullopt, std::nullopt, id,
                   [&](bool taken) { typed = taken; });
    EXPECT_EQ(typed, false);
    EXPECT_FALSE(rig.chat->canResend(question, id));
    // The outer optional tells whether the callback came, the inner one holds the reply. Here the
    // callback must come at once and bring none.
    std::optional<std::optional<std::string>> spoken;
    rig.chat->answerSpokenRequest(id, std::nullopt, std::nullopt, [&](auto reply) { spoken = reply; });
    ASSERT_TRUE(spoken.has_value());
    EXPECT_FALSE(spoken->has_value());
    ASSERT_TRUE(rig.until([&] { return resent; }));
    EXPECT_EQ(rig.texts(id), (std::vector<std::string>{"First", "Answered."}));
    // One call for the failed question and one for the resend. The refused attempts reached no
    // model.
    EXPECT_EQ(rig.model->calls(), 2U);
}

TEST(AgentChatState, ResendOfAnOlderFailedQuestionAsksItAnewAtTheEnd) {
    ChatRig rig;
    // One reply for each turn, in order: the failure of First, the answer to Second, and the
    // answer when First is asked again.
    rig.model->then(failWith(LLMError::upstream(500, "oops")));
    rig.model->then(answer({"Fine."}));
    rig.model->then(answer({"Asked again."}));
    ASSERT_TRUE(rig.send("First"));
    const Uuid id = *rig.chat->activeID();
    ASSERT_TRUE(rig.send("Second"));
    const auto first = rig.chat->conversation(id)->messages[0]->id;
    ASSERT_TRUE(rig.chat->canResend(first, id));
    bool done = false;
    // Second has been answered since, so First can no longer be answered in place. The old
    // question and its failure stay, and a copy goes to the end to keep the order of the talk.
    rig.chat->resend(first, id, std::nullopt, std::nullopt, [&] { done = true; });
    ASSERT_TRUE(rig.until([&] { return done; }));
    EXPECT_EQ(rig.texts(id), (std::vector<std::string>{"First", "OpenAI had trouble answering. Try again in a moment.",
                                                       "Second", "Fine.", "First", "Asked again."}));
}

TEST(AgentChatState, ApprovalsAreAnsweredOnceAndDeclinedByAResetOrTheEnd) {
    ChatRig rig;
    rig.model->then(answer({"Hi."}));
    ASSERT_TRUE(rig.send("Hello"));
    const Uuid id = *rig.chat->activeID();
    // The object through which the session's tools ask for approval. The test holds on to it and
    // can still ask after the conversation has been dropped.
    const auto context = rig.chat->conversation(id)->session->conversation();
    const auto ask = [&](const AgentChangeRequest& request) {
        // approve() blocks until the question is decided, and the decision needs the main queue.
        // It therefore runs on another thread while this one pumps; called here it would wait for
        // ever.
        return std::async(std::launch::async, [context, request] { return context->approve(request); });
    };
    // The question reaches the controller through the main queue.
    const auto decided = [&](std::future<bool> decision) {
        EXPECT_TRUE(rig.until([&] { return decision.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
        return decision.get();
    };

    AgentChangeRequest move{Uuid::random(), "Move Roof.md to Home", "This chat has read notes in Work."};
    auto first = ask(move);
    ASSERT_TRUE(rig.until([&] { return rig.chat->conversation(id)->pendingChange.has_value(); }));
    EXPECT_EQ(rig.chat->conversation(id)->pendingChange, move);
    EXPECT_EQ(rig.chat->activity(), AgentActivity::of(AgentActivity::Kind::awaitingApproval));
    // A waiting question sets the unread mark like a reply, since the turn cannot go on without an
    // answer.
    EXPECT_TRUE(rig.chat->conversation(id)->hasUnreadReply);
    rig.chat->answer(move.id, AgentChangeDecision::decline);
    // The first answer has settled the question, so this opposite one has no effect and the result
    // below stays false.
    rig.chat->answer(move.id, AgentChangeDecision::allow);
    EXPECT_FALSE(first.get());
    EXPECT_EQ(rig.chat->conversation(id)->pendingChange, std::nullopt);
    EXPECT_FALSE(rig.chat->allowsCrossVaultChangesWithoutAsking());

    AgentChangeRequest copy{Uuid::random(), "Copy Plan.md to Home", std::nullopt};
    auto always = ask(copy);
    ASSERT_TRUE(rig.until([&] { return rig.chat->conversation(id)->pendingChange.has_value(); }));
    // Allows this change and stores the setting, which is then read from the file itself and not
    // from memory.
    rig.chat->answer(copy.id, AgentChangeDecision::allowAlways);
    EXPECT_TRUE(always.get());
    const auto stored =
        testing::runCommand("jq -r .allowsCrossVaultChangesWithoutAsking '" + rig.defaults->filePath().string() + "'");
    EXPECT_EQ(stored.output, "true\n");
    // Allowed from then on without a question.
    EXPECT_TRUE(decided(ask(AgentChangeRequest{Uuid::random(), "Another", std::nullopt})));
    EXPECT_EQ(rig.chat->conversation(id)->pendingChange, std::nullopt);

    // Without this the next request would be allowed at once and there would be nothing pending
    // for the reset to drop.
    rig.chat->setAllowsCrossVaultChangesWithoutAsking(false);
    auto dropped = ask(AgentChangeRequest{Uuid::random(), "Dropped by a reset", std::nullopt});
    ASSERT_TRUE(rig.until([&] { return rig.chat->conversation(id)->pendingChange.has_value(); }));
    rig.chat->reset(std::shared_ptr<AgentWorkspace>(), nullptr);
    // No pumping is needed: the reset itself declines the waiting question and so frees the
    // blocked thread.
    EXPECT_FALSE(dropped.get());
    // The conversation is gone: asked again, its session is declined at once.
    EXPECT_FALSE(decided(ask(AgentChangeRequest{Uuid::random(), "No conversation", std::nullopt})));

    // A controller released while a question waits declines it.
    ChatRig second;
    second.model->then(answer({"Hi."}));
    ASSERT_TRUE(second.send("Hello"));
    // Fetched before the controller goes, because the conversation can no longer be reached
    // through it afterwards.
    const auto secondContext = second.chat->conversation(*second.chat->activeID())->session->conversation();
    auto orphan = std::async(std::launch::async, [secondContext] {
        return secondContext->approve(AgentChangeRequest{Uuid::random(), "Orphan", std::nullopt});
    });
    ASSERT_TRUE(
        second.until([&] { return second.chat->conversation(*second.chat->activeID())->pendingChange.has_value(); }));
    // This resets the rig's pointer and so destroys the controller. It is not the controller's own
    // reset() used above.
    second.chat.reset();
    // A wait with a limit reports a missing decline as a failed check before get() would block on
    // it.
    EXPECT_EQ(orphan.wait_for(tovu::testing::scaled(std::chrono::seconds(5))), std::future_status::ready);
    EXPECT_FALSE(orphan.get());
}

TEST(AgentChatState, TheTranscriptMarkerCountsOnlyWhatWasWritten) {
    ChatRig rig;
    // Transcript records: the question (1), then the reply's pass: the call (2), its result (3)
    // and the answer (4). The third fails: that pass stops after one record.
    rig.archive->failKind = "transcript";
    // Counts only records of the chosen kind, so the shown messages in between do not move the
    // failing write.
    rig.archive->failAt = 3;
    rig.model->then(answer({"Reading."}, {AgentToolCall{"c1", "read_file", R"({"path":"Roof.md"})"}}));
    rig.model->then(answer({"It leaks."}));
    ASSERT_TRUE(rig.send("Does it leak?"));
    const Uuid id = *rig.chat->activeID();
    // The question and the call were kept. The result failed, and the answer after it was not
    // tried, so the marker stays at 2 and the next pass starts from the result.
    EXPECT_EQ(rig.chat->conversation(id)->archivedTranscriptCount, 2);
    // The result and the answer are missing, but the shown reply and the timing are there: a
    // failed transcript record does not stop the other kinds.
    EXPECT_EQ(rig.body(id), (std::vector<std::string>{"header", "shown:user", "transcript:user", "turn",
                                                      "shown:assistant", "transcript:assistant", "timing"}));
    const auto logged = llmtest::loggedMessages();
    // The log line carries a placeholder in place of the details.
    EXPECT_NE(std::find(logged.begin(), logged.end(), "Could not keep a chat turn: <private>"), logged.end());

    // The next pass begins with the message that failed: none twice, none skipped.
    rig.model->then(answer({"Still."}));
    ASSERT_TRUE(rig.send("And now?"));
    const auto chatFile = rig.parts->archive->readRelativePath(*rig.parts->archive->relativePath(id));
    ASSERT_TRUE(chatFile);
    // Compares the whole transcript, so a record written twice or left out by the second pass
    // would show.
    EXPECT_EQ(chatFile->transcript, rig.chat->conversation(id)->session->transcript());
}

TEST(AgentChatState, AToolResultThatIsNotUTF8IsKeptAndLaterTurnsAreKeptToo) {
    ChatRig rig;
    // A file name that is Latin-1, as a synced folder may hold.
    testing::writeFile(rig.root / "caf\xe9.md", "# Cafe\n");
    // The listing puts the raw file name into a tool result, and from there it has to go into a
    // line of JSON, which must be UTF-8.
    rig.model->then(answer({}, {AgentToolCall{"c1", "list_directory", "{}"}}));
    rig.model->then(answer({"Listed."}));
    ASSERT_TRUE(rig.send("What is here?"));
    const Uuid id = *rig.chat->activeID();
    rig.model->then(answer({"Still here."}));
    ASSERT_TRUE(rig.send("And now?"));
    const auto transcript = rig.chat->conversation(id)->session->transcript();
    // The marker has reached the end of the transcript, so the odd name has not stopped later
    // records. The cast avoids comparing signed with unsigned.
    EXPECT_EQ(rig.chat->conversation(id)->archivedTranscriptCount, static_cast<std::int64_t>(transcript.size()));
    const auto file = rig.parts->archive->readRelativePath(*rig.parts->archive->relativePath(id));
    ASSERT_TRUE(file);
    ASSERT_EQ(file->transcript.size(), transcript.size());
    // Index 2 is the tool result, after the question at 0 and the reply with the call at 1.
    const auto& listed = std::get<AgentMessage::ToolResult>(file->transcript[2].value);
    // The byte E9 is not valid UTF-8 on its own, so the file holds the replacement character
    // U+FFFD in its place, written EF BF BD.
    EXPECT_NE(listed.content.find("caf\xef\xbf\xbd.md"), std::string::npos) << listed.content;
    EXPECT_EQ(file->shown.size(), 4U);
}

TEST(AgentChatState, SettingsThatCannotBeWrittenAreLoggedAndTheChatGoesOn) {
    ChatRig rig;
    rig.model->then(answer({"Hi."}));
    // The preferences folder becomes a file: every later write of the defaults fails.
    const auto prefs = rig.defaults->filePath().parent_path();
    fs::remove_all(prefs);
    // Nothing can be created below a plain file, so the writes fail whatever rights the test runs
    // with.
    testing::writeFile(prefs, "not a folder");
    ASSERT_TRUE(rig.send("Hello"));
    const Uuid id = *rig.chat->activeID();
    EXPECT_EQ(rig.texts(id), (std::vector<std::string>{"Hello", "Hi."}));
    const auto context = rig.chat->conversation(id)->session->conversation();
    AgentChangeRequest request{Uuid::random(), "Copy Roof.md to Home", std::nullopt};
    auto decision = std::async(std::launch::async, [context, request] { return context->approve(request); });
    ASSERT_TRUE(rig.until([&] { return rig.chat->conversation(id)->pendingChange.has_value(); }));
    rig.chat->answer(request.id, AgentChangeDecision::allowAlways);
    // The decision is passed on although the setting could not be stored; the failure costs only
    // the memory of it.
    EXPECT_TRUE(decision.get());
    EXPECT_EQ(rig.chat->conversation(id)->pendingChange, std::nullopt);
    const auto logged = llmtest::loggedMessages();
    // At least two settings were lost: that a question has been asked, and that changes are always
    // allowed.
    EXPECT_GE(std::count(logged.begin(), logged.end(), "Could not keep a chat setting: <private>"), 2);
}

TEST(AgentChatState, TheFirstFailedWriteLeavesTheConversationUnkeptAndTheNextBeginsTheFile) {
    ChatRig rig;
    rig.archive->failKind = "shown";
    // The very first shown record fails, and that is the write that would have begun the file.
    rig.archive->failAt = 1;
    rig.model->then(answer({"Hi."}));
    ASSERT_TRUE(rig.send("Hello"));
    const Uuid id = *rig.chat->activeID();
    // The shown question was lost; the transcript pass began the file.
    EXPECT_EQ(rig.body(id), (std::vector<std::string>{"header", "transcript:user", "turn", "shown:assistant",
                                                      "transcript:assistant", "timing"}));
    // The question is still in the conversation. A failed write loses the record in the file and
    // nothing in memory.
    EXPECT_EQ(rig.texts(id), (std::vector<std::string>{"Hello", "Hi."}));
}

TEST(AgentChatState, TitlesComeFromTheModelOrTheQuestionAndNeverOverwriteAName) {
    struct Row {
        const char* what;
        std::string reply;
        std::string title;
    };
    // The first answer is trimmed and used. The second is blank after trimming, so the question
    // itself becomes the title.
    const std::vector<Row> rows{
        {"a title with spaces around", "  Gutter repair \n", "Gutter repair"},
        {"a blank answer", " \n ", "Fix the gutter before the rain comes"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        ChatRig rig;
        rig.answerTitlesWith(row.reply);
        rig.model->then(answer({"On it."}));
        ASSERT_TRUE(rig.send("Fix the gutter before the rain comes"));
        const Uuid id = *rig.chat->activeID();
        // Waits for the title in the archive and not just the one in memory, because the header
        // lines are read straight from the file below.
        ASSERT_TRUE(rig.until([&] { return rig.chat->conversation(id)->archivedTitle == row.title; }));
        EXPECT_EQ(rig.chat->conversation(id)->title, row.title);
        std::vector<std::string> headerTitles;
        for (const auto& line : rig.lines(id)) {
            if (line["record"] == "header") headerTitles.push_back(line["title"]);
        }
        // The title may be made before the file is begun; then the file begins with it.
        ASSERT_FALSE(headerTitles.empty());
        // A new title is written as a further header, so the last header is the one that holds.
        EXPECT_EQ(headerTitles.back(), row.title);
        if (headerTitles.size() > 1) {
            EXPECT_EQ(headerTitles, (std::vector<std::string>{"New chat", row.title}));
        }
    }
}

TEST(AgentChatState, StoredChatsLoadOnceWithTheirTranscriptsAndLatestTitles) {
    ChatRig rig;
    auto& archive = *rig.parts->archive;
    const auto headerAt = [](const char* title, double minutesAgo) {
        ChatHeader header;
        header.id = Uuid::random();
        header.title = title;
        header.model = "gpt-6-luna";
        // Creation times 30, 20 and 10 minutes back give the list a known order, newest first.
        header.createdAt = Date::fromUnix(std::floor(Date::now().unixSeconds() - minutesAgo * 60));
        header.instructions = "Be brief.";
        return header;
    };
    const auto shown = [](const char* text, Role role) {
        return ChatRecord{AgentChatState::Message::make(role, text, Date::fromUnix(1700000000)).stored()};
    };
    auto oldest = headerAt("Oldest", 30);
    auto middle = headerAt("Middle", 20);
    middle.scope = ChatScope{ChatScope::Kind::folder, "Projects", std::nullopt};
    auto newest = headerAt("Newest", 10);
    for (const auto* header : {&oldest, &middle, &newest}) archive.begin(*header);
    const auto keep = [&](const ChatHeader& header, const ChatRecord& record) {
        archive.append(record, header.id, [&] { return header; });
    };
    keep(oldest, shown("Old question", Role::user));
    keep(oldest, ChatRecord{AgentMessage{AgentMessage::User{"Old question"}}});
    const auto withdrawn = AgentChatState::Message::make(Role::failure, "Withdrawn", Date::fromUnix(1700000000));
    keep(middle, ChatRecord{withdrawn.stored()});
    // Withdraws the only message of this chat, which must then load with an empty list.
    keep(middle, ChatRecord{ChatRecord::Retracted{withdrawn.id}});
    auto renamed = newest;
    renamed.title = "Renamed";
    // A second header with the same id, as a change of title writes it. The later one decides the
    // title.
    keep(newest, ChatRecord{renamed});
    // A second, older file of the newest chat.
    auto copy = newest;
    // An hour older and with the same id, so it must neither appear as a chat of its own nor
    // replace the newer title.
    copy.createdAt = Date::fromUnix(newest.createdAt.unixSeconds() - 3600);
    copy.title = "Stale copy";
    testing::writeFile(archive.folderURL() / "copy.jsonl", chatRecordLine(ChatRecord{copy}));

    // Made before loading, to show that stored chats are added beside what is in memory and do not
    // take over the selection.
    const Uuid inMemory = rig.chat->newConversation(ChatScope::vault());
    bool loaded = false;
    rig.chat->loadStoredChats([&] { loaded = true; });
    ASSERT_TRUE(rig.until([&] { return loaded; }));
    const auto& list = rig.chat->conversations();
    // The one in memory and three from the archive; the copy has merged into the newest.
    ASSERT_EQ(list.size(), 4U);
    EXPECT_EQ(list[0]->id, inMemory);
    EXPECT_EQ(list[1]->title, "Renamed");
    EXPECT_EQ(list[1]->archivedTitle, "Renamed");
    EXPECT_EQ(list[2]->scope, middle.scope);
    EXPECT_TRUE(list[2]->messages.empty());
    EXPECT_EQ(list[3]->scope, ChatScope::vault());
    // Only the transcript record counts, not the shown question written before it.
    EXPECT_EQ(list[3]->archivedTranscriptCount, 1);
    EXPECT_TRUE(list[3]->isArchived);
    // Loading makes no session. The first turn does, from the transcript kept in the file.
    EXPECT_EQ(list[3]->session, nullptr);
    EXPECT_EQ(rig.chat->activeID(), inMemory);

    // Loading again adds nothing twice; the copy's path leads to the newest chat.
    loaded = false;
    rig.chat->loadStoredChats([&] { loaded = true; });
    ASSERT_TRUE(rig.until([&] { return loaded; }));
    EXPECT_EQ(rig.chat->conversations().size(), 4U);
    std::optional<std::optional<Uuid>> opened;
    rig.chat->conversationArchivedAt(archive.folder() + "/copy.jsonl", [&](auto id) { opened = id; });
    ASSERT_TRUE(rig.until([&] { return opened.has_value(); }));
    // The copy's path is known although the copy was not listed, and it opens the chat that stands
    // for both files.
    EXPECT_EQ(*opened, newest.id);

    // The restored transcript starts the first session: the model hears the old question.
    rig.chat->select(oldest.id);
    rig.model->then(answer({"Answered."}));
    ASSERT_TRUE(rig.send("New question"));
    ASSERT_EQ(rig.model->requests.size(), 1U);
    // The old question comes from the file and the new one from this turn. Without the restored
    // transcript there would be one message.
    ASSERT_EQ(rig.model->requests[0].messages.size(), 2U);
    EXPECT_EQ(rig.model->requests[0].messages[0], (AgentMessage{AgentMessage::User{"Old question"}}));
    // Only the later transcript messages were written.
    const auto file = archive.readRelativePath(*archive.relativePath(oldest.id));
    ASSERT_TRUE(file);
    // The old record was already in the file. Had the turn written the transcript from its start,
    // the file would hold that question twice.
    EXPECT_EQ(file->transcript, rig.chat->conversation(oldest.id)->session->transcript());
}

TEST(AgentChatState, ChatPathsFromOutsideOpenOnlyChatFilesOfTheChatsFolder) {
    ChatRig rig;
    auto& archive = *rig.parts->archive;
    ChatHeader header;
    header.id = Uuid::random();
    header.title = "Kept";
    header.model = "gpt-6-luna";
    header.createdAt = Date::fromUnix(1700000000);
    archive.begin(header);
    const std::string path = *archive.relativePath(header.id);
    // A true copy of a chat file outside the folder, so it can only be refused for where it lies
    // and not for what it holds.
    testing::writeFile(rig.root / "Elsewhere.jsonl", testing::readFile(rig.root / path));
    // The link stands in the folder and leads to a real chat file, and is refused all the same.
    fs::create_symlink(rig.root / path, archive.folderURL() / "link.jsonl");
    const auto open = [&](const std::string& relative) {
        std::optional<std::optional<Uuid>> opened;
        rig.chat->conversationArchivedAt(relative, [&](auto id) { opened = id; });
        // The callback comes for a refused path as well, bringing no id.
        EXPECT_TRUE(rig.until([&] { return opened.has_value(); }));
        return opened.value_or(std::nullopt);
    };
    // In turn: outside the folder, a link, a climb out of the folder, an absolute path and a file
    // that does not exist.
    for (const std::string& refused : std::vector<std::string>{"Elsewhere.jsonl", archive.folder() + "/link.jsonl",
                                                               archive.folder() + "/../Elsewhere.jsonl", "/etc/passwd",
                                                               archive.folder() + "/missing.jsonl"}) {
        SCOPED_TRACE(refused);
        EXPECT_EQ(open(refused), std::nullopt);
    }
    // A refused path must not leave a conversation behind.
    EXPECT_TRUE(rig.chat->conversations().empty());
    EXPECT_EQ(open(path), header.id);
    ASSERT_EQ(rig.chat->conversations().size(), 1U);
    // The second time the chat is found in memory and not loaded again, so the count stays at one.
    EXPECT_EQ(open(path), header.id);
    EXPECT_EQ(rig.chat->conversations().size(), 1U);
    EXPECT_EQ(rig.chat->archiveRootURL(), archive.rootURL());
}

TEST(AgentChatState, SpokenRequestsBeginInTheArchiveAnswerAndMarkNotSent) {
    ChatRig rig;
    rig.answerTitlesWith("Roof repair");
    // The outer optional tells whether the callback came, the inner one whether a request was
    // begun. Its pair holds the conversation's id and the path of its file.
    std::optional<std::optional<std::pair<Uuid, std::string>>> begun;
    rig.chat->beginSpokenRequest("  What about the roof?\n", [&](auto result) { begun = result; });
    ASSERT_TRUE(rig.until([&] { return begun.has_value(); }));
    ASSERT_TRUE(*begun);
    const auto [id, path] = **begun;
    // A spoken request does not take over the selection, though its conversation goes to the top
    // of the list.
    EXPECT_EQ(rig.chat->activeID(), std::nullopt);
    EXPECT_EQ(rig.chat->conversations()[0]->id, id);
    ASSERT_TRUE(rig.until([&] { return rig.chat->conversation(id)->archivedTitle == "Roof repair"; }));
    // The question is in the file before any turn has run, so it is not lost if the answer never
    // comes. The second header brings the title.
    EXPECT_EQ(rig.kinds(id), (std::vector<std::string>{"header", "shown:user", "header"}));
    std::optional<std::optional<Uuid>> opened;
    rig.chat->conversationArchivedAt(path, [&](auto found) { opened = found; });
    // No pumping here: the conversation is already in memory, so the path is matched during the
    // call.
    EXPECT_EQ(opened, std::optional<std::optional<Uuid>>(id));

    rig.model->then(answer({"It ", "holds."}));
    std::optional<std::optional<std::string>> answered;
    // The second argument reaches the model as the request's context and is not part of the
    // question.
    rig.chat->answerSpokenRequest(id, "Answer in the chat.", std::nullopt, [&](auto reply) { answered = reply; });
    ASSERT_TRUE(rig.until([&] { return answered.has_value(); }));
    EXPECT_EQ(*answered, std::optional<std::string>("It holds."));
    EXPECT_EQ(rig.model->requests[0].context, "Answer in the chat.");
    // Answered once: asking again runs no turn.
    answered.reset();
    rig.chat->answerSpokenRequest(id, std::nullopt, std::nullopt, [&](auto reply) { answered = reply; });
    // The question already has its answer, so the refusal comes during the call and the model
    // count stays at 1.
    ASSERT_TRUE(answered.has_value());
    EXPECT_FALSE(answered->has_value());
    EXPECT_EQ(rig.model->calls(), 1U);

    // Not sent: a failure the user can resend.
    std::optional<std::optional<std::pair<Uuid, std::string>>> later;
    rig.chat->beginSpokenRequest("Call the roofer", [&](auto result) { later = result; });
    ASSERT_TRUE(rig.until([&] { return later.has_value(); }));
    const Uuid notSent = (*later)->first;
    bool marked = false;
    rig.chat->markSpokenRequestNotSent(notSent, [&] { marked = true; });
    ASSERT_TRUE(rig.until([&] { return marked; }));
    EXPECT_EQ(rig.texts(notSent).back(), "Tovu closed before this was sent. Tap Try Again to send it.");
    EXPECT_TRUE(rig.chat->conversation(notSent)->hasUnreadReply);
    // The notice is a failure like any other, which is what makes the question before it open to a
    // resend.
    EXPECT_TRUE(rig.chat->canResend(rig.chat->conversation(notSent)->messages[0]->id, notSent));
    EXPECT_EQ(rig.body(notSent), (std::vector<std::string>{"header", "shown:user", "shown:failure"}));

    std::optional<SpokenRequest::Route> routed;
    // The scripted title answer also serves the routing question. A word that is no route falls
    // back to chat.
    rig.answerTitlesWith("Neither");
    rig.chat->route("Write a poem", [&](SpokenRequest::Route route) { routed = route; });
    ASSERT_TRUE(rig.until([&] { return routed.has_value(); }));
    EXPECT_EQ(routed, SpokenRequest::Route::chat);
    routed.reset();
    // The capital letter and the full stop do not matter; the answer is still read as note.
    rig.answerTitlesWith("Note.");
    rig.chat->route("Write a poem", [&](SpokenRequest::Route route) { routed = route; });
    ASSERT_TRUE(rig.until([&] { return routed.has_value(); }));
    EXPECT_EQ(routed, SpokenRequest::Route::note);
}

TEST(AgentChatState, SpokenRequestsNeedAnArchiveAndTextAndRefusalsAreKept) {
    ChatRig rig;
    std::optional<std::optional<std::pair<Uuid, std::string>>> begun;
    // Nothing is left after trimming, so it is refused during the call and no conversation is
    // made.
    rig.chat->beginSpokenRequest(" \n ", [&](auto result) { begun = result; });
    ASSERT_TRUE(begun.has_value());
    EXPECT_FALSE(begun->has_value());
    EXPECT_TRUE(rig.chat->conversations().empty());

    begun.reset();
    rig.chat->beginSpokenRequest("Is it dry?", [&](auto result) { begun = result; });
    ASSERT_TRUE(rig.until([&] { return begun.has_value(); }));
    const Uuid id = (*begun)->first;
    // Signed out after the request was begun, so the refusal comes from the answering step.
    rig.account->signedIn = false;
    std::optional<std::optional<std::string>> answered;
    rig.chat->answerSpokenRequest(id, std::nullopt, std::nullopt, [&](auto reply) { answered = reply; });
    ASSERT_TRUE(rig.until([&] { return answered.has_value(); }));
    // The callback has come, but without a reply. The reason stands in the chat as a failure and,
    // once only, in the file.
    EXPECT_EQ(*answered, std::nullopt);
    EXPECT_EQ(rig.texts(id).back(), "Set up Tovu Intelligence in Settings to ask about your notes.");
    const auto kinds = rig.kinds(id);
    EXPECT_EQ(std::count(kinds.begin(), kinds.end(), "shown:failure"), 1);

    // Without an archive a spoken request has nowhere to be kept, so it is refused before a
    // conversation is made.
    rig.chat->reset(std::shared_ptr<AgentWorkspace>(), nullptr);
    begun.reset();
    rig.chat->beginSpokenRequest("Is it dry?", [&](auto result) { begun = result; });
    ASSERT_TRUE(begun.has_value());
    EXPECT_FALSE(begun->has_value());
    EXPECT_TRUE(rig.chat->conversations().empty());
}

TEST(AgentChatState, AResetWhileAReplyStreamsKeepsNothingOfIt) {
    ChatRig rig;
    Gate gate;
    rig.model->then([&](const AgentTurnRequest& request, const AgentModelClient::TextDeltaListener& onText) {
        // Half a reply is out when the gate holds the turn. The rest follows after the reset, when
        // its conversation no longer exists.
        onText("Half");
        gate.pass();
        return answer({" done."})(request, onText);
    });
    int replies = 0;
    rig.chat->setOnReply([&](const Uuid&, const std::string&) { ++replies; });
    std::optional<bool> taken;
    rig.chat->send("Tell me", ChatScope::vault(), std::nullopt, std::nullopt, std::nullopt,
                   [&](bool value) { taken = value; });
    const Uuid id = *rig.chat->activeID();
    ASSERT_TRUE(rig.until([&] { return gate.reached(); }));
    // Read before the reset, with the turn still held, so that any later write by the abandoned
    // turn shows as a difference.
    const auto kindsBefore = rig.kinds(id);
    rig.chat->reset(rig.parts->toolbox, rig.parts->writer, rig.parts->journal, rig.archive);
    gate.release();
    // The sender's callback still comes, although the reply is thrown away.
    ASSERT_TRUE(rig.until([&] { return taken.has_value(); }));
    EXPECT_TRUE(rig.chat->conversations().empty());
    EXPECT_EQ(replies, 0);
    EXPECT_EQ(rig.kinds(id), kindsBefore);
}

}  // namespace
}  // namespace tovu
