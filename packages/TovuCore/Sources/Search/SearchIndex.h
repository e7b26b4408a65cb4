#pragma once

#include "TovuCore/Notes/NoteProperty.h"
#include "TovuCore/Notes/RecordingReference.h"
#include "TovuCore/Search/NoteIndex.h"
#include "TovuCore/Search/SearchFingerprint.h"
#include "TovuCore/Search/SearchQuery.h"
#include "TovuPlatform/base/Error.h"
#include "TovuPlatform/queues/CancellationToken.h"
#include "TovuPlatform/uuid/Uuid.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tovu {

// One note as handed to the index; `relativePath` is its key there.
struct SearchDocument {
    platform::Uuid noteID;
    std::string relativePath;
    std::string title;
    // Searched, never given back.
    std::string body;
    std::vector<std::string> tags;
    // As written in the note.
    std::vector<std::string> links;
    std::vector<NoteProperty> properties;
    // Opaque bytes kept with the document and given back by entries().
    std::optional<std::string> metadata;
    SearchFingerprint fingerprint;
    std::vector<RecordingReference> recordings;

    friend bool operator==(const SearchDocument&, const SearchDocument&) = default;
};

// A matched range, in UTF-16 code units of the string it belongs to; never empty.
struct SearchHighlight {
    std::int64_t location = 0;
    std::int64_t length = 0;
    friend bool operator==(const SearchHighlight&, const SearchHighlight&) = default;
};

struct SearchHit {
    platform::Uuid noteID;
    std::string relativePath;
    // Plain text, without highlight markers.
    std::string title;
    std::vector<SearchHighlight> titleHighlights;
    // An excerpt of the body around the matches; empty for a listing without text terms.
    std::string snippet;
    std::vector<SearchHighlight> highlights;
    // Higher is better: the negated bm25 rank, or zero for a listing.
    double score = 0;

    friend bool operator==(const SearchHit&, const SearchHit&) = default;
};

enum class SearchIndexErrorCode { openFailed, statementFailed };

// The one error the index raises itself; equal when case and message are.
class SearchIndexError : public CodedError<SearchIndexErrorCode> {
public:
    using CodedError::CodedError;
    friend bool operator==(const SearchIndexError& a, const SearchIndexError& b) {
        return a.code() == b.code() && std::string_view(a.what()) == b.what();
    }
};

// A listed note's path and the fingerprint its listing took, as a reconcile compares them with
// the index. The path is viewed, not held: whatever holds it must outlive the comparison.
struct ListedFingerprint {
    std::string_view relativePath;
    SearchFingerprint fingerprint;
};

// An indexed document as a link pass reads it: its note, path, fingerprint and links as written.
// The texts are viewed, valid only during the call they are handed to.
struct IndexedLinks {
    platform::Uuid noteID;
    std::string_view relativePath;
    SearchFingerprint fingerprint;
    std::span<const std::string_view> links;
};

// A vault's full-text index of its notes. Implementations run their operations one at a time.
// Writes apply as one unit: when they fail, the index is as it was before the call.
class SearchIndex {
public:
    virtual ~SearchIndex() = default;

    // One entry per indexed document; empty when the index cannot be read.
    virtual std::unordered_map<std::string, SearchFingerprint> indexedFingerprints() const = 0;
    // Whether the index holds exactly these paths, each with this fingerprint: the question a
    // reconcile with nothing to do asks. False for a listing that names a path twice, and when the
    // index cannot be read. An index may answer it without building the map of
    // indexedFingerprints().
    virtual bool holdsExactly(std::span<const ListedFingerprint> listed) const {
        std::unordered_map<std::string, SearchFingerprint> fingerprints;
        for (const auto& each : listed) fingerprints.emplace(each.relativePath, each.fingerprint);
        return fingerprints.size() == listed.size() && indexedFingerprints() == fingerprints;
    }
    // The indexed fingerprints of these paths alone, for a caller that looks at a few notes: a
    // path that is not indexed is missing from the map, which is empty when the index cannot be
    // read.
    virtual std::unordered_map<std::string, SearchFingerprint> indexedFingerprints(
        std::span<const std::string> relativePaths) const {
        auto all = indexedFingerprints();
        std::unordered_map<std::string, SearchFingerprint> some;
        for (const auto& path : relativePaths) {
            if (const auto found = all.find(path); found != all.end()) some.insert(*found);
        }
        return some;
    }
    // The indexed paths below the folder (those that start with it and a "/"), in no set order;
    // none when the index cannot be read.
    virtual std::vector<std::string> indexedPathsBelow(std::string_view folder) const {
        std::vector<std::string> below;
        const std::string prefix = std::string(folder) + "/";
        visitIndexedPaths([&](std::string_view path) {
            if (path.starts_with(prefix)) below.emplace_back(path);
        });
        return below;
    }
    // Whether the document at the path was indexed from exactly this text: a note whose file was
    // written again with the same text (touched, synced, checked out) then needs only its new
    // fingerprint, not its words indexed again. False when the path is not indexed, when the index
    // keeps no texts, and when it cannot be read.
    virtual bool holdsText(std::string_view relativePath, std::string_view text) const {
        (void)relativePath;
        (void)text;
        return false;
    }
    // Gives indexed documents new fingerprints and changes nothing else about them; a path that is
    // not indexed is ignored. Written as one unit. Asked only for paths holdsText confirmed, so an
    // index that confirms none need not keep them.
    virtual void restamp(std::span<const ListedFingerprint> fingerprints) { (void)fingerprints; }
    // Hands `visit` each indexed path, in no set order, and nothing when the index cannot be read:
    // what a caller that wants only the paths asks, without the map of indexedFingerprints(). The
    // text lives only during its call, and `visit` must not call back into the index.
    virtual void visitIndexedPaths(const std::function<void(std::string_view)>& visit) const {
        for (const auto& [path, fingerprint] : indexedFingerprints()) visit(path);
    }
    // Hands `visit` every indexed document whose entry entries() gives, in no set order, and
    // nothing when the index cannot be read: what a link pass asks, without the titles, tags,
    // metadata and recordings. `visit` must not call back into the index.
    virtual void visitLinks(const std::function<void(const IndexedLinks&)>& visit) const {
        const auto fingerprints = indexedFingerprints();
        std::vector<std::string_view> links;
        for (const NoteIndex::Entry& entry : entries()) {
            const std::string path = entry.relativePath.value_or("");
            const auto indexed = fingerprints.find(path);
            if (indexed == fingerprints.end()) continue;
            links.assign(entry.links.begin(), entry.links.end());
            visit(IndexedLinks{entry.id, path, indexed->second, links});
        }
    }
    // Adds each document or replaces the one with its path, with its properties and recordings.
    virtual void index(const std::vector<SearchDocument>& documents) = 0;
    // The same for one document whose body is `body` (its own is ignored), read where it is for
    // the call: a long note just saved is not copied into the document first.
    virtual void indexDocument(const SearchDocument& document, const std::string& body) {
        std::vector<SearchDocument> documents{document};
        documents.front().body = body;
        index(documents);
    }
    // Paths that are not indexed are ignored.
    virtual void remove(const std::set<std::string>& relativePaths) = 0;
    // At most `limit` hits, best first; none for a limit below 1.
    virtual std::vector<SearchHit> search(const SearchQuery& query, std::int64_t limit) const = 0;
    // The hits of search(query, limit) in the same order, for a caller that shows only some of
    // them: titles as plain text, with white space as search gives it, and possibly without
    // highlights, snippets possibly empty. mark() then completes the ones shown. An index may
    // give them whole.
    virtual std::vector<SearchHit> searchUnmarked(const SearchQuery& query, std::int64_t limit) const {
        return search(query, limit);
    }
    // Hits of searchUnmarked(query, …), in any selection and order, given back in that order
    // with the titles, highlights and snippets search(query, …) gives them. A hit whose note the
    // query no longer matches comes back as it was.
    virtual std::vector<SearchHit> mark(const SearchQuery& query, std::vector<SearchHit> hits) const {
        (void)query;
        return hits;
    }
    // searchUnmarked(query, limit), then mark() of the hits `choose` picks (their places in the
    // ranked hits), as one read of the index: a change another connection commits meanwhile is in
    // neither or both, so a shown hit never has its ranked title beside the snippet of a note
    // changed since. Gives back every ranked hit, the chosen ones marked. `choose` must not call
    // into this index; it may throw, and the read then ends. Once `cancellation` is cancelled it
    // throws CancellationError (an index that can stops its work under way).
    using HitChooser = std::function<std::vector<std::size_t>(const std::vector<SearchHit>&)>;
    virtual std::vector<SearchHit> searchMarkingChosen(const SearchQuery& query, std::int64_t limit,
                                                       const HitChooser& choose,
                                                       const platform::CancellationToken& cancellation = {}) const {
        cancellation.throwIfCancelled();
        auto hits = searchUnmarked(query, limit);
        cancellation.throwIfCancelled();
        markPicked(query, hits, choose(hits));
        return hits;
    }
    // Leaves the index empty, with the current schema.
    virtual void reset() = 0;
    // One graph entry per document, in no promised order, so the note graph can be rebuilt
    // without reading the note files.
    virtual std::vector<NoteIndex::Entry> entries() const = 0;
    // Each distinct value of the property mapped to the number of documents that have it.
    virtual std::map<std::string, std::int64_t> propertyValues(std::string_view name) const = 0;
    // Each property name mapped to the number of documents that have it.
    virtual std::map<std::string, std::int64_t> propertyNames() const = 0;

protected:
    // Marks hits[i] for each chosen i (out of range ones ignored) through mark().
    void markPicked(const SearchQuery& query, std::vector<SearchHit>& hits,
                    const std::vector<std::size_t>& chosen) const {
        std::vector<SearchHit> picked;
        std::vector<std::size_t> places;
        for (const std::size_t place : chosen) {
            if (place >= hits.size()) continue;
            picked.push_back(hits[place]);
            places.push_back(place);
        }
        auto marked = mark(query, std::move(picked));
        for (std::size_t index = 0; index < places.size() && index < marked.size(); ++index)
            hits[places[index]] = std::move(marked[index]);
    }
};

}  // namespace tovu
