#pragma once

#include "TovuCore/Notes/NoteFile.h"
#include "TovuCore/Notes/NoteProperty.h"
#include "TovuCore/Search/NoteIndex.h"
#include "TovuCore/Search/SearchFingerprint.h"
#include "TovuCore/Search/SearchIndex.h"
#include "TovuPlatform/base/Date.h"
#include "TovuPlatform/base/Locked.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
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
        friend bool operator==(const ReconcileStats&, const ReconcileStats&) = default;
    };

    // A note's text; throws CatchUpReads::CloudOnly for a cloud placeholder, or any other error.
    using ReadBody = std::function<std::string(const NoteFile&)>;
    using References = std::function<NoteReferenceSet(std::string_view text)>;
    // Opaque per-note bytes stored with the document and the graph entry.
    using Metadata = std::function<std::optional<std::string>(std::string_view text)>;
    using BuildNoteIndex = std::function<NoteIndex(const std::vector<NoteIndex::Entry>&)>;

    using BatchLimits = SearchIndexerBatchLimits;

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
    ReconcileStats reconcile(const std::vector<NoteFile>& notes,
                             const std::unordered_map<std::string, SearchFingerprint>& fingerprints,
                             const std::optional<std::string>& preserving = std::nullopt);
    // The same for a listing given as its paths and fingerprints, whose notes are made only when
    // they are needed: an index that already holds exactly these fingerprints settles the
    // reconcile without them, as it usually does. A path listed twice counts with its first
    // fingerprint.
    ReconcileStats reconcileListed(std::span<const ListedFingerprint> listed,
                                   const std::function<std::vector<NoteFile>()>& makeNotes,
                                   const std::optional<std::string>& preserving = std::nullopt);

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
    // One attempt with the query as given; a looser retry is the caller's choice.
    std::vector<SearchHit> search(const SearchQuery& query, std::int64_t limit);
    std::vector<NoteIndex::Entry> entries();
    NoteIndex noteIndex();

private:
    // Whether the reconcile has nothing to do, or cannot run because the vault is away.
    bool settledWithoutNotes(std::span<const ListedFingerprint> listed);
    ReconcileStats reconcileChanges(const std::vector<NoteFile>& notes,
                                    const std::unordered_map<std::string, SearchFingerprint>& fingerprints,
                                    const std::optional<std::string>& preserving);
    SearchDocument document(const NoteFile& note, std::string body, const NoteReferenceSet& references,
                            const SearchFingerprint& fingerprint) const;
    static SearchDocument document(const NoteFile& note, std::string body, const NoteReferenceSet& references,
                                   std::optional<std::string> metadata, const SearchFingerprint& fingerprint);
    void write(const std::vector<SearchDocument>& documents);
    void write(const SearchDocument& document, const std::string& body);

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
};

}  // namespace tovu
