/*
 * Sends tool calls through a workspace that joins three real vaults and compares the outputs word
 * for word. WorkspaceVault writes the files, opens a session, fills the index and makes the
 * agent's parts; the fixture then hands the three members to the workspace and names Home by its
 * id. A call goes through run(), which returns the text of the result alone. The calls in the
 * table either read or are refused, so they can share one set of vaults without disturbing each
 * other.
 */
#include "TovuCore/Agent/AgentConversationContext.h"
#include "TovuCore/Agent/AgentStack.h"
#include "TovuCore/Agent/MultiVaultAgentWorkspace.h"
#include "TovuCore/History/NoteHistory.h"
#include "TovuCore/NoteStore/NoteStore.h"
#include "TovuCore/Search/SQLiteSearchIndex.h"
#include "TovuCore/Search/SearchIndexer.h"
#include "TovuCore/Session/VaultSession.h"

#include "TovuPlatform/crypto/Sha256.h"
#include "TovuTestSupport/PinnedTimeZone.h"
#include "TovuTestSupport/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

namespace tovu {
namespace {

using testing::readFile;
using testing::writeFile;

// One real vault opened as a session and indexed (or left without its index), with the agent
// parts the product makes for it.
class WorkspaceVault {
public:
    // The files are written and dated before the session opens, so that the listing and the
    // fingerprints made from it see the final times.
    WorkspaceVault(const std::string& name, const std::map<std::string, std::string>& files, bool withIndex,
                   int minutesAgo)
        : name_(name) {
        std::filesystem::create_directories(root());
        // Older than the index's timestamp grain, and each vault a different age, so that the
        // newest-first listings have one order.
        auto written = std::filesystem::file_time_type::clock::now() - std::chrono::minutes(minutesAgo);
        // The map gives the paths in sorted order, and each file is dated ten seconds before the
        // last. Work's Plan.md is 5 minutes old and Projects/Launch.md 5 minutes 10 seconds;
        // Home's files are 3 minutes and 3 minutes 10 seconds old, Archive's is 1 minute. Newest
        // first this gives Archive/Old, Home/Plan, Home/Recipes, Work/Plan, and a limit of 4
        // leaves Launch out.
        for (const auto& [path, text] : files) {
            writeFile(root() / path, text);
            std::filesystem::last_write_time(root() / path, written);
            written -= std::chrono::seconds(10);
        }
        // The application's data goes into a temporary folder of its own, apart from the vault's
        // parent folder, so vaults do not share an index.
        session_ = VaultSession::open(root(), {.applicationSupport = support_.path()});
        const auto notes = session_->notes()->listNotes(false);
        std::unordered_map<std::string, SearchFingerprint> listed;
        for (const auto& note : notes) listed[note.relativePath] = SearchIndexer::listedFingerprint(note);
        // Runs for a vault without an index too. What withIndex decides is whether the parts below
        // are given the index or null, and null is what makes the workspace report that there is
        // none.
        session_->indexer()->reconcile(notes, listed);
        AgentToolbox::Services services;
        // A call that wanted a web page would end in this error, so the tests need no network.
        services.webPageFetcher = [](const platform::URL& url, const platform::CancellationToken&) -> WebPage {
            throw Error("no page at " + url.absoluteString());
        };
        parts_ = AgentStack::make(root(), std::nullopt, VersionCause::askVault, *session_->notes(), session_->history(),
                                  withIndex ? std::shared_ptr<const SearchIndex>(session_->searchIndex()) : nullptr,
                                  services);
    }
    ~WorkspaceVault() {
        // The parts were made over the session's notes, history and index, so they are let go
        // before the session closes.
        parts_ = {};
        session_->close();
    }

    std::filesystem::path root() const { return parent_.path() / name_; }
    // The id is "id-" and the name, so Home's is "id-Home", the same string that the fixture gives
    // the workspace. The two must be changed together.
    MultiVaultAgentWorkspace::Member member() const { return {{"id-" + name_, name_}, parts_}; }
    void write(const std::string& path, std::string_view bytes) const { writeFile(root() / path, bytes); }
    std::string read(const std::string& path) const { return readFile(root() / path); }
    bool exists(const std::string& path) const { return std::filesystem::exists(root() / path); }
    std::string revision(const std::string& path) const { return VaultFileRevision::bytes(read(path)).rawValue; }

    // Every file outside hidden folders with its digest.
    std::map<std::string, std::string> manifest() const {
        std::map<std::string, std::string> files;
        for (auto it = std::filesystem::recursive_directory_iterator(root());
             it != std::filesystem::recursive_directory_iterator(); ++it) {
            const auto file = it->path().filename().string();
            if (!file.empty() && file.front() == '.') {
                // The continue alone would skip the hidden folder's own entry but still descend
                // into it, and files with ordinary names inside would be listed.
                if (it->is_directory()) it.disable_recursion_pending();
                continue;
            }
            // Folders are entered with a fixed word in place of a digest, so that an empty folder
            // made or removed shows as a difference too.
            files[std::filesystem::relative(it->path(), root()).string()] =
                it->is_directory() ? "folder" : platform::sha256Hex(readFile(it->path()));
        }
        return files;
    }

private:
    std::string name_;
    testing::TemporaryDirectory parent_;
    testing::TemporaryDirectory support_;
    std::shared_ptr<VaultSession> session_;
    AgentStack::Parts parts_;
};

// Three vaults: Work and Home indexed, Archive without its index. "Plan" is a title in two of
// them; "Recipes" only in Home.
class MultiVaultWorkspaceTest : public ::testing::Test {
protected:
    // "budget" stands in all three vaults, so a search that misses one of them shows; "soup" is in
    // Home alone.
    MultiVaultWorkspaceTest()
        : work_("Work", {{"Plan.md", "# Plan\nquarterly budget review\n"}, {"Projects/Launch.md", "launch budget\n"}},
                true, 5),
          home_("Home", {{"Plan.md", "# Plan\nholiday budget\n"}, {"Recipes.md", "soup and bread\n"}}, true, 3),
          archive_("Archive", {{"Old.md", "old budget notes\n"}}, false, 1),
          workspace_({work_.member(), home_.member(), archive_.member()}, std::string("id-Home"), 8000) {}

    std::string run(const std::string& name, const std::string& arguments, AgentConversationContext& context) {
        return workspace_.run(AgentToolCall{"call-1", name, arguments}, turn_, context, {}).content;
    }
    std::string run(const std::string& name, const std::string& arguments) {
        // A fresh context for the call, so that nothing an earlier call left in it can change the
        // result. Tests that need calls to build on each other pass their own to the other
        // overload.
        AgentConversationContext context;
        return run(name, arguments, context);
    }

    // Comes first so that the zone is set before the vaults are made and stays set until they are
    // gone.
    testing::PinnedTimeZone zone_{"Europe/Berlin"};
    WorkspaceVault work_;
    WorkspaceVault home_;
    WorkspaceVault archive_;
    // Declared after the vaults because it is built from their members, and destroyed before them,
    // while their sessions are still open.
    MultiVaultAgentWorkspace workspace_;
    platform::Uuid turn_ = platform::Uuid::random();
};

TEST_F(MultiVaultWorkspaceTest, CallsGiveTheirExactOutputs) {
    // The message ends in an example path that a case completes with what the call named:
    // "Plan.md" gives Work/Plan.md, "Elsewhere/x" gives Work/Elsewhere/x, and a call without a
    // path gives Work/Note.md.
    const std::string noVault =
        "tool_error: paths in this chat start with a vault name — one of Work, Home, Archive — as in Work/";
    struct Case {
        std::string tool;
        std::string arguments;
        std::string expected;
    };
    // Some rows differ in small ways that matter. A title found in two vaults is refused with both
    // paths, not settled in favour of one. With "path:Home/" in the query Archive is not asked, so
    // the line on its missing index disappears; with "path:Work" the message names Work in place
    // of "any vault". A limit below 1 stops search_text and glob_files before a vault is searched,
    // while search_notes answers as if nothing had matched.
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
    // EXPECT lets the remaining rows run after a mismatch, and the tool and arguments printed with
    // it tell which row failed.
    for (const auto& c : cases) EXPECT_EQ(run(c.tool, c.arguments), c.expected) << c.tool << " " << c.arguments;
}

}  // namespace
}  // namespace tovu
