#include "TovuCore/Session/VaultSession.h"

#include "TovuCore/Diagnostics/TovuLog.h"
#include "TovuCore/History/NoteHistory.h"
#include "TovuCore/NoteStore/NoteStore.h"
#include "TovuCore/NoteStore/NoteStoreIndexing.h"
#include "TovuCore/RecordingStore/VaultStore.h"
#include "TovuCore/Search/SQLiteSearchIndex.h"
#include "TovuCore/Search/SearchIndexLocation.h"
#include "TovuCore/Session/NoteReferences.h"
#include "TovuCore/Session/VaultIndexFollower.h"
#include "TovuCore/Vault/TovuDevice.h"
#include "TovuCore/Vault/VaultAttachmentIndex.h"
#include "TovuCore/Vault/VaultLayout.h"
#include "TovuCore/Vault/VaultWatcher.h"
#include "TovuPlatform/base/Date.h"
#include "TovuPlatform/base/Locked.h"
#include "TovuPlatform/fs/BeneathRoot.h"
#include "TovuPlatform/fs/DirectoryListing.h"
#include "TovuPlatform/fs/Files.h"
#include "TovuPlatform/fs/PathText.h"
#include "TovuPlatform/fs/PendingFile.h"
#include "TovuPlatform/queues/ConcurrentPerform.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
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
// names, only regular files, and only in folders no live writer holds (PendingFolderLock); never
// through a symbolic link. The folders of one depth are looked through side by side on the shared
// pool: a vault's thousands of folders would otherwise hold up the opening.
std::size_t sweepPendingFiles(const fs::path& root) {
    std::atomic<std::size_t> removed = 0;
    std::vector<fs::path> depth{root};
    while (!depth.empty()) {
        std::vector<std::vector<fs::path>> below(depth.size());
        platform::concurrentPerform(depth.size(), [&](std::size_t index) {
            const fs::path& folder = depth[index];
            std::vector<platform::DirectoryEntry> entries;
            try {
                entries = platform::directoryEntries(
                    folder, folder == root ? platform::SymbolicLinks::follow : platform::SymbolicLinks::describe);
            } catch (const platform::FileError&) {
                return;
            }
            bool leftovers = false;
            for (const auto& entry : entries) {
                if (entry.kind == platform::ItemKind::directory) {
                    below[index].push_back(folder / entry.name);
                } else if (entry.kind == platform::ItemKind::regularFile &&
                           platform::PendingFile::isTemporaryName(entry.name)) {
                    leftovers = true;
                }
            }
            if (leftovers) removed += platform::PendingFolderLock::sweep(folder);
        });
        depth.clear();
        for (auto& folders : below) {
            for (auto& folder : folders) depth.push_back(std::move(folder));
        }
    }
    return removed;
}

// Tells the session's indexer of the changes its note store made. It holds the indexer weakly:
// a store a caller keeps after the session closed tells nobody.
class StoreIndexing final : public NoteStoreIndexing {
public:
    StoreIndexing(std::weak_ptr<SearchIndexer> indexer, fs::path root)
        : indexer_(std::move(indexer)), root_(std::move(root)) {}

    // A note the store just wrote carries its new file's size and date: no second look at it.
    void noteWritten(const NoteFile& note, std::string_view text) override {
        const auto indexer = indexer_.lock();
        if (!indexer) return;
        indexer->indexSavedNote(note, text, std::nullopt, std::nullopt, SearchIndexer::listedFingerprint(note));
    }

    void noteWrittenFrom(const NoteFile& note, const std::string& text) override {
        const auto indexer = indexer_.lock();
        if (!indexer) return;
        indexer->indexSavedNote(note, text, std::nullopt, std::nullopt, SearchIndexer::listedFingerprint(note));
    }

    void notesMoved(const std::vector<FolderPathMove>& moves) override {
        const auto indexer = indexer_.lock();
        if (!indexer || moves.empty()) return;
        std::set<std::string> gone;
        for (const auto& move : moves) gone.insert(move.from);
        indexer->remove(gone);
        std::optional<platform::BeneathRoot> root;
        try {
            root.emplace(root_);
        } catch (const platform::FileError& error) {
            TovuLog::vault().error("Could not index moved notes: {}", platform::publicValue(error.what()));
            return;
        }
        for (const auto& move : moves) {
            try {
                const auto place = root->place(move.to);
                const platform::ItemInfo info = place.info();
                const std::string text = place.readTextFile();
                const NoteFile note(place.path(), move.to, info.modifiedAt, info.createdAt);
                indexer->indexSavedNote(note, text, std::nullopt, std::nullopt, SearchIndexer::fingerprint(note));
            } catch (const std::exception& error) {
                // The next reconcile reads it again.
                TovuLog::vault().error("Could not index the moved note {}: {}", platform::publicValue(move.to),
                                       platform::publicValue(error.what()));
            }
        }
    }

    void notesRemoved(const std::vector<std::string>& relativePaths) override {
        const auto indexer = indexer_.lock();
        if (!indexer || relativePaths.empty()) return;
        indexer->remove(std::set<std::string>(relativePaths.begin(), relativePaths.end()));
    }

private:
    std::weak_ptr<SearchIndexer> indexer_;
    const fs::path root_;
};

// Who hears of the watcher's batches besides the session's own services.
class ChangeObservers {
public:
    std::shared_ptr<void> add(VaultSession::ChangeHandler handler) {
        const auto id = handlers_.withLock([&](auto& handlers) {
            handlers.emplace(++last_, std::move(handler));
            return last_;
        });
        std::weak_ptr<ChangeObservers> weak = self_;
        return std::shared_ptr<void>(nullptr, [weak, id](void*) {
            if (const auto observers = weak.lock())
                observers->handlers_.withLock([&](auto& handlers) { handlers.erase(id); });
        });
    }

    // Copies the handlers first, so that none runs under the lock.
    void tell(const std::vector<std::string>& paths) {
        const auto handlers = handlers_.withLock([](const auto& all) {
            std::vector<VaultSession::ChangeHandler> copied;
            for (const auto& [id, handler] : all) copied.push_back(handler);
            return copied;
        });
        for (const auto& handler : handlers) handler(paths);
    }

    static std::shared_ptr<ChangeObservers> make() {
        auto made = std::make_shared<ChangeObservers>();
        made->self_ = made;
        return made;
    }

private:
    Locked<std::map<std::uint64_t, VaultSession::ChangeHandler>> handlers_;
    std::uint64_t last_ = 0;  // under handlers_' lock
    std::weak_ptr<ChangeObservers> self_;
};

}  // namespace

struct VaultSession::Services {
    std::shared_ptr<VaultLayoutCache> layouts;
    std::shared_ptr<NoteHistory> history;
    std::shared_ptr<VaultAttachmentIndex> attachmentIndex;
    std::shared_ptr<SQLiteSearchIndex> searchIndex;
    std::shared_ptr<SearchIndexer> indexer;
    std::shared_ptr<NoteStore> notes;
    std::shared_ptr<VaultStore> recordings;
    std::shared_ptr<ChangeObservers> observers = ChangeObservers::make();
    std::shared_ptr<VaultWatcher> watcher;         // none in a read-only session
    std::shared_ptr<VaultIndexFollower> follower;  // none in a read-only session
};

std::shared_ptr<VaultSession> VaultSession::open(const fs::path& vault, Options options) {
    const fs::path root = platform::standardizedPath(fs::absolute(vault));
    return openSessions().withLock([&](auto& sessions) {
        auto& entry = sessions[root.native()];
        if (auto session = entry.lock()) {
            if (session->openedReadOnly_ != options.readOnly || session->openedHistory_ != options.separateHistory)
                throw OptionsConflict(root);
            return session;
        }
        std::shared_ptr<VaultSession> session(new VaultSession(root, std::move(options)));
        entry = session;
        return session;
    });
}

VaultSession::OptionsConflict::OptionsConflict(const fs::path& vault)
    : Error("The vault at " + vault.string() +
            " is already open in this program in another way (read-only or writable, or with another history); "
            "it is not opened a second way."),
      vault_(vault) {}

VaultSession::VaultSession(fs::path root, Options options)
    : rootURL_(std::move(root)),
      readOnly_(options.readOnly.has_value()),
      openedReadOnly_(options.readOnly),
      openedHistory_(options.separateHistory) {
    auto made = std::make_unique<Services>();
    made->layouts = std::make_shared<VaultLayoutCache>(rootURL_);
    if (readOnly_) {
        made->history =
            std::make_shared<NoteHistory>(rootURL_, options.readOnly->historyFolder, std::nullopt, TovuDevice::name());
    } else if (options.separateHistory) {
        made->history = NoteHistory::makeSeparate(rootURL_, options.separateHistory->folder);
    } else {
        made->history = NoteHistory::make(rootURL_);
    }
    made->attachmentIndex = std::make_shared<VaultAttachmentIndex>(rootURL_);
    made->searchIndex = std::make_shared<SQLiteSearchIndex>(
        SearchIndexLocation::indexURL(rootURL_, options.applicationSupport),
        readOnly_ ? SQLiteSearchIndex::Access::readingExisting : SQLiteSearchIndex::Access::readWrite);
    auto references = options.references ? std::move(options.references) : NoteReferences::function();
    made->indexer = std::make_shared<SearchIndexer>(
        made->searchIndex, std::move(references), SearchIndexer::Metadata{},
        [](const std::vector<NoteIndex::Entry>& entries) { return NoteIndex(entries); }, SearchIndexer::ReadBody{},
        rootURL_);
    made->notes = std::make_shared<NoteStore>(
        rootURL_, std::nullopt,
        NoteStoreServices{.history = made->history,
                          .attachmentIndex = made->attachmentIndex,
                          .layouts = made->layouts,
                          .indexing = readOnly_ ? nullptr : std::make_shared<StoreIndexing>(made->indexer, rootURL_)});
    // The recording store works through the note store: whoever holds it holds that too.
    made->recordings = std::shared_ptr<VaultStore>(new VaultStore(*made->notes),
                                                   [notes = made->notes](VaultStore* store) { delete store; });
    if (!readOnly_) {
        // Before the follower starts, so that the two walks do not share the cores: the watcher's
        // start and the listing then find the vault without the temporaries.
        sweptPendingFiles_ = sweepPendingFiles(rootURL_);
        // The watcher reaches the follower, made after it, through this; the follower's thread starts the
        // watcher before this thread has set the link, so the link is read and set under its lock.
        struct FollowerLink {
            std::mutex mutex;
            std::weak_ptr<VaultIndexFollower> follower;
        };
        auto following = std::make_shared<FollowerLink>();
        std::weak_ptr<VaultAttachmentIndex> attachments = made->attachmentIndex;
        made->watcher = std::make_shared<VaultWatcher>(
            rootURL_, options.watcherLatency,
            [attachments, following, observers = made->observers,
             onChange = std::move(options.onChange)](const std::vector<std::string>& paths) {
                if (const auto index = attachments.lock()) index->apply(paths);
                const auto follower = [&] {
                    std::lock_guard lock(following->mutex);
                    return following->follower.lock();
                }();
                if (follower) follower->changed(paths);
                if (onChange) onChange(paths);
                observers->tell(paths);
            });
        made->follower = std::make_shared<VaultIndexFollower>(VaultIndexFollower::Parts{
            .notes = made->notes,
            .indexer = made->indexer,
            .startsEmpty = made->searchIndex->holdsNoDocuments(),
            // Watching starts before the listing, so that nothing changed after it goes unseen.
            .beforeFirstPass = [watcher = made->watcher.get()] { watcher->start(); },
            .beforeCatchingUp = std::move(options.beforeCatchingUp),
            .onProgress = std::move(options.onIndexProgress),
        });
        {
            std::lock_guard lock(following->mutex);
            following->follower = made->follower;
        }
        made->indexer->setOnRefused([weak = std::weak_ptr<VaultIndexFollower>(made->follower)] {
            if (const auto follower = weak.lock()) follower->writesRefused();
        });
    }
    services_ = std::move(made);
}

VaultSession::~VaultSession() { close(); }

VaultSession::Services& VaultSession::services() {
    std::lock_guard guard(lock_);
    if (!services_) throw std::logic_error("The vault session is closed.");
    return *services_;
}

std::shared_ptr<NoteStore> VaultSession::notes() { return services().notes; }
std::shared_ptr<VaultLayoutCache> VaultSession::layouts() { return services().layouts; }
std::shared_ptr<NoteHistory> VaultSession::history() { return services().history; }
std::shared_ptr<SQLiteSearchIndex> VaultSession::searchIndex() { return services().searchIndex; }
std::shared_ptr<SearchIndexer> VaultSession::indexer() { return services().indexer; }
std::shared_ptr<VaultAttachmentIndex> VaultSession::attachmentIndex() { return services().attachmentIndex; }
std::shared_ptr<VaultStore> VaultSession::recordings() { return services().recordings; }

std::shared_ptr<void> VaultSession::keptService(const void* key) {
    std::lock_guard guard(lock_);
    if (!services_) throw std::logic_error("The vault session is closed.");
    for (const auto& entry : keyed_) {
        if (entry.key == key) return entry.service;
    }
    return nullptr;
}

std::shared_ptr<void> VaultSession::keepService(const void* key, std::string_view name, std::shared_ptr<void> made,
                                                std::function<void()> release) {
    {
        std::lock_guard guard(lock_);
        if (services_) {
            const auto kept =
                std::find_if(keyed_.begin(), keyed_.end(), [&](const Keyed& entry) { return entry.key == key; });
            if (kept == keyed_.end()) {
                keyed_.push_back({key, name, made, std::move(release)});
                return made;
            }
            if (release) release();
            return kept->service;
        }
    }
    // Closed while it was being made: it goes at once, as the others went.
    if (release) release();
    throw std::logic_error("The vault session is closed.");
}

void VaultSession::startWatching() {
    // Not under the session's lock: the start waits for the watcher's queue, whose handler may be
    // in a caller's onChange that asks the session for a service.
    const auto watcher = services().watcher;
    if (watcher) watcher->start();
}

std::shared_ptr<void> VaultSession::observeChanges(ChangeHandler handler) {
    return services().observers->add(std::move(handler));
}

bool VaultSession::isWatching() {
    std::lock_guard guard(lock_);
    return services_ && services_->watcher && services_->watcher->isWatching();
}

void VaultSession::close() {
    std::unique_ptr<Services> closing;
    std::vector<Keyed> keyed;
    {
        std::lock_guard guard(lock_);
        closing = std::move(services_);
        keyed = std::exchange(keyed_, {});
    }
    if (!closing) return;
    forget(rootURL_, this);
    // The features above go first, the last made first: every one lets go of the others and of
    // the session's services before any is destroyed, so none is destroyed while another uses it.
    for (auto entry = keyed.rbegin(); entry != keyed.rend(); ++entry) {
        if (!entry->release) continue;
        try {
            entry->release();
        } catch (const std::exception& error) {
            TovuLog::vault().fault("Closing the vault service {} failed: {}", platform::publicValue(entry->name),
                                   platform::publicValue(error.what()));
        }
    }
    while (!keyed.empty()) keyed.pop_back();
    // The index's thread ends first (it starts the watcher), then outside changes stop, so that
    // nothing reaches the services while they go.
    if (closing->follower) {
        closing->follower->stop();
        closing->follower.reset();
    }
    if (closing->watcher) {
        closing->watcher->stop();
        closing->watcher.reset();
    }
    closing->history->flush();
    closing->attachmentIndex->waitForBuild();
    closing->recordings.reset();
    closing->notes.reset();
    closing->indexer.reset();
    closing->searchIndex.reset();
}

SearchIndexProgress VaultSession::indexProgress() {
    const auto follower = services().follower;
    return follower ? follower->progress() : SearchIndexProgress{SearchIndexProgress::State::notFollowed};
}

SearchIndexProgress VaultSession::waitForIndex(std::chrono::milliseconds timeout) {
    const auto follower = services().follower;
    return follower ? follower->waitUntilCurrent(timeout)
                    : SearchIndexProgress{SearchIndexProgress::State::notFollowed};
}

void VaultSession::reconcileIndex() {
    if (const auto follower = services().follower) follower->reconcileAll();
}

bool VaultSession::isClosed() {
    std::lock_guard guard(lock_);
    return !services_;
}

}  // namespace tovu
