/*
 * Runs the agent's tool calls against several vaults through one MultiVaultAgentWorkspace and
 * compares the texts returned, the files on disk and the questions put to the user. A path names
 * its vault by its first part. The AgentConversationContext passed with a call remembers which
 * vaults' text the chat has seen, and a write that could carry that text into a different vault
 * has to be approved first. The fixture builds vaults in temporary folders and hands their parts
 * to the workspace, which must therefore be destroyed before them. The last tests use an index
 * that blocks and notes its thread, to see how ranked search is spread over threads.
 */
#include "TovuCore/AgentChat/AgentConversationContext.h"
#include "TovuCore/AgentChat/AgentStack.h"
#include "TovuCore/AgentChat/MultiVaultAgentWorkspace.h"
#include "TovuCore/AgentFiles/AgentJournalService.h"
#include "TovuCore/History/NoteHistory.h"
#include "TovuCore/NoteStore/NoteStore.h"
#include "TovuCore/Search/SQLiteSearchIndex.h"
#include "TovuCore/Search/SearchIndexer.h"
#include "TovuCore/Session/VaultSession.h"

#include "TovuPlatform/crypto/Sha256.h"
#include "TovuTestSupport/PinnedTimeZone.h"
#include "TovuTestSupport/Slowdown.h"
#include "TovuTestSupport/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tovu {
namespace {

using testing::readFile;
using testing::writeFile;

// One real vault opened as a session and indexed (or left without its index), with the agent
// parts the product makes for it.
class WorkspaceVault {
public:
    // Writes the files, opens the vault, indexes it and then makes the agent's parts, in that
    // order, so the index knows the files by the time a test searches. `minutesAgo` is the age of
    // the first file.
    WorkspaceVault(const std::string& name, const std::map<std::string, std::string>& files, bool withIndex,
                   int minutesAgo)
        : name_(name) {
        std::filesystem::create_directories(root());
        // Older than the index's timestamp grain, and each vault a different age, so that the
        // newest-first listings have one order.
        auto written = std::filesystem::file_time_type::clock::now() - std::chrono::minutes(minutesAgo);
        // The map gives the paths in sorted order, and a file is 10 s older than the one before
        // it. In Home, at 3 minutes, Plan.md is 3:00 old and Recipes.md 3:10, so Plan.md is listed
        // first.
        for (const auto& [path, text] : files) {
            writeFile(root() / path, text);
            // Set after the writing, which would otherwise leave the present time on the file.
            std::filesystem::last_write_time(root() / path, written);
            written -= std::chrono::seconds(10);
        }
        // The session's support folder is a second temporary directory outside the vault, so
        // nothing put there shows up in the vault's listings or manifests.
        session_ = VaultSession::open(root(), {.applicationSupport = support_.path()});
        const auto notes = session_->notes()->listNotes(false);
        std::unordered_map<std::string, SearchFingerprint> listed;
        for (const auto& note : notes) listed[note.relativePath] = SearchIndexer::listedFingerprint(note);
        // Done for the vault without an index as well: its session has one, and it is the agent's
        // parts that are not given it.
        session_->indexer()->reconcile(notes, listed);
        AgentToolbox::Services services;
        // Fetching a page fails at once, so these tools never reach the network.
        services.webPageFetcher = [](const platform::URL& url, const platform::CancellationToken&) -> WebPage {
            throw Error("no page at " + url.absoluteString());
        };
        parts_ = AgentStack::make(root(), session_->service(agentJournalService), VersionCause::askVault,
                                  *session_->notes(), session_->history(),
                                  withIndex ? std::shared_ptr<const SearchIndex>(session_->searchIndex()) : nullptr,
                                  services);
    }
    ~WorkspaceVault() {
        // The parts were made from the session's store, history and journal, so they are let go
        // before it closes.
        parts_ = {};
        session_->close();
    }

    std::filesystem::path root() const { return parent_.path() / name_; }
    // Id and name differ, as in id-Work and Work, so a test can tell which of them a result uses:
    // vaultsRead gives ids, while paths and questions give names.
    MultiVaultAgentWorkspace::Member member() const { return {{"id-" + name_, name_}, parts_}; }
    // Goes past the workspace and its tools, as an edit by hand would.
    void write(const std::string& path, std::string_view bytes) const { writeFile(root() / path, bytes); }
    std::string read(const std::string& path) const { return readFile(root() / path); }
    bool exists(const std::string& path) const { return std::filesystem::exists(root() / path); }
    // Computed from the bytes on disk at this moment, so the same content has the same revision in
    // another vault or under another name.
    std::string revision(const std::string& path) const { return VaultFileRevision::bytes(read(path)).rawValue; }
    // Saves a version of the note through the vault's history and gives its id.
    std::string recordVersion(const std::string& path, const std::string& text) const {
        auto& history = *session_->history();
        (void)history.record(text, path, VersionCause::typing);
        // The flush comes before the listing so that the new version is in it; its id is then
        // taken from the front entry.
        history.flush();
        return history.listing(path).entries.front().id;
    }

    // Every file outside hidden folders with its digest.
    std::map<std::string, std::string> manifest() const {
        // Two equal manifests mean the same paths with the same content. Folders are entered too,
        // so an empty one that was added or left behind shows as a difference. Times are not
        // compared.
        std::map<std::string, std::string> files;
        for (auto it = std::filesystem::recursive_directory_iterator(root());
             it != std::filesystem::recursive_directory_iterator(); ++it) {
            const auto file = it->path().filename().string();
            // Hidden files are left out as well. For a hidden folder the descent has to be called
            // off before the loop's ++it, which would otherwise step into it.
            if (!file.empty() && file.front() == '.') {
                if (it->is_directory()) it.disable_recursion_pending();
                continue;
            }
            files[std::filesystem::relative(it->path(), root()).string()] =
                it->is_directory() ? "folder" : platform::sha256Hex(readFile(it->path()));
        }
        return files;
    }

private:
    std::string name_;
    // Members are destroyed in reverse order, so the parts and the session are gone before the two
    // folders are deleted.
    testing::TemporaryDirectory parent_;
    testing::TemporaryDirectory support_;
    std::shared_ptr<VaultSession> session_;
    AgentStack::Parts parts_;
};

// Three vaults: Work and Home indexed, Archive without its index. "Plan" is a title in two of
// them; "Recipes" only in Home.
class MultiVaultWorkspaceTest : public ::testing::Test {
protected:
    // Ages of 5, 3 and 1 minutes make Archive the newest and Work the oldest. The four most recent
    // notes are therefore Archive/Old, Home/Plan, Home/Recipes and Work/Plan, which leaves out
    // Work/Projects/Launch.
    MultiVaultWorkspaceTest()
        : work_("Work", {{"Plan.md", "# Plan\nquarterly budget review\n"}, {"Projects/Launch.md", "launch budget\n"}},
                true, 5),
          home_("Home", {{"Plan.md", "# Plan\nholiday budget\n"}, {"Recipes.md", "soup and bread\n"}}, true, 3),
          archive_("Archive", {{"Old.md", "old budget notes\n"}}, false, 1),
          workspace_({work_.member(), home_.member(), archive_.member()}, std::string("id-Home"), 8000) {}

    // Calls made through this helper share `turn_`, so changedTheVault and undoTurn see them as
    // one turn.
    std::string run(const std::string& name, const std::string& arguments, AgentConversationContext& context) {
        return workspace_.run(AgentToolCall{"call-1", name, arguments}, turn_, context, {}).content;
    }
    // Uses a fresh context for the call: what it reads is forgotten afterwards, and there is no
    // approver to say yes to a change.
    std::string run(const std::string& name, const std::string& arguments) {
        AgentConversationContext context;
        return run(name, arguments, context);
    }

    // Comes before the vaults, so the zone is pinned while they are built and until they are gone.
    testing::PinnedTimeZone zone_{"Europe/Berlin"};
    WorkspaceVault work_;
    WorkspaceVault home_;
    WorkspaceVault archive_;
    // Comes after the vaults, because it is built from their parts and has to be destroyed before
    // their sessions close.
    MultiVaultAgentWorkspace workspace_;
    platform::Uuid turn_ = platform::Uuid::random();
};

TEST_F(MultiVaultWorkspaceTest, CallsGiveTheirExactOutputs) {
    // The start of the message. A case adds the path that was given, as in Work/ + Plan.md, or
    // Note.md when the call gave none.
    const std::string noVault =
        "tool_error: paths in this chat start with a vault name — one of Work, Home, Archive — as in Work/";
    struct Case {
        std::string tool;
        std::string arguments;
        std::string expected;
    };
    // None of these calls writes anything, so they can share the vaults in any order. The
    // search_notes cases also show when the remark about Archive appears: it does when the search
    // is open to all vaults, and it does not when `path:Home/` or `path:Work` in the query keeps
    // the search to one vault that has an index.
    const std::vector<Case> cases{
        {"nope", "{}", "tool_error: there is no tool called nope"},
        {"list_directory", "{}", "Work/ — vault\nHome/ — vault\nArchive/ — vault"},
        {"list_directory", R"({"path":" ./ "})", "Work/ — vault\nHome/ — vault\nArchive/ — vault"},
        {"edit_file", "{}", noVault + "Note.md"},
        {"glob_files", R"({"path":"Elsewhere/x"})", noVault + "Elsewhere/x"},
        {"read_file", "{}",
         "tool_error: no vault has a note called ; paths start with a vault name — one of Work, Home, Archive"},
        {"read_file", R"({"path":"Plan"})",
         "tool_error: more than one vault has Plan: Work/Plan.md, Home/Plan.md. Name the one you mean"},
        {"copy_file", R"({"source":"Work/Plan.md","destination":"Home/Plan copy.md"})",
         "tool_error: copy_file did not work: arguments for copy_file were not the shape that tool expects"},
        {"move_file", R"({"source":"Plan.md","destination":"Home/x.md","expected_revision":"r"})", noVault + "Plan.md"},
        {"apply_file_changes", R"({"changes":[]})",
         "tool_error: apply_file_changes did not work: arguments for apply_file_changes were not the shape that tool "
         "expects"},
        {"apply_file_changes",
         R"({"changes":[{"type":"delete","path":"Work/Plan.md"},{"type":"delete","path":"Home/Plan.md"}]})",
         "tool_error: apply_file_changes works within one vault; make one call per vault, and use copy_file or "
         "move_file to take a file from one vault to another"},
        {"apply_file_changes", R"({"changes":[{"type":"delete","path":"Plan.md"}]})", noVault + "Plan.md"},
        {"search_notes", R"({"limit":3})",
         "tool_error: search_notes did not work: arguments for search_notes were not the shape that tool expects"},
        {"search_text", R"({"query":"budget","limit":0})", "No vault was searched: the limit is below 1."},
        {"search_text", R"({"query":"budget","paths":["Work/Plan.md"],"limit":0})",
         "No vault was searched: the limit is below 1."},
        {"glob_files", R"({"glob":"*.md","limit":-2})", "No vault was searched: the limit is below 1."},
        {"list_recent_notes", R"({"limit":4})",
         "Archive/Old.md — Old\nHome/Plan.md — Plan\nHome/Recipes.md — Recipes\nWork/Plan.md — Plan"},
        {"search_notes", R"({"query":"soup"})",
         "Home/Recipes.md — Recipes\n  soup and bread\n\n"
         "[Archive has no search index yet; use search_text there]"},
        {"search_notes", R"({"query":"soup path:Home/"})", "Home/Recipes.md — Recipes\n  soup and bread"},
        {"search_notes", R"({"query":"soup path:Work"})", "No notes matched \"soup path:Work\" in Work."},
        {"search_notes", R"({"query":"budget","limit":0})",
         "No notes matched \"budget\" in any vault.\n\n[Archive has no search index yet; use search_text there]"},
    };
    for (const auto& c : cases) EXPECT_EQ(run(c.tool, c.arguments), c.expected) << c.tool << " " << c.arguments;
}

// Over several vaults search_notes takes the one vault's bounds, a query repeated over and over
// answers as its words once do, and a cancelled call searches no vault.
TEST_F(MultiVaultWorkspaceTest, SearchNotesKeepsTheBoundsAndTheCancellationOfOneVault) {
    // `manyWords` holds 300 different words in about 1400 bytes, so it is the limit on words that
    // stops it and not the one on bytes.
    std::string manyWords, repeated;
    for (int word = 0; word < 300; ++word) manyWords += "w" + std::to_string(word) + " ";
    while (repeated.size() < 30000) repeated += "soup bread ";
    const std::string advice = ": search for the few words that matter most, or use search_text for an exact passage";
    EXPECT_EQ(run("search_notes", R"({"query":")" + manyWords + R"("})"),
              "tool_error: search_notes did not work: search_notes takes a query of at most 256 different words, "
              "phrases and filters, and this one has 300" +
                  advice);
    // `path:Home/ ` takes 11 bytes and `repeated` 30008 (2728 times 11), so two copies make 60027
    // bytes, over the limit of 32768.
    EXPECT_EQ(run("search_notes", R"({"query":"path:Home/ )" + repeated + repeated + R"("})"),
              "tool_error: search_notes did not work: search_notes takes a query of at most 32768 bytes, and this one "
              "has " +
                  std::to_string(11 + 2 * repeated.size()) + advice);
    // One copy makes 30019 bytes, which is under the limit, and its 2728 repeats count as two
    // different words, far below 256.
    EXPECT_EQ(run("search_notes", R"({"query":"path:Home/ )" + repeated + R"("})"),
              "Home/Recipes.md — Recipes\n  soup and bread");
    // Cancelled before the call starts. The call goes to the workspace directly because the
    // helpers have no way to pass a token in.
    platform::CancellationToken cancelled;
    cancelled.cancel();
    AgentConversationContext context;
    EXPECT_EQ(workspace_.run(AgentToolCall{"call-1", "search_notes", R"({"query":"soup"})"}, turn_, context, cancelled)
                  .content,
              "tool_error: search_notes did not work: The operation was cancelled.");
}

// An approver that records what it was asked and answers the same every time.
struct Asker {
    AgentChangeDecision answer = AgentChangeDecision::allow;
    std::vector<AgentChangeRequest> asked;
    // The approver holds a pointer to this Asker, which must stay in place for as long as a
    // context may ask it. The tests therefore declare the Asker before the context.
    AgentConversationContext::Approver approver() {
        return [this](const AgentChangeRequest& request, const platform::CancellationToken&) {
            asked.push_back(request);
            return answer;
        };
    }
};

// What the model is told after a refusal when the context was given no message of its own.
const std::string declinedText =
    "tool_error: the user declined this change, so nothing was written. Tell them it was not made, and do not try it "
    "another way unless they ask.";

TEST_F(MultiVaultWorkspaceTest, WritingAfterReadingAnotherVaultAsksOnceNamingTheReadVaults) {
    Asker asker;
    AgentConversationContext context(asker.approver());
    // Snippets of a search carry no whole note: they do not make the vault read.
    ASSERT_NE(run("search_notes", R"({"query":"budget"})", context).find("Work/Plan.md"), std::string::npos);
    EXPECT_TRUE(context.vaultsRead().empty());
    // A read of the vault written to is not asked about.
    ASSERT_EQ(run("read_file", R"({"path":"Home/Recipes.md"})", context).rfind("tool_error", 0), std::string::npos);
    const auto wrote = run("write_file", R"({"path":"Home/A.md","content":"a\n"})", context);
    EXPECT_EQ(wrote, "Wrote Home/A.md. New revision: " + home_.revision("A.md") + ".");
    // Home is the one vault read so far, so there is no text from elsewhere to carry into it.
    EXPECT_TRUE(asker.asked.empty());

    ASSERT_EQ(run("read_file", R"({"path":"Work/Plan.md"})", context).rfind("tool_error", 0), std::string::npos);
    // Match lines of text search are notes' text too.
    ASSERT_EQ(run("search_text", R"({"query":"old budget"})", context).rfind("Archive/Old.md", 0), 0U);
    EXPECT_EQ(context.vaultsRead(), (std::set<std::string>{"id-Home", "id-Work", "id-Archive"}));
    // The folder is empty once its spaces, slash and dot are taken off. It names no vault, so the
    // note goes to Home, whose id the workspace was built with.
    EXPECT_EQ(run("create_note", R"({"title":"B","body":"b","folder":" /. "})", context).rfind("tool_error", 0),
              std::string::npos);
    // One question covers both foreign vaults. Home is in vaultsRead too but not in the reason, as
    // it is the vault being written to.
    ASSERT_EQ(asker.asked.size(), 1U);
    EXPECT_EQ(asker.asked[0].summary, "Create a note in Home?");
    EXPECT_EQ(asker.asked[0].reason,
              "This chat has read notes in Work and Archive, so this may carry their text into Home.");
    EXPECT_TRUE(home_.exists("B.md"));

    // A read that fails adds nothing; a later write into Work names the other two.
    AgentConversationContext fresh(asker.approver());
    EXPECT_EQ(run("read_file", R"({"path":"Work/Missing.md"})", fresh).rfind("tool_error", 0), 0U);
    EXPECT_TRUE(fresh.vaultsRead().empty());
}

// Whole versions and match lines carry another vault's text as much as a read does; snippets
// of the ranked search do not. Each case starts a fresh chat, then writes into Home.
TEST_F(MultiVaultWorkspaceTest, VersionsAndMatchLinesOfAnotherVaultMakeTheNextWriteAsk) {
    // Recorded in Work. The cases name it by the first 12 characters of its id, which is enough to
    // find it.
    const auto version = work_.recordVersion("Plan.md", "# Plan\nan older budget\n");
    struct Case {
        std::string tool;
        std::string arguments;
        std::string readNames;  // empty: the write into Home is not asked about
    };
    // An unknown version and a path that does not exist (Launch.md lies in Projects) make the read
    // fail, and a failed read does not count. A search counts the vaults its match lines come
    // from, not those it was free to look in: `launch` is confined to no vault and matches in Work
    // alone. `budget` matches in all three, and Home drops out as the target.
    const std::vector<Case> cases{
        {"read_version", R"({"path":"Work/Plan.md","version":")" + version.substr(0, 12) + R"("})", "Work"},
        {"read_version", R"({"path":"Work/Plan.md","version":"ffffffffffff"})", ""},
        {"read_version", R"({"path":"Work/Launch.md","version":")" + version.substr(0, 12) + R"("})", ""},
        {"search_text", R"({"query":"quarterly","paths":["Work/Plan.md"]})", "Work"},
        {"search_text", R"({"query":"old","path":"Archive"})", "Archive"},
        {"search_text", R"({"query":"budget","path":"Home"})", ""},
        {"search_text", R"({"query":"launch"})", "Work"},
        {"search_text", R"({"query":"budget"})", "Work and Archive"},
        {"search_text", R"({"query":"nowhere at all"})", ""},
        {"search_notes", R"({"query":"budget"})", ""},
    };
    // A new file for each case, so the write creates one and never meets an existing note. Its
    // text, a lone w, matches none of the queries, so one case does not change the results of the
    // next.
    int written = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tool + " " + c.arguments);
        Asker asker;
        // As the approver allows, the write goes through with or without a question, and `asked`
        // tells which it was.
        AgentConversationContext context(asker.approver());
        (void)run(c.tool, c.arguments, context);
        const auto path = "Home/Written" + std::to_string(++written) + ".md";
        const auto wrote = run("write_file", R"({"path":")" + path + R"(","content":"w\n"})", context);
        EXPECT_EQ(wrote.rfind("Wrote " + path, 0), 0U) << wrote;
        if (c.readNames.empty()) {
            EXPECT_TRUE(asker.asked.empty());
            continue;
        }
        ASSERT_EQ(asker.asked.size(), 1U);
        EXPECT_EQ(asker.asked[0].reason,
                  "This chat has read notes in " + c.readNames + ", so this may carry their text into Home.");
    }
}

// A chat reopened from its file counts the versions and match lines it showed, so a write into
// another vault still asks.
TEST_F(MultiVaultWorkspaceTest, AReopenedChatAsksBeforeWritingWhatItsVersionsAndMatchesShowed) {
    struct Case {
        std::vector<AgentMessage> transcript;
        std::string readNames;
    };
    // read_version is counted from the arguments of the call, with no result in the transcript,
    // and text search from the path at the start of a match line. Snippets of search_notes and a
    // result that begins with tool_error count for nothing, even though they name Work/Plan.md.
    const std::vector<Case> cases{
        {{{AgentMessage::Assistant{std::nullopt,
                                   {{"1", "read_version", R"({"path":"Archive/Old.md","version":"abcdef123456"})"}}}}},
         "Archive"},
        {{{AgentMessage::ToolResult{"2", "search_text", "Work/Plan.md:2: quarterly budget review", {}}}}, "Work"},
        {{{AgentMessage::ToolResult{"3", "search_notes", "Work/Plan.md — Plan\n  quarterly budget", {}}},
          {AgentMessage::ToolResult{"4", "search_text", "tool_error: Work/Plan.md:1: no", {}}}},
         ""},
    };
    int written = 0;
    for (const auto& c : cases) {
        Asker asker;
        AgentConversationContext context(asker.approver());
        // Fills the context from the messages, in place of the calls that once ran. It has to come
        // before the write, which asks by what the context holds.
        workspace_.restore(context, c.transcript);
        const auto path = "Home/Reopened" + std::to_string(++written) + ".md";
        EXPECT_EQ(run("write_file", R"({"path":")" + path + R"(","content":"w\n"})", context).rfind("Wrote ", 0), 0U);
        if (c.readNames.empty()) {
            EXPECT_TRUE(asker.asked.empty()) << written;
            continue;
        }
        ASSERT_EQ(asker.asked.size(), 1U) << written;
        EXPECT_EQ(asker.asked[0].reason,
                  "This chat has read notes in " + c.readNames + ", so this may carry their text into Home.");
    }
}

TEST_F(MultiVaultWorkspaceTest, ADeclinedWriteReachesTheModelOnceAndChangesNoVault) {
    struct Case {
        std::optional<AgentChangeDecision> answer;  // none: no approver
        std::optional<std::string> declinedMessage;
        std::string expected;
    };
    // Having no approver ends like a refusal by the user. A context with a message of its own
    // gives that in place of the usual text.
    const std::vector<Case> cases{
        {AgentChangeDecision::decline, std::nullopt, declinedText},
        {std::nullopt, std::nullopt, declinedText},
        {AgentChangeDecision::decline, "tool_error: the outside agent's user said no.",
         "tool_error: the outside agent's user said no."},
    };
    // Taken once for all the cases, as none of them may change a file.
    const auto before = std::vector{work_.manifest(), home_.manifest(), archive_.manifest()};
    for (const auto& c : cases) {
        Asker asker;
        if (c.answer) asker.answer = *c.answer;
        AgentConversationContext context(c.answer ? asker.approver() : AgentConversationContext::Approver{},
                                         c.declinedMessage);
        // Marks Work as read without making a call. The writes below go to Home and Archive, so
        // they would all carry its text across.
        context.addVaultRead("id-Work");
        // The target is named in four ways: by a bare title that Home alone has, by a path, by a
        // path inside a list of changes, and by a folder.
        const std::vector<std::pair<std::string, std::string>> writes{
            {"append_to_note", R"({"note":"Recipes","text":"more"})"},
            {"write_file", R"({"path":"Home/N.md","content":"x"})"},
            {"apply_file_changes", R"({"changes":[{"type":"write","path":"Archive/N.md","content":"x"}]})"},
            {"create_note", R"({"title":"N","body":"x","folder":"Archive/"})"},
        };
        for (const auto& [tool, arguments] : writes) EXPECT_EQ(run(tool, arguments, context), c.expected) << tool;
        // A refusal is not remembered for the next call: four writes bring four questions.
        EXPECT_EQ(asker.asked.size(), c.answer ? writes.size() : 0U);
    }
    EXPECT_EQ((std::vector{work_.manifest(), home_.manifest(), archive_.manifest()}), before);
    // Deletions carry no text: a batch of them is not asked about.
    AgentConversationContext nobody;
    nobody.addVaultRead("id-Work");
    const auto revision = home_.revision("Recipes.md");
    EXPECT_EQ(
        run("apply_file_changes",
            R"({"changes":[{"type":"delete","path":"Home/Recipes.md","expected_revision":")" + revision + R"("}]})",
            nobody)
            .rfind("tool_error", 0),
        std::string::npos);
    EXPECT_FALSE(home_.exists("Recipes.md"));
}

TEST_F(MultiVaultWorkspaceTest, CopiesAndMovesBetweenVaultsAreAlwaysAsked) {
    // Kept for the comparisons at the end, because the last case takes the note out of Work.
    const auto plan = work_.read("Plan.md");
    const auto revision = work_.revision("Plan.md");
    const auto arguments = [&](const std::string& destination, const std::string& expected) {
        return R"({"source":"Work/Plan.md","destination":")" + destination + R"(","expected_revision":")" + expected +
               R"("})";
    };
    struct Case {
        std::string tool;
        std::optional<AgentChangeDecision> answer;
        std::string destination;
        std::string expected;  // the output, "" for the declined text
        bool sourceKept;
    };
    // The cases share the vaults and depend on their order. The declined copy leaves
    // Home/Copied.md free for the allowed one, and the move that succeeds comes last because the
    // cases before it need Work/Plan.md. A copy holds the same bytes, so its new revision is that
    // of its source.
    const std::vector<Case> cases{
        {"copy_file", std::nullopt, "Home/Copied.md", declinedText, true},
        {"move_file", AgentChangeDecision::decline, "Home/Moved.md", declinedText, true},
        {"copy_file", AgentChangeDecision::allow, "Home/Copied.md",
         "Copied Work/Plan.md to Home/Copied.md. New revision: " + revision + ".", true},
        {"copy_file", AgentChangeDecision::allow, "Home/Plan.md", "tool_error: copy_file did not work: ", true},
        {"move_file", AgentChangeDecision::allowAlways, "Archive/Moved.md",
         "Moved Work/Plan.md to Archive/Moved.md. Wikilinks to it in Work no longer resolve there.", false},
    };
    for (const auto& c : cases) {
        Asker asker;
        if (c.answer) asker.answer = *c.answer;
        // A fresh chat that has read nothing. The question comes from the crossing itself and not
        // from earlier reads, which is why the request carries no reason.
        AgentConversationContext context(c.answer ? asker.approver() : AgentConversationContext::Approver{});
        const auto output = run(c.tool, arguments(c.destination, revision), context);
        // Compares just the start of the output, so the case whose destination already exists can
        // leave the rest of the message open.
        EXPECT_EQ(output.substr(0, c.expected.size()), c.expected) << c.tool << " " << c.destination;
        EXPECT_EQ(work_.exists("Plan.md"), c.sourceKept) << c.tool << " " << c.destination;
        if (c.answer) {
            ASSERT_EQ(asker.asked.size(), 1U);
            EXPECT_EQ(asker.asked[0].reason, std::nullopt);
        }
    }
    EXPECT_EQ(home_.read("Copied.md"), plan);
    EXPECT_EQ(archive_.read("Moved.md"), plan);
    EXPECT_FALSE(home_.exists("Moved.md"));
    // Permission to copy is not permission to overwrite: Home's own Plan.md is as it was.
    EXPECT_EQ(home_.read("Plan.md"), "# Plan\nholiday budget\n");

    Asker asker;
    AgentConversationContext context(asker.approver());
    EXPECT_EQ(
        run("copy_file", R"({"source":"Archive/Moved.md","destination":"Home/Old copy.md","expected_revision":"x"})",
            context),
        "tool_error: Archive/Moved.md changed since it was read; read it again and pass the new expected_revision");
    // The revision `x` was wrong and yet there was a question, so the user is asked before the
    // source's revision is checked.
    ASSERT_EQ(asker.asked.size(), 1U);
    EXPECT_EQ(asker.asked[0].summary, "Copy “Moved.md” from Archive to Home?");
    // These bytes are not valid UTF-8. The revision passed below is the right one, so it is the
    // content that stops the copy.
    archive_.write("Picture.png", std::string("\x89PNG\r\n\x1a\n\xff\xfe", 10));
    EXPECT_EQ(run("copy_file",
                  R"({"source":"Archive/Picture.png","destination":"Home/Picture.png","expected_revision":")" +
                      archive_.revision("Picture.png") + R"("})",
                  context),
              "tool_error: only text files can be copied between vaults, and Archive/Picture.png is not one");
    EXPECT_FALSE(home_.exists("Picture.png"));
}

TEST_F(MultiVaultWorkspaceTest, AMoveWhoseSourceChangedAfterTheReadWritesNothing) {
    Asker asker;
    AgentConversationContext context(asker.approver());
    const auto read = run("read_file", R"({"path":"Work/Projects/Launch.md"})", context);
    const auto revision = work_.revision("Projects/Launch.md");
    // The model gets the revision it has to pass on from the text of the read itself.
    ASSERT_NE(read.find(revision), std::string::npos);
    // Changes the file behind the chat's back. The manifests are taken afterwards, so this edit is
    // not counted against the move.
    work_.write("Projects/Launch.md", "launch budget, revised by hand\n");
    const auto before = std::vector{work_.manifest(), home_.manifest(), archive_.manifest()};
    EXPECT_EQ(run("move_file",
                  R"({"source":"Work/Projects/Launch.md","destination":"Home/Launch.md","expected_revision":")" +
                      revision + R"("})",
                  context),
              "tool_error: Work/Projects/Launch.md changed since it was read; read it again and pass the new "
              "expected_revision");
    EXPECT_EQ((std::vector{work_.manifest(), home_.manifest(), archive_.manifest()}), before);
    // A move refused for a stale revision leaves the turn with no change to its name.
    EXPECT_FALSE(workspace_.changedTheVault(turn_));
}

TEST_F(MultiVaultWorkspaceTest, UndoingTheTurnRestoresEveryVault) {
    const auto before = std::vector{work_.manifest(), home_.manifest(), archive_.manifest()};
    Asker asker;
    AgentConversationContext context(asker.approver());
    EXPECT_FALSE(workspace_.changedTheVault(turn_));
    // The revision is read while the list is built, before any call runs. Together the calls
    // change all three vaults, Archive in two of them, and the new empty folder in Work shows in
    // the manifest as well.
    const std::vector<std::pair<std::string, std::string>> calls{
        {"move_file", R"({"source":"Work/Plan.md","destination":"Archive/Plan.md","expected_revision":")" +
                          work_.revision("Plan.md") + R"("})"},
        {"write_file", R"({"path":"Home/Fresh.md","content":"fresh\n"})"},
        {"append_to_note", R"({"note":"Archive/Old.md","text":"appended"})"},
        {"create_directory", R"({"path":"Work/Later"})"},
    };
    for (const auto& [tool, arguments] : calls) {
        EXPECT_EQ(run(tool, arguments, context).rfind("tool_error", 0), std::string::npos) << tool;
    }
    EXPECT_TRUE(workspace_.changedTheVault(turn_));
    const auto previews = workspace_.notePreviews(turn_);
    ASSERT_FALSE(previews.empty());
    // Previews are tagged with their vault. Home's comes first, although the move from Work to
    // Archive ran before the write into Home.
    EXPECT_EQ(previews.front().vault, (AgentVaultTag{"id-Home", "Home"}));
    // Without this, the comparison after the undo would pass even if the calls had changed
    // nothing.
    EXPECT_NE((std::vector{work_.manifest(), home_.manifest(), archive_.manifest()}), before);
    (void)workspace_.undoTurn(turn_);
    EXPECT_EQ((std::vector{work_.manifest(), home_.manifest(), archive_.manifest()}), before);
    // Once undone, the turn counts as one that changed nothing.
    EXPECT_FALSE(workspace_.changedTheVault(turn_));
}

TEST_F(MultiVaultWorkspaceTest, RestoringAConversationCountsWhatItRead) {
    // `work/Plan.md` counts for Work in spite of its small letter. `Plan` is a title in two vaults
    // and counts for neither. The text search counts through its result, which names Archive. Home
    // appears in a path written to and in a snippet of search_notes, and neither of these is a
    // read.
    const std::vector<AgentMessage> transcript{
        {AgentMessage::User{"hi"}},
        {AgentMessage::Assistant{std::nullopt,
                                 {{"1", "read_note", R"({"note":"work/Plan.md"})"},
                                  {"2", "read_file", R"({"path":"Plan"})"},
                                  {"3", "write_file", R"({"path":"Home/x.md"})"},
                                  {"4", "search_text", R"({"query":"old"})"}}}},
        {AgentMessage::ToolResult{"4", "search_text", "Archive/Old.md:1: old budget notes", {}}},
        {AgentMessage::ToolResult{"5", "search_notes", "Home/Plan.md — Plan\n  holiday", {}}},
    };
    AgentConversationContext context;
    workspace_.restore(context, transcript);
    EXPECT_EQ(context.vaultsRead(), (std::set<std::string>{"id-Work", "id-Archive"}));

    // A workspace with no vaults must still answer: it restores nothing, offers no tools and no
    // prompt section, and gives a call an error text.
    MultiVaultAgentWorkspace empty({}, std::nullopt, 8000);
    AgentConversationContext none;
    empty.restore(none, transcript);
    EXPECT_TRUE(none.vaultsRead().empty());
    EXPECT_EQ(empty.run({"c", "read_file", "{}"}, turn_, none, {}).content, "tool_error: no vault is available");
    EXPECT_TRUE(empty.definitions().empty());
    EXPECT_EQ(empty.promptSection(), std::nullopt);
    EXPECT_EQ(workspace_.definitions().size(), 27U);
}

// A vault whose index answers every query with one note and notes the thread each search ran on.
// Searches can be made to wait: until `together` searches of any of the vaults sharing the
// rendezvous are under way (or a deadline passes), or, for the first search only, until released.
struct Rendezvous {
    // Guards the fields below and also the threads and the `met_` flag kept by the indexes, so one
    // lock covers all the vaults that share this.
    std::mutex mutex;
    std::condition_variable changed;
    // Counts searches from the start and is never set back, so a test of several rounds has to
    // raise `together` from round to round.
    int entered = 0;
    int together = 0;
    bool firstHeld = false;
    // Set by the held search once it is running, for the test to wait on.
    bool firstEntered = false;
    // The held search waits for this without a deadline, so a test that holds one has to set it.
    bool released = false;
};

class ThreadNotingIndex : public SearchIndex {
public:
    ThreadNotingIndex(std::string title, Rendezvous& rendezvous, bool holdsFirst)
        : title_(std::move(title)), rendezvous_(rendezvous), holdsFirst_(holdsFirst) {}

    // Notes the calling thread, waits as the rendezvous demands and then gives one made-up hit.
    // The lock is given up while waiting, so searches of other vaults can enter in the meantime.
    std::vector<SearchHit> search(const SearchQuery&, std::int64_t limit) const override {
        std::unique_lock lock(rendezvous_.mutex);
        // Read before the thread is noted, so it is true for the first search of this index,
        // whatever the other indexes have done.
        const bool first = threads_.empty();
        threads_.push_back(std::this_thread::get_id());
        ++rendezvous_.entered;
        rendezvous_.changed.notify_all();
        if (first && holdsFirst_) {
            rendezvous_.firstEntered = true;
            rendezvous_.changed.notify_all();
            rendezvous_.changed.wait(lock, [&] { return rendezvous_.released; });
        } else {
            // The wait stands before `&& met_` so that it runs even after an earlier one has
            // failed; once false, `met_` stays false. A wait that times out lets the search go on,
            // so a missed meeting shows in met() and not as a hang.
            met_ = rendezvous_.changed.wait_for(lock, tovu::testing::scaled(std::chrono::seconds(5)), [&] {
                return rendezvous_.entered >= rendezvous_.together;
            }) && met_;
        }
        if (limit < 1) return {};
        SearchHit hit;
        hit.relativePath = title_ + ".md";
        hit.title = title_;
        hit.snippet = "about " + title_;
        return {hit};
    }
    std::vector<std::thread::id> threads() const {
        std::lock_guard lock(rendezvous_.mutex);
        return threads_;
    }
    bool met() const {
        std::lock_guard lock(rendezvous_.mutex);
        return met_;
    }

    // The rest of the interface does nothing and reports an empty index; hits come from search()
    // alone.
    std::unordered_map<std::string, SearchFingerprint> indexedFingerprints() const override { return {}; }
    void index(const std::vector<SearchDocument>&) override {}
    void remove(const std::set<std::string>&) override {}
    void reset() override {}
    std::vector<NoteIndex::Entry> entries() const override { return {}; }
    std::map<std::string, std::int64_t> propertyValues(std::string_view) const override { return {}; }
    std::map<std::string, std::int64_t> propertyNames() const override { return {}; }

private:
    std::string title_;
    Rendezvous& rendezvous_;
    bool holdsFirst_;
    // Mutable because search() is const and still has to note its thread and whether the meeting
    // came about.
    mutable std::vector<std::thread::id> threads_;
    mutable bool met_ = true;
};

// A vault with no notes in its folder: what a search finds is made up by the index, as Work.md for
// Work. The folder is declared first, so it is there when the store and the parts are built on it
// and is deleted after them.
struct ThreadNotingVault {
    testing::TemporaryDirectory root;
    NoteStore store{root.path()};
    std::shared_ptr<ThreadNotingIndex> index;
    AgentStack::Parts parts;

    ThreadNotingVault(const std::string& title, Rendezvous& rendezvous, bool holdsFirst = false)
        : index(std::make_shared<ThreadNotingIndex>(title, rendezvous, holdsFirst)) {
        parts = AgentStack::make(root.path(), std::make_shared<AgentJournal>(root.path() / ".journal"),
                                 VersionCause::askVault, store,
                                 std::shared_ptr<NoteHistory>(NoteHistory::make(root.path())), index, {});
    }
};

// Makes its own context and turn, so two threads can call it at once with nothing in common but
// the workspace.
std::string searchAll(MultiVaultAgentWorkspace& workspace) {
    AgentConversationContext context;
    return workspace
        .run(AgentToolCall{"c", "search_notes", R"({"query":"anything"})"}, platform::Uuid::random(), context, {})
        .content;
}

TEST(MultiVaultRankedSearch, EachVaultAfterTheFirstIsSearchedOnAThreadOfItsOwnAtTheSameTime) {
    Rendezvous rendezvous;
    // The rendezvous is declared first because the indexes keep a reference to it.
    ThreadNotingVault work("Work", rendezvous), home("Home", rendezvous), archive("Archive", rendezvous);
    MultiVaultAgentWorkspace workspace(
        {{{"w", "Work"}, work.parts}, {{"h", "Home"}, home.parts}, {{"a", "Archive"}, archive.parts}}, std::nullopt,
        8000);
    constexpr int rounds = 4;
    for (int round = 1; round <= rounds; ++round) {
        {
            std::lock_guard lock(rendezvous.mutex);
            // `entered` runs on over the rounds, to 3 after the first and 6 after the second.
            // Raising the target by 3 makes the searches of a round wait for one another again. It
            // is set under the lock and before they start.
            rendezvous.together = 3 * round;
        }
        const auto output = searchAll(workspace);
        for (const std::string note : {"Work/Work.md", "Home/Home.md", "Archive/Archive.md"}) {
            EXPECT_NE(output.find(note), std::string::npos) << output;
        }
    }
    // Each search waited for the other two vaults' to begin: run one after another, none would.
    for (const auto* vault : {&work, &home, &archive}) EXPECT_TRUE(vault->index->met());
    const auto caller = std::this_thread::get_id();
    // The vault listed first is searched by the calling thread itself, in all four rounds.
    EXPECT_EQ(work.index->threads(), std::vector<std::thread::id>(rounds, caller));
    const auto homeThreads = home.index->threads();
    const auto archiveThreads = archive.index->threads();
    ASSERT_EQ(homeThreads.size(), static_cast<std::size_t>(rounds));
    ASSERT_EQ(archiveThreads.size(), static_cast<std::size_t>(rounds));
    // One thread must have served Home in all the rounds: it is kept from call to call and not
    // chosen anew. The same goes for Archive below.
    EXPECT_EQ(homeThreads, std::vector<std::thread::id>(rounds, homeThreads.front()));
    EXPECT_EQ(archiveThreads, std::vector<std::thread::id>(rounds, archiveThreads.front()));
    EXPECT_NE(homeThreads.front(), caller);
    EXPECT_NE(archiveThreads.front(), caller);
    EXPECT_NE(homeThreads.front(), archiveThreads.front());
}

TEST(MultiVaultRankedSearch, ACallerSearchesAVaultWhoseThreadIsStillBusyItself) {
    Rendezvous rendezvous;
    // `true` makes the first search of Home hold on to its thread. Work's index holds none.
    ThreadNotingVault work("Work", rendezvous), home("Home", rendezvous, true);
    MultiVaultAgentWorkspace workspace({{{"w", "Work"}, work.parts}, {{"h", "Home"}, home.parts}}, std::nullopt, 8000);
    // The first search holds Home's thread until released; Work's waits for it to begin there.
    rendezvous.together = 2;
    auto first = std::async(std::launch::async, [&] { return searchAll(workspace); });
    {
        // Waits until Home's thread is really taken. Started earlier, the second search might find
        // that thread idle and prove nothing.
        std::unique_lock lock(rendezvous.mutex);
        ASSERT_TRUE(rendezvous.changed.wait_for(lock, tovu::testing::scaled(std::chrono::seconds(5)),
                                                [&] { return rendezvous.firstEntered; }));
    }
    // A second search does not wait for that thread: its caller searches Home as well.
    auto second = std::async(std::launch::async, [&] { return searchAll(workspace); });
    // `entered` has already reached 2, so the second call's searches have nobody to wait for. The
    // outcome is kept and not asserted here, because the first search is still held: leaving the
    // test now would hang on the futures, whose destructors wait for their tasks.
    const bool finished = second.wait_for(tovu::testing::scaled(std::chrono::seconds(5))) == std::future_status::ready;
    {
        // Set under the lock, so the held search cannot check the flag, miss the change and then
        // sleep through the notice.
        std::lock_guard lock(rendezvous.mutex);
        rendezvous.released = true;
    }
    rendezvous.changed.notify_all();
    ASSERT_TRUE(finished);
    const auto output = second.get();
    EXPECT_NE(output.find("Work/Work.md"), std::string::npos) << output;
    EXPECT_NE(output.find("Home/Home.md"), std::string::npos) << output;
    // The held search is not given up: once released, it still brings Home's hit to the first
    // caller.
    EXPECT_NE(first.get().find("Home/Home.md"), std::string::npos);
    const auto homeThreads = home.index->threads();
    ASSERT_EQ(homeThreads.size(), 2U);
    // Threads are listed in order of arrival: [0] is the one the first search held, and [1] is the
    // caller of the second, which did Home's search itself.
    EXPECT_NE(homeThreads[1], homeThreads[0]);
}

}  // namespace
}  // namespace tovu
