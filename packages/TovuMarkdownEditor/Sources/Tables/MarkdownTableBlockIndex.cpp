/*
 * Keeps, for a text storage, the sorted list of its table blocks and of its object replacement
 * characters, so that neither has to be searched for in the whole text after an edit. keep() reads
 * the storage once and hangs the index on an observer; from then on each edit reported to that
 * observer goes through update(), which reads again only the stretch around the edit and shifts
 * what lies behind it. kept() finds the index through a registry guarded by a mutex. An index can
 * also be built once, without being kept, from a storage or an attributed string.
 */
#include "TovuMarkdownEditor/Tables/MarkdownTableBlockIndex.h"

#include "TovuMarkdownEditor/Basics/MarkdownAttributeKeys.h"

#include <algorithm>
#include <iterator>
#include <mutex>
#include <string_view>
#include <unordered_map>

namespace tovu {
namespace {

using ui::Utf16Range;

constexpr char16_t objectReplacement = u'\uFFFC';

// The tables must come out in ascending order of location, since update() runs binary searches
// over the list they are put into.
std::vector<MarkdownTableBlockIndex::Table> tablesIn(const ui::TextStorage& storage, Utf16Range range) {
    std::vector<MarkdownTableBlockIndex::Table> tables;
    if (range.length <= 0) return tables;
    storage.enumerateAttribute(MarkdownAttributeKeys::markdownTableBlock(), range,
                               [&](const ui::AttributeValue* value, Utf16Range run, bool&) {
                                   if (!value) return;
                                   if (auto attachment = value->object<MarkdownTableBlockAttachment>())
                                       tables.push_back({run, std::move(attachment)});
                               });
    return tables;
}

// The units may be one piece of a longer text, so the piece's location is added to each hit: a hit
// at 5 in a piece starting at 4096 is recorded as 4101.
void addObjects(std::vector<std::int64_t>& objects, std::u16string_view units, std::int64_t location) {
    for (std::size_t at = units.find(objectReplacement); at != std::u16string_view::npos;
         at = units.find(objectReplacement, at + 1))
        objects.push_back(location + static_cast<std::int64_t>(at));
}

std::vector<std::int64_t> objectsIn(const ui::TextStorage& storage, Utf16Range range) {
    std::vector<std::int64_t> objects;
    if (range.length <= 0) return objects;
    storage.enumerateCharacters(
        range, [&](std::u16string_view units, std::int64_t location, bool&) { addObjects(objects, units, location); });
    return objects;
}

}  // namespace

// The index of one storage, held by the storage's observer: it goes when the storage does.
class MarkdownTableBlockIndex::Kept {
public:
    explicit Kept(const ui::TextStorage& storage) : storage_(&storage), index_(in(storage)) {
        // Edits of the batch under way reach this index when the batch ends, and they are
        // already in what it read: the first batch it hears is read again whole.
        stale_ = storage.isEditing();
    }
    ~Kept() {
        const std::lock_guard lock(mutex());
        // The key must go with the index, or kept() would follow a dangling pointer, also for a
        // new storage that happened to get the same address.
        registry().erase(storage_);
    }
    // The registry points at this very object, and a copy's destructor would take the original's
    // entry away.
    Kept(const Kept&) = delete;
    Kept& operator=(const Kept&) = delete;

    void heard(const ui::TextStorage& storage, const ui::TextStorageEdit& edit) {
        // Applying the edit here would count it twice: the index already holds the new positions,
        // and update() would shift them by the change in length once more.
        if (stale_) {
            index_ = in(storage);
            stale_ = false;
        } else {
            index_.update(storage, edit);
        }
    }
    const MarkdownTableBlockIndex& index() const { return index_; }

    // Never destroyed: a storage that outlives static destruction (one held by a view torn down
    // at exit) still takes its index off the list.
    static std::mutex& mutex() {
        static auto* shared = new std::mutex;
        return *shared;
    }
    static std::unordered_map<const ui::TextStorage*, Kept*>& registry() {
        static auto* shared = new std::unordered_map<const ui::TextStorage*, Kept*>;
        return *shared;
    }

private:
    const ui::TextStorage* storage_;
    MarkdownTableBlockIndex index_;
    bool stale_ = false;
};

MarkdownTableBlockIndex MarkdownTableBlockIndex::in(const ui::TextStorage& storage) {
    MarkdownTableBlockIndex index;
    index.tables_ = tablesIn(storage, {0, storage.length()});
    index.objects_ = objectsIn(storage, {0, storage.length()});
    return index;
}

MarkdownTableBlockIndex MarkdownTableBlockIndex::in(const ui::AttributedString& text) {
    MarkdownTableBlockIndex index;
    // Runs of equal values of the key, neighbours with the same value merged as a storage's
    // enumeration merges them.
    const auto key = MarkdownAttributeKeys::markdownTableBlock();
    const ui::AttributeValue* current = nullptr;
    Utf16Range range{0, 0};
    const auto flush = [&] {
        // A stretch without the key gives no table; it only separates the tables around it.
        if (range.length == 0 || !current) return;
        if (auto attachment = current->object<MarkdownTableBlockAttachment>())
            index.tables_.push_back({range, std::move(attachment)});
    };
    const auto same = [](const ui::AttributeValue* a, const ui::AttributeValue* b) {
        return a == b || (a && b && *a == *b);
    };
    std::int64_t location = 0;
    for (const auto& run : text.runs()) {
        const ui::AttributeValue* value = run.attributes ? run.attributes->get(key) : nullptr;
        // Runs of 3 units without the key, then 1 and 1 with equal values, become one table at {3,
        // 2}: the second run starts a new range at 3 and the third only lengthens it.
        if (range.length > 0 && !same(value, current)) {
            flush();
            range = {location, 0};
        }
        if (range.length == 0) range.location = location;
        current = value;
        range.length += run.length;
        location += run.length;
    }
    flush();
    addObjects(index.objects_, text.string(), 0);
    return index;
}

void MarkdownTableBlockIndex::keep(ui::TextStorage& storage) {
    {
        const std::lock_guard lock(Kept::mutex());
        if (Kept::registry().count(&storage)) return;
    }
    // Built outside the lock, as this reads the whole storage. The mutex is not recursive and the
    // destructor of Kept takes it too, so a Kept must not be destroyed while it is held.
    auto kept = std::make_shared<Kept>(storage);
    {
        const std::lock_guard lock(Kept::mutex());
        Kept::registry()[&storage] = kept.get();
    }
    // The observer's copy of the shared pointer is what keeps the index alive after this returns;
    // the registry holds a plain pointer and owns nothing.
    storage.addObserver(
        [kept](const ui::TextStorage& edited, const ui::TextStorageEdit& edit) { kept->heard(edited, edit); });
}

const MarkdownTableBlockIndex* MarkdownTableBlockIndex::kept(const ui::TextStorage& storage) {
    // During a batch or its notifications the index may not have heard the latest edit yet, so
    // callers get null and must do without it. The lock covers only the lookup; the index returned
    // changes with later edits and goes with the storage.
    if (storage.isEditing() || storage.isNotifying()) return nullptr;
    const std::lock_guard lock(Kept::mutex());
    const auto found = Kept::registry().find(&storage);
    return found == Kept::registry().end() ? nullptr : &found->second->index();
}

void MarkdownTableBlockIndex::update(const ui::TextStorage& storage, const ui::TextStorageEdit& edit) {
    const std::int64_t length = storage.length();
    const std::int64_t from = std::clamp<std::int64_t>(edit.editedRange.location, 0, length);
    const std::int64_t to = std::clamp<std::int64_t>(edit.editedRange.end(), from, length);
    const std::int64_t delta = edit.changeInLength;
    // Where the edited stretch ended before the edit.
    const std::int64_t oldTo = std::max(from, to - delta);

    // The tables that reach or touch the stretch may have grown, shrunk, split or joined a
    // neighbour: they are read again with it. Those after it only move.
    auto first = std::lower_bound(tables_.begin(), tables_.end(), from,
                                  [](const Table& table, std::int64_t at) { return table.range.end() < at; });
    auto last = first;
    while (last != tables_.end() && last->range.location <= oldTo) ++last;
    std::int64_t readFrom = from, readTo = to;
    if (first != last) {
        readFrom = std::min(readFrom, first->range.location);
        // The old end of the last touched table is moved by the delta into new positions. With the
        // 3 units put in at 10, a table at {9, 1} touches the edit and 9 to 13 is read again,
        // while one at {12, 1} just moves to 15.
        readTo = std::clamp<std::int64_t>(std::prev(last)->range.end() + delta, readTo, length);
    }
    // This has to come before the erase, which invalidates these iterators.
    for (auto it = last; it != tables_.end(); ++it) it->range.location += delta;
    auto fresh = tablesIn(storage, {readFrom, readTo - readFrom});
    const auto at = tables_.erase(first, last);
    tables_.insert(at, std::make_move_iterator(fresh.begin()), std::make_move_iterator(fresh.end()));

    // A change of attributes alone leaves the characters where they were, so the object positions
    // still hold.
    if ((edit.mask & ui::TextStorageEdit::editedCharacters) == 0) return;
    const auto gone = std::lower_bound(objects_.begin(), objects_.end(), from);
    // Unlike the tables, an object at the old end is not part of the edit: when units 4 to 8 are
    // replaced by two, those positions are dropped and an object at 9 moves to 6.
    const auto kept = std::lower_bound(gone, objects_.end(), oldTo);
    for (auto it = kept; it != objects_.end(); ++it) *it += delta;
    const auto found = objectsIn(storage, {from, to - from});
    const auto place = objects_.erase(gone, kept);
    objects_.insert(place, found.begin(), found.end());
}

}  // namespace tovu
