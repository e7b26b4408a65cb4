#pragma once

#include "TovuCore/AgentChat/ChatArchive.h"
#include "TovuCore/AgentFiles/AgentJournal.h"
#include "TovuCore/AgentFiles/AgentVaultWriter.h"
#include "TovuCore/AgentTools/AgentToolbox.h"
#include "TovuCore/History/HistoryVersion.h"
#include "TovuCore/Session/VaultServiceKey.h"

#include <filesystem>
#include <functional>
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
// - make() never fails and touches no file but the layout it reads; the parts touch none until
//   used.
// - The parts hold the note store by reference and the journal and history by shared pointer; the
//   caller keeps the store alive as long as the parts. Two compositions over one vault must share
//   their journal object: the vault session's keyed parts (AgentComposition) do.
struct AgentStack {
    struct Parts {
        std::shared_ptr<AgentVaultWriter> writer;
        std::shared_ptr<AgentToolbox> toolbox;
        std::shared_ptr<AgentJournal> journal;
        std::shared_ptr<ChatArchive> archive;
    };

    // "<the folder of SearchIndexLocation::indexURL(vault)>/agent-journal"; writes the vault's
    // identity file when it is missing. A copy of a vault (carrying the same vault-id) does not
    // share this folder with its original.
    static std::filesystem::path defaultJournalFolder(const std::filesystem::path& rootURL);

    // `history` is the vault's note history (the writer keeps prior versions there while capture
    // is on), or none; `searchIndex` none turns ranked search off. A services' webPageFetcher left
    // empty is WebPageReader::fetch. `readPDF` is how the writer's file store reads PDF text (none:
    // no file reads as a PDF).
    static Parts make(const std::filesystem::path& rootURL, std::shared_ptr<AgentJournal> journal,
                      VersionCause versionCause, NoteStore& noteStore, std::shared_ptr<NoteHistory> history,
                      std::shared_ptr<const SearchIndex> searchIndex, AgentToolbox::Services services,
                      PDFTextReading readPDF = {});
};

// What the agents read of media: PDF text (the file store's readPDF) and pictures prepared for
// the model (the tool box's prepareAttachment). Both come from TovuAgentMedia, above the agent,
// so a program that links it passes them (AgentMedia::reading); unset, PDFs and other documents
// go as files and pictures cannot be sent.
struct AgentMediaReading {
    PDFTextReading readPDF;
    AgentAttachmentLoader::Preparing prepareAttachment;
};

// What a program binds for the agents of the vault sessions it composes: the ports that lie above
// the agent (media, calendar, diagram checker) and how its agents record their changes.
struct AgentBindings {
    AgentMediaReading media = {};
    // None: the calendar tools say they cannot read it. Not owned; outlives the sessions.
    AgentCalendarSource* calendar = nullptr;
    // None: check_diagram says diagrams cannot be checked here.
    AgentToolbox::DiagramChecker diagramChecker = {};
    // The cause of the versions the writer records.
    VersionCause versionCause = VersionCause::askVault;
    // Rich links read through the web reader's session (which refuses private addresses); off,
    // every address reads as no text.
    bool readsRichLinks = true;
    // The folder of a session's journal; none: the session's own journal (agentJournalService).
    std::function<std::filesystem::path(VaultSession&)> journalFolder = {};
    // What tells a session's search_notes that its index is still being built
    // (AgentToolbox::Services::searchIndexNotice); none: nothing does.
    std::function<std::function<std::optional<std::string>()>(VaultSession&)> searchIndexNotice = {};
};

// The agent's parts of a program's sessions, a keyed service of each session, made once on first
// use and owned by the session: its note store, history, search index and (unless the bindings
// name another folder) journal, the web reader's fetch, no place finder, and what the bindings
// give. The program keeps its composition for as long as any of its sessions may be asked for the
// parts (its key is the composition's address).
class AgentComposition {
public:
    explicit AgentComposition(AgentBindings bindings = {});
    AgentComposition(const AgentComposition&) = delete;
    AgentComposition& operator=(const AgentComposition&) = delete;

    // The parts of the session's vault; they keep the session's note store alive as long as a
    // caller holds them. Throws std::logic_error once the session is closed.
    std::shared_ptr<AgentStack::Parts> parts(VaultSession& session) const;
    const VaultServiceKey<AgentStack::Parts>& key() const { return key_; }

private:
    VaultServiceKey<AgentStack::Parts> key_;
};

// The parts of the session's vault as the composition with no bindings makes them (no media, no
// calendar, no diagram checker, version cause askVault).
std::shared_ptr<AgentStack::Parts> agent(VaultSession& session);

}  // namespace tovu
