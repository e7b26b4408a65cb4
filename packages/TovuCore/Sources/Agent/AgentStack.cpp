/*
 * Builds the agent's parts for one vault and ties them to a vault session. AgentStack::make()
 * wires journal, file store, writer, tool box and archive over one normalized root, with writer
 * and tool box sharing the note store and the history. agentStackService gathers what the program
 * has set for its sessions, calls make() and returns the parts together with what they depend on.
 * The setters write process-wide values that are read once, while a session's parts are made, so a
 * later call does not reach parts that already exist.
 */
#include "TovuCore/Agent/AgentStack.h"

#include "TovuCore/Agent/AgentJournalService.h"
#include "TovuCore/Agent/VaultFileStore.h"
#include "TovuCore/Agent/WebPageReader.h"
#include "TovuCore/History/NoteHistory.h"
#include "TovuCore/NoteStore/NoteStore.h"
#include "TovuCore/Search/SQLiteSearchIndex.h"
#include "TovuCore/Search/SearchIndexLocation.h"
#include "TovuCore/Session/VaultSession.h"
#include "TovuCore/Vault/VaultLayout.h"

#include "TovuMarkdown/Links/MarkdownRichLink.h"
#include "TovuMarkdown/Links/MarkdownRichLinkFetcher.h"

#include <atomic>
#include <map>
#include <mutex>

namespace tovu {

namespace {

// Gives different spellings of a folder one form, so that it can serve as a map key.
// "/vaults/a/../b/" normalizes to "/vaults/b/", whose file name is empty because of the final
// slash, and parent_path() then yields "/vaults/b". The root itself has no file name either and is
// left as it is. The work is on the text of the path, so symbolic links are not resolved.
std::filesystem::path standardized(const std::filesystem::path& folder) {
    auto path = std::filesystem::absolute(folder).lexically_normal();
    if (!path.has_filename() && path != path.root_path()) path = path.parent_path();
    return path;
}

// Not owned: whoever sets a calendar keeps it alive while agents made with it are in use.
std::atomic<AgentCalendarSource*> sessionCalendar{nullptr};

// The ports programs set for their sessions' agents, under one lock.
std::mutex sessionPortsLock;
// Allocated once and never destroyed, so it stays usable while the program exits. The reference is
// to shared state: read or assign through it only while holding sessionPortsLock.
AgentToolbox::DiagramChecker& sessionDiagramChecker() {
    static AgentToolbox::DiagramChecker& checker = *new AgentToolbox::DiagramChecker();
    return checker;
}
AgentMediaReading& sessionMedia() {
    static AgentMediaReading& media = *new AgentMediaReading();
    return media;
}

}  // namespace

std::filesystem::path AgentStack::defaultJournalFolder(const std::filesystem::path& rootURL) {
    return SearchIndexLocation::indexURL(rootURL).parent_path() / "agent-journal";
}

std::shared_ptr<AgentJournal> AgentStack::sharedJournal(const std::filesystem::path& folder) {
    static std::mutex lock;
    // Weak entries let a journal go once nobody uses it; the map then keeps an expired slot, which
    // the next request for that folder refills.
    static std::map<std::filesystem::path, std::weak_ptr<AgentJournal>>& journals =
        *new std::map<std::filesystem::path, std::weak_ptr<AgentJournal>>();
    const auto key = standardized(folder);
    // Held from the lookup until the slot is filled, so two threads asking for the same folder at
    // once cannot each make a journal.
    std::lock_guard guard(lock);
    auto& slot = journals[key];
    if (auto journal = slot.lock()) return journal;
    auto journal = std::make_shared<AgentJournal>(key);
    slot = journal;
    return journal;
}

AgentStack::Parts AgentStack::make(const std::filesystem::path& rootURL,
                                   const std::optional<std::filesystem::path>& journalDirectory,
                                   VersionCause versionCause, NoteStore& noteStore,
                                   std::shared_ptr<NoteHistory> history, std::shared_ptr<const SearchIndex> searchIndex,
                                   AgentToolbox::Services services, PDFTextReading readPDF) {
    // Normalized before anything else, so that the layout, the file store, the writer and the
    // archive all see the same spelling of the root.
    const auto root = standardized(rootURL);
    auto journal = sharedJournal(journalDirectory ? *journalDirectory : defaultJournalFolder(root));
    const auto layout = VaultLayout::load(root);
    auto fileStore = std::make_shared<VaultFileStore>(
        root, VaultFileStore::Options{layout, {}, {}, VaultFileStore::defaultDownloadWait, std::move(readPDF)});
    // The journal and the history are passed as copies here because both are still needed below;
    // the history is moved away only by the tool box, its last user.
    auto writer = std::make_shared<AgentVaultWriter>(root, noteStore, journal, history, versionCause, fileStore);
    if (!services.webPageFetcher) {
        services.webPageFetcher = [](const platform::URL& url, const platform::CancellationToken& token) {
            return WebPageReader::fetch(url, token);
        };
    }
    auto toolbox = std::make_shared<AgentToolbox>(noteStore, std::move(searchIndex), writer, std::move(history), layout,
                                                  std::move(services));
    auto archive = std::make_shared<ChatArchive>(root);
    return Parts{std::move(writer), std::move(toolbox), std::move(journal), std::move(archive)};
}

void setSessionAgentCalendar(AgentCalendarSource* calendar) { sessionCalendar.store(calendar); }

// Replaces the earlier checker as a whole; an empty one switches checking off for agents made
// afterwards.
void setSessionAgentDiagramChecker(AgentToolbox::DiagramChecker checker) {
    std::lock_guard guard(sessionPortsLock);
    sessionDiagramChecker() = std::move(checker);
}

void setSessionAgentMedia(AgentMediaReading media) {
    std::lock_guard guard(sessionPortsLock);
    sessionMedia() = std::move(media);
}

namespace {

// The parts with the store their tool box and writer read through, kept alive together.
struct SessionParts {
    // Members are destroyed in reverse order, so the parts go first and the note store, which they
    // use by reference, goes last.
    std::shared_ptr<NoteStore> noteStore;
    std::shared_ptr<AgentJournal> journal;
    AgentStack::Parts parts;
};

}  // namespace

// Never destroyed: work on the pool may ask a session for this service while the program exits.
const VaultServiceKey<AgentStack::Parts>& agentStackService = *new VaultServiceKey<AgentStack::Parts>{
    .name = "agent parts",
    .make =
        [](VaultSession& session) {
            auto held = std::make_shared<SessionParts>();
            held->noteStore = session.notes();
            // The session's one journal object; the stack finds it again by its folder.
            held->journal = session.service(agentJournalService);
            AgentToolbox::Services services;
            services.richLinkEnricher = [](const platform::URL& url, const platform::CancellationToken& token) {
                // A page that yields no rich link still gives usable Markdown, made from the
                // placeholder for its address.
                return MarkdownRichLinkFetcher::fetch(url, false, token, &WebPageReader::session())
                    .value_or(MarkdownRichLink::placeholder(url))
                    .markdown();
            };
            services.calendar = sessionCalendar.load();
            AgentMediaReading media;
            {
                // The ports are copied out under the lock, which is released before make() runs,
                // so building the parts never holds up a setter.
                std::lock_guard guard(sessionPortsLock);
                services.diagramChecker = sessionDiagramChecker();
                media = sessionMedia();
            }
            services.prepareAttachment = std::move(media.prepareAttachment);
            services.webPageFetcher = [](const platform::URL& url, const platform::CancellationToken& token) {
                return WebPageReader::fetch(url, token);
            };
            held->parts = AgentStack::make(session.rootURL(), held->journal->directoryURL(), VersionCause::askVault,
                                           *held->noteStore, session.history(), session.searchIndex(),
                                           std::move(services), std::move(media.readPDF));
            // An aliasing pointer: it points at the parts but shares ownership of the whole
            // SessionParts, so a caller holding only the parts also keeps the note store and the
            // journal alive.
            return std::shared_ptr<AgentStack::Parts>(held, &held->parts);
        },
    .release = {},
};

std::shared_ptr<AgentStack::Parts> agent(VaultSession& session) { return session.service(agentStackService); }

}  // namespace tovu
