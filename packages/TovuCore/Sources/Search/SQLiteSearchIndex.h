#pragma once

#include "TovuCore/Search/SearchIndex.h"

#include <array>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

struct sqlite3;

namespace tovu {

class SQLiteStatement;

// The search index of one vault: a SQLite file with an FTS5 table. Opened read-write by the
// processes that keep it in step with the notes (which create, build and migrate it), or
// read-only by processes that only search an index kept by another; the write-ahead log lets
// readers read the last committed state while a writer writes. The file holds note bodies in
// clear, so its folder is private to the user (0700) and the file too (0600).
//
// Several processes may open one index read-write at once (the notes application and the outside
// agents' helper on one vault): SQLite's file locks let one write at a time, and a connection that
// meets another's lock waits for it (two seconds at most) instead of failing at once. Making the
// schema, adding the prefix indexes and migrating fingerprints each look again under the write
// lock, so two processes opening a new index at the same moment make it once.
//
// The index is derived from the notes, so its writes are not made durable one by one: a commit
// returns before it is on the disk, and closing leaves the log ("-wal") beside the file for the
// next opener instead of copying it in and syncing both. A crash or power loss loses at most the
// last commits and never leaves an inconsistent file; a reconcile then indexes the notes they
// held again, since their fingerprints no longer match.
//
// A write that hands the full-text table a long text (a note of `longText` bytes or more) is
// followed by a new connection in place of the one that wrote: the full-text table keeps a copy of
// the last text it stored for as long as its connection lives, and the page cache the pages the
// write touched, megabytes for a long note in a process that then only saves it again.
class SQLiteSearchIndex final : public SearchIndex {
public:
    enum class Access { readWrite, readingExisting };

    static constexpr std::int64_t schemaVersion = 7;
    static constexpr std::int64_t fingerprintVersion = 4;
    // A search for a phrase of words whose match can reach more rows than this marks the rows
    // entering its best while it ranks them, instead of walking the match again for the best ones.
    static constexpr std::int64_t markedEnteringAbove = 2000;
    static constexpr std::size_t longText = std::size_t{512} << 10;

    // Read-write creates the file and its folder when missing; fails with SearchIndexError, or
    // with the file system's error when the folder cannot be made. Read-only needs a file of the
    // current schema and changes nothing.
    explicit SQLiteSearchIndex(std::filesystem::path url, Access access = Access::readWrite);
    ~SQLiteSearchIndex() override;
    SQLiteSearchIndex(const SQLiteSearchIndex&) = delete;
    SQLiteSearchIndex& operator=(const SQLiteSearchIndex&) = delete;

    const std::filesystem::path& url() const { return url_; }

    std::unordered_map<std::string, SearchFingerprint> indexedFingerprints() const override;
    // Each path looked up by its unique index, all in one read.
    std::unordered_map<std::string, SearchFingerprint> indexedFingerprints(
        std::span<const std::string> relativePaths) const override;
    // A range of the paths' unique index.
    std::vector<std::string> indexedPathsBelow(std::string_view folder) const override;
    // Compares the text with the one the full-text table keeps, where it lies.
    bool holdsText(std::string_view relativePath, std::string_view text) const override;
    void restamp(std::span<const ListedFingerprint> fingerprints) override;
    void visitIndexedPaths(const std::function<void(std::string_view)>& visit) const override;
    bool holdsExactly(std::span<const ListedFingerprint> listed) const override;
    void visitLinks(const std::function<void(const IndexedLinks&)>& visit) const override;
    void index(const std::vector<SearchDocument>& documents) override;
    void indexDocument(const SearchDocument& document, const std::string& body) override;
    void remove(const std::set<std::string>& relativePaths) override;
    std::vector<SearchHit> search(const SearchQuery& query, std::int64_t limit) const override;
    // Ranks as search does and marks nothing; mark() then looks each hit asked for up in the
    // match, which is cheapest for a few hits of a common word.
    std::vector<SearchHit> searchUnmarked(const SearchQuery& query, std::int64_t limit) const override;
    std::vector<SearchHit> mark(const SearchQuery& query, std::vector<SearchHit> hits) const override;
    // In one read transaction of the connection; a cancellation interrupts the statement under way.
    std::vector<SearchHit> searchMarkingChosen(const SearchQuery& query, std::int64_t limit, const HitChooser& choose,
                                               const platform::CancellationToken& cancellation = {}) const override;
    void reset() override;
    std::vector<NoteIndex::Entry> entries() const override;
    std::map<std::string, std::int64_t> propertyValues(std::string_view name) const override;
    std::map<std::string, std::int64_t> propertyNames() const override;

    // 0 when it cannot be read.
    std::int64_t documentCount() const;
    // documentCount() == 0, without counting.
    bool holdsNoDocuments() const;
    // Whether the stored fingerprints follow the current rules; a reader that may not migrate
    // must not trust them otherwise.
    bool hasCurrentFingerprints() const;

    struct MarkedText {
        std::string text;
        std::vector<SearchHighlight> highlights;
        friend bool operator==(const MarkedText&, const MarkedText&) = default;
    };
    // Text with U+0002 and U+0003 around matches to plain text with its highlights; white-space
    // runs become one space and the ends are trimmed.
    static MarkedText splitHighlights(std::string_view marked);

    // The text form of recording references: one "kind<TAB>path" line each.
    static std::string encode(const std::vector<RecordingReference>& recordings);
    static std::vector<RecordingReference> recordings(std::string_view text);

private:
    // The statements of writing and removing, in the order of their SQL.
    enum class Prepared : std::size_t {
        findDocument,
        upsertDocument,
        deleteText,
        insertText,
        insertProperty,
        deletePropertiesOfDocument,
        deleteDocument,
    };
    static constexpr std::size_t preparedCount = 7;

    std::vector<SearchHit> browse(const SearchQuery& query, std::int64_t limit) const;
    // Gives the hits at the positions `which` the marks of the match expression in the index's
    // current text; the caller holds the lock.
    void markHits(const std::string& expression, std::vector<SearchHit>& hits,
                  const std::vector<std::size_t>& which) const;
    // Prepared on first use and kept with the connection; the caller holds the lock.
    SQLiteStatement& prepared(Prepared which);
    // The statement of a search or listing text, prepared once and kept for the next query of the
    // same filters; the caller holds the lock and resets it after use.
    SQLiteStatement& statementFor(const std::string& sql) const;
    // `body` stands for the document's own; SQLite reads it where it is.
    void upsert(const SearchDocument& document, const std::string& body);
    void insertProperties(const std::vector<NoteProperty>& properties, std::int64_t documentID);
    void deleteProperties(std::int64_t documentID);
    // Opens the connection again once a write stored a text of `longText` bytes or more; the caller
    // holds the lock. A failure to open keeps the connection there is.
    void renewAfterWriting(std::size_t longestText);

    std::filesystem::path url_;
    mutable std::mutex mutex_;
    sqlite3* handle_ = nullptr;
    std::array<std::unique_ptr<SQLiteStatement>, preparedCount> prepared_;
    mutable std::unordered_map<std::string, std::unique_ptr<SQLiteStatement>> queries_;
};

}  // namespace tovu
