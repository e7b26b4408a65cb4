#pragma once

#include "TovuCore/Search/SearchIndexProgress.h"
#include "TovuCore/Search/SearchIndexer.h"
#include "TovuCore/Session/VaultServiceKey.h"
#include "TovuPlatform/base/Error.h"
#include "TovuPlatform/queues/CancellationToken.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace tovu {

class NoteHistory;
class NoteStore;
class SQLiteSearchIndex;
class VaultAttachmentIndex;
class VaultStore;
class VaultLayoutCache;
class VaultIndexFollower;
class VaultWatcher;

// One open vault and every service that works on it: the layout, the note store, the version
// history, the search index with its indexer, the note graph, the attachment index and the
// watcher, and the keyed services of the features above (VaultServiceKey). The session builds its
// own services when it opens and is their owner; callers are handed the session (or one of its
// services) explicitly. There is at most one open session per vault in a process: opening a vault
// that is already open gives the same session. Two sessions of two vaults share nothing.
//
// - The note store tells the indexer of every note it writes, renames, moves or deletes, and of
//   what the agent's file store over it changes (VaultFileStoreOptions::notes), once the store's
//   turn is let go but before the change returns: a search on the session finds what was saved.
// - The index follows the files changed outside the session too (another program, a sync tool,
//   git): opening starts, on a thread of the session's own, the watcher and a reconcile of the
//   whole index with the vault's files, which builds an index that is missing; the watcher's
//   reports are then applied as they come (VaultIndexFollower). open() does not wait for any of
//   it: indexProgress() says whether the index is being built, catching up or current, and
//   waitForIndex() waits for it. Other processes may keep the same index at the same time.
// - Accessors hand out shared references: a service a caller still holds after close() stays
//   valid, but the session holds it no more and it is cut off from the session's other services
//   (the store no longer tells the closed indexer). Every accessor throws std::logic_error once the
//   session is closed.
// - Closing (or dropping the last reference) first closes the keyed services, the last made first,
//   in two phases (all release, then all are let go); then stops the watcher, flushes the history
//   and lets go of every service of its own. Once the callers' references are gone too, no file of
//   the vault or of its index is held open.
//
// Opening also sweeps the temporary files that a writer killed mid-write left anywhere in the vault,
// its hidden folder included (the platform's pending-file names only, regular files only, and only
// in folders no live writer of any process holds: see PendingFolderLock); a read-only session
// leaves them.
struct VaultSessionOptions {
    // For a second process on a vault another process keeps: no watcher, the search index opened
    // for reading only and never written or followed (so the store tells it nothing), no sweep,
    // and the history recorded as a device of its own in `historyFolder`.
    struct ReadOnly {
        std::filesystem::path historyFolder;
        friend bool operator==(const ReadOnly&, const ReadOnly&) = default;
    };
    // For a program beside the one that keeps the vault that still writes it (an outside agent's
    // helper): the history recorded as a device of its own, its local state in a folder of the
    // vault's own below `folder`; with no folder, the history is only read and nothing records
    // versions in it. (A read-only session records in its own historyFolder.)
    struct SeparateHistory {
        std::optional<std::filesystem::path> folder;
        friend bool operator==(const SeparateHistory&, const SeparateHistory&) = default;
    };

    // A note's text to the tags, links, properties and recordings the index stores; by default
    // NoteReferences::of, the editor's reading of the note.
    SearchIndexer::References references = {};
    // The folder the search index lives under (Application Support when none).
    std::optional<std::filesystem::path> applicationSupport = {};
    // Told, on the watcher's queue, of the absolute paths that changed outside this process once
    // watching starts (soon after opening).
    std::function<void(const std::vector<std::string>&)> onChange = {};
    // Told, on the session's indexing thread, how far the search index is with the files: at each
    // change of state and after each batch of notes written.
    std::function<void(const SearchIndexProgress&)> onIndexProgress = {};
    // Waited for, on the session's indexing thread, before it catches an index that is there up
    // with the files and starts watching them (not before it builds an empty one): a process that
    // answers others first holds that work back while it answers. The cancellation is set when
    // the session closes. None: at once.
    std::function<void(const platform::CancellationToken&)> beforeCatchingUp = {};
    // How long the watcher gathers changes before it reports them, in seconds.
    double watcherLatency = 0.3;
    std::optional<ReadOnly> readOnly = {};
    // None: the history as this machine's own device keeps it.
    std::optional<SeparateHistory> separateHistory = {};
};

class VaultSession {
public:
    using Options = VaultSessionOptions;

    // A vault this process has open, opened again as it was not: read-only against writable,
    // or with another history (readOnly, separateHistory). One process never serves one vault two
    // ways at once.
    class OptionsConflict : public Error {
    public:
        explicit OptionsConflict(const std::filesystem::path& vault);
        const std::filesystem::path& vault() const { return vault_; }

    private:
        std::filesystem::path vault_;
    };

    // Opens the vault at `vault` (made absolute and standardized), or gives its session when one
    // is open in this process and was opened read-only or writable as `options` ask, with the same
    // history; otherwise throws OptionsConflict. The other options count only for a new session.
    // Throws when the search index cannot be opened (for a read-only session: when there is none yet).
    static std::shared_ptr<VaultSession> open(const std::filesystem::path& vault, Options options = {});

    ~VaultSession();
    VaultSession(const VaultSession&) = delete;
    VaultSession& operator=(const VaultSession&) = delete;

    const std::filesystem::path& rootURL() const { return rootURL_; }
    bool isReadOnly() const { return readOnly_; }

    // Each throws std::logic_error once the session is closed.
    std::shared_ptr<NoteStore> notes();
    std::shared_ptr<VaultLayoutCache> layouts();
    std::shared_ptr<NoteHistory> history();
    std::shared_ptr<SQLiteSearchIndex> searchIndex();
    std::shared_ptr<SearchIndexer> indexer();
    std::shared_ptr<VaultAttachmentIndex> attachmentIndex();
    // The vault's recording store, over the session's note store.
    std::shared_ptr<VaultStore> recordings();

    // The service `key` names, made on the first request (see VaultServiceKey). Throws
    // std::logic_error once the session is closed, and what making the service throws.
    template <class Service>
    std::shared_ptr<Service> service(const VaultServiceKey<Service>& key) {
        if (auto kept = keptService(&key)) return std::static_pointer_cast<Service>(kept);
        std::shared_ptr<Service> made = key.make(*this);
        std::function<void()> release;
        if (key.release) {
            release = [weak = std::weak_ptr<Service>(made), release = key.release] {
                if (const auto service = weak.lock()) release(*service);
            };
        }
        return std::static_pointer_cast<Service>(keepService(&key, key.name, made, std::move(release)));
    }

    // Starts telling attachment index, search index, `Options::onChange` and the change observers
    // of outside changes now, without waiting for the session's indexing thread to start the
    // watcher. Idempotent; nothing for a read-only session.
    void startWatching();
    // Tells `handler`, on the watcher's queue, of the absolute paths that changed outside this
    // process (as `Options::onChange` hears them) until the answer is dropped; a batch already on
    // its way may still reach it while the answer goes. Never called in a read-only session.
    using ChangeHandler = std::function<void(const std::vector<std::string>&)>;
    [[nodiscard]] std::shared_ptr<void> observeChanges(ChangeHandler handler);
    bool isWatching();

    // How far the search index is with the vault's files; notFollowed for a read-only session.
    // Throws std::logic_error once the session is closed, as the next two do.
    SearchIndexProgress indexProgress();
    // Waits until the index has applied every change known to the session (the open's reconcile,
    // the watcher's reports so far), or until `timeout` passed, and gives the progress then. At
    // once for a read-only session.
    SearchIndexProgress waitForIndex(std::chrono::milliseconds timeout);
    // Reconciles the whole index with the files again, in the background: for a caller that knows
    // files changed while nothing watched. Returns at once; nothing for a read-only session.
    void reconcileIndex();

    // Closes the keyed services, flushes the history, stops the watcher, waits for background work
    // of the session and lets go of every service. Idempotent; the destructor does it too.
    void close();
    bool isClosed();

    // How many leftover temporary files the opening sweep removed.
    std::size_t sweptPendingFiles() const { return sweptPendingFiles_; }

private:
    struct Services;
    struct Keyed {
        const void* key;
        std::string_view name;
        std::shared_ptr<void> service;
        std::function<void()> release;
    };
    VaultSession(std::filesystem::path root, Options options);
    Services& services();
    std::shared_ptr<void> keptService(const void* key);
    std::shared_ptr<void> keepService(const void* key, std::string_view name, std::shared_ptr<void> made,
                                      std::function<void()> release);

    const std::filesystem::path rootURL_;
    const bool readOnly_;
    // What a second opening must ask for to be given this session.
    const std::optional<Options::ReadOnly> openedReadOnly_;
    const std::optional<Options::SeparateHistory> openedHistory_;
    std::size_t sweptPendingFiles_ = 0;
    std::mutex lock_;
    std::unique_ptr<Services> services_;  // none once closed
    std::vector<Keyed> keyed_;            // in the order they were made
};

}  // namespace tovu
