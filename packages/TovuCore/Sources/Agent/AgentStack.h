#pragma once

#include "TovuCore/Agent/AgentJournal.h"
#include "TovuCore/Agent/AgentToolbox.h"
#include "TovuCore/Agent/AgentVaultWriter.h"
#include "TovuCore/Agent/ChatArchive.h"
#include "TovuCore/History/HistoryVersion.h"
#include "TovuCore/Session/VaultServiceKey.h"

#include <filesystem>
#include <memory>
#include <optional>

namespace tovu {

class NoteHistory;
class NoteStore;
class SearchIndex;
class VaultSession;

// The agent's parts for one vault, made in one step: the journal that records every change, the
// writer that makes changes through its own bounded file store, the tool box and the chat
// archive.
//
// Contract:
// - make() never fails and touches no file but the vault's identity file (written when it is
//   missing and no journal folder is given) and the layout it reads; the parts touch none until
//   used.
// - Without a journal folder the journal lies in "agent-journal" beside the vault's search index,
//   which a copy of a vault (carrying the same vault-id) does not share with its original, so the
//   two never share a journal either.
// - One journal object per folder in the process (sharedJournal): the writers of two
//   compositions over one folder record into the same object.
// - The parts hold the note store and the history by reference and shared pointer; the caller
//   keeps the store alive as long as the parts.
struct AgentStack {
    struct Parts {
        std::shared_ptr<AgentVaultWriter> writer;
        std::shared_ptr<AgentToolbox> toolbox;
        std::shared_ptr<AgentJournal> journal;
        std::shared_ptr<ChatArchive> archive;
    };

    // "<the folder of SearchIndexLocation::indexURL(vault)>/agent-journal".
    static std::filesystem::path defaultJournalFolder(const std::filesystem::path& rootURL);
    // The process's journal of the folder ("." and ".." resolved), made on first request.
    static std::shared_ptr<AgentJournal> sharedJournal(const std::filesystem::path& folder);

    // `history` is the vault's note history (the writer keeps prior versions there while capture
    // is on), or none; `searchIndex` none turns ranked search off. A services' webPageFetcher left
    // empty is WebPageReader::fetch. `readPDF` is how the writer's file store reads PDF text (none:
    // no file reads as a PDF).
    static Parts make(const std::filesystem::path& rootURL,
                      const std::optional<std::filesystem::path>& journalDirectory, VersionCause versionCause,
                      NoteStore& noteStore, std::shared_ptr<NoteHistory> history,
                      std::shared_ptr<const SearchIndex> searchIndex, AgentToolbox::Services services,
                      PDFTextReading readPDF = {});
};

// The agent's parts of a session's vault, made once on first use and owned by the session: its
// note store, history, search index and journal (agentJournalService), version cause askVault,
// rich links read through the web reader's session (which refuses private addresses), the web
// reader's fetch, no place finder, the media reading the program set with setSessionAgentMedia,
// the diagram checker the program set with
// setSessionAgentDiagramChecker (none: check_diagram says diagrams cannot be checked here) and the
// calendar the program set with setSessionAgentCalendar (none: the calendar tools say they cannot
// read it).
extern const VaultServiceKey<AgentStack::Parts>& agentStackService;

// The agent's parts of the session's vault: session.service(agentStackService). They keep the
// session's note store alive as long as a caller holds them.
std::shared_ptr<AgentStack::Parts> agent(VaultSession& session);

// The calendar the sessions' agents read; the program that links the device calendar sets it
// before sessions make their agents. Not owned.
void setSessionAgentCalendar(AgentCalendarSource* calendar);

// What the sessions' agents read of media: PDF text (the file store's readPDF) and pictures
// prepared for the model (the tool box's prepareAttachment). Both come from TovuAgentMedia, above
// the agent, so the program that links it sets them before sessions make their agents; unset, PDFs
// and other documents go as files and pictures cannot be sent.
struct AgentMediaReading {
    PDFTextReading readPDF;
    AgentAttachmentLoader::Preparing prepareAttachment;
};
void setSessionAgentMedia(AgentMediaReading media);

// The diagram checker the sessions' agents use: the diagram renderer lies above the agent, so the
// program that links it sets this before sessions make their agents. An empty one sets none.
void setSessionAgentDiagramChecker(AgentToolbox::DiagramChecker checker);

}  // namespace tovu
