/*
 * Checks the agent's parts as they are composed over an open vault session: which parts two
 * compositions share, which folder the journal uses, and whether search sees a change once it is
 * made. A tool call runs through the tool box, which changes the vault through the writer, and the
 * writer records the action in the journal under the turn's id. Each test builds its own
 * StackFixture, opens a session on its vault and fetches the parts from that session. A failed
 * tool call shows in the answer's text, so the tests look for a leading "tool_error".
 */
#include "TovuCore/AgentChat/AgentStack.h"

#include "TovuCore/AgentFiles/AgentJournalService.h"
#include "TovuCore/History/NoteHistory.h"
#include "TovuCore/NoteStore/NoteStore.h"
#include "TovuCore/Search/SQLiteSearchIndex.h"
#include "TovuCore/Search/SearchIndexLocation.h"
#include "TovuCore/Session/VaultSession.h"
#include "TovuCore/Vault/VaultIdentity.h"

#include "TovuTestSupport/ScopedEnvironment.h"
#include "TovuTestSupport/TemporaryDirectory.h"

#include <gtest/gtest.h>

namespace tovu {
namespace {

namespace fs = std::filesystem;

// A vault with a note, and Application Support inside the test's own folder.
struct StackFixture {
    testing::TemporaryDirectory folder;
    // Must stay below folder, since its initializer reads folder.path() and members are
    // initialized in the order they are declared. The same holds for vault.
    testing::ScopedEnvironment data{{{"XDG_DATA_HOME", (folder.path() / "data").string()}}};
    fs::path vault = folder.path() / "Vault";

    // Nothing else here creates the Vault folder, so writing the note is also what brings the
    // folder into being before a session opens it.
    StackFixture() { testing::writeFile(vault / "Plan.md", "# Plan\n"); }
};

// The checks compare pointers, not contents: both compositions must hold the very same journal
// object, yet a tool box, a writer and an archive each of their own.
TEST(AgentStack, TwoCompositionsOfOneSessionShareItsJournalBesideTheIndexAndNothingElse) {
    StackFixture fixture;
    const auto session = VaultSession::open(fixture.vault);
    const AgentComposition other({.versionCause = VersionCause::outside});
    const auto first = agent(*session);
    const auto second = other.parts(*session);
    EXPECT_EQ(first->journal, second->journal);
    EXPECT_NE(first->toolbox, second->toolbox);
    EXPECT_NE(first->writer, second->writer);
    EXPECT_NE(first->archive, second->archive);
    const auto identity = VaultIdentity::stored(fixture.vault);
    ASSERT_TRUE(identity);
    EXPECT_EQ(first->journal->directoryURL(), SearchIndexLocation::indexURL(*identity).parent_path() / "agent-journal");
    // Pins the depth of the folder. Going up from agent-journal leads to the index folder, then
    // the folder around it, then app.tovu.mac, which lies under the data root the fixture set.
    EXPECT_EQ(first->journal->directoryURL().parent_path().parent_path().parent_path(),
              fixture.folder.path() / "data" / "app.tovu.mac");
    EXPECT_EQ(first->writer->journal(), first->journal);
    EXPECT_FALSE(fs::exists(first->journal->directoryURL())) << "nothing is written until used";

    // The tool box writes through the writer into the journal.
    const auto turn = platform::Uuid::random();
    const auto output =
        first->toolbox->run({"c", "append_to_note", R"({"note":"Plan.md","text":"Roof"})"}, turn, "", std::nullopt);
    // Searching backwards from position 0 can match only at the very start, so npos means the
    // answer does not begin with tool_error.
    EXPECT_EQ(output.content.rfind("tool_error", 0), std::string::npos) << output.content;
    // Asked of the second composition although the first one made the change: one append gives one
    // undoable action under this turn's id.
    EXPECT_EQ(second->journal->undoableActions(turn).size(), 1U);
    session->close();
}

TEST(AgentStack, TheBindingsNameTheJournalFolderAndTheCauseOfTheVersions) {
    StackFixture fixture;
    const auto folder = fixture.folder.path() / "journal";
    // The lambda captures folder by reference, so folder has to outlive the composition that may
    // call it.
    const AgentComposition outside(
        {.versionCause = VersionCause::outside, .journalFolder = [&](VaultSession&) { return folder; }});
    const auto session = VaultSession::open(fixture.vault);
    const auto parts = outside.parts(*session);
    EXPECT_EQ(outside.parts(*session), parts) << "made once per session";
    EXPECT_EQ(parts->journal->directoryURL(), folder);
    // The default composition resolves to another folder, so here the same session ends up with
    // two separate journals.
    EXPECT_NE(parts->journal, agent(*session)->journal);
    const auto turn = platform::Uuid::random();
    (void)parts->toolbox->run({"c", "append_to_note", R"({"note":"Plan.md","text":"Roof"})"}, turn, "", std::nullopt);
    ASSERT_EQ(parts->journal->undoableActions(turn).size(), 1U);
    const auto versions = session->history()->listing("Plan.md").entries;
    ASSERT_FALSE(versions.empty()) << "the writer keeps the text before its change";
    EXPECT_EQ(versions.front().cause, VersionCause::outside) << "the bindings' cause";
    session->close();
}

TEST(AgentStack, ACopyOfAVaultKeepsAJournalFolderOfItsOwn) {
    StackFixture fixture;
    // The original's index folder exists and records its vault once the vault was opened.
    const auto session = VaultSession::open(fixture.vault);
    const auto original = AgentStack::defaultJournalFolder(fixture.vault);
    const auto copy = fixture.folder.path() / "Copy";
    fs::copy(fixture.vault, copy, fs::copy_options::recursive);
    // The copied files carry the stored identity along, so the identity alone cannot tell the two
    // vaults apart. The checks below show that the vault's location decides: the original keeps
    // its folder and the copy gets another.
    ASSERT_EQ(VaultIdentity::stored(copy), VaultIdentity::stored(fixture.vault));
    EXPECT_EQ(original, agent(*session)->journal->directoryURL());
    EXPECT_NE(AgentStack::defaultJournalFolder(copy), original);
    EXPECT_EQ(AgentStack::defaultJournalFolder(copy),
              SearchIndexLocation::indexURL(copy).parent_path() / "agent-journal");
    session->close();
}

TEST(AgentStack, ASessionMakesItsPartsOnceOverItsOwnServices) {
    StackFixture fixture;
    const auto session = VaultSession::open(fixture.vault);
    const auto parts = agent(*session);
    EXPECT_EQ(agent(*session), parts);
    // The journal is a service of the session, so asking the session directly gives the same
    // object the parts hold.
    EXPECT_EQ(parts->journal, session->service(agentJournalService));
    EXPECT_EQ(parts->journal->directoryURL(), agentJournalFolder(*session));
    EXPECT_EQ(parts->archive->rootURL(), session->rootURL());
    // Ranked search runs over the session's index.
    const auto found =
        parts->toolbox->run({"c", "search_notes", R"({"query":"Plan"})"}, platform::Uuid::random(), "", std::nullopt);
    EXPECT_EQ(found.content.rfind("tool_error", 0), std::string::npos) << found.content;
    session->close();
    // The parts a caller still holds keep their store.
    EXPECT_NE(
        parts->toolbox->run({"c", "read_file", R"({"path":"Plan.md"})"}, platform::Uuid::random(), "", std::nullopt)
            .content.find("# Plan"),
        std::string::npos);
}

// Whatever the agent changes through its writer, search finds at once: the writer's file store
// hands each change to the session's index before the change returns.
TEST(AgentStack, AnAgentChangeIsFoundBySearchRightAfterItReturns) {
    StackFixture fixture;
    const auto session = VaultSession::open(fixture.vault);
    const auto parts = agent(*session);
    const auto turn = platform::Uuid::random();
    // The word is pasted into the JSON as it is, so it must contain no quotes or backslashes.
    const auto search = [&](const std::string& word) {
        return parts->toolbox->run({"c", "search_notes", R"({"query":")" + word + R"("})"}, turn, "", std::nullopt)
            .content;
    };
    // Read anew before each change below, because the writer is given the revision the change is
    // based on and the step before has altered the files.
    const auto revision = [&](const std::string& path) { return parts->writer->fileStore().revision(path, false); };
    auto& writer = *parts->writer;

    const auto created = parts->toolbox->run({"c", "create_note", R"({"title":"Harbor","body":"zeppelin moorings"})"},
                                             turn, "", std::nullopt);
    EXPECT_EQ(created.content.rfind("tool_error", 0), std::string::npos) << created.content;
    EXPECT_NE(search("zeppelin").find("Harbor.md"), std::string::npos) << search("zeppelin");

    const auto appended = parts->toolbox->run({"c", "append_to_note", R"({"note":"Plan.md","text":"quokka census"})"},
                                              turn, "", std::nullopt);
    EXPECT_EQ(appended.content.rfind("tool_error", 0), std::string::npos) << appended.content;
    EXPECT_NE(search("quokka").find("Plan.md"), std::string::npos) << search("quokka");

    (void)writer.editFile("Harbor.md", "zeppelin", "airship", revision("Harbor.md"), turn);
    EXPECT_NE(search("airship").find("Harbor.md"), std::string::npos);
    // Finding the new word is not enough: the entry for the old text must be gone too, or a search
    // would lead to words the note no longer has.
    EXPECT_EQ(search("zeppelin").find("Harbor.md"), std::string::npos) << "the old words are gone";

    (void)writer.moveFile("Harbor.md", "Port.md", revision("Harbor.md"), turn);
    EXPECT_NE(search("airship").find("Port.md"), std::string::npos);
    // A move has to drop the old path as well as add the new one, otherwise the same text would be
    // found twice.
    EXPECT_EQ(search("airship").find("Harbor.md"), std::string::npos);

    (void)writer.copyFile("Port.md", "Dock.md", revision("Port.md"), turn);
    EXPECT_NE(search("airship").find("Dock.md"), std::string::npos);

    (void)writer.deleteFile("Dock.md", revision("Dock.md"), turn);
    EXPECT_EQ(search("airship").find("Dock.md"), std::string::npos);

    // An undo is a change like any other: the undone edit's words are found again.
    (void)writer.writeFile("Port.md", "walrus", revision("Port.md"), turn);
    EXPECT_NE(search("walrus").find("Port.md"), std::string::npos);
    // The latest action is the writeFile just above, so its undo puts back the text with "airship"
    // and takes "walrus" out of the index again.
    EXPECT_EQ(writer.undoLast().kind, AgentVaultWriter::UndoOutcomeKind::undone);
    EXPECT_NE(search("airship").find("Port.md"), std::string::npos);
    EXPECT_EQ(search("walrus").find("Port.md"), std::string::npos);
    session->close();
}

}  // namespace
}  // namespace tovu
