#pragma once

#include "TovuCore/Notes/RecordingReference.h"
#include "TovuCore/Recording/VoiceMemo.h"
#include "TovuCore/Search/PersistentOrderedMap.h"
#include "TovuPlatform/uuid/Uuid.h"

#include <compare>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tovu {

// The in-memory graph of one vault's notes: titles, links, nested tags and recording referrers,
// each kept in persistent ordered maps. The graph is a value: a copy is cheap and stays as it was
// while the original goes on changing, and a change of one note touches only the index keys that
// note contributes to.
class NoteIndex {
public:
    struct Entry {
        platform::Uuid id;
        std::string title;
        // Nested levels separated by "/".
        std::vector<std::string> tags;
        // Link destinations as written in the note.
        std::vector<std::string> links;
        // Opaque bytes carried for callers.
        std::optional<std::string> metadata;
        // Vault-relative, extension included.
        std::optional<std::string> relativePath;
        std::vector<RecordingReference> recordings;
        std::optional<VoiceMemo::Kind> captureKind;

        // Texts compare in the standard text order, so canonically equivalent spellings are equal.
        friend bool operator==(const Entry& a, const Entry& b);
    };

    struct RecordingReferrer {
        Entry entry;
        RecordingReference::Kind kind = RecordingReference::Kind::mention;
        friend bool operator==(const RecordingReferrer&, const RecordingReferrer&) = default;
    };

    // What the latest apply did, so that the cost of a change can be seen to follow the size of
    // the change rather than the size of the vault.
    struct MutationWork {
        std::int64_t entriesVisited = 0;
        std::int64_t tagPrefixesVisited = 0;
        std::int64_t rebuilds = 0;
        std::int64_t allocatedNodes = 0;
        friend bool operator==(const MutationWork&, const MutationWork&) = default;
    };

    struct CompletionWork {
        std::vector<Entry> entries;
        std::int64_t entriesVisited = 0;
        std::int64_t peakCandidates = 0;
    };

    explicit NoteIndex(const std::vector<Entry>& entries = {});

    // Removals first, then upserts in order (a later entry with the same id wins). True when
    // anything changed.
    bool apply(const std::vector<Entry>& upserts, const std::set<platform::Uuid>& removing);
    void update(const Entry& entry);
    void remove(const platform::Uuid& id);

    const std::unordered_map<platform::Uuid, VoiceMemo::Kind>& captureKinds() const { return captureKinds_; }
    // Changes whenever an apply may have changed a title or a path: a reader that sees the same
    // stamp again knows that no title or path changed in between.
    const platform::Uuid& titleGeneration() const { return titleGeneration_; }
    const MutationWork& lastMutationWork() const { return lastMutationWork_; }

    std::int64_t count() const { return entriesByID_.count(); }
    bool isEmpty() const { return entriesByID_.isEmpty(); }
    // In the standard order of notes: folded title, then identifier text.
    std::vector<Entry> entries() const;
    std::optional<Entry> entry(const platform::Uuid& id) const;

    // The shown spelling of every tag and every tag prefix, in folded order.
    std::vector<std::string> tags() const;
    std::int64_t tagCount() const { return tagOwners_.count(); }
    // A prefix tag includes every note tagged below it; no "#" is removed.
    std::set<platform::Uuid> noteIDsTaggedWith(std::string_view tag) const;
    std::int64_t noteCountTaggedWith(std::string_view tag) const;

    // The note with that title; the smallest identifier text wins among equal titles.
    std::optional<Entry> resolve(std::string_view title) const;
    // The note a link written in the note at `fromPath` names.
    std::optional<Entry> resolveLink(std::string_view link, std::optional<std::string_view> fromPath) const;
    std::vector<Entry> backlinks(const platform::Uuid& id) const;
    // Every distinct link (by folded text) that resolves to no note, as first written.
    std::vector<std::string> unresolvedLinks() const;
    // Sources first, then takes, then mentions.
    std::vector<RecordingReferrer> referrers(std::string_view recordingPath) const;
    bool hasReferrers(std::string_view recordingPath) const;

    std::vector<Entry> completionsForTitle(std::string_view query, std::int64_t limit) const;
    // Earliest match first, then shorter titles, then title order; at most `limit` held at once.
    CompletionWork titleCompletionWork(std::string_view query, std::int64_t limit) const;
    std::vector<std::string> completionsForTag(std::string_view query, std::int64_t limit) const;

    // Same entries and same shown tag spellings; generations and work counts do not count.
    friend bool operator==(const NoteIndex& a, const NoteIndex& b);

private:
    using EntryRef = std::shared_ptr<const Entry>;
    using IDMap = PersistentOrderedMap<std::string, platform::Uuid>;

    struct OrderKey {
        std::string folded;
        std::string id;
        friend std::strong_ordering operator<=>(const OrderKey& a, const OrderKey& b) {
            const auto order = search_text::compare(a.folded, b.folded);
            return order != 0 ? order : search_text::compare(a.id, b.id);
        }
        friend bool operator==(const OrderKey& a, const OrderKey& b) { return (a <=> b) == 0; }
    };
    struct EntrySearchKey {
        EntryRef entry;
        std::string folded;
    };
    struct TagOwnership {
        std::string displayed;
        PersistentOrderedMap<std::string, std::int64_t> spellings;
        IDMap notes;
    };

    // Every assignment adds the nodes it built to the work of the apply in progress.
    template <typename Map>
    void assign(Map& map, const typename Map::KeyType& key, std::optional<typename Map::ValueType> value);
    // Assigns into the inner map under `outerKey`; an inner map left empty removes the outer key.
    template <typename Inner>
    void assignInner(PersistentOrderedMap<std::string, Inner>& outer, const std::string& outerKey,
                     const std::string& innerKey, std::optional<typename Inner::ValueType> value);

    void replace(const EntryRef& old, const EntryRef& replacement);
    void adjustTitle(const Entry& entry, bool adding);
    void adjustLinks(const Entry& entry, bool adding);
    void adjustRecordings(const Entry& entry, bool adding);
    void adjustTags(const std::vector<std::string>& tags, std::int64_t delta);
    static std::set<std::string, search_text::Order> foldedTagPrefixes(const std::vector<std::string>& tags);
    void adjustTagNotes(const platform::Uuid& id, const std::set<std::string, search_text::Order>& from,
                        const std::set<std::string, search_text::Order>& to);

    // The folded titles laid out flat for completion, built on first use after the titles or
    // paths changed; the copies of the graph made in between share it.
    struct TitleTable;
    struct TitleTableHolder;
    static std::shared_ptr<TitleTableHolder> freshTitleTable();
    std::shared_ptr<const TitleTable> titleTable() const;

    const Entry* firstOwner(const std::string& foldedTitle) const;
    static bool sortsBefore(const Entry& a, const Entry& b);

    PersistentOrderedMap<std::string, EntryRef> entriesByID_;
    PersistentOrderedMap<OrderKey, EntrySearchKey> orderedEntries_;
    PersistentOrderedMap<std::string, IDMap> titleOwners_;
    PersistentOrderedMap<std::string, IDMap> sourcesByTitle_;
    PersistentOrderedMap<std::string, TagOwnership> tagOwners_;
    PersistentOrderedMap<std::string, PersistentOrderedMap<std::string, RecordingReference::Kind>>
        referrersByRecording_;
    std::unordered_map<platform::Uuid, VoiceMemo::Kind> captureKinds_;
    platform::Uuid titleGeneration_ = platform::Uuid::random();
    MutationWork lastMutationWork_;
    bool titlesChanged_ = false;
    std::shared_ptr<TitleTableHolder> titleTable_ = freshTitleTable();
};

}  // namespace tovu
