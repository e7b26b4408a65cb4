/*
 * Checks how the agent's parts are put together for an open vault session: which of them two
 * compositions share, which are made once per session, and where the journal folder lies. The
 * tests open a session over the fixture's vault, take the parts from agent() or from a composition
 * with its own bindings, and close the session at the end. Tool calls run through the tool box
 * show that the parts are really connected, since their effects are read back from the journal and
 * the version history.
 */
#include "TovuCore/Agent/AgentStack.h"

#include "TovuCore/Agent/AgentJournalService.h"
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
    // Declared first because the other two members take their paths from it. The environment must
    // be set before a session is opened, as the journal's place is derived from it.
    testing::TemporaryDirectory folder;
    testing::ScopedEnvironment data{{{"XDG_DATA_HOME", (folder.path() / "data").string()}}};
    fs::path vault = folder.path() / "Vault";

    // Writing the note also brings the Vault folder into being; nothing else in the fixture
    // creates it.
    StackFixture() { testing::writeFile(vault / "Plan.md", "# Plan\n"); }
};

TEST(AgentStack, TwoCompositionsOfOneSessionShareItsJournalBesideTheIndexAndNothingElse) {
    StackFixture fixture;
    const auto session = VaultSession::open(fixture.vault);
    const AgentComposition other({.versionCause = VersionCause::outside});
    const auto first = agent(*session);
    const auto second = other.parts(*session);
    // The journal belongs to the session, so a turn written through one composition can be undone
    // through the other. The remaining parts depend on a composition's bindings and are separate
    // objects.
    EXPECT_EQ(first->journal, second->journal);
    EXPECT_NE(first->toolbox, second->toolbox);
    EXPECT_NE(first->writer, second->writer);
    EXPECT_NE(first->archive, second->archive);
    const auto identity = VaultIdentity::stored(fixture.vault);
    ASSERT_TRUE(identity);
    EXPECT_EQ(first->journal->directoryURL(), SearchIndexLocation::indexURL(*identity).parent_path() / "agent-journal");
    // The three steps up remove agent-journal, the index's own folder and the folder around that,
    // which leaves the application's folder under XDG_DATA_HOME.
    EXPECT_EQ(first->journal->directoryURL().parent_path().parent_path().parent_path(),
              fixture.folder.path() / "data" / "app.tovu.mac");
    EXPECT_EQ(first->writer->journal(), first->journal);
    // Has to stand before the tool call below, which makes the first entry.
    EXPECT_FALSE(fs::exists(first->journal->directoryURL())) << "nothing is written until used";

    // The tool box writes through the writer into the journal.
    const auto turn = platform::Uuid::random();
    const auto output =
        first->toolbox->run({"c", "append_to_note", R"({"note":"Plan.md","text":"Roof"})"}, turn, "", std::nullopt);
    // Searching backwards from position 0 can match at the very start alone, so this asks whether
    // the output begins with tool_error; the words further in would not count.
    EXPECT_EQ(output.content.rfind("tool_error", 0), std::string::npos) << output.content;
    EXPECT_EQ(second->journal->undoableActions(turn).size(), 1U);
    session->close();
}

TEST(AgentStack, TheBindingsNameTheJournalFolderAndTheCauseOfTheVersions) {
    StackFixture fixture;
    const auto folder = fixture.folder.path() / "journal";
    // The binding captures folder by reference, so folder is declared before the composition and
    // outlives it.
    const AgentComposition outside(
        {.versionCause = VersionCause::outside, .journalFolder = [&](VaultSession&) { return folder; }});
    const auto session = VaultSession::open(fixture.vault);
    const auto parts = outside.parts(*session);
    EXPECT_EQ(outside.parts(*session), parts) << "made once per session";
    EXPECT_EQ(parts->journal->directoryURL(), folder);
    // The bindings apply to this composition alone: the parts that agent() gives for the same
    // session keep the usual journal.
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
    // The recursive copy takes the stored identity along, so the identity cannot tell the two
    // vaults apart. The check below makes sure of that, as the test would prove nothing with two
    // different identities.
    fs::copy(fixture.vault, copy, fs::copy_options::recursive);
    ASSERT_EQ(VaultIdentity::stored(copy), VaultIdentity::stored(fixture.vault));
    EXPECT_EQ(original, agent(*session)->journal->directoryURL());
    EXPECT_NE(AgentStack::defaultJournalFolder(copy), original);
    // The location is asked for by the vault's path here, where the first test passes the
    // identity; the path is what differs between original and copy.
    EXPECT_EQ(AgentStack::defaultJournalFolder(copy),
              SearchIndexLocation::indexURL(copy).parent_path() / "agent-journal");
    session->close();
}

TEST(AgentStack, ASessionMakesItsPartsOnceOverItsOwnServices) {
    StackFixture fixture;
    const auto session = VaultSession::open(fixture.vault);
    const auto parts = agent(*session);
    EXPECT_EQ(agent(*session), parts);
    EXPECT_EQ(parts->journal, session->service(agentJournalService));
    EXPECT_EQ(parts->journal->directoryURL(), agentJournalFolder(*session));
    EXPECT_EQ(parts->archive->rootURL(), session->rootURL());
    // Ranked search runs over the session's index.
    const auto found =
        parts->toolbox->run({"c", "search_notes", R"({"query":"Plan"})"}, platform::Uuid::random(), "", std::nullopt);
    EXPECT_EQ(found.content.rfind("tool_error", 0), std::string::npos) << found.content;
    // Closed while parts is still held, so that the read below happens after the end of the
    // session.
    session->close();
    // The parts a caller still holds keep their store.
    EXPECT_NE(
        parts->toolbox->run({"c", "read_file", R"({"path":"Plan.md"})"}, platform::Uuid::random(), "", std::nullopt)
            .content.find("# Plan"),
        std::string::npos);
}

}  // namespace
}  // namespace tovu
