#include "TovuCore/AgentFiles/AgentJournalService.h"

#include "TovuCore/History/NoteHistory.h"
#include "TovuCore/NoteStore/NoteStore.h"
#include "TovuCore/Search/SQLiteSearchIndex.h"
#include "TovuCore/Search/SearchQuery.h"
#include "TovuCore/Session/VaultSession.h"
#include "TovuTestSupport/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <climits>
#include <filesystem>
#include <string>
#include <vector>

namespace tovu {
namespace {

namespace fs = std::filesystem;
using testing::TemporaryDirectory;
using testing::writeFile;

std::vector<std::string> openFilesBelow(const fs::path& folder) {
    std::vector<std::string> below;
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
        std::array<char, PATH_MAX> target{};
        const ssize_t length = ::readlink(entry.path().c_str(), target.data(), target.size() - 1);
        if (length <= 0) continue;
        const std::string path(target.data(), static_cast<std::size_t>(length));
        if (path == folder.native() || path.starts_with(folder.native() + "/")) below.push_back(path);
    }
    return below;
}

AgentJournal::Change change(const std::string& path) {
    AgentJournal::Change made;
    made.operation = AgentAction::Operation::rewrite;
    made.relativePath = path;
    made.resultingContent = "after\n";
    made.performedAt = Date::now();
    return made;
}

// Two vaults in one process, each with its journal made through its session: the journals are
// the sessions' own, and once both sessions are closed and the callers let go, nothing of either
// vault, index or journal is held open.
TEST(AgentJournalService, EachSessionHasItsJournalAndClosingReleasesEveryFile) {
    TemporaryDirectory parent;
    TemporaryDirectory support;
    const std::array<fs::path, 2> roots{parent / "First", parent / "Second"};
    std::vector<fs::path> journalFolders;
    {
        std::vector<std::shared_ptr<VaultSession>> sessions;
        for (const auto& root : roots) {
            writeFile(root / "Note.md", "before\n");
            sessions.push_back(VaultSession::open(root, {.applicationSupport = support.path()}));
        }
        for (std::size_t i = 0; i < roots.size(); ++i) {
            auto& session = *sessions[i];
            const auto journal = session.service(agentJournalService);
            EXPECT_EQ(session.service(agentJournalService), journal) << "one journal per session";
            EXPECT_EQ(journal->directoryURL(), session.searchIndex()->url().parent_path() / "agent-journal");
            EXPECT_FALSE(journal->directoryURL().native().starts_with(roots[i].native())) << "outside the vault";
            journal->record(change("Note.md"), std::string("before\n"));
            session.notes()->write("after\n", session.notes()->noteAt(roots[i] / "Note.md"), VersionCause::askVault);
            EXPECT_EQ(session.indexer()->search(SearchQuery::parse("after"), 10).size(), 1u);
            journalFolders.push_back(journal->directoryURL());
        }
        EXPECT_NE(journalFolders[0], journalFolders[1]);
        const auto kept = sessions[0]->service(agentJournalService);
        for (auto& session : sessions) session->close();
        // A journal a caller kept is let go of the closed session's history.
        EXPECT_EQ(kept->actions().size(), 1u);
        EXPECT_THROW(sessions[1]->service(agentJournalService), std::logic_error);
    }
    for (const auto& root : roots) EXPECT_EQ(openFilesBelow(root), std::vector<std::string>{}) << root;
    for (const auto& folder : journalFolders) {
        EXPECT_EQ(openFilesBelow(folder.parent_path()), std::vector<std::string>{}) << folder;
    }

    // Reopened, the vault's session makes a new journal on the same folder, which holds the action.
    const auto reopened = VaultSession::open(roots[0], {.applicationSupport = support.path()});
    EXPECT_EQ(reopened->service(agentJournalService)->actions().size(), 1u);
    reopened->close();
}

}  // namespace
}  // namespace tovu
