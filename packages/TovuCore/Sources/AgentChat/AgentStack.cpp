#include "TovuCore/AgentChat/AgentStack.h"

#include "TovuCore/AgentFiles/AgentJournalService.h"
#include "TovuCore/AgentFiles/VaultFileStore.h"
#include "TovuCore/AgentWebReader/WebPageReader.h"
#include "TovuCore/History/NoteHistory.h"
#include "TovuCore/NoteStore/NoteStore.h"
#include "TovuCore/Search/SQLiteSearchIndex.h"
#include "TovuCore/Search/SearchIndexLocation.h"
#include "TovuCore/Session/VaultSession.h"
#include "TovuCore/Vault/VaultLayout.h"

#include "TovuMarkdown/Links/MarkdownRichLinkFetcher.h"
#include "TovuMarkdown/Model/MarkdownRichLink.h"

namespace tovu {

namespace {

std::filesystem::path standardized(const std::filesystem::path& folder) {
    auto path = std::filesystem::absolute(folder).lexically_normal();
    if (!path.has_filename() && path != path.root_path()) path = path.parent_path();
    return path;
}

// The parts with the store their tool box and writer read through, kept alive together.
struct SessionParts {
    std::shared_ptr<NoteStore> noteStore;
    AgentStack::Parts parts;
};

std::shared_ptr<AgentStack::Parts> makeParts(VaultSession& session, const AgentBindings& bindings) {
    auto held = std::make_shared<SessionParts>();
    held->noteStore = session.notes();
    std::shared_ptr<AgentJournal> journal;
    if (bindings.journalFolder) {
        journal = std::make_shared<AgentJournal>(bindings.journalFolder(session));
        journal->attachHistory([history = std::weak_ptr<NoteHistory>(session.history())] { return history.lock(); });
    } else {
        journal = session.service(agentJournalService);
    }
    AgentToolbox::Services services;
    if (bindings.readsRichLinks) {
        services.richLinkEnricher = [](const platform::URL& url, const platform::CancellationToken& token) {
            return MarkdownRichLinkFetcher::fetch(url, false, token, &WebPageReader::session())
                .value_or(MarkdownRichLink::placeholder(url))
                .markdown();
        };
    } else {
        services.richLinkEnricher = [](const platform::URL&, const platform::CancellationToken&) {
            return std::string();
        };
    }
    services.calendar = bindings.calendar;
    services.diagramChecker = bindings.diagramChecker;
    services.prepareAttachment = bindings.media.prepareAttachment;
    if (bindings.searchIndexNotice) services.searchIndexNotice = bindings.searchIndexNotice(session);
    held->parts =
        AgentStack::make(session.rootURL(), std::move(journal), bindings.versionCause, *held->noteStore,
                         session.history(), session.searchIndex(), std::move(services), bindings.media.readPDF);
    return std::shared_ptr<AgentStack::Parts>(held, &held->parts);
}

}  // namespace

std::filesystem::path AgentStack::defaultJournalFolder(const std::filesystem::path& rootURL) {
    return SearchIndexLocation::indexURL(rootURL).parent_path() / "agent-journal";
}

AgentStack::Parts AgentStack::make(const std::filesystem::path& rootURL, std::shared_ptr<AgentJournal> journal,
                                   VersionCause versionCause, NoteStore& noteStore,
                                   std::shared_ptr<NoteHistory> history, std::shared_ptr<const SearchIndex> searchIndex,
                                   AgentToolbox::Services services, PDFTextReading readPDF) {
    const auto root = standardized(rootURL);
    const auto layout = VaultLayout::load(root);
    auto fileStore = std::make_shared<VaultFileStore>(
        root,
        VaultFileStore::Options{layout, {}, {}, VaultFileStore::defaultDownloadWait, std::move(readPDF), &noteStore});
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

AgentComposition::AgentComposition(AgentBindings bindings) {
    key_.name = "agent parts";
    if (bindings.journalFolder) {
        // A journal of the composition's own lets go of the session's history when the session
        // closes, as the session's journal does.
        key_.release = [](AgentStack::Parts& parts) { parts.journal->attachHistory({}); };
    }
    key_.make = [bindings = std::move(bindings)](VaultSession& session) { return makeParts(session, bindings); };
}

std::shared_ptr<AgentStack::Parts> AgentComposition::parts(VaultSession& session) const {
    return session.service(key_);
}

std::shared_ptr<AgentStack::Parts> agent(VaultSession& session) {
    // Never destroyed: work on the pool may ask a session for its parts while the program exits.
    static const AgentComposition& standard = *new AgentComposition();
    return standard.parts(session);
}

}  // namespace tovu
