/*
 * Keeps several lookup tables over a set of note entries in step with each other: by id, by title
 * order, and from titles, links, recordings and tag prefixes back to notes. Each change goes
 * through apply, which hands an old and a new entry to replace; that takes the old entry's
 * contributions out of a table and puts the new one's in, touching most tables only where the
 * relevant field differs. Writes to the persistent maps go through assign, which adds up the nodes
 * allocated for the current batch. Title bookkeeping is settled once, at the end of the batch.
 */
#include "TovuCore/Search/NoteIndex.h"

#include "TovuCore/Search/NoteIndexText.h"

#include <algorithm>

namespace tovu {

using namespace note_index_text;
using search_text::folded;

namespace {

bool textsEqual(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), search_text::equal);
}

// None equals only none.
bool pathsEqual(const std::optional<std::string>& a, const std::optional<std::string>& b) {
    // Two present paths are compared as text; otherwise they are equal only if both are missing.
    return a && b ? search_text::equal(*a, *b) : a.has_value() == b.has_value();
}

// A missing entry has no list, which differs from every list, even an empty one.
template <typename Field>
bool fieldDiffers(const NoteIndex::Entry* a, const NoteIndex::Entry* b, Field field) {
    // With one side missing, the caller must always run its pass, so that an added or removed note
    // is entered or cleared even if its list is empty.
    if (!a || !b) return true;
    return !(a->*field == b->*field);
}

}  // namespace

// apply skips an upsert that is equal by this test, so a field left out here could change without
// the tables following.
bool operator==(const NoteIndex::Entry& a, const NoteIndex::Entry& b) {
    return a.id == b.id && search_text::equal(a.title, b.title) && textsEqual(a.tags, b.tags) &&
           textsEqual(a.links, b.links) && a.metadata == b.metadata && pathsEqual(a.relativePath, b.relativePath) &&
           a.recordings == b.recordings && a.captureKind == b.captureKind;
}

NoteIndex::NoteIndex(const std::vector<Entry>& entries) {
    apply(entries, {});
    // A fresh graph shows the smallest spelling of each tag prefix.
    const auto owners = tagOwners_;
    for (const auto& [prefix, record] : owners) {
        TagOwnership settled = record;
        settled.displayed = record.spellings.first()->key;
        tagOwners_.set(prefix, std::move(settled));
    }
    // Building the index is not reported as the work of a mutation.
    lastMutationWork_ = {};
}

template <typename Map>
void NoteIndex::assign(Map& map, const typename Map::KeyType& key, std::optional<typename Map::ValueType> value) {
    // An empty value removes the key. The node count must be read before the map is set again, as
    // it covers the last change only.
    map.set(key, std::move(value));
    lastMutationWork_.allocatedNodes += map.lastAllocatedNodes();
}

template <typename Inner>
void NoteIndex::assignInner(PersistentOrderedMap<std::string, Inner>& outer, const std::string& outerKey,
                            const std::string& innerKey, std::optional<typename Inner::ValueType> value) {
    // The inner map is copied, changed and stored back. One that becomes empty takes its outer key
    // with it, so a key found in the outer map has at least one note: when the last owner of a
    // title goes, so does the title.
    const Inner* stored = outer.find(outerKey);
    Inner inner = stored ? *stored : Inner();
    assign(inner, innerKey, std::move(value));
    if (inner.isEmpty()) {
        assign(outer, outerKey, std::optional<Inner>());
    } else {
        assign(outer, outerKey, std::optional<Inner>(std::move(inner)));
    }
}

bool NoteIndex::apply(const std::vector<Entry>& upserts, const std::set<platform::Uuid>& removing) {
    lastMutationWork_ = {};
    titlesChanged_ = false;
    bool changed = false;
    // Removals come first, so an id that is in both arguments ends up present with the upserted
    // entry. An unknown id is passed over and does not count as a change.
    for (const platform::Uuid& id : removing) {
        const EntryRef* stored = entriesByID_.find(id.uuidString());
        if (!stored) continue;
        ++lastMutationWork_.entriesVisited;
        changed = true;
        const EntryRef old = *stored;
        replace(old, nullptr);
    }
    for (const Entry& entry : upserts) {
        ++lastMutationWork_.entriesVisited;
        // The lookup is made afresh for each entry, so when an id occurs twice in the batch the
        // later entry replaces the earlier one.
        const EntryRef* stored = entriesByID_.find(entry.id.uuidString());
        if (stored && **stored == entry) continue;
        changed = true;
        // The shared pointer is copied because replace overwrites the map slot that `stored`
        // points to, while still reading the old entry.
        const EntryRef old = stored ? *stored : nullptr;
        replace(old, std::make_shared<const Entry>(entry));
    }
    // A batch of a hundred renames gets one new generation and one new title table; a batch that
    // moves no title or path keeps both.
    if (titlesChanged_) {
        titleGeneration_ = platform::Uuid::random();
        titleTable_ = freshTitleTable();
    }
    return changed;
}

void NoteIndex::update(const Entry& entry) { apply({entry}, {}); }

void NoteIndex::remove(const platform::Uuid& id) { apply({}, {id}); }

void NoteIndex::replace(const EntryRef& old, const EntryRef& replacement) {
    // At least one of the two must be set, and when both are they carry the same id. No old entry
    // means an addition, no replacement a removal.
    const Entry& some = old ? *old : *replacement;
    const std::string id = some.id.uuidString();
    const std::string oldTitle = old ? folded(old->title) : std::string();
    const std::string newTitle = replacement ? folded(replacement->title) : std::string();
    const bool titleMoved = !old || !replacement || !search_text::equal(oldTitle, newTitle);

    // Additions and removals already count as a moved title, so paths matter only when both
    // entries exist.
    const bool pathsDiffer = old && replacement && !pathsEqual(old->relativePath, replacement->relativePath);
    if (titleMoved || pathsDiffer) titlesChanged_ = true;

    assign(entriesByID_, id, replacement ? std::optional<EntryRef>(replacement) : std::nullopt);
    if (old && titleMoved) {
        assign(orderedEntries_, OrderKey{oldTitle, id}, std::nullopt);
        adjustTitle(*old, false);
    }
    if (replacement) {
        // This is written even if the title stayed, because the value holds the entry itself and
        // would otherwise keep pointing at the old one.
        assign(orderedEntries_, OrderKey{newTitle, id}, EntrySearchKey{replacement, newTitle});
        if (titleMoved) adjustTitle(*replacement, true);
    }
    if (fieldDiffers(old.get(), replacement.get(), &Entry::links)) {
        // The old names must go before the new ones come. Going from links A, B to B, C removes A
        // and B, then adds B and C; the other way round, B would be lost.
        if (old) adjustLinks(*old, false);
        if (replacement) adjustLinks(*replacement, true);
    }
    const auto oldKind = old ? old->captureKind : std::nullopt;
    const auto newKind = replacement ? replacement->captureKind : std::nullopt;
    if (oldKind != newKind) {
        if (newKind) {
            captureKinds_[some.id] = *newKind;
        } else {
            captureKinds_.erase(some.id);
        }
    }
    if (fieldDiffers(old.get(), replacement.get(), &Entry::recordings)) {
        if (old) adjustRecordings(*old, false);
        if (replacement) adjustRecordings(*replacement, true);
    }
    if (fieldDiffers(old.get(), replacement.get(), &Entry::tags)) {
        const std::vector<std::string> none;
        const auto& oldTags = old ? old->tags : none;
        const auto& newTags = replacement ? replacement->tags : none;
        // Both spelling passes run before the notes are listed, since adjustTagNotes writes only
        // to prefixes that have a record by then.
        adjustTags(oldTags, -1);
        adjustTags(newTags, +1);
        adjustTagNotes(some.id, foldedTagPrefixes(oldTags), foldedTagPrefixes(newTags));
    }
}

void NoteIndex::adjustTitle(const Entry& entry, bool adding) {
    const std::string title = folded(entry.title);
    // A note whose folded title is empty owns no title.
    if (title.empty()) return;
    assignInner(titleOwners_, title, entry.id.uuidString(), adding ? std::optional(entry.id) : std::nullopt);
}

void NoteIndex::adjustLinks(const Entry& entry, bool adding) {
    // Links that come to the same name are one item in the set, so the note is entered once under
    // it.
    std::set<std::string, search_text::Order> names;
    for (const std::string& link : entry.links) names.insert(linkName(link));
    for (const std::string& name : names) {
        if (name.empty()) continue;
        assignInner(sourcesByTitle_, name, entry.id.uuidString(), adding ? std::optional(entry.id) : std::nullopt);
    }
}

void NoteIndex::adjustRecordings(const Entry& entry, bool adding) {
    for (const RecordingReference& reference : entry.recordings) {
        // Each recording keeps one kind per note: if two references share a key, the later one's
        // kind stays.
        assignInner(referrersByRecording_, RecordingReference::key(reference.path), entry.id.uuidString(),
                    adding ? std::optional(reference.kind) : std::nullopt);
    }
}

void NoteIndex::adjustTags(const std::vector<std::string>& tags, std::int64_t delta) {
    for (const std::string& tag : tags) {
        const auto parts = tagParts(tag);
        if (parts.empty()) continue;
        lastMutationWork_.tagPrefixesVisited += static_cast<std::int64_t>(parts.size());
        // A tag of three parts counts toward three prefixes, of lengths 1, 2 and 3, so a parent
        // prefix exists as long as any tag below it does.
        for (std::size_t length = 1; length <= parts.size(); ++length) {
            const std::string spelled = spelledPrefix(parts, length);
            const std::string prefix = folded(spelled);
            const TagOwnership* stored = tagOwners_.find(prefix);
            TagOwnership record = stored ? *stored : TagOwnership{spelled, {}, {}};
            // The count is of tags, not notes: a spelling used by two tags stands at 2, falls to 1
            // when one goes, and is dropped at 0. Removing must therefore pass the same list that
            // was added.
            const std::int64_t count = record.spellings[spelled].value_or(0) + delta;
            assign(record.spellings, spelled, count == 0 ? std::nullopt : std::optional(count));
            // Without spellings the whole record goes, its list of notes included.
            if (record.spellings.isEmpty()) {
                assign(tagOwners_, prefix, std::nullopt);
                continue;
            }
            // A shown spelling stays while it is in use.
            if (!record.spellings.find(record.displayed)) record.displayed = record.spellings.first()->key;
            assign(tagOwners_, prefix, std::optional(std::move(record)));
        }
    }
}

std::set<std::string, search_text::Order> NoteIndex::foldedTagPrefixes(const std::vector<std::string>& tags) {
    // Being a set, it holds a prefix shared by several tags of the note once.
    std::set<std::string, search_text::Order> prefixes;
    for (const std::string& tag : tags) {
        const auto parts = tagParts(tag);
        for (std::size_t length = 1; length <= parts.size(); ++length)
            prefixes.insert(folded(spelledPrefix(parts, length)));
    }
    return prefixes;
}

void NoteIndex::adjustTagNotes(const platform::Uuid& id, const std::set<std::string, search_text::Order>& from,
                               const std::set<std::string, search_text::Order>& to) {
    const std::string idText = id.uuidString();
    const auto setListed = [&](const std::string& prefix, bool listed) {
        const TagOwnership* stored = tagOwners_.find(prefix);
        // The prefix lost its last spelling, and its notes went with the record, so nothing is
        // left to unlist.
        if (!stored) return;
        // A note already listed is left alone, which spares rewriting both maps.
        if (listed && stored->notes.find(idText)) return;
        TagOwnership record = *stored;
        assign(record.notes, idText, listed ? std::optional(id) : std::nullopt);
        assign(tagOwners_, prefix, std::optional(std::move(record)));
    };
    // Only prefixes the note gave up are unlisted: from {x, y} to {y, z}, x loses the note, y
    // keeps it and z gains it.
    for (const std::string& prefix : from) {
        if (!to.contains(prefix)) setListed(prefix, false);
    }
    // A prefix the note keeps may have had its record dropped and re-created empty by the
    // spelling pass, so it is listed again when missing.
    for (const std::string& prefix : to) setListed(prefix, true);
}

}  // namespace tovu
