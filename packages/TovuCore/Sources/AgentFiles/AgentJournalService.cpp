#include "TovuCore/AgentFiles/AgentJournalService.h"

#include "TovuCore/History/NoteHistory.h"
#include "TovuCore/Search/SQLiteSearchIndex.h"
#include "TovuCore/Session/VaultSession.h"

namespace tovu {

std::filesystem::path agentJournalFolder(VaultSession& session) {
    return session.searchIndex()->url().parent_path() / "agent-journal";
}

// Never destroyed: work on the pool may ask a session for this service while the program exits.
const VaultServiceKey<AgentJournal>& agentJournalService = *new VaultServiceKey<AgentJournal>{
    .name = "agent journal",
    .make =
        [](VaultSession& session) {
            // The session's one object for the folder, which its agent parts share.
            auto journal = std::make_shared<AgentJournal>(agentJournalFolder(session));
            journal->attachHistory(
                [history = std::weak_ptr<NoteHistory>(session.history())] { return history.lock(); });
            return journal;
        },
    .release = [](AgentJournal& journal) { journal.attachHistory({}); },
};

}  // namespace tovu
