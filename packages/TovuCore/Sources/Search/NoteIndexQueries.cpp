#include "TovuCore/Notes/NoteLinkTarget.h"
#include "TovuCore/Search/NoteIndex.h"
#include "TovuCore/Search/NoteIndexText.h"
#include "TovuPlatform/text/CaseMapping.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tovu {

using namespace note_index_text;
using search_text::folded;

namespace {

// A completion candidate: where the query first occurs in its folded text, and that text's length.
template <typename Key>
struct Candidate {
    Key key;
    std::string_view folded;
    std::size_t position = 0;
    std::size_t length = 0;
};

std::size_t charactersIn(std::string_view text) { return search_text::characterCount(text); }

// Keeps the best `limit` matches of `query` among the records in their walking order: earliest
// match, then shorter text, then text order; equal texts keep the walking order. Both callers walk
// ordered maps whose keys are the folded texts, so a record never comes before an earlier one in
// text order, and among equal positions and lengths the walking order is the text order: no
// texts need comparing. Each insertion looks at no more than `limit` held candidates, so no full
// sort of the matches is needed.
template <typename Key>
class RankedCandidates {
public:
    RankedCandidates(std::string_view query, std::int64_t limit)
        : query_(query), limit_(std::max<std::int64_t>(limit, 0)) {}

    void consider(Key key, std::string_view folded) {
        const std::size_t at = folded.find(query_);
        if (at == std::string_view::npos) return;
        consider(std::move(key), folded, charactersIn(folded.substr(0, at)), charactersIn(folded));
    }

    // A record whose folded text holds the query `position` characters in and is `length`
    // characters long.
    void consider(Key key, std::string_view folded, std::size_t position, std::size_t length) {
        Candidate<Key> candidate{std::move(key), folded, position, length};
        // A full list takes only what ranks before its last candidate.
        if (full() && (held_.empty() || !ranksBefore(candidate, held_.back()))) return;
        const auto insertAt = std::find_if(held_.begin(), held_.end(), [&](const Candidate<Key>& existing) {
            return ranksBefore(candidate, existing);
        });
        if (insertAt - held_.begin() < limit_) {
            held_.insert(insertAt, std::move(candidate));
            if (static_cast<std::int64_t>(held_.size()) > limit_) held_.pop_back();
        }
        peak_ = std::max(peak_, static_cast<std::int64_t>(held_.size()));
    }

    bool full() const { return static_cast<std::int64_t>(held_.size()) >= limit_; }
    // With a full list, a record whose match lies further in than this cannot enter it.
    std::size_t lastPosition() const { return held_.empty() ? 0 : held_.back().position; }
    const std::vector<Candidate<Key>>& held() const { return held_; }
    std::int64_t peak() const { return peak_; }

private:
    static bool ranksBefore(const Candidate<Key>& later, const Candidate<Key>& earlier) {
        if (later.position != earlier.position) return later.position < earlier.position;
        return later.length < earlier.length;
    }

    std::string_view query_;
    std::int64_t limit_;
    std::vector<Candidate<Key>> held_;
    std::int64_t peak_ = 0;
};

// How far into a title a match may lie for the walk to look at each title's start alone.
constexpr std::size_t shortWindow = 16;

// Finds a key (not empty) in texts. Sixteen places at a time are tested for the key's first and
// last bytes together; only where both sit are the bytes between compared. Quicker than memmem
// over the titles, whose short keys' bytes recur everywhere.
class KeyFinder {
public:
    explicit KeyFinder(std::string_view key) : key_(key) {
#if defined(__SSE2__)
        first_ = _mm_set1_epi8(key.front());
        last_ = _mm_set1_epi8(key.back());
#endif
    }

    // The first place of the key in the text, or none.
    const char* find(const char* text, std::size_t size) const {
        const std::size_t length = key_.size();
        if (length > size) return nullptr;
        const std::size_t lastStart = size - length;
        std::size_t at = 0;
#if defined(__SSE2__)
        // The loads reach byte at + 15 + length - 1, inside the text while at + 15 <= lastStart.
        for (; at + 15 <= lastStart; at += 16) {
            const __m128i starts = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + at));
            const __m128i ends = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + at + length - 1));
            auto mask = static_cast<unsigned>(
                _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(starts, first_), _mm_cmpeq_epi8(ends, last_))));
            while (mask != 0) {
                const std::size_t place = at + static_cast<std::size_t>(__builtin_ctz(mask));
                if (length <= 2 || std::memcmp(text + place + 1, key_.data() + 1, length - 2) == 0) return text + place;
                mask &= mask - 1;
            }
        }
#endif
        for (; at <= lastStart; ++at) {
            if (text[at] == key_.front() && std::memcmp(text + at, key_.data(), length) == 0) return text + at;
        }
        return nullptr;
    }

private:
    std::string_view key_;
#if defined(__SSE2__)
    __m128i first_;
    __m128i last_;
#endif
};

// The path without the extension of its last component: "b/Plan.md" gives "b/Plan".
std::string_view withoutExtension(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    const std::size_t nameStart = slash == std::string_view::npos ? 0 : slash + 1;
    const std::size_t dot = path.rfind('.');
    return dot != std::string_view::npos && dot > nameStart ? path.substr(0, dot) : path;
}

std::string lastPathComponent(std::string_view path) {
    const auto parts = tagParts(path);
    return parts.empty() ? std::string() : std::string(parts.back());
}

}  // namespace

// Every folded title in the standard order of notes, one after the other in one text with a NUL
// after each, so that one search over the text finds the titles holding a query.
struct NoteIndex::TitleTable {
    // Small, so that a walk over all titles stays in the cache.
    struct Row {
        std::uint32_t start = 0;
        std::uint32_t size = 0;
        // In characters.
        std::uint32_t length = 0;
        // ASCII without a CR LF pair: every byte is a character.
        bool bytesAreCharacters = false;
    };
    std::string text;
    std::vector<Row> rows;
    // The identifier text of each row's note.
    std::vector<std::string> ids;

    std::string_view folded(const Row& row) const { return std::string_view(text).substr(row.start, row.size); }
};

struct NoteIndex::TitleTableHolder {
    std::mutex mutex;
    std::shared_ptr<const TitleTable> table;
};

std::shared_ptr<NoteIndex::TitleTableHolder> NoteIndex::freshTitleTable() {
    return std::make_shared<TitleTableHolder>();
}

std::shared_ptr<const NoteIndex::TitleTable> NoteIndex::titleTable() const {
    std::lock_guard lock(titleTable_->mutex);
    if (titleTable_->table) return titleTable_->table;
    auto table = std::make_shared<TitleTable>();
    table->rows.reserve(static_cast<std::size_t>(count()));
    table->ids.reserve(static_cast<std::size_t>(count()));
    for (const auto& [key, record] : orderedEntries_) {
        const std::string& title = record.folded;
        const bool ascii =
            std::all_of(title.begin(), title.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
        const bool bytesAreCharacters = ascii && title.find("\r\n") == std::string::npos;
        table->rows.push_back({static_cast<std::uint32_t>(table->text.size()), static_cast<std::uint32_t>(title.size()),
                               static_cast<std::uint32_t>(bytesAreCharacters ? title.size() : charactersIn(title)),
                               bytesAreCharacters});
        table->ids.push_back(key.id);
        table->text += title;
        table->text += '\0';
    }
    titleTable_->table = table;
    return table;
}

bool NoteIndex::sortsBefore(const Entry& a, const Entry& b) {
    const auto order = search_text::compare(folded(a.title), folded(b.title));
    if (order != 0) return order < 0;
    return a.id.uuidString() < b.id.uuidString();
}

std::vector<NoteIndex::Entry> NoteIndex::entries() const {
    std::vector<Entry> result;
    result.reserve(static_cast<std::size_t>(count()));
    for (const auto& [key, record] : orderedEntries_) result.push_back(*record.entry);
    return result;
}

std::optional<NoteIndex::Entry> NoteIndex::entry(const platform::Uuid& id) const {
    const EntryRef* stored = entriesByID_.find(id.uuidString());
    return stored ? std::optional<Entry>(**stored) : std::nullopt;
}

std::vector<std::string> NoteIndex::tags() const {
    std::vector<std::string> result;
    for (const auto& [prefix, record] : tagOwners_) result.push_back(record.displayed);
    return result;
}

std::set<platform::Uuid> NoteIndex::noteIDsTaggedWith(std::string_view tag) const {
    std::set<platform::Uuid> ids;
    if (const TagOwnership* record = tagOwners_.find(folded(tag))) {
        for (const auto& [idText, id] : record->notes) ids.insert(id);
    }
    return ids;
}

std::int64_t NoteIndex::noteCountTaggedWith(std::string_view tag) const {
    const TagOwnership* record = tagOwners_.find(folded(tag));
    return record ? record->notes.count() : 0;
}

const NoteIndex::Entry* NoteIndex::firstOwner(const std::string& foldedTitle) const {
    const IDMap* owners = titleOwners_.find(foldedTitle);
    if (!owners) return nullptr;
    const EntryRef* stored = entriesByID_.find(owners->first()->key);
    return stored ? stored->get() : nullptr;
}

std::optional<NoteIndex::Entry> NoteIndex::resolve(std::string_view title) const {
    const std::string key = folded(title);
    if (key.empty()) return std::nullopt;
    const Entry* owner = firstOwner(key);
    return owner ? std::optional<Entry>(*owner) : std::nullopt;
}

std::optional<NoteIndex::Entry> NoteIndex::resolveLink(std::string_view link,
                                                       std::optional<std::string_view> fromPath) const {
    const auto target = NoteLinkTarget::make(link, fromPath);
    if (!target) return std::nullopt;
    for (const NoteLinkTarget::Candidate& candidate : target->candidates) {
        if (candidate.kind == NoteLinkTarget::Candidate::Kind::title) {
            if (const Entry* owner = firstOwner(folded(candidate.text))) return *owner;
            continue;
        }
        // A path is only found among the notes whose title is the path's last component.
        const IDMap* owners = titleOwners_.find(folded(lastPathComponent(candidate.text)));
        if (!owners) continue;
        for (const auto& [idText, id] : *owners) {
            const EntryRef* stored = entriesByID_.find(idText);
            if (!stored || !(*stored)->relativePath) continue;
            if (platform::caseInsensitiveCompare(withoutExtension(*(*stored)->relativePath), candidate.text) == 0) {
                return **stored;
            }
        }
    }
    return std::nullopt;
}

std::vector<NoteIndex::Entry> NoteIndex::backlinks(const platform::Uuid& id) const {
    const EntryRef* target = entriesByID_.find(id.uuidString());
    if (!target) return {};
    const IDMap* candidates = sourcesByTitle_.find(folded((*target)->title));
    if (!candidates) return {};
    std::vector<Entry> sources;
    for (const auto& [idText, candidateID] : *candidates) {
        if (candidateID == id) continue;
        const EntryRef* source = entriesByID_.find(idText);
        if (!source) continue;
        const auto& links = (*source)->links;
        const auto from =
            (*source)->relativePath ? std::optional<std::string_view>(*(*source)->relativePath) : std::nullopt;
        // Only links that really resolve to the target count, not those naming another note of
        // the same title.
        const bool linksHere = std::any_of(links.begin(), links.end(), [&](const std::string& link) {
            const auto resolved = resolveLink(link, from);
            return resolved && resolved->id == id;
        });
        if (linksHere) sources.push_back(**source);
    }
    std::sort(sources.begin(), sources.end(), sortsBefore);
    return sources;
}

std::vector<std::string> NoteIndex::unresolvedLinks() const {
    std::set<std::string, search_text::Order> seen;
    std::vector<std::string> result;
    for (const auto& [key, record] : orderedEntries_) {
        const Entry& entry = *record.entry;
        const auto from = entry.relativePath ? std::optional<std::string_view>(*entry.relativePath) : std::nullopt;
        for (const std::string& link : entry.links) {
            if (resolveLink(link, from)) continue;
            if (seen.insert(folded(link)).second) result.push_back(link);
        }
    }
    return result;
}

std::vector<NoteIndex::RecordingReferrer> NoteIndex::referrers(std::string_view recordingPath) const {
    const auto* kinds = referrersByRecording_.find(RecordingReference::key(recordingPath));
    if (!kinds) return {};
    std::vector<RecordingReferrer> result;
    for (const auto& [idText, kind] : *kinds) {
        if (const EntryRef* stored = entriesByID_.find(idText)) result.push_back({**stored, kind});
    }
    std::sort(result.begin(), result.end(), [](const RecordingReferrer& a, const RecordingReferrer& b) {
        if (a.kind != b.kind) return a.kind < b.kind;
        return sortsBefore(a.entry, b.entry);
    });
    return result;
}

bool NoteIndex::hasReferrers(std::string_view recordingPath) const {
    return referrersByRecording_.find(RecordingReference::key(recordingPath)) != nullptr;
}

std::vector<NoteIndex::Entry> NoteIndex::completionsForTitle(std::string_view query, std::int64_t limit) const {
    return titleCompletionWork(query, limit).entries;
}

NoteIndex::CompletionWork NoteIndex::titleCompletionWork(std::string_view query, std::int64_t limit) const {
    const std::string key = folded(query);
    CompletionWork work;
    if (key.empty()) {
        for (const auto& [orderKey, record] : orderedEntries_) {
            if (static_cast<std::int64_t>(work.entries.size()) >= limit) break;
            work.entries.push_back(*record.entry);
        }
        work.entriesVisited = static_cast<std::int64_t>(work.entries.size());
        work.peakCandidates = work.entriesVisited;
        return work;
    }
    const auto table = titleTable();
    RankedCandidates<std::size_t> ranked(key, limit);
    const auto consider = [&](std::size_t row, std::size_t at) {
        const TitleTable::Row& each = table->rows[row];
        const std::string_view title = table->folded(each);
        const std::size_t position = each.bytesAreCharacters ? at : charactersIn(title.substr(0, at));
        ranked.consider(row, title, position, each.length);
    };
    if (key.find('\0') == std::string::npos) {
        // One search over all titles; after a title's first match the search goes on with the
        // next title, and the rows are found by galloping forward to the match.
        const char* text = table->text.data();
        const std::size_t size = table->text.size();
        const auto& rows = table->rows;
        const KeyFinder finder(key);
        std::size_t row = 0;
        for (std::size_t from = 0; from < size && row < rows.size();) {
            const char* found = finder.find(text + from, size - from);
            if (!found) break;
            const std::size_t at = static_cast<std::size_t>(found - text);
            std::size_t step = 1;
            while (row + step < rows.size() && rows[row + step].start <= at) step *= 2;
            const auto after =
                std::upper_bound(rows.begin() + static_cast<std::ptrdiff_t>(row + step / 2),
                                 rows.begin() + static_cast<std::ptrdiff_t>(std::min(row + step, rows.size())), at,
                                 [](std::size_t place, const TitleTable::Row& each) { return place < each.start; });
            row = static_cast<std::size_t>(after - rows.begin()) - 1;
            consider(row, at - rows[row].start);
            from = rows[row].start + rows[row].size + 1;
            ++row;
            // Once the list is full of early matches, a title whose bytes are its characters can
            // only enter with a match in its first few bytes: looking there alone is quicker than
            // finding every later match of a short key in every title.
            if (ranked.full() && ranked.lastPosition() + key.size() <= shortWindow) break;
        }
        for (; row < rows.size(); ++row) {
            const TitleTable::Row& each = rows[row];
            std::size_t reach = each.size;
            if (each.bytesAreCharacters) reach = std::min<std::size_t>(reach, ranked.lastPosition() + key.size());
            if (const char* found = finder.find(text + each.start, reach))
                consider(row, static_cast<std::size_t>(found - text) - each.start);
        }
    } else {
        for (std::size_t row = 0; row < table->rows.size(); ++row) {
            const std::size_t at = table->folded(table->rows[row]).find(key);
            if (at != std::string_view::npos) consider(row, at);
        }
    }
    for (const auto& candidate : ranked.held()) {
        if (const EntryRef* stored = entriesByID_.find(table->ids[candidate.key])) work.entries.push_back(**stored);
    }
    work.entriesVisited = count();
    work.peakCandidates = ranked.peak();
    return work;
}

std::vector<std::string> NoteIndex::completionsForTag(std::string_view query, std::int64_t limit) const {
    const std::string key = folded(query);
    std::vector<std::string> result;
    if (key.empty()) {
        for (const auto& [prefix, record] : tagOwners_) {
            if (static_cast<std::int64_t>(result.size()) >= limit) break;
            result.push_back(record.displayed);
        }
        return result;
    }
    RankedCandidates<const std::string*> ranked(key, limit);
    for (const auto& [prefix, record] : tagOwners_) ranked.consider(&record.displayed, prefix);
    for (const auto& candidate : ranked.held()) result.push_back(*candidate.key);
    return result;
}

bool operator==(const NoteIndex& a, const NoteIndex& b) {
    if (a.count() != b.count()) return false;
    auto left = a.entriesByID_.begin();
    auto right = b.entriesByID_.begin();
    for (; left != std::default_sentinel; ++left, ++right) {
        if ((*left).key != (*right).key || !(*(*left).value == *(*right).value)) return false;
    }
    return a.tags() == b.tags();
}

}  // namespace tovu
