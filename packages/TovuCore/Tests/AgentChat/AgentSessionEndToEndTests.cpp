/*
 * Runs whole agent turns against real vaults on disk, with only the Responses API replaced by a
 * loopback server. EndToEnd opens and indexes a vault, builds its agent parts and connects the
 * client. Each test then scripts the server, sends a question through AgentSession and checks the
 * files, the returned turn and the requests that were sent. The server's handlers keep no state of
 * their own: they pick the next answer from the request body, which carries the conversation so
 * far. The tests cover a search, read, edit and undo, a turn stopped by its tool limit, and a
 * change that needs the user's consent.
 */
#include "TovuCore/AgentChat/AgentSession.h"
#include "TovuCore/AgentChat/AgentStack.h"
#include "TovuCore/AgentChat/ChatArchive.h"
#include "TovuCore/AgentChat/MultiVaultAgentWorkspace.h"
#include "TovuCore/AgentChat/SingleVaultAgentWorkspace.h"
#include "TovuCore/LLM/CredentialStore.h"
#include "TovuCore/NoteStore/NoteStore.h"
#include "TovuCore/OpenAI/OpenAIResponsesClient.h"
#include "TovuCore/Search/SearchIndexer.h"
#include "TovuCore/Session/VaultSession.h"

#include "../LLM/FakeResponsesServer.h"
#include "../LLM/LLMTestSupport.h"
#include "ResponsesClientFixture.h"
#include "VaultManifest.h"

#include "TovuPlatform/crypto/Sha256.h"
#include "TovuTestSupport/ScopedEnvironment.h"
#include "TovuTestSupport/TemporaryDirectory.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <map>
#include <set>

namespace tovu {
namespace {

namespace fs = std::filesystem;
using llmtest::apiPath;
using llmtest::Reply;
using llmtest::sse;
using nlohmann::json;

using agenttest::functionCall;
using agenttest::streamed;

// The outputs a request body carries, by call id.
std::map<std::string, std::string> outputsOf(const json& body) {
    std::map<std::string, std::string> outputs;
    for (const auto& item : body["input"]) {
        // Only text outputs are collected, so an output in any other form is left out of the count
        // the scripts go by. A repeated call id would keep its last output.
        if (item["type"] == "function_call_output" && item["output"].is_string()) {
            outputs[item["call_id"].get<std::string>()] = item["output"].get<std::string>();
        }
    }
    return outputs;
}

using agenttest::manifest;

// A real vault opened as a session, its agent parts, and the OpenAI client with an API key
// talking to a loopback fake of the Responses API.
struct EndToEnd {
    // Declared first because the environment and the root are built from its path, and destroyed
    // last, after everything that uses the folder.
    testing::TemporaryDirectory folder;
    // Points the data and config folders into the temporary folder, so a run neither reads nor
    // changes the user's own. Tracing is unset in case the outer environment switches it on.
    testing::ScopedEnvironment environment{{{"XDG_DATA_HOME", (folder.path() / "data").string()},
                                            {"XDG_CONFIG_HOME", (folder.path() / "config").string()},
                                            {"TOVU_AGENT_TRACE", std::nullopt}}};
    fs::path root = folder.path() / "Vault";
    llmtest::FakeResponsesServer fake;
    // The client is built on a reference to this session, so it is declared earlier and outlives
    // the fixture's own pointer to the client.
    std::unique_ptr<platform::URLSession> urlSession = llmtest::loopbackSession();
    std::shared_ptr<VaultSession> vault;
    std::shared_ptr<AgentStack::Parts> parts;
    std::shared_ptr<OpenAIResponsesClient> client;

    EndToEnd() {
        // Dates both notes a minute back, so a later edit gets a clearly different modification
        // time.
        const auto written = fs::file_time_type::clock::now() - std::chrono::minutes(1);
        testing::writeFile(root / "Roof.md", "# Roof\n\nThe gutter leaks.\n");
        testing::writeFile(root / "Garden.md", "# Garden\n\nTomatoes.\n");
        for (const auto* name : {"Roof.md", "Garden.md"}) fs::last_write_time(root / name, written);
        vault = VaultSession::open(root);
        const auto notes = vault->notes()->listNotes(false);
        // Reconciling takes the listing together with a fingerprint for each relative path. Doing
        // it in the constructor means the index has been brought up to date before a test sends
        // its first question.
        std::unordered_map<std::string, SearchFingerprint> listed;
        for (const auto& note : notes) listed[note.relativePath] = SearchIndexer::listedFingerprint(note);
        vault->indexer()->reconcile(notes, listed);
        parts = agent(*vault);
        client = agenttest::apiKeyClient(*urlSession, fake.server.port());
    }
    ~EndToEnd() {
        // The parts were made from the vault, so they are let go before it closes.
        parts.reset();
        if (vault) vault->close();
    }
    std::shared_ptr<SingleVaultAgentWorkspace> workspace() const {
        return std::make_shared<SingleVaultAgentWorkspace>(parts->toolbox, parts->journal, parts->writer,
                                                           AgentToolOutputCap::defaultCharacters);
    }
};

TEST(AgentSessionEndToEnd, SearchReadAndEditAVaultOverTheResponsesAPI) {
    EndToEnd rig;
    // Each answer is chosen from the body: the outputs it carries say how far the turn is.
    rig.fake.respond(apiPath, [](const httplib::Request& request) {
        const auto body = json::parse(request.body);
        // No outputs means the turn has just begun, one means the search has run, two the read and
        // three the edit. The handler therefore needs no counter.
        const auto outputs = outputsOf(body);
        if (outputs.empty())
            return streamed({"Let me look."}, {functionCall("c1", "search_notes", {{"query", "gutter"}})});
        if (outputs.size() == 1) return streamed({}, {functionCall("c2", "read_file", {{"path", "Roof.md"}})});
        if (outputs.size() == 2) {
            const auto& read = outputs.at("c2");
            // The marker is 19 characters long, so the revision starts right after it and runs to
            // the end of the line. Taking it from the read output, as a model would, checks that
            // read_file supplies what edit_file asks for.
            const auto at = read.find("expected_revision: ") + 19;
            const auto revision = read.substr(at, read.find('\n', at) - at);
            return streamed({}, {functionCall("c3", "edit_file",
                                              {{"path", "Roof.md"},
                                               {"old_text", "The gutter leaks."},
                                               {"new_text", "The gutter was fixed."},
                                               {"expected_revision", revision}})});
        }
        return streamed({"Fixed ", "[[Roof]]."}, {});
    });
    // Taken before the turn, so that the undo at the end can be compared with the untouched vault.
    const auto before = manifest(rig.root);
    AgentSession session(rig.client, rig.workspace(), "gpt-6-luna", AgentSession::instructions({}));
    std::string streamedText;
    const auto turn = session.send("Mark the gutter fixed", std::nullopt, std::nullopt, "Garden.md",
                                   [&](std::string_view piece) { streamedText += piece; }, {});

    EXPECT_EQ(testing::readFile(rig.root / "Roof.md"), "# Roof\n\nThe gutter was fixed.\n");
    // The reply is the last model call's text alone, while the listener also received the text
    // that came before the first tool. The pieces of one answer are joined as they are, and a
    // blank line parts the texts of different calls.
    EXPECT_EQ(turn.reply, "Fixed [[Roof]].");
    EXPECT_EQ(streamedText, "Let me look.\n\nFixed [[Roof]].");
    EXPECT_EQ(turn.toolsUsed, (std::vector<std::string>{"search_notes", "read_file", "edit_file"}));
    EXPECT_TRUE(turn.changedTheVault);
    const auto actions = rig.parts->journal->undoableActions(turn.id);
    ASSERT_EQ(actions.size(), 1U);
    EXPECT_EQ(actions[0].state, AgentAction::State::committed);
    bool citedRoof = false;
    // Looks for Roof.md among the citations rather than comparing the whole list, so further
    // citations do not fail the test.
    for (const auto& citation : turn.citations) citedRoof = citedRoof || citation.relativePath == "Roof.md";
    EXPECT_TRUE(citedRoof);
    ASSERT_EQ(turn.notePreviews.size(), 1U);
    EXPECT_EQ(turn.notePreviews[0].relativePath, "Roof.md");
    EXPECT_EQ(turn.notePreviews[0].change, AgentNotePreview::Change::updated);
    // Replacing one line with another counts once, in the last field, and not as a line added and
    // a line removed.
    EXPECT_EQ(turn.notePreviews[0].lineChange, (NoteLineChange{0, 0, 1}));
    ASSERT_TRUE(turn.timing);
    // Three answers that call a tool and the closing one.
    ASSERT_EQ(turn.timing->modelCalls.size(), 4U);
    for (const auto& call : turn.timing->modelCalls) {
        EXPECT_EQ(call.usage, (AgentTokenUsage{100, 0, 7, 0}));
        EXPECT_EQ(call.servedModel, "gpt-6-luna-0501");
        EXPECT_EQ(call.failure, std::nullopt);
    }
    ASSERT_EQ(turn.timing->tools.size(), 3U);
    for (const auto& tool : turn.timing->tools) EXPECT_FALSE(tool.failed) << tool.name;
    // The first request carried the key, the tools and the question.
    const auto requests = rig.fake.requestsTo(apiPath);
    ASSERT_EQ(requests.size(), 4U);
    EXPECT_EQ(requests[0].headers.at("Authorization"), "Bearer sk-test");

    // The chat file written through the archive reads back with the same transcript.
    ChatHeader header;
    header.id = platform::Uuid::random();
    header.title = "Gutter";
    header.model = "gpt-6-luna";
    header.createdAt = Date::now();
    header.instructions = session.instructions();
    rig.parts->archive->begin(header);
    // Appends message by message, as a growing chat would. The callback supplies the header when
    // the archive asks for it.
    for (const auto& message : session.transcript())
        rig.parts->archive->append({message}, header.id, [&] { return header; });
    // The timing goes through the same append as the messages but comes back in its own list, so
    // the transcript read below stays equal to the session's.
    rig.parts->archive->append({*turn.timing}, header.id, [&] { return header; });
    const auto relative = rig.parts->archive->relativePath(header.id);
    ASSERT_TRUE(relative);
    const auto chat = rig.parts->archive->readRelativePath(*relative);
    ASSERT_TRUE(chat);
    EXPECT_EQ(chat->transcript, session.transcript());
    ASSERT_EQ(chat->timings.size(), 1U);
    EXPECT_EQ(chat->timings[0].modelCalls.size(), 4U);
    EXPECT_EQ(chat->timings[0].turnID, turn.id);

    // Undoing the turn gives the vault back as it was.
    const auto outcomes = session.workspace()->undoTurn(turn.id);
    // One outcome, because the edit was the turn's only change. The search and the read leave
    // nothing to undo.
    ASSERT_EQ(outcomes.size(), 1U);
    EXPECT_EQ(outcomes[0].kind, AgentVaultWriter::UndoOutcomeKind::undone);
    auto after = manifest(rig.root);
    // The chat was saved inside the vault after the first manifest was taken, and undoing a turn
    // does not remove it. Its folder and all below it are therefore dropped before comparing.
    after.erase(rig.parts->archive->folder());
    for (auto it = after.begin(); it != after.end();) {
        // The added slash limits the match to the folder's contents, so a neighbour whose name
        // merely starts the same way is kept. erase returns the next entry, which keeps the loop
        // valid.
        it = it->first.starts_with(rig.parts->archive->folder() + "/") ? after.erase(it) : std::next(it);
    }
    EXPECT_EQ(after, before);
}

TEST(AgentSessionEndToEnd, ATurnPastTheToolLimitLeavesTheNextTurnAcceptable) {
    EndToEnd rig;
    rig.fake.respond(apiPath, [](const httplib::Request& request) {
        const auto body = json::parse(request.body);
        std::string question;
        for (const auto& item : body["input"]) {
            // Each user message overwrites the one before, so the newest question decides. In the
            // second request that is "Next", although "Read it all" is still in the history. Items
            // without a role are passed over.
            if (item.value("role", "") == "user") question = item["content"][0]["text"].get<std::string>();
        }
        if (question == "Next") return streamed({"Done."}, {});
        std::vector<json> calls;
        // One more than the 48 calls a turn may run, all in a single answer, so the whole batch is
        // refused.
        for (int i = 0; i < 49; ++i) {
            calls.push_back(functionCall("c" + std::to_string(i), "read_file", {{"path", "Roof.md"}}));
        }
        return streamed({}, calls);
    });
    AgentSession session(rig.client, rig.workspace(), "gpt-6-luna", AgentSession::instructions({}));
    try {
        session.send("Read it all", std::nullopt, std::nullopt, std::nullopt, {}, {});
        ADD_FAILURE() << "the turn should stop at its tool-call limit";
    } catch (const AgentSession::SessionError& error) {
        EXPECT_EQ(error.code(), AgentSession::SessionErrorCode::ranOutOfToolCalls);
    }
    EXPECT_EQ(session.send("Next", std::nullopt, std::nullopt, std::nullopt, {}, {}).reply, "Done.");
    const auto requests = rig.fake.requestsTo(apiPath);
    // One request for each turn: the first stopped without going back to the model.
    ASSERT_EQ(requests.size(), 2U);
    const auto body = json::parse(requests[1].body);
    std::set<std::string> called;
    for (const auto& item : body["input"]) {
        if (item["type"] == "function_call") called.insert(item["call_id"].get<std::string>());
    }
    const auto outputs = outputsOf(body);
    // The history still holds all 49 calls under distinct ids. The API expects an output for each
    // of them, so the client fills in a fixed text where no result was recorded. Without it the
    // stopped turn would spoil every later one.
    EXPECT_EQ(called.size(), 49U);
    for (const auto& id : called) {
        ASSERT_TRUE(outputs.contains(id)) << id;
        EXPECT_EQ(outputs.at(id), OpenAIResponsesClient::unrunToolOutput);
    }
}

TEST(AgentSessionEndToEnd, ReadingOneVaultAndWritingAnotherAsksOnce) {
    EndToEnd rig;
    const auto workRoot = rig.folder.path() / "Work";
    testing::writeFile(workRoot / "Budget.md", "# Budget\n\nSalaries: 40k.\n");
    auto work = VaultSession::open(workRoot);
    // This vault is not reconciled here, since the script reaches its note by path and never
    // searches.
    const auto workParts = agent(*work);
    rig.fake.respond(apiPath, [](const httplib::Request& request) {
        const auto outputs = outputsOf(json::parse(request.body));
        // With several vaults in one workspace, a path begins with the name of the vault it
        // belongs to.
        if (outputs.empty()) return streamed({}, {functionCall("c1", "read_file", {{"path", "Work/Budget.md"}})});
        if (outputs.size() == 1) {
            return streamed(
                {}, {functionCall("c2", "write_file", {{"path", "Home/Summary.md"}, {"content", "Salaries: 40k.\n"}})});
        }
        return streamed({"Done."}, {});
    });
    // Declining comes first and leaves no file, so Summary.md does not exist yet when the second
    // pass is allowed to write it.
    for (const auto answer : {AgentChangeDecision::decline, AgentChangeDecision::allow}) {
        const auto homeBefore = manifest(rig.root);
        const auto workBefore = manifest(workRoot);
        // A new workspace and session for each pass. Otherwise the second would start with the
        // first one's outputs in its history, and the script would answer "Done." at once.
        auto workspace = std::make_shared<MultiVaultAgentWorkspace>(
            std::vector<MultiVaultAgentWorkspace::Member>{{{"home-id", "Home"}, *rig.parts},
                                                          {{"work-id", "Work"}, *workParts}},
            std::string("home-id"), AgentToolOutputCap::defaultCharacters);
        std::vector<AgentChangeRequest> asked;
        AgentSession session(rig.client, workspace, "gpt-6-luna", AgentSession::instructions({}), {},
                             [&](const AgentChangeRequest& request, const platform::CancellationToken&) {
                                 asked.push_back(request);
                                 return answer;
                             });
        // The server keeps the requests of both passes, so each pass counts from where it began.
        const auto requestsBefore = rig.fake.requestsTo(apiPath).size();
        const auto turn =
            session.send("Copy the salaries into a summary", std::nullopt, std::nullopt, std::nullopt, {}, {});
        EXPECT_EQ(turn.reply, "Done.");
        // Reading Work asks nothing. The question comes with the write into Home, and names both
        // the vault that was read and the one about to change.
        ASSERT_EQ(asked.size(), 1U);
        EXPECT_EQ(asked[0].summary, "Change “Summary.md” in Home?");
        EXPECT_EQ(asked[0].reason, "This chat has read notes in Work, so this may carry their text into Home.");
        const auto requests = rig.fake.requestsTo(apiPath);
        // The read, the write and the closing answer. A declined change does not end the turn: the
        // model is told through the tool's output and still replies.
        ASSERT_EQ(requests.size(), requestsBefore + 3);
        const auto written = outputsOf(json::parse(requests.back().body)).at("c2");
        if (answer == AgentChangeDecision::decline) {
            EXPECT_EQ(written,
                      "tool_error: the user declined this change, so nothing was written. Tell them it was not made, "
                      "and do not try it another way unless they ask.");
            EXPECT_EQ(manifest(rig.root), homeBefore);
            EXPECT_FALSE(turn.changedTheVault);
        } else {
            // The revision depends on what was written, so only the fixed start is compared.
            EXPECT_EQ(written.rfind("Wrote Home/Summary.md. New revision: ", 0), 0U) << written;
            EXPECT_EQ(testing::readFile(rig.root / "Summary.md"), "Salaries: 40k.\n");
            EXPECT_TRUE(turn.changedTheVault);
            ASSERT_EQ(turn.notePreviews.size(), 1U);
            EXPECT_EQ(turn.notePreviews[0].vault, (AgentVaultTag{"home-id", "Home"}));
        }
        // Work was only read, so it must be unchanged whichever answer was given.
        EXPECT_EQ(manifest(workRoot), workBefore);
    }
    // The fixture closes only its own vault, so this one is closed here.
    work->close();
}

}  // namespace
}  // namespace tovu
