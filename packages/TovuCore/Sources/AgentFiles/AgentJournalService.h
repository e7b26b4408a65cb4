#pragma once

#include "TovuCore/AgentFiles/AgentJournal.h"
#include "TovuCore/Session/VaultServiceKey.h"

#include <filesystem>

namespace tovu {

class VaultSession;

// The agent journal of a session's vault, as a keyed service of the session: one journal object
// per open session, made on first use, in the folder "agent-journal" beside the vault's search
// index (outside the vault), keeping note prior texts in the session's note history. When the
// session closes, the journal lets go of the history; a journal a caller still holds then keeps
// its prior texts only in snapshot files.
extern const VaultServiceKey<AgentJournal>& agentJournalService;

// "<the folder of the session's search index>/agent-journal".
std::filesystem::path agentJournalFolder(VaultSession& session);

}  // namespace tovu
