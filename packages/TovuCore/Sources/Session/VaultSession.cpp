#include "TovuCore/Session/VaultSession.h"

#include "TovuCore/Diagnostics/TovuLog.h"
#include "TovuCore/History/NoteHistory.h"
#include "TovuCore/NoteStore/NoteStore.h"
#include "TovuCore/RecordingStore/VaultStore.h"
#include "TovuCore/Search/SQLiteSearchIndex.h"
#include "TovuCore/Search/SearchIndexLocation.h"
#include "TovuCore/Search/WorkspaceIndex.h"
#include "TovuCore/Session/NoteReferences.h"
#include "TovuCore/Vault/VaultAttachmentIndex.h"
#include "TovuCore/Vault/VaultLayout.h"
#include "TovuCore/Vault/VaultWatcher.h"
#include "TovuPlatform/base/Date.h"
#include "TovuPlatform/base/Locked.h"
#include "TovuPlatform/fs/DirectoryListing.h"
#include "TovuPlatform/fs/Files.h"
#include "TovuPlatform/fs/PathText.h"
#include "TovuPlatform/fs/PendingFile.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <stdexcept>

namespace tovu {
namespace fs = std::filesystem;

namespace {

// The sessions open in this process, so that a vault opened twice gives one session. Entries
// never keep a session alive and leave with it.
Locked<std::map<std::string, std::weak_ptr<VaultSession>>>& openSessions() {
    static auto* sessions = new Locked<std::map<std::string, std::weak_ptr<VaultSession>>>();
    return *sessions;
}

void forget(const fs::path& root, const VaultSession* session) {
    openSessions().withLock([&](auto& sessions) {
        const auto found = sessions.find(root.native());
        if (found == sessions.end()) return;
        const auto held = found->second.lock();
        if (!held || held.get() == session) sessions.erase(found);
    });
}

// Removes the temporary files writers killed mid-write left behind: only the platform's pending
// names, only regular files untouched for a minute (a live writer's file is younger), never
// through a symbolic link.
std::size_t sweepPendingFiles(const fs::path& root) {
    constexpr double minimumAge = 60;
    const Date cutoff = Date::now().addingSeconds(-minimumAge);
    std::size_t removed = 0;
    std::vector<fs::path> pending{root};
    while (!pending.empty()) {
        const fs::path folder = std::move(pending.back());
        pending.pop_back();
        std::vector<platform::DirectoryEntry> entries;
        try {
            entries = platform::directoryEntries(folder, folder == root ? platform::SymbolicLinks::follow
                                                                        : platform::SymbolicLinks::describe);
        } catch (const platform::FileError&) {
            continue;
        }
        for (const auto& entry : entries) {
            const fs::path item = folder / entry.name;
            if (entry.kind == platform::ItemKind::directory) {
                pending.push_back(item);
            } else if (entry.kind == platform::ItemKind::regularFile && platform::PendingFile::isTemporaryName(entry.name)) {
                try {
                    if (platform::itemInfo(item, platform::SymbolicLinks::describe).modifiedAt > cutoff) continue;
                } catch (const platform::FileError&) {
                    continue;
                }
                // Unlinking removes the name only, so a link swapped in meanwhile harms nothing.
                if (::unlink(item.c_str()) == 0) {
                    ++removed;
                } else if (errno != ENOENT) {
                    TovuLog::vault().error("Could not remove a leftover temporary file: {}",
                                           platform::publicValue(std::strerror(errno)));
                }
            }
        }
    }
    return removed;
}

}  // namespace

struct VaultSession::Services {
    std::shared_ptr<VaultLayoutCache> layouts;
    std::shared_ptr<NoteHistory> history;
    std::shared_ptr<VaultAttachmentIndex> attachmentIndex;
    std::unique_ptr<NoteStore> notes;
    std::unique_ptr<VaultStore> recordings;
    std::shared_ptr<SQLiteSearchIndex> searchIndex;
    std::unique_ptr<SearchIndexer> indexer;
    std::unique_ptr<WorkspaceIndex> workspaceIndex;
    std::unique_ptr<VaultWatcher> watcher;
    bool watching = false;
};

std::shared_ptr<VaultSession> VaultSession::open(const fs::path& vault, Options options) {
    const fs::path root = platform::standardizedPath(fs::absolute(vault));
    return openSessions().withLock([&](auto& sessions) {
        auto& entry = sessions[root.native()];
        if (auto session = entry.lock()) return session;
        std::shared_ptr<VaultSession> session(new VaultSession(root, std::move(options)));
        entry = session;
        return session;
    });
}

VaultSession::VaultSession(fs::path root, Options options) : rootURL_(std::move(root)) {
    sweptPendingFiles_ = sweepPendingFiles(rootURL_);
    auto made = std::make_unique<Services>();
    made->layouts = std::make_shared<VaultLayoutCache>(rootURL_);
    made->history = NoteHistory::make(rootURL_);
    made->attachmentIndex = std::make_shared<VaultAttachmentIndex>(rootURL_);
    made->notes = std::make_unique<NoteStore>(
        rootURL_, std::nullopt,
        NoteStoreServices{.history = made->history, .attachmentIndex = made->attachmentIndex, .layouts = made->layouts});
    made->recordings = std::make_unique<VaultStore>(*made->notes);
    made->searchIndex = std::make_shared<SQLiteSearchIndex>(SearchIndexLocation::indexURL(rootURL_, options.applicationSupport));
    auto references = options.references ? std::move(options.references) : NoteReferences::function();
    made->indexer = std::make_unique<SearchIndexer>(
        made->searchIndex, std::move(references), SearchIndexer::Metadata{},
        [](const std::vector<NoteIndex::Entry>& entries) { return NoteIndex(entries); }, SearchIndexer::ReadBody{},
        rootURL_);
    made->workspaceIndex = std::make_unique<WorkspaceIndex>(std::vector<NoteIndex::Entry>{});
    std::weak_ptr<VaultAttachmentIndex> attachments = made->attachmentIndex;
    made->watcher = std::make_unique<VaultWatcher>(
        rootURL_, options.watcherLatency, [attachments, onChange = std::move(options.onChange)](std::vector<std::string> paths) {
            if (const auto index = attachments.lock()) index->apply(paths);
            if (onChange) onChange(paths);
        });
    services_ = std::move(made);
}

VaultSession::~VaultSession() { close(); }

VaultSession::Services& VaultSession::services() {
    std::lock_guard guard(lock_);
    if (!services_) throw std::logic_error("The vault session is closed.");
    return *services_;
}

NoteStore& VaultSession::notes() { return *services().notes; }
VaultLayoutCache& VaultSession::layouts() { return *services().layouts; }
std::shared_ptr<NoteHistory> VaultSession::history() { return services().history; }
SQLiteSearchIndex& VaultSession::searchIndex() { return *services().searchIndex; }
SearchIndexer& VaultSession::indexer() { return *services().indexer; }
WorkspaceIndex& VaultSession::workspaceIndex() { return *services().workspaceIndex; }
std::shared_ptr<VaultAttachmentIndex> VaultSession::attachmentIndex() { return services().attachmentIndex; }
VaultStore& VaultSession::recordings() { return *services().recordings; }

void VaultSession::startWatching() {
    auto& running = services();
    std::lock_guard guard(lock_);
    if (running.watching) return;
    running.watcher->start();
    running.watching = true;
}

bool VaultSession::isWatching() {
    std::lock_guard guard(lock_);
    return services_ && services_->watcher->isWatching();
}

void VaultSession::close() {
    std::unique_ptr<Services> closing;
    {
        std::lock_guard guard(lock_);
        closing = std::move(services_);
    }
    if (!closing) return;
    forget(rootURL_, this);
    // Outside changes stop first, so nothing reaches the services while they go.
    closing->watcher->stop();
    closing->watcher.reset();
    closing->history->flush();
    closing->attachmentIndex->waitForBuild();
    closing->indexer.reset();
    closing->recordings.reset();
    closing->notes.reset();
}

bool VaultSession::isClosed() {
    std::lock_guard guard(lock_);
    return !services_;
}

}  // namespace tovu
