/*
 * Checks how vault folders named in the user's preferences become a registry, how that registry
 * becomes a workspace of tools, and how those tools answer a client that speaks JSON messages. A
 * test writes folder paths into its own preferences, reads the registry from them, and then calls
 * the workspace directly or hands a workspace factory to a server. The server's replies come back
 * through a callback that stores them under a mutex, so tests either wait on a condition variable
 * or finish the server before reading them. Results are judged both by the reply text and by what
 * is on disk: notes, search indexes, conflict copies and journals.
 */
#include "TovuCore/AgentBridge/OutsideAgentVaults.h"

#include "TovuCore/AgentBridge/TovuMCPServer.h"
#include "TovuCore/AgentChat/MultiVaultAgentWorkspace.h"
#include "TovuCore/AgentFiles/VaultFileStore.h"
#include "TovuCore/NoteStore/NoteStore.h"
#include "TovuCore/Search/SearchIndexLocation.h"
#include "TovuCore/Session/VaultSession.h"
#include "TovuCore/Vault/VaultIdentity.h"
#include "TovuCore/Vault/VaultLayout.h"
#include "TovuTestSupport/ScopedEnvironment.h"
#include "TovuTestSupport/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

namespace tovu {
namespace {

namespace fs = std::filesystem;
using OutsideAgentVaults::Registry;
using OutsideAgentVaults::Vault;

// A home and XDG folders of the test's own, and the application's defaults in them.
struct UserFolders {
    // Must stay the first member: members are initialised in declaration order, and the two below
    // build their paths from it.
    testing::TemporaryDirectory folder;
    // Set for as long as the object lives, so code that looks up HOME or an XDG folder lands
    // inside the temporary directory and not in the account running the tests.
    testing::ScopedEnvironment environment{{{"HOME", (folder / "home").string()},
                                            {"XDG_DATA_HOME", (folder / "data").string()},
                                            {"XDG_CONFIG_HOME", (folder / "config").string()},
                                            {"XDG_STATE_HOME", (folder / "state").string()},
                                            {"XDG_CACHE_HOME", (folder / "cache").string()}}};
    // The preferences path lies under the XDG_CONFIG_HOME set just above, and the same object is
    // both written by the tests and read by the registry.
    platform::UserDefaults defaults{folder / "config/tovu/preferences", "app.tovu.mac"};

    // Makes the folder if needed and returns its path, so calling it for an existing folder does
    // no harm. The name may be nested, as in "Documents/Tovu".
    fs::path vault(const std::string& name) const {
        fs::create_directories(folder / "home" / name);
        return folder / "home" / name;
    }
};

// Runs a table of preference settings against real folders and compares the resulting names, their
// order and the home vault. A folder that is listed but not on disk must not appear.
TEST(OutsideAgentVaultsTest, RegistryListsTheActiveVaultFirstAndOnlyFoldersThatAreThere) {
    struct Case {
        const char* name;
        std::vector<std::string> paths;
        // These go to the "vaultPath" and "defaultVaultPath" preferences; an empty optional leaves
        // the preference unset.
        std::optional<std::string> active, preferred;
        std::vector<std::string> make;  // folders that exist
        std::vector<std::string> expected;
        // Name of the vault expected as the registry's home, or empty when there should be none.
        std::optional<std::string> home;
    };
    // In "default removed", A, B and C are listed, B is active and C is the default, but only A
    // and B are made: the list is B, A and the home falls to the active B. In "active removed"
    // only A is made, so A is both the whole list and the home. "B/../A" must count as A although
    // no folder B exists, so the file system alone can't resolve it.
    const Case cases[] = {
        {"nothing known, no fallback", {}, std::nullopt, std::nullopt, {}, {}, std::nullopt},
        {"nothing known, the fallback", {}, std::nullopt, std::nullopt, {"Documents/Tovu"}, {"Tovu"}, "Tovu"},
        {"active and default", {"A", "B"}, "B", "A", {"A", "B"}, {"B", "A"}, "A"},
        {"one folder written three ways", {"A", "A/", "B/../A"}, std::nullopt, std::nullopt, {"A"}, {"A"}, "A"},
        {"default not listed", {"A", "B"}, "B", "C", {"A", "B", "C"}, {"B", "A"}, "B"},
        {"default removed", {"A", "B", "C"}, "B", "C", {"A", "B"}, {"B", "A"}, "B"},
        {"active removed", {"A", "B"}, "B", "C", {"A"}, {"A"}, "A"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Fresh for each case, so no preference or folder from an earlier row reaches the next
        // one.
        UserFolders user;
        const fs::path home = user.folder / "home";
        // Joins without normalising, so "A/" and "B/../A" reach the preferences exactly as the
        // table spells them.
        auto at = [&](const std::string& name) { return (home / name).string(); };
        for (const std::string& made : c.make) {
            user.vault(made);
        }
        // An empty list leaves "vaultPaths" unset instead of storing an empty array, which is what
        // the "nothing known" rows mean.
        if (!c.paths.empty()) {
            nlohmann::json paths = nlohmann::json::array();
            for (const std::string& path : c.paths) {
                paths.push_back(at(path));
            }
            user.defaults.set("vaultPaths", paths);
        }
        if (c.active) {
            user.defaults.set("vaultPath", at(*c.active));
        }
        if (c.preferred) {
            user.defaults.set("defaultVaultPath", at(*c.preferred));
        }
        Registry registry = OutsideAgentVaults::registry(user.defaults);
        std::vector<std::string> names;
        for (const Vault& vault : registry.vaults) {
            names.push_back(vault.name);
            // Compares the folders themselves, not their spelling. The fallback vault is named by
            // its last path component, so "Tovu" has to be mapped back to "Documents/Tovu".
            EXPECT_TRUE(fs::equivalent(vault.url, home / (vault.name == "Tovu" ? "Documents/Tovu" : vault.name)));
        }
        EXPECT_EQ(names, c.expected);
        // Both sides are optional names, so a missing home matches only a row that expects none.
        EXPECT_EQ(registry.home ? std::optional(registry.home->name) : std::nullopt, c.home);
    }
}

TEST(OutsideAgentVaultsTest, VaultsAreNamedByTheirLayoutAndUnreadableOnesDropOut) {
    UserFolders user;
    fs::path named = user.vault("work-folder");
    fs::path plain = user.vault("Home Notes");
    fs::path locked = user.vault("Locked");
    // The folder has no saved layout yet; loading gives one that can be renamed and stored, after
    // which the vault's name no longer follows its folder name.
    VaultLayout layout = VaultLayout::load(named);
    layout.name = "Work";
    VaultLayout::save(layout, named);
    // Without any permission an ordinary user can't list the folder, which is what should drop it
    // from the registry even though it exists.
    fs::permissions(locked, fs::perms::none);
    // The trailing slash is deliberate: the registry is expected to return the path without it.
    user.defaults.set("vaultPaths", {named.string() + "/", plain.string(), locked.string()});
    Registry registry = OutsideAgentVaults::registry(user.defaults);
    std::vector<Vault> expected = {Vault(named, "Work"), Vault(plain, "Home Notes")};
    if (::geteuid() == 0) {
        expected.push_back(Vault(locked, "Locked"));  // root reads any folder
    }
    EXPECT_EQ(registry.vaults, expected);
    // Path equality goes component by component, and a trailing slash adds an empty last
    // component, so this holds only if the slash was removed.
    EXPECT_EQ(registry.vaults[0].url, named);
    // Gives access back so the folder can be opened again when the temporary directory is cleared
    // away.
    fs::permissions(locked, fs::perms::owner_all);
}

TEST(OutsideAgentVaultsTest, OneVaultServesItsToolsThroughTheServerAndGetsAnIndex) {
    UserFolders user;
    fs::path vault = user.vault("Notes");
    testing::writeFile(vault / "Plan.md", "# Plan\n\nShip the bridge.\n");
    user.defaults.set("vaultPaths", {vault.string()});
    Registry registry = OutsideAgentVaults::registry(user.defaults);
    ASSERT_EQ(registry.vaults.size(), 1u);
    const fs::path journal = user.folder / "agents/journal/run";

    // Guards the replies, since the server may call back from a thread other than the test's.
    std::mutex lock;
    std::vector<std::string> out;
    {
        // The callbacks are, in order: whether copies between vaults are always allowed, recording
        // that they are, building the workspace from the server's paragraph, and sending a reply.
        TovuMCPServer server(
            "1", [] { return false; }, [] {},
            [&](const std::string& paragraph) { return OutsideAgentVaults::workspace(registry, journal, paragraph); },
            [&](std::string_view text) {
                std::lock_guard guard(lock);
                out.emplace_back(text);
            });
        server.receive(R"({"id":1,"method":"initialize","params":{}})");
        server.receive(R"({"id":2,"method":"tools/list"})");
        server.receive(
            R"({"id":3,"method":"tools/call","params":{"name":"read_file","arguments":{"path":"Plan.md"}}})");
        server.receive(
            R"({"id":4,"method":"tools/call","params":{"name":"search_notes","arguments":{"query":"bridge"}}})");
        // Has to come before the replies are counted: from here on they are read without the lock,
        // so none may still be on its way.
        server.finish();
    }
    ASSERT_EQ(out.size(), 4u);
    // Keyed by request id because the calls may be answered in another order than they were sent.
    // The key is the id's JSON text, so the number 1 becomes "1".
    std::map<std::string, MCPJSON> byID;
    for (const std::string& line : out) {
        MCPJSON message = *MCPJSON::parse(line);
        byID[message.find("id")->jsonText()] = message;
    }
    std::string instructions = *byID["1"].find("result")->find("instructions")->string();
    EXPECT_TRUE(instructions.ends_with("when you mention it.")) << "one vault adds no prompt section";
    std::vector<std::string> listed;
    for (const MCPJSON& tool : *byID["2"].find("result")->find("tools")->array()) {
        listed.push_back(*tool.find("name")->string());
    }
    // An exact count: adding or removing a tool means changing it here and in the later test that
    // also expects 21.
    EXPECT_EQ(listed.size(), 21u);
    std::string read = *(*byID["3"].find("result")->find("content")->array())[0].find("text")->string();
    EXPECT_NE(read.find("Ship the bridge."), std::string::npos) << read;
    EXPECT_EQ(byID["3"].find("result")->find("isError")->boolean(), false);
    // Asks only that the search gave a result and not a protocol error; what it found is not
    // looked at here.
    EXPECT_TRUE(byID["4"].find("result"));
    // Never indexed: serving it made its index.
    EXPECT_TRUE(fs::exists(SearchIndexLocation::indexURL(vault)));
}

TEST(OutsideAgentVaultsTest, NoVaultMeansNoToolsAndASayingAnswer) {
    UserFolders user;
    // No preference is set and the fallback folder "Documents/Tovu" is not made, so the registry
    // has nothing to offer.
    Registry registry = OutsideAgentVaults::registry(user.defaults);
    EXPECT_TRUE(registry.vaults.empty());
    EXPECT_FALSE(registry.home);
    // An empty registry still yields a usable workspace object, so callers need no null check; it
    // merely defines no tools.
    auto workspace = OutsideAgentVaults::workspace(registry, user.folder / "journal", "paragraph");
    EXPECT_TRUE(workspace->definitions().empty());
    AgentConversationContext context;
    // The call lacks its path argument as well, yet the answer is about the missing vault. The
    // refusal arrives as ordinary content with the "tool_error: " prefix, not as an exception.
    EXPECT_EQ(workspace->run({"1", "read_file", "{}"}, platform::Uuid::random(), context, {}).content,
              "tool_error: no vault is available");
    EXPECT_EQ(OutsideAgentVaults::toolNames(), TovuMCPServer::toolNames());
}

}  // namespace
}  // namespace tovu

namespace tovu {
namespace {

// Two vaults through the server, for a client that can ask its user.
TEST(OutsideAgentVaultsTest, CopiesBetweenTwoVaultsAskTheClientUntilAlwaysAllowed) {
    UserFolders user;
    fs::path work = user.vault("Work");
    fs::path home = user.vault("Home");
    testing::writeFile(work / "Plan.md", "# Plan\n\nShip the bridge.\n");
    user.defaults.set("vaultPaths", {work.string(), home.string()});
    // Makes Work the active vault, which the registry puts first.
    user.defaults.set("vaultPath", work.string());
    Registry registry = OutsideAgentVaults::registry(user.defaults);
    ASSERT_EQ(registry.vaults.size(), 2u);
    const fs::path journal = user.folder / "agents/journal/run";

    std::mutex lock;
    std::condition_variable arrived;
    std::vector<MCPJSON> out;
    // Atomic because the server's callbacks may set and read it on another thread while the test
    // reads it at the end.
    std::atomic<bool> always = false;
    TovuMCPServer server(
        "1", [&] { return always.load(); }, [&] { always = true; },
        [&](const std::string& paragraph) { return OutsideAgentVaults::workspace(registry, journal, paragraph); },
        [&](std::string_view text) {
            std::lock_guard guard(lock);
            // Messages are kept in order of arrival, questions and replies alike; the lambda below
            // addresses them by that position.
            out.push_back(*MCPJSON::parse(text));
            arrived.notify_all();
        });
    // Waits until message n, counted from 0, has arrived and returns a copy, because the vector
    // may reallocate when more come in. After 20 seconds it records a failure and returns an empty
    // value.
    auto next = [&](std::size_t n) {
        std::unique_lock guard(lock);
        EXPECT_TRUE(arrived.wait_for(guard, std::chrono::seconds(20), [&] { return out.size() > n; }));
        return out.size() > n ? out[n] : MCPJSON();
    };
    auto text = [](const MCPJSON& message) {
        return *(*message.find("result")->find("content")->array())[0].find("text")->string();
    };

    // The elicitation capability tells the server that this client can put a question to its user;
    // the steps below rely on being asked.
    server.receive(R"({"id":0,"method":"initialize","params":{"capabilities":{"elicitation":{}}}})");
    std::string instructions = *next(0).find("result")->find("instructions")->string();
    EXPECT_NE(instructions.find("Work"), std::string::npos) << "the vaults are named in a prompt section";
    server.receive(
        R"({"id":1,"method":"tools/call","params":{"name":"read_file","arguments":{"path":"Work/Plan.md"}}})");
    std::string read = text(next(1));
    std::size_t at = read.find("expected_revision: ");
    ASSERT_NE(at, std::string::npos) << read;
    // The label "expected_revision: " is 19 characters long. With the label at 100 and the line
    // end at 130, the revision starts at 119 and has 130 - 100 - 19 = 11 characters.
    const std::string revision = read.substr(at + 19, read.find('\n', at) - at - 19);

    struct Step {
        const char* answer;  // null: no question is expected
        bool copied;
    };
    // The order matters. Declining copies nothing, a plain accept permits just that copy, and
    // accepting with alwaysAllow sets the flag, so the last step must copy without asking.
    const Step steps[] = {
        {R"({"action":"decline"})", false},
        {R"({"action":"accept","content":{}})", true},
        {R"({"action":"accept","content":{"alwaysAllow":true}})", true},
        {nullptr, true},
    };
    // Messages 0 and 1 were the initialize and read_file replies. The three steps with a question
    // take two messages each, 2 to 7, and the last step's reply is message 8.
    std::size_t seen = 2;
    int number = 0;
    for (const Step& step : steps) {
        // A new name for each step, so the existence check below can't be satisfied by an earlier
        // copy.
        const std::string destination = "Copy " + std::to_string(number) + ".md";
        SCOPED_TRACE(destination);
        server.receive(
            R"({"id":"c","method":"tools/call","params":{"name":"copy_file","arguments":{"source":"Work/Plan.md","destination":"Home/)" +
            destination + R"(","expected_revision":")" + revision + R"("}}})");
        if (step.answer != nullptr) {
            MCPJSON asked = next(seen++);
            EXPECT_EQ(*asked.find("method"), MCPJSON("elicitation/create"));
            // The answer carries the id the server chose for its question. Using its JSON text
            // keeps a string id quoted and a number bare.
            server.receive(R"({"id":)" + asked.find("id")->jsonText() + R"(,"result":)" + step.answer + "}");
        }
        MCPJSON reply = next(seen++);
        // A declined copy is still a normal result for the request, marked with isError, not a
        // protocol error.
        EXPECT_EQ(*reply.find("result")->find("isError"), MCPJSON(!step.copied)) << text(reply);
        EXPECT_EQ(fs::exists(home / destination), step.copied);
        ++number;
    }
    EXPECT_TRUE(always);
    server.finish();
    // The copies were journaled in this run's folder, in the journal of the vault they went to.
    EXPECT_TRUE(fs::exists(journal / VaultIdentity::ofPath(home.string()).uuidString() / "journal-v1.json"));
}

}  // namespace
}  // namespace tovu

namespace tovu {
namespace {

// The outside agent's edit_file and the application's guarded save of the same note, started
// together, round after round: whichever lands first, neither text is lost. Either the edit is
// refused as made on a changed file (and the note holds the save), or it lands first and the save
// keeps it in a conflict copy beside the note.
TEST(OutsideAgentVaultsTest, AnEditRacingTheApplicationsSaveKeepsBothTexts) {
    UserFolders user;
    fs::path vault = user.vault("Notes");
    user.defaults.set("vaultPaths", {vault.string()});
    Registry registry = OutsideAgentVaults::registry(user.defaults);
    // Stands for the application's side: it writes to the same folder directly, without passing
    // through the server.
    NoteStore store(vault);
    std::mutex lock;
    std::condition_variable arrived;
    std::map<std::string, MCPJSON> replies;
    TovuMCPServer server(
        "1", [] { return false; }, [] {},
        [&](const std::string& paragraph) {
            return OutsideAgentVaults::workspace(registry, user.folder / "agents/journal/run", paragraph);
        },
        [&](std::string_view text) {
            std::lock_guard guard(lock);
            MCPJSON message = *MCPJSON::parse(text);
            // The ids in this test are all strings, "start" and "edit-0" onwards, so the id can be
            // read as one.
            replies[*message.find("id")->string()] = message;
            arrived.notify_all();
        });
    server.receive(R"({"id":"start","method":"initialize","params":{}})");
    int refused = 0, keptAside = 0;
    for (int round = 0; round < 30; ++round) {
        SCOPED_TRACE(round);
        const std::string name = "Plan " + std::to_string(round) + ".md";
        const std::string original = "# Plan\n\nShip it.\n";
        // Each round has a note of its own, so copies and revisions of earlier rounds don't
        // interfere.
        testing::writeFile(vault / name, original);
        // Computed from the very bytes just written, so the edit is up to date when it is sent and
        // can be refused only because the save got in first.
        const std::string revision = VaultFileRevision::bytes(original).rawValue;
        const std::string id = "edit-" + std::to_string(round);
        // Taken before the thread starts, so the save refers to the note as it was before the
        // edit.
        const NoteFile note = store.noteAt(vault / name);
        // Each round holds the save back a little longer, from before the edit to after it.
        std::thread save([&] {
            // Round 0 doesn't wait, round 10 waits 10 milliseconds and round 29 waits 29.
            std::this_thread::sleep_for(std::chrono::microseconds(1000 * round));
            (void)store.write("# Plan\n\nShip it on Friday.\n", note, original, VersionCause::typing);
        });
        server.receive(
            R"({"id":")" + id + R"(","method":"tools/call","params":{"name":"edit_file","arguments":{"path":")" + name +
            R"(","old_text":"Ship it.","new_text":"Ship it today.","expected_revision":")" + revision + R"("}}})");
        // Joined before the ASSERT below, which may leave the function: destroying a thread that
        // is still joinable would end the whole program. The files are read only once both the
        // save and the edit are done.
        save.join();
        MCPJSON reply;
        {
            std::unique_lock guard(lock);
            ASSERT_TRUE(arrived.wait_for(guard, std::chrono::seconds(20), [&] { return replies.count(id) > 0; }));
            reply = replies[id];
        }
        // Holds for both outcomes: a refused edit never touched the note, and an accepted one is
        // replaced by the save.
        EXPECT_EQ(testing::readFile(vault / name), "# Plan\n\nShip it on Friday.\n") << "the save is the note";
        std::vector<std::string> copies;
        for (const auto& entry : fs::directory_iterator(vault)) {
            const std::string file = entry.path().filename().string();
            // The text after the number keeps rounds apart: "Plan 1 (external change" doesn't
            // match a copy belonging to "Plan 10".
            if (file.starts_with("Plan " + std::to_string(round) + " (external change")) {
                copies.push_back(testing::readFile(entry.path()));
            }
        }
        const bool edited = !*reply.find("result")->find("isError")->boolean();
        if (edited) {
            ++keptAside;
            // Comparing the whole list also proves that there is exactly one copy.
            EXPECT_EQ(copies, std::vector<std::string>{"# Plan\n\nShip it today.\n"}) << "the edit is kept aside";
        } else {
            ++refused;
            EXPECT_TRUE(copies.empty());
            const std::string text = *(*reply.find("result")->find("content")->array())[0].find("text")->string();
            // The refusal has to give the reason, so that an edit failing for some other cause
            // doesn't pass as a lost race.
            EXPECT_NE(text.find("changed"), std::string::npos) << text;
        }
    }
    server.finish();
    // Which way the rounds went depends on the machine's speed; both ways must keep both texts.
    RecordProperty("editsRefused", refused);
    RecordProperty("editsKeptAside", keptAside);
}

}  // namespace
}  // namespace tovu

namespace tovu {
namespace {

// Of two vaults one is deleted while served: what names it is refused by name, what goes over
// every vault says it was left out, the other is worked on as before, and the deleted one is
// served again once its folder is back.
TEST(OutsideAgentVaultsTest, AVaultGoneAmongSeveralIsLeftOutByNameUntilItIsBack) {
    UserFolders user;
    fs::path work = user.vault("Work");
    fs::path home = user.vault("Home");
    testing::writeFile(work / "Plan.md", "# Plan\n\nShip the bridge.\n");
    testing::writeFile(home / "List.md", "# List\n\nBuy a bridge.\n");
    user.defaults.set("vaultPaths", {work.string(), home.string()});
    // The registry is read once, while both folders exist. The same workspace is used to the end,
    // so the vault's loss and return must be noticed without rebuilding it.
    auto workspace = OutsideAgentVaults::workspace(OutsideAgentVaults::registry(user.defaults),
                                                   user.folder / "agents/journal/run", "paragraph");
    AgentConversationContext context;
    const auto run = [&](const std::string& tool, const std::string& arguments) {
        return workspace->run({"c", tool, arguments}, platform::Uuid::random(), context, {}).content;
    };
    // Shows that Home is served before it is deleted; otherwise the refusals below would prove
    // little.
    ASSERT_NE(run("search_text", R"({"query":"bridge"})").find("Home/List.md"), std::string::npos);

    fs::remove_all(home);
    const std::string gone = "the vault \u201CHome\u201D is not available";
    // Two calls that read and two that would write. The writing ones matter for the check after
    // the loop, since creating missing parent folders would bring the vault back by accident.
    for (const auto& [tool, arguments] : std::vector<std::pair<std::string, std::string>>{
             {"read_file", R"({"path":"Home/List.md"})"},
             {"list_directory", R"({"path":"Home"})"},
             {"write_file", R"({"path":"Home/New.md","content":"x"})"},
             {"create_note", R"({"folder":"Home","title":"New","content":"x"})"}}) {
        SCOPED_TRACE(tool);
        const std::string refused = run(tool, arguments);
        EXPECT_TRUE(refused.starts_with("tool_error: " + gone)) << refused;
    }
    EXPECT_FALSE(fs::exists(home)) << "nothing is made where the vault was";
    // A search that covers several vaults doesn't fail because of the missing one; it answers with
    // a note naming it.
    for (const char* tool : {"search_text", "search_notes"}) {
        SCOPED_TRACE(tool);
        const std::string searched = run(tool, R"({"query":"bridge"})");
        EXPECT_NE(searched.find("[not searched: " + gone), std::string::npos) << searched;
    }
    EXPECT_NE(run("search_text", R"({"query":"bridge"})").find("Work/Plan.md"), std::string::npos);
    EXPECT_NE(run("list_recent_notes", "{}").find("[not listed: " + gone), std::string::npos);

    // Writing the note also makes the deleted folder again, at the same path but as a new folder
    // on disk.
    testing::writeFile(home / "List.md", "# List\n\nBuy a bridge again.\n");
    const std::string back = run("read_file", R"({"path":"Home/List.md"})");
    EXPECT_NE(back.find("Buy a bridge again."), std::string::npos) << back;
}

// What a refusal says follows the folder: moved, then deleted where it went, then back again.
// Each call looks anew; nothing said earlier is repeated once it no longer holds.
TEST(OutsideAgentVaultsTest, AMovedVaultThatIsThenDeletedIsSaidToBeUnavailable) {
    UserFolders user;
    const fs::path notes = user.vault("Notes");
    // A sibling inside the same temporary directory, so the rename moves the folder itself and
    // doesn't copy it.
    const fs::path moved = user.folder / "home/Notes-moved";
    testing::writeFile(notes / "Plan.md", "# Plan\n\nShip it.\n");
    user.defaults.set("vaultPaths", {notes.string()});
    auto workspace = OutsideAgentVaults::workspace(OutsideAgentVaults::registry(user.defaults),
                                                   user.folder / "agents/journal/run", "paragraph");
    AgentConversationContext context;
    const auto read = [&] {
        return workspace->run({"c", "read_file", R"({"path":"Plan.md"})"}, platform::Uuid::random(), context, {})
            .content;
    };
    ASSERT_NE(read().find("Ship it."), std::string::npos);

    fs::rename(notes, moved);
    // Asked twice, so that a message which holds only for the first call after the move fails the
    // test.
    for (int call = 0; call < 2; ++call) {
        const std::string refused = read();
        EXPECT_TRUE(refused.starts_with("tool_error: the vault \u201CNotes\u201D was moved from")) << refused;
        EXPECT_NE(refused.find(moved.string()), std::string::npos) << refused;
    }

    fs::remove_all(moved);
    // The two refusals before named the new place, so a remembered location would show up here.
    for (int call = 0; call < 2; ++call) {
        const std::string refused = read();
        EXPECT_TRUE(refused.starts_with("tool_error: the vault \u201CNotes\u201D is not available")) << refused;
        EXPECT_EQ(refused.find("moved from"), std::string::npos) << refused;
        EXPECT_EQ(refused.find(moved.string()), std::string::npos) << "names no folder that is gone: " << refused;
    }

    // The note returns at the original path, not the moved one, and the workspace made at the
    // start has to pick it up.
    testing::writeFile(notes / "Plan.md", "# Plan\n\nShip it again.\n");
    EXPECT_NE(read().find("Ship it again."), std::string::npos);
}

}  // namespace
}  // namespace tovu

namespace tovu {
namespace {

// A client's first two requests open no vault: their answers wait for no index, history or
// watcher. The vaults open on the first call that works on them, or at openInBackground().
TEST(OutsideAgentVaultsTest, InitializeAndTheToolListOpenNoVaultAndTheFirstCallOpensThem) {
    UserFolders user;
    const fs::path work = user.vault("Work");
    const fs::path home = user.vault("Home");
    testing::writeFile(work / "Plan.md", "# Plan\n\nShip the bridge.\n");
    testing::writeFile(home / "List.md", "# List\n\nBuy a bridge.\n");
    user.defaults.set("vaultPaths", {work.string(), home.string()});
    user.defaults.set("vaultPath", work.string());
    const Registry registry = OutsideAgentVaults::registry(user.defaults);
    // Holds the vaults on behalf of the server, which gets its workspace from here and not from a
    // freshly built one.
    OutsideAgentVaults::Served served(registry, user.folder / "agents/journal/run");

    std::mutex lock;
    std::condition_variable arrived;
    std::map<std::string, MCPJSON> answers;
    TovuMCPServer server(
        "1", [] { return false; }, [] {}, [&](const std::string& paragraph) { return served.workspace(paragraph); },
        [&](std::string_view text) {
            MCPJSON message = *MCPJSON::parse(text);
            std::lock_guard guard(lock);
            // The key is worked out before the assignment runs, and std::move by itself moves
            // nothing, so reading the id from the same message is sound.
            answers[message.find("id")->jsonText()] = std::move(message);
            arrived.notify_all();
        });
    // Waits for the reply with that id, whatever order replies come in. On a timeout it records a
    // failure and returns an empty value, which the lookup adds to the map.
    const auto answer = [&](const std::string& id) {
        std::unique_lock guard(lock);
        EXPECT_TRUE(arrived.wait_for(guard, std::chrono::seconds(20), [&] { return answers.contains(id); })) << id;
        return answers[id];
    };
    server.receive(R"({"id":1,"method":"initialize","params":{}})");
    server.receive(R"({"id":2,"method":"tools/list"})");
    const std::string instructions = *answer("1").find("result")->find("instructions")->string();
    EXPECT_EQ(answer("2").find("result")->find("tools")->array()->size(), 21u);
    // The section a workspace over the opened vaults gives (their labels, the home one), before
    // the server's own paragraph on changes between vaults.
    auto section = MultiVaultAgentWorkspace::promptSection({{work.string(), "Work"}, {home.string(), "Home"}},
                                                           work.string(), std::string("<between vaults>"));
    ASSERT_TRUE(section && section->ends_with("<between vaults>"));
    section->resize(section->size() - std::string("<between vaults>").size());
    EXPECT_NE(instructions.find("\n\n" + *section), std::string::npos) << instructions;
    // Must run after both answers are in and before the first tool call, as that call is what
    // creates the indexes.
    for (const fs::path& vault : {work, home}) {
        EXPECT_FALSE(fs::exists(SearchIndexLocation::indexURL(vault))) << vault << " was opened before any call";
    }

    server.receive(R"({"id":3,"method":"tools/call","params":{"name":"search_text","arguments":{"query":"bridge"}}})");
    const std::string found = *(*answer("3").find("result")->find("content")->array())[0].find("text")->string();
    EXPECT_NE(found.find("Work/Plan.md"), std::string::npos) << found;
    EXPECT_NE(found.find("Home/List.md"), std::string::npos) << found;
    for (const fs::path& vault : {work, home}) EXPECT_TRUE(fs::exists(SearchIndexLocation::indexURL(vault))) << vault;
    server.finish();
}

// Opened in the background, every vault gets its index without a call; closing while that runs
// waits for it and leaves nothing open.
TEST(OutsideAgentVaultsTest, OpeningInTheBackgroundIndexesEveryVaultAndCloseWaitsForIt) {
    UserFolders user;
    std::vector<std::string> paths;
    for (const char* name : {"A", "B", "C"}) {
        const fs::path vault = user.vault(name);
        testing::writeFile(vault / "Note.md", std::string("# ") + name + "\n");
        paths.push_back(vault.string());
    }
    user.defaults.set("vaultPaths", paths);
    const Registry registry = OutsideAgentVaults::registry(user.defaults);
    {
        // Lives in its own block so that it is gone before the second object below opens the same
        // vaults.
        OutsideAgentVaults::Served served(registry, user.folder / "agents/journal/run");
        served.openInBackground();
        // Starting twice in a row has to be harmless, even while the first opening is still
        // running.
        served.openInBackground();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        const auto allIndexed = [&] {
            return std::all_of(paths.begin(), paths.end(),
                               [](const std::string& path) { return fs::exists(SearchIndexLocation::indexURL(path)); });
        };
        // Polls for the index files, since no tool call is made here whose reply could be awaited.
        // The deadline keeps a failure from hanging the test.
        while (!allIndexed() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_TRUE(allIndexed());
    }
    // Closed at once after it was started: no thread is left working on a vault.
    OutsideAgentVaults::Served closing(registry, user.folder / "agents/journal/run2");
    closing.openInBackground();
    closing.close();
    // Starting again after closing must not reopen anything; the refusal below shows that the
    // vaults stay closed.
    closing.openInBackground();
    AgentConversationContext context;
    const auto refused = closing.workspace("")->run({"1", "read_file", R"({"path":"A/Note.md"})"},
                                                    platform::Uuid::random(), context, {});
    EXPECT_NE(refused.content.find("no longer served"), std::string::npos) << refused.content;
}

// A vault whose index is there catches up while calls keep coming, back to back, however long
// they keep coming: the catch-up waits for a pause in them only for a while.
TEST(OutsideAgentVaultsTest, CallsKeptComingHoldTheCatchUpBackOnlyForAWhile) {
    UserFolders user;
    const fs::path vault = user.vault("Notes");
    testing::writeFile(vault / "Plan.md", "# Plan\n");
    // Builds an index that holds only Plan.md and waits for it, so the vault is later served with
    // an index already in place.
    VaultSession::open(vault)->waitForIndex(std::chrono::seconds(60));
    // Written after the index was built, so the search can find this note only once the catch-up
    // has run.
    testing::writeFile(vault / "Later.md", "# Later\n\nwritten while nothing served the vault\n");
    user.defaults.set("vaultPaths", {vault.string()});
    OutsideAgentVaults::Served served(OutsideAgentVaults::registry(user.defaults), user.folder / "agents/journal/run");
    const auto workspace = served.workspace("");
    AgentConversationContext context;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    std::string answer;
    // There is deliberately no sleep between calls: a pause would let the catch-up start for the
    // wrong reason. The loop ends at the first answer naming the note, or after 30 seconds.
    while (answer.find("Later.md") == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        answer =
            workspace
                ->run({"1", "search_notes", R"({"query":"nothing served"})"}, platform::Uuid::random(), context, {})
                .content;
    }
    EXPECT_NE(answer.find("Later.md"), std::string::npos) << answer;
}

}  // namespace
}  // namespace tovu
