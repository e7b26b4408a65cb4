#pragma once

#include "TovuCore/Search/SearchIndexer.h"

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
class VaultWatcher;
class WorkspaceIndex;

// One open vault and every service that works on it: the layout, the note store, the version
// history, the search index with its indexer, the note graph, the attachment index and the
// watcher. The session builds them when it opens and is their only owner; callers are handed the
// session (or one of its services) explicitly. There is at most one open session per vault in a
// process: opening a vault that is already open gives the same session. Two sessions of two
// vaults share nothing. Closing (or dropping the last reference) flushes the history, stops the
// watcher and releases every file the session held.
//
// Opening also sweeps the temporary files that a writer killed mid-write left in the vault (the
// platform's pending-file names only, and only those untouched for a minute).
struct VaultSessionOptions {
    // A note's text to the tags, links, properties and recordings the index stores; by default
    // NoteReferences::of, the editor's reading of the note.
    SearchIndexer::References references = {};
    // The folder the search index lives under (Application Support when none).
    std::optional<std::filesystem::path> applicationSupport = {};
    // Told, on the watcher's queue, of the absolute paths that changed outside this process once
    // watching starts.
    std::function<void(const std::vector<std::string>&)> onChange = {};
    // How long the watcher gathers changes before it reports them, in seconds.
    double watcherLatency = 0.3;
};

class VaultSession {
public:
    using Options = VaultSessionOptions;

    // Opens the vault at `vault` (made absolute and standardized), or gives its session when one
    // is open in this process; `options` count only for a new session. Throws when the search
    // index cannot be opened.
    static std::shared_ptr<VaultSession> open(const std::filesystem::path& vault, Options options = {});

    ~VaultSession();
    VaultSession(const VaultSession&) = delete;
    VaultSession& operator=(const VaultSession&) = delete;

    const std::filesystem::path& rootURL() const { return rootURL_; }

    // Each throws std::logic_error once the session is closed.
    NoteStore& notes();
    VaultLayoutCache& layouts();
    std::shared_ptr<NoteHistory> history();
    SQLiteSearchIndex& searchIndex();
    SearchIndexer& indexer();
    WorkspaceIndex& workspaceIndex();
    std::shared_ptr<VaultAttachmentIndex> attachmentIndex();
    // The vault's recording store, over the session's note store.
    VaultStore& recordings();

    // Starts telling attachment index and `Options::onChange` of outside changes. Idempotent.
    void startWatching();
    bool isWatching();

    // Flushes the history, stops the watcher, waits for background work of the session and
    // releases every service. Idempotent; the destructor does it too.
    void close();
    bool isClosed();

    // How many leftover temporary files the opening sweep removed.
    std::size_t sweptPendingFiles() const { return sweptPendingFiles_; }

private:
    struct Services;
    VaultSession(std::filesystem::path root, Options options);
    Services& services();

    const std::filesystem::path rootURL_;
    std::size_t sweptPendingFiles_ = 0;
    std::mutex lock_;
    std::unique_ptr<Services> services_;  // none once closed
};

}  // namespace tovu
