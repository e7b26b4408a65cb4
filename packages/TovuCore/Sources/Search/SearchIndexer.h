#pragma once

#include "TovuCore/Notes/NoteFile.h"
#include "TovuCore/Notes/NoteProperty.h"
#include "TovuCore/Search/NoteIndex.h"
#include "TovuCore/Search/SearchFingerprint.h"
#include "TovuCore/Search/SearchIndex.h"
#include "TovuPlatform/base/Date.h"
#include "TovuPlatform/base/Locked.h"
#include "TovuPlatform/queues/CancellationToken.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace tovu {

// A reconcile hands the index its notes in batches, each written in one transaction: a batch
// closes at `notes` notes or once its texts reach `bytes`, whichever comes first. Each commit
// makes the full-text index flush its pending terms as a new segment that later merges read
// again, so a first index of thousands of notes is written in few large batches; the bytes
// bound the memory held and how long a batch keeps other writers waiting.
struct SearchIndexerBatchLimits {
    std::size_t notes = 1024;
    std::size_t bytes = std::size_t{8} << 20;
};

// How far a reconcile is: the notes it found it must read, and how many of those it read.
struct SearchReconcileProgress {
    std::int64_t toRead = 0;
    std::int64_t read = 0;
    friend bool operator==(const SearchReconcileProgress&, const SearchReconcileProgress&) = default;
};

// What a reconcile tells while it runs, and how it is stopped early.
struct SearchReconcileWatch {
    // Called on the reconciling thread once the notes to read are known, then after each batch is
    // written; not called when there is nothing to read.
    std::function<void(const SearchReconcileProgress&)> progress = {};
    // Looked at before each note is read: a cancelled reconcile writes what it has read and
    // returns, and the notes it left are read by the next one.
    platform::CancellationToken cancellation = {};
};

// Keeps one vault's search index in step with its note files, and is the one way the rest of
// the system writes to that index and reads from it. It never lists the vault itself: callers
// hand it the listed notes and their fingerprints. No operation passes a failure of the index on;
// each is logged on the vault logger and treated as if the index had done nothing.
class SearchIndexer {
public:
    struct ReconcileStats {
        // Note texts read successfully.
        std::int64_t bodyReads = 0;
        // Documents handed to the index in write batches.
        std::int64_t indexed = 0;
        // Stale paths handed to the index for removal.
        std::int64_t removed = 0;
        // Notes passed over because their text is only in the cloud.
        std::int64_t cloudOnly = 0;
        // Notes read whose text was the one the index held (a file written again unchanged): only
        // their fingerprints were written. Counted in bodyReads, not in indexed.
        std::int64_t restamped = 0;
        friend bool operator==(const ReconcileStats&, const ReconcileStats&) = default;
    };

    // A note's text; throws CatchUpReads::CloudOnly for a cloud placeholder, or any other error.
    using ReadBody = std::function<std::string(const NoteFile&)>;
    using References = std::function<NoteReferenceSet(std::string_view text)>;
    // Opaque per-note bytes stored with the document and the graph entry.
    using Metadata = std::function<std::optional<std::string>(std::string_view text)>;
    using BuildNoteIndex = std::function<NoteIndex(const std::vector<NoteIndex::Entry>&)>;

    using BatchLimits = SearchIndexerBatchLimits;
    using Progress = SearchReconcileProgress;
    using Watch = SearchReconcileWatch;

    // While one lives, the notes indexSavedNote and remove() are given are remembered, and no
    // reconcile of this indexer writes over them or removes them: what it read or listed of them
    // may be older than what was saved. Every reconcile holds one; a caller that lists the vault
    // for a reconcile holds one from before the listing, so that a note saved while it lists is
    // not taken for a stale one.
    class KeepingSaves {
    public:
        explicit KeepingSaves(SearchIndexer& indexer);
        ~KeepingSaves();
        KeepingSaves(const KeepingSaves&) = delete;
        KeepingSaves& operator=(const KeepingSaves&) = delete;

    private:
        SearchIndexer& indexer_;
    };

    // Without `readBody`, notes are read through the shared catch-up reader. With `vaultRoot`, a
    // reconcile while the vault folder is unavailable changes nothing: its listing is empty
    // because the folder is gone, not because the notes are.
    SearchIndexer(std::shared_ptr<SearchIndex> index, References references, Metadata metadata,
                  BuildNoteIndex buildNoteIndex, ReadBody readBody = {}, std::filesystem::path vaultRoot = {},
                  BatchLimits batchLimits = {});

    // The file's fingerprint: its modification date, or `listedAt` when it has none, and its size,
    // or -1. Never fails.
    static SearchFingerprint fingerprint(const std::filesystem::path& fileURL, Date listedAt);
    // The same for a listed note, its listing date standing in.
    static SearchFingerprint fingerprint(const NoteFile& note);
    // The fingerprint as the listing saw the note: its listed date and size, without looking at
    // the file again; the file is looked at only when the listing read no size.
    static SearchFingerprint listedFingerprint(const NoteFile& note);

    // Removes what is indexed but no longer listed (except below `preserving`), then reads and
    // indexes every listed note whose fingerprint differs from the indexed one, in batches. The
    // map, not the list, decides which notes exist. A note whose text failed to read is not read
    // again while its fingerprint stays the same.
    //
    // A note whose fingerprint differs but whose text is the one indexed only has its fingerprint
    // written: reading it costs far less than indexing its words again.
    ReconcileStats reconcile(const std::vector<NoteFile>& notes,
                             const std::unordered_map<std::string, SearchFingerprint>& fingerprints,
                             const std::optional<std::string>& preserving = std::nullopt, const Watch& watch = {});
    // The same for a listing given as its paths and fingerprints, whose notes are made only when
    // they are needed: an index that already holds exactly these fingerprints settles the
    // reconcile without them, as it usually does. A path listed twice counts with its first
    // fingerprint.
    ReconcileStats reconcileListed(std::span<const ListedFingerprint> listed,
                                   const std::function<std::vector<NoteFile>()>& makeNotes,
                                   const std::optional<std::string>& preserving = std::nullopt,
                                   const Watch& watch = {});
    // The same for a few places of the vault, as a watcher reports them changed: `notes` are the
    // notes found there now, with their fingerprints in `fingerprints`, and `places` the paths
    // looked at where none or a folder was found. What is indexed at a place or below it and not
    // among the notes is removed (a note deleted, a folder moved away); the notes are read and
    // indexed as a reconcile does. What is indexed elsewhere is left alone. A note that fails to
    // read joins the notes the next reconcile does not read again while they stay the same.
    ReconcileStats reconcilePlaces(const std::vector<NoteFile>& notes,
                                   const std::unordered_map<std::string, SearchFingerprint>& fingerprints,
                                   const std::vector<std::string>& places, const Watch& watch = {});

    // Indexes a note just saved from the text in memory; given tags or properties replace those
    // the text yields. Returns the note's graph entry whatever the write's outcome.
    NoteIndex::Entry indexSavedNote(const NoteFile& note, std::string_view body,
                                    const std::optional<std::vector<std::string>>& tags,
                                    const std::optional<std::vector<NoteProperty>>& properties,
                                    const SearchFingerprint& fingerprint);
    // The same for a text its owner keeps until this returns: the index reads it there, so a
    // long note is not copied on its way in.
    NoteIndex::Entry indexSavedNote(const NoteFile& note, const std::string& body,
                                    const std::optional<std::vector<std::string>>& tags,
                                    const std::optional<std::vector<NoteProperty>>& properties,
                                    const SearchFingerprint& fingerprint);

    void remove(const std::set<std::string>& relativePaths);

    // The paths whose last write or removal the index refused (held by another process past its
    // wait, a full disk), taken out of the indexer: whoever keeps the index in step looks at them
    // again. `onRefused` is called, on the thread that wrote, after each refused write; set it
    // before the indexer is shared.
    std::vector<std::string> takeRefusedPaths();
    void setOnRefused(std::function<void()> onRefused);
    // One attempt with the query as given; a looser retry is the caller's choice.
    std::vector<SearchHit> search(const SearchQuery& query, std::int64_t limit);
    std::vector<NoteIndex::Entry> entries();
    NoteIndex noteIndex();

private:
    // Whether the reconcile has nothing to do, or cannot run because the vault is away.
    bool settledWithoutNotes(std::span<const ListedFingerprint> listed);
    ReconcileStats reconcileChanges(const std::vector<NoteFile>& notes,
                                    const std::unordered_map<std::string, SearchFingerprint>& fingerprints,
                                    const std::optional<std::string>& preserving, const Watch& watch);
    // A note a reconcile must read, with its listed fingerprint and whether the index holds it.
    struct ToRead {
        const NoteFile* note;
        SearchFingerprint fingerprint;
        bool indexed;
    };
    // The listed notes whose fingerprint differs from the indexed one, those whose read failed
    // last time with the same fingerprint put into `unreadable` instead.
    static std::vector<ToRead> notesToRead(
        const std::vector<NoteFile>& notes, const std::unordered_map<std::string, SearchFingerprint>& fingerprints,
        const std::unordered_map<std::string, SearchFingerprint>& indexed,
        const std::unordered_map<std::string, SearchFingerprint>& previouslyUnreadable,
        std::unordered_map<std::string, SearchFingerprint>& unreadable);
    // Reads and writes the notes in batches into `stats`; notes whose read failed go into
    // `unreadable`. False when the watch cancelled it first.
    bool readAndIndex(const std::vector<ToRead>& notes, ReconcileStats& stats,
                      std::unordered_map<std::string, SearchFingerprint>& unreadable, const Watch& watch);
    // A reconcile's writes and removals, less the notes saved since it began; the number of
    // documents written.
    std::size_t writeRead(std::vector<SearchDocument>& documents, std::vector<ListedFingerprint>& restamps);
    void removeStale(std::set<std::string> paths);
    // The index calls, logged and their paths kept when refused; the caller holds writing_ and
    // tells the refusal once it let go (tellRefused).
    bool writeLocked(const std::vector<SearchDocument>& documents);
    bool writeLocked(const SearchDocument& document, const std::string& body);
    bool restampLocked(std::span<const ListedFingerprint> fingerprints);
    bool removeLocked(const std::set<std::string>& relativePaths);
    // Runs one call of the index; when it throws, logs it and keeps the paths it was about.
    bool attemptLocked(const std::function<void()>& call,
                       const std::function<void(const std::string& error)>& logFailure,
                       const std::function<void(std::set<std::string>& kept)>& keepPaths);
    void tellRefused();
    SearchDocument document(const NoteFile& note, std::string body, const NoteReferenceSet& references,
                            const SearchFingerprint& fingerprint) const;
    static SearchDocument document(const NoteFile& note, std::string body, const NoteReferenceSet& references,
                                   std::optional<std::string> metadata, const SearchFingerprint& fingerprint);

    std::shared_ptr<SearchIndex> index_;
    References references_;
    Metadata metadata_;
    BuildNoteIndex buildNoteIndex_;
    ReadBody readBody_;
    std::filesystem::path vaultRoot_;
    BatchLimits batchLimits_;
    // Notes whose text failed to read, with the fingerprint they had then; replaced as a whole
    // at the end of each reconcile.
    Locked<std::unordered_map<std::string, SearchFingerprint>> unreadable_;
    // Held around each write of the index together with the look at `saved_` before it, so that a
    // save and a reconcile's batch never come between each other's look and write. The index never
    // calls back, so holding it while calling the index cannot deadlock.
    std::mutex writing_;
    struct Saved {
        int keeping = 0;  // KeepingSaves alive
        std::unordered_set<std::string> paths;
    };
    Saved saved_;  // under writing_
    struct Refusals {
        std::set<std::string> paths;
        std::function<void()> onRefused;
    };
    Locked<Refusals> refusals_;
};

}  // namespace tovu
