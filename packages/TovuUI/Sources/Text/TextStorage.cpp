#include "TovuUI/Text/TextStorage.h"

#include "TovuPlatform/text/Graphemes.h"
#include "TovuPlatform/text/Utf16Text.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <stdexcept>
#include <unordered_map>
#include <variant>

namespace tovu::ui {

// The units in one buffer with room on both sides, so that a change moves the shorter side of the
// text around it: a keystroke near either end of a long note moves a few units, one in the middle
// at most half the note (a memmove), and no change makes a new copy of the text unless the room
// on both sides is used up. One buffer, not chunks beside a contiguous copy: string() is read by
// nearly every part of the editor, and two copies of a long note cost twice its size.
class TextStorage::Units {
public:
    std::int64_t length() const { return static_cast<std::int64_t>(length_); }
    std::u16string_view view() const { return {data_.get() + start_, length_}; }

    char16_t at(std::int64_t i) const { return data_[start_ + static_cast<std::size_t>(i)]; }

    // body(units, count, location) for [from, to), which lies together in memory.
    template <typename Body>
    void forEach(std::int64_t from, std::int64_t to, Body&& body) const {
        if (from < to) body(data_.get() + start_ + from, to - from, from);
    }

    template <typename Body>
    void forEachBackward(std::int64_t from, std::int64_t to, Body&& body) const {
        forEach(from, to, body);
    }

    void copy(std::int64_t from, std::int64_t to, std::u16string& out) const {
        if (from < to) out.append(data_.get() + start_ + from, static_cast<std::size_t>(to - from));
    }

    // Strong: when the room is used up and a larger buffer cannot be had, nothing has changed.
    void replace(std::int64_t location, std::int64_t count, std::u16string_view text) {
        const auto at = static_cast<std::size_t>(location), removed = static_cast<std::size_t>(count);
        // Units read from this buffer itself are taken aside first: the moves below may overwrite them.
        if (!text.empty() && std::less_equal<>()(data_.get(), text.data()) &&
            std::less<>()(text.data(), data_.get() + capacity_)) {
            const std::u16string own(text);
            return replace(location, count, own);
        }
        const std::size_t head = at, tail = length_ - at - removed, n = text.size();
        char16_t* d = data_.get();
        if (n > removed) {
            const std::size_t grow = n - removed;
            const bool roomBefore = start_ >= grow, roomAfter = start_ + length_ + grow <= capacity_;
            // The shorter side moves, or the side that has room when only one has.
            if (roomBefore && (head <= tail || !roomAfter)) {
                std::memmove(d + start_ - grow, d + start_, head * sizeof(char16_t));
                start_ -= grow;
            } else if (roomAfter) {
                std::memmove(d + start_ + at + n, d + start_ + at + removed, tail * sizeof(char16_t));
            } else {
                return remakeAround(at, removed, text);
            }
        } else if (n < removed) {
            const std::size_t shrink = removed - n;
            if (head <= tail) {
                std::memmove(d + start_ + shrink, d + start_, head * sizeof(char16_t));
                start_ += shrink;
            } else {
                std::memmove(d + start_ + at + n, d + start_ + at + removed, tail * sizeof(char16_t));
            }
        }
        std::copy(text.begin(), text.end(), d + start_ + at);
        length_ = length_ - removed + n;
        // A text cut to a small part of what its buffer was made for gives the rest back (or keeps
        // it, when even the smaller buffer cannot be had: the change itself is made).
        if (capacity_ > minimumRoom * 4 && length_ < capacity_ / 8) try {
                remakeAround(0, 0, {});
            } catch (const std::bad_alloc&) {
            }
    }

    // The units as they are now, copied once into a snapshot of their own.
    void share(TextSnapshot& snapshot) const {
        if (length_ > 0) {
            auto units = std::make_shared_for_overwrite<char16_t[]>(length_);
            std::copy(data_.get() + start_, data_.get() + start_ + length_, units.get());
            snapshot.pieces_.push_back({std::move(units), static_cast<std::int64_t>(length_)});
        }
        snapshot.length_ = static_cast<std::int64_t>(length_);
    }

private:
    static constexpr std::size_t minimumRoom = 128;

    // A new buffer with room on both sides for the text with the change made in it.
    void remakeAround(std::size_t at, std::size_t removed, std::u16string_view text) {
        const std::size_t length = length_ - removed + text.size();
        const std::size_t room = length / 32 + minimumRoom;
        const std::size_t capacity = length + 2 * room;
        auto data = std::make_unique_for_overwrite<char16_t[]>(capacity);
        char16_t* d = data.get() + room;
        const std::u16string_view units = view();
        std::copy(units.begin(), units.begin() + static_cast<std::ptrdiff_t>(at), d);
        std::copy(text.begin(), text.end(), d + at);
        std::copy(units.begin() + static_cast<std::ptrdiff_t>(at + removed), units.end(), d + at + text.size());
        data_ = std::move(data);
        capacity_ = capacity;
        start_ = room;
        length_ = length;
    }

    std::unique_ptr<char16_t[]> data_;
    std::size_t capacity_ = 0, start_ = 0, length_ = 0;
};

namespace {
std::shared_ptr<const Attributes> emptyAttributes() {
    static const auto& empty = *new auto(std::make_shared<const Attributes>());
    return empty;
}

std::size_t mix(std::size_t seed, std::size_t value) {
    return seed ^ (value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
}

// A hash that agrees with sameSet below; values that are costly to tell apart (colours) hash by
// kind only, which costs a comparison, never a wrong match.
std::size_t hashOf(const AttributeValue& value) {
    return std::visit(
        [](const auto& v) -> std::size_t {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, Font>) {
                return mix(mix(std::hash<double>()(v.pointSize()), static_cast<std::size_t>(v.weight())),
                           static_cast<std::size_t>(v.face().design) * 2 + (v.isItalic() ? 1 : 0));
            } else if constexpr (std::is_same_v<T, ParagraphStyle>) {
                return mix(mix(std::hash<double>()(v.headIndent), std::hash<double>()(v.firstLineHeadIndent)),
                           mix(std::hash<double>()(v.lineSpacing), std::hash<double>()(v.paragraphSpacing)));
            } else if constexpr (std::is_same_v<T, ColorValue>) {
                return v.isDynamic() ? 1 : 2;
            } else if constexpr (std::is_same_v<T, AttributeValue::Object>) {
                return std::hash<const void*>()(v.get());
            } else {
                return std::hash<T>()(v);
            }
        },
        value.storage());
}

std::size_t hashOf(const Attributes& attributes) {
    std::size_t seed = attributes.size();
    for (const auto& [key, value] : attributes)
        seed = mix(mix(seed, std::hash<const void*>()(&key.raw())), hashOf(value));
    return seed;
}

// Equal, and holding the very same objects: a host finds an object of the text again by its id,
// so one set never stands in for another whose objects are only equal.
bool sameSet(const Attributes& a, const Attributes& b) {
    if (a.size() != b.size()) return false;
    for (auto i = a.begin(), j = b.begin(); i != a.end(); ++i, ++j) {
        if (!(i->first == j->first)) return false;
        const auto* x = std::get_if<AttributeValue::Object>(&i->second.storage());
        const auto* y = std::get_if<AttributeValue::Object>(&j->second.storage());
        if (x || y) {
            if (!x || !y || *x != *y) return false;
        } else if (!(i->second == j->second)) {
            return false;
        }
    }
    return true;
}

// Every run's attributes, one set per distinct set, named by a small number: a styled note has
// hundreds of thousands of runs but only some hundreds of different sets, and a copy (or even a
// shared pointer) per run cost more than the run itself. Each run holds a count on its set's
// number; a set (and the objects in it) is let go as soon as no run counts on it, and its number
// is given to the next new set.
class AttributeSets {
public:
    using Id = std::uint32_t;
    static constexpr Id empty = 0;

    AttributeSets() { entries_.push_back({emptyAttributes(), 1, 0}); }

    // The number of a set equal to `attributes` (see sameSet), counted once more.
    Id intern(std::shared_ptr<const Attributes> attributes) {
        if (!attributes || attributes->empty()) return empty;
        const std::size_t hash = hashOf(*attributes);
        auto [first, last] = byHash_.equal_range(hash);
        for (auto it = first; it != last; ++it) {
            Entry& entry = entries_[it->second];
            if (entry.set == attributes || sameSet(*entry.set, *attributes)) {
                ++entry.count;
                return it->second;
            }
        }
        Id id;
        if (!free_.empty()) {
            id = free_.back();
            free_.pop_back();
            entries_[id] = {std::move(attributes), 1, hash};
        } else {
            if (entries_.size() > std::numeric_limits<Id>::max())
                throw std::length_error("A text cannot hold this many different sets of attributes.");
            id = static_cast<Id>(entries_.size());
            entries_.push_back({std::move(attributes), 1, hash});
        }
        byHash_.emplace(hash, id);
        return id;
    }

    void retain(Id id) {
        if (id != empty) ++entries_[id].count;
    }

    void release(Id id) {
        if (id == empty || --entries_[id].count > 0) return;
        Entry& entry = entries_[id];
        auto [first, last] = byHash_.equal_range(entry.hash);
        for (auto it = first; it != last; ++it)
            if (it->second == id) {
                byHash_.erase(it);
                break;
            }
        entry.set.reset();
        free_.push_back(id);
    }

    const std::shared_ptr<const Attributes>& operator[](Id id) const { return entries_[id].set; }

    // Runs of these two sets may be one run: the same set, or sets whose values are equal.
    bool same(Id a, Id b) const { return a == b || sameAttributes(entries_[a].set, entries_[b].set); }

private:
    struct Entry {
        std::shared_ptr<const Attributes> set;
        std::size_t count = 0;
        std::size_t hash = 0;
    };
    std::vector<Entry> entries_;
    std::vector<Id> free_;
    std::unordered_multimap<std::size_t, Id> byHash_;
};
}  // namespace

// The runs of the text in blocks of up to `blockRuns` (a length and a set's number each, 8 bytes),
// the blocks kept in an implicit treap: in order the blocks of the text, each node keeping the
// total length of its subtree, so that a unit's run is found and the runs are split and joined at
// a unit offset in O(log runs + blockRuns).
//
// Every block holds at least half of `blockRuns`, unless it is the only one: blocks are cut only
// where two trees are split, and wherever two trees are joined the blocks at the seam are packed
// again when one of them is less than half full (or their runs meet with equal attributes, which
// become one run).
class TextStorage::Tree {
public:
    using Id = AttributeSets::Id;

    ~Tree() { destroy(root_); }

    std::size_t runCount() const { return runs_; }

    // The attributes of the run holding `index` (inside the text) and that run's range.
    const std::shared_ptr<const Attributes>& find(std::int64_t index, Utf16Range& run) const {
        std::int64_t start = 0;
        if (const Node* n = block(root_, index, start))
            for (std::uint32_t i = 0; i < n->count; ++i) {
                if (index < start + n->lengths[i]) {
                    run = {start, n->lengths[i]};
                    return sets_[n->ids[i]];
                }
                start += n->lengths[i];
            }
        run = {0, 0};
        return sets_[AttributeSets::empty];
    }

    // Calls body(start, length, attributes) for every run meeting [from, to), in order, until it
    // returns false.
    template <typename Body>
    void visit(std::int64_t from, std::int64_t to, Body&& body) const {
        visit(root_, 0, from, to, body);
    }

    // The same, last run first.
    template <typename Body>
    void visitBackward(std::int64_t from, std::int64_t to, Body&& body) const {
        visitBackward(root_, 0, from, to, body);
    }

    // The runs of `range` replaced by `runs`: equal neighbours become one run, and the ends join
    // the runs beside the range when their attributes are equal.
    void replace(Utf16Range range, std::vector<AttributeRun> runs) {
        std::vector<Run> made;
        made.reserve(runs.size());
        for (auto& run : runs) {
            if (run.length <= 0) continue;
            if (!made.empty() && sameAttributes(sets_[made.back().id], run.attributes)) {
                made.back().length += run.length;
            } else {
                made.push_back({run.length, sets_.intern(std::move(run.attributes))});
            }
        }
        if (made.size() <= blockRuns && replaceInside(root_, 0, range, made)) return;
        Node *before, *rest, *middle, *after;
        split(root_, range.location, before, rest);
        split(rest, range.length, middle, after);
        destroy(middle);
        root_ = join(join(before, build(made)), after);
    }

private:
    static constexpr std::uint32_t blockRuns = 64;

    struct Run {
        std::int64_t length;
        Id id;
    };

    struct Node {
        std::int64_t length = 0;  // of this block's runs
        std::int64_t total = 0;   // of the subtree's
        Node* left = nullptr;
        Node* right = nullptr;
        std::uint32_t priority = 0;
        std::uint32_t count = 0;
        std::uint32_t lengths[blockRuns];  // no run is longer than maximumLength
        Id ids[blockRuns];
    };

    static std::int64_t total(const Node* n) { return n ? n->total : 0; }
    static void update(Node* n) { n->total = n->length + total(n->left) + total(n->right); }

    Node* make() {
        Node* n = new Node;
        n->priority = static_cast<std::uint32_t>(random_());
        return n;
    }

    void destroy(Node* n) {
        if (!n) return;
        destroy(n->left);
        destroy(n->right);
        for (std::uint32_t i = 0; i < n->count; ++i) sets_.release(n->ids[i]);
        runs_ -= n->count;
        delete n;
    }

    void split(Node* t, std::int64_t pos, Node*& l, Node*& r) {
        if (!t) {
            l = r = nullptr;
            return;
        }
        const std::int64_t leftTotal = total(t->left);
        if (pos <= leftTotal) {
            split(t->left, pos, l, t->left);
            update(t);
            r = t;
        } else if (pos >= leftTotal + t->length) {
            split(t->right, pos - leftTotal - t->length, t->right, r);
            update(t);
            l = t;
        } else {
            // The cut falls inside this block: the runs after it go to a second block (a run cut
            // in two is counted in both), which keeps the priority, at least its children's.
            std::int64_t offset = pos - leftTotal;
            std::uint32_t i = 0;
            while (offset >= t->lengths[i]) offset -= t->lengths[i++];
            Node* second = make();
            second->priority = t->priority;
            std::uint32_t from = i;
            if (offset > 0) {
                second->lengths[0] = static_cast<std::uint32_t>(t->lengths[i] - offset);
                second->ids[0] = t->ids[i];
                second->count = 1;
                sets_.retain(t->ids[i]);
                ++runs_;
                t->lengths[i] = static_cast<std::uint32_t>(offset);
                from = i + 1;
            }
            for (std::uint32_t k = from; k < t->count; ++k) {
                second->lengths[second->count] = t->lengths[k];
                second->ids[second->count++] = t->ids[k];
            }
            t->count = from;
            second->length = t->length - (pos - leftTotal);
            t->length = pos - leftTotal;
            second->right = t->right;
            t->right = nullptr;
            update(t);
            update(second);
            l = t;
            r = second;
        }
    }

    static Node* merge(Node* l, Node* r) {
        if (!l) return r;
        if (!r) return l;
        if (l->priority > r->priority) {
            l->right = merge(l->right, r);
            update(l);
            return l;
        }
        r->left = merge(l, r->left);
        update(r);
        return r;
    }

    static Node* first(Node* n) {
        while (n && n->left) n = n->left;
        return n;
    }
    static Node* last(Node* n) {
        while (n && n->right) n = n->right;
        return n;
    }

    // The block holding the unit at `index` and its start; null when `index` lies outside.
    static const Node* block(const Node* n, std::int64_t index, std::int64_t& start) {
        std::int64_t offset = 0;
        while (n) {
            const std::int64_t leftTotal = total(n->left);
            if (index < offset + leftTotal) {
                n = n->left;
            } else if (index < offset + leftTotal + n->length) {
                start = offset + leftTotal;
                return n;
            } else {
                offset += leftTotal + n->length;
                n = n->right;
            }
        }
        return nullptr;
    }

    // Appends the runs of a subtree to `out` in order and frees its nodes; the runs keep their
    // counts, now held by `out`.
    static void take(Node* n, std::vector<Run>& out) {
        if (!n) return;
        take(n->left, out);
        for (std::uint32_t i = 0; i < n->count; ++i) out.push_back({n->lengths[i], n->ids[i]});
        take(n->right, out);
        delete n;
    }

    // Joins two trees. Where a block at the seam is less than half full, or the runs meeting there
    // are equal, the two blocks on each side of it are packed again.
    Node* join(Node* l, Node* r) {
        if (!l || !r) return merge(l, r);
        const Node* a = last(l);
        const Node* b = first(r);
        if (a->count >= blockRuns / 2 && b->count >= blockRuns / 2 && !sets_.same(a->ids[a->count - 1], b->ids[0]))
            return merge(l, r);
        Node *lRest = nullptr, *lEdge = l, *rEdge = r, *rRest = nullptr;
        std::int64_t start = 0;
        if (a->length < total(l) && block(l, total(l) - a->length - 1, start)) split(l, start, lRest, lEdge);
        if (const Node* second = b->length < total(r) ? block(r, b->length, start) : nullptr)
            split(r, b->length + second->length, rEdge, rRest);
        std::vector<Run> runs;
        runs.reserve(4 * blockRuns);
        const std::size_t count = runs_;
        take(lEdge, runs);
        const std::size_t seam = runs.size();
        take(rEdge, runs);
        runs_ = count - runs.size();
        // Each side's runs are joined already: only the two meeting at the seam may be one.
        if (sets_.same(runs[seam - 1].id, runs[seam].id)) {
            runs[seam - 1].length += runs[seam].length;
            sets_.release(runs[seam].id);
            runs.erase(runs.begin() + static_cast<std::ptrdiff_t>(seam));
        }
        return merge(merge(lRest, build(runs)), rRest);
    }

    // The common edit, a keystroke or a token styled: when `range` lies inside one block, away
    // from its ends, and what the block becomes still fits it (and keeps it at least half full),
    // the block is changed in place and the lengths above it are summed again, no node made or
    // freed. False, with nothing changed, otherwise.
    bool replaceInside(Node* n, std::int64_t offset, Utf16Range range, const std::vector<Run>& made) {
        if (!n) return false;
        const std::int64_t start = offset + total(n->left), end = start + n->length;
        bool done = false;
        if (range.location < start) {
            done = replaceInside(n->left, offset, range, made);
        } else if (range.location >= end) {
            done = replaceInside(n->right, end, range, made);
        } else if (range.location > start && range.end() < end) {
            done = replaceRuns(*n, start, range, made, n == root_ && !n->left && !n->right);
        }
        if (done) update(n);
        return done;
    }

    bool replaceRuns(Node& n, std::int64_t start, Utf16Range range, const std::vector<Run>& made, bool alone) {
        // The runs holding the range's first unit (the unit after an insertion) and its end.
        std::uint32_t first = 0;
        std::int64_t firstStart = start;
        while (firstStart + n.lengths[first] <= range.location) firstStart += n.lengths[first++];
        std::uint32_t last = first;
        std::int64_t lastStart = firstStart;
        while (lastStart + n.lengths[last] <= range.end()) lastStart += n.lengths[last++];
        const std::int64_t head = range.location - firstStart;
        const std::int64_t tail = lastStart + n.lengths[last] - range.end();

        // What the block becomes, equal neighbours joined. Each entry holds the count of a run of
        // the block or of `made`; the first run's count passes to its head, the last's to its tail
        // (the one run cut on both sides is counted once more). Counts are changed only once the
        // block is known to take it.
        Run next[3 * blockRuns];
        std::uint32_t count = 0;
        Id released[3 * blockRuns];
        std::uint32_t releases = 0;
        const bool retainTail = first == last && head > 0 && tail > 0;
        auto join = [&](Run run) {
            if (count > 0 && sets_.same(next[count - 1].id, run.id)) {
                next[count - 1].length += run.length;
                released[releases++] = run.id;
            } else {
                next[count++] = run;
            }
        };
        for (std::uint32_t i = 0; i < first; ++i) next[count++] = {n.lengths[i], n.ids[i]};
        if (head > 0)
            next[count++] = {head, n.ids[first]};
        else if (!(first == last && tail > 0))
            released[releases++] = n.ids[first];
        for (std::uint32_t i = first + 1; i < last; ++i) released[releases++] = n.ids[i];
        if (last != first && tail == 0) released[releases++] = n.ids[last];
        // `made` is joined already: only its ends meet runs that may equal them.
        for (std::size_t i = 0; i < made.size(); ++i) {
            if (i == 0)
                join(made[i]);
            else
                next[count++] = made[i];
        }
        if (tail > 0) join({tail, n.ids[last]});
        if (last + 1 < n.count) join({n.lengths[last + 1], n.ids[last + 1]});
        for (std::uint32_t i = last + 2; i < n.count; ++i) next[count++] = {n.lengths[i], n.ids[i]};
        if (count > blockRuns || (count < blockRuns / 2 && !alone)) return false;

        if (retainTail) sets_.retain(n.ids[first]);
        runs_ = runs_ + count - n.count;
        n.length = 0;
        for (std::uint32_t i = 0; i < count; ++i) {
            n.lengths[i] = static_cast<std::uint32_t>(next[i].length);
            n.ids[i] = next[i].id;
            n.length += next[i].length;
        }
        n.count = count;
        for (std::uint32_t i = 0; i < releases; ++i) sets_.release(released[i]);
        return true;
    }

    // A treap of the runs, in order, in evenly filled blocks, in O(runs): a stack holds the right
    // spine made so far. The runs' counts pass to the tree.
    Node* build(const std::vector<Run>& runs) {
        if (runs.empty()) return nullptr;
        const std::size_t blocks = (runs.size() + blockRuns - 1) / blockRuns;
        std::vector<Node*> spine;
        std::size_t at = 0;
        for (std::size_t k = 0; k < blocks; ++k) {
            const std::size_t end = runs.size() * (k + 1) / blocks;
            Node* n = make();
            for (; at < end; ++at) {
                n->lengths[n->count] = static_cast<std::uint32_t>(runs[at].length);
                n->ids[n->count++] = runs[at].id;
                n->length += runs[at].length;
            }
            Node* below = nullptr;
            while (!spine.empty() && spine.back()->priority < n->priority) {
                below = spine.back();
                spine.pop_back();
            }
            n->left = below;
            if (!spine.empty()) spine.back()->right = n;
            spine.push_back(n);
        }
        runs_ += runs.size();
        sum(spine.front());
        return spine.front();
    }
    static std::int64_t sum(Node* n) {
        if (!n) return 0;
        n->total = n->length + sum(n->left) + sum(n->right);
        return n->total;
    }

    template <typename Body>
    bool visit(const Node* n, std::int64_t offset, std::int64_t from, std::int64_t to, Body& body) const {
        if (!n) return true;
        std::int64_t start = offset + total(n->left);
        if (from < start && !visit(n->left, offset, from, to, body)) return false;
        const std::int64_t end = start + n->length;
        if (start < to && end > from)
            for (std::uint32_t i = 0; i < n->count && start < to; ++i) {
                if (start + n->lengths[i] > from && !body(start, n->lengths[i], sets_[n->ids[i]])) return false;
                start += n->lengths[i];
            }
        if (to > end) return visit(n->right, end, from, to, body);
        return true;
    }

    template <typename Body>
    bool visitBackward(const Node* n, std::int64_t offset, std::int64_t from, std::int64_t to, Body& body) const {
        if (!n) return true;
        const std::int64_t start = offset + total(n->left);
        std::int64_t end = start + n->length;
        if (to > end && !visitBackward(n->right, end, from, to, body)) return false;
        if (start < to && end > from)
            for (std::uint32_t i = n->count; i-- > 0 && end > from;) {
                const std::int64_t runStart = end - n->lengths[i];
                if (runStart < to && !body(runStart, n->lengths[i], sets_[n->ids[i]])) return false;
                end = runStart;
            }
        if (from < start) return visitBackward(n->left, offset, from, to, body);
        return true;
    }

    AttributeSets sets_;
    Node* root_ = nullptr;
    std::size_t runs_ = 0;
    std::minstd_rand random_{0x70b0};
};

TextStorage::TextStorage() : text_(std::make_unique<Units>()), runs_(std::make_unique<Tree>()) {}

TextStorage::TextStorage(const std::u16string& text, const Attributes& attributes) : TextStorage() {
    checkReplacement({0, 0}, text.size());
    text_->replace(0, 0, text);
    if (length() > 0) runs_->replace({0, 0}, {{length(), std::make_shared<const Attributes>(attributes)}});
}

TextStorage::TextStorage(const AttributedString& text) : TextStorage() {
    checkReplacement({0, 0}, text.string().size());
    text_->replace(0, 0, text.string());
    runs_->replace({0, 0}, text.runs());
}

TextStorage::~TextStorage() = default;

std::size_t TextStorage::runCount() const { return runs_->runCount(); }

std::int64_t TextStorage::length() const { return text_->length(); }

TextSnapshot TextStorage::snapshot() const {
    TextSnapshot snapshot;
    text_->share(snapshot);
    return snapshot;
}

std::u16string_view TextStorage::string() const { return text_->view(); }

char16_t TextStorage::characterAt(std::int64_t index) const {
    return index >= 0 && index < length() ? text_->at(index) : char16_t(0);
}

std::u16string TextStorage::substring(Utf16Range range) const {
    const Utf16Range within = clampRead(range);
    std::u16string out;
    text_->copy(within.location, within.end(), out);
    return out;
}

Utf16Range TextStorage::rangeOfComposedCharacterSequence(std::int64_t index) const {
    const std::int64_t n = length();
    if (n == 0) return {0, 0};
    index = std::clamp<std::int64_t>(index, 0, n - 1);
    // Clusters never cross a line terminator, and none of real text is longer than the window.
    constexpr std::int64_t reach = 256;
    const std::int64_t from = std::max<std::int64_t>(0, index - reach), to = std::min(n, index + reach + 1);
    const std::u16string window = substring({from, to - from});
    auto boundary = [&](std::int64_t k) {
        return platform::isGraphemeBoundary(std::u16string_view(window), static_cast<std::size_t>(k - from));
    };
    std::int64_t start = index, end = index + 1;
    while (start > from && !boundary(start)) --start;
    while (end < to && !boundary(end)) ++end;
    return {start, end - start};
}

void TextStorage::enumerateCharacters(Utf16Range range,
                                      const std::function<void(std::u16string_view, std::int64_t, bool&)>& body) const {
    const Utf16Range within = clampRead(range);
    bool stop = false;
    text_->forEach(within.location, within.end(), [&](const char16_t* units, std::int64_t count, std::int64_t at) {
        body(std::u16string_view(units, static_cast<std::size_t>(count)), at, stop);
        return !stop;
    });
}

Utf16Range TextStorage::paragraphRange(Utf16Range range) const {
    const Utf16Range within = clampRead(range);
    // A window from a paragraph start before the range to a paragraph end after it, read by the
    // same rules as a whole string.
    std::int64_t from = 0;
    text_->forEachBackward(0, std::max<std::int64_t>(0, within.location - 1),
                           [&](const char16_t* units, std::int64_t count, std::int64_t at) {
                               for (std::int64_t k = count - 1; k >= 0; --k)
                                   if (platform::isParagraphTerminator(units[k])) {
                                       from = at + k + 1;
                                       return false;
                                   }
                               return true;
                           });
    std::int64_t to = length();
    text_->forEach(std::max(within.location, within.end() - 1), length(),
                   [&](const char16_t* units, std::int64_t count, std::int64_t at) {
                       for (std::int64_t k = 0; k < count; ++k)
                           if (platform::isParagraphTerminator(units[k])) {
                               to = std::min(length(), at + k + 2);
                               return false;
                           }
                       return true;
                   });
    const std::u16string window = substring({from, to - from});
    const Utf16Range found = platform::paragraphRange(window, {within.location - from, within.length});
    return {found.location + from, found.length};
}

void TextStorage::checkMutable(Utf16Range range) const {
    if (notifying_)
        throw TextStorageError(TextStorageErrorCode::editedWhileNotifying,
                               "The text cannot change while its change is being announced.");
    if (range.location < 0 || range.length < 0 || range.end() > length())
        throw TextStorageError(TextStorageErrorCode::rangeOutOfBounds, "The range lies outside the text.");
}

void TextStorage::checkReplacement(Utf16Range range, std::size_t units) const {
    checkMutable(range);
    if (units > static_cast<std::size_t>(maximumLength) ||
        length() - range.length > maximumLength - static_cast<std::int64_t>(units))
        throw TextStorageError(TextStorageErrorCode::tooLong, "The text would be longer than a text can be.");
}

Utf16Range TextStorage::clampRead(Utf16Range range) const {
    const std::int64_t start = std::clamp<std::int64_t>(range.location, 0, length());
    const std::int64_t end = std::clamp<std::int64_t>(range.end(), start, length());
    return {start, end - start};
}

void TextStorage::replaceRuns(Utf16Range range, std::vector<AttributeRun> runs) {
    runs_->replace(range, std::move(runs));
}

void TextStorage::transformRuns(Utf16Range range, const std::function<Attributes(const Attributes&)>& change) {
    if (range.length == 0) return;
    std::vector<AttributeRun> runs;
    std::unordered_map<const Attributes*, std::shared_ptr<const Attributes>> changed;
    auto collect = [&](std::int64_t start, std::int64_t runLength, const std::shared_ptr<const Attributes>& a) {
        const std::int64_t s = std::max(start, range.location), e = std::min(start + runLength, range.end());
        auto& made = changed[a.get()];
        if (!made) made = std::make_shared<const Attributes>(change(a ? *a : Attributes{}));
        runs.push_back({e - s, made});
        return true;
    };
    runs_->visit(range.location, range.end(), collect);
    replaceRuns(range, std::move(runs));
}

void TextStorage::replaceCharacters(Utf16Range range, std::u16string_view text) {
    checkReplacement(range, text.size());
    compares_ = false;
    std::shared_ptr<const Attributes> attributes = emptyAttributes();
    if (length() > 0) {
        const std::int64_t from = range.length > 0 ? range.location : std::max<std::int64_t>(0, range.location - 1);
        Utf16Range run;
        attributes = runs_->find(std::min(from, length() - 1), run);
    }
    const auto n = static_cast<std::int64_t>(text.size());
    text_->replace(range.location, range.length, text);
    replaceRuns(range, {{n, attributes}});
    edited(TextStorageEdit::editedCharacters | TextStorageEdit::editedAttributes, range, n - range.length);
}

void TextStorage::replaceCharacters(Utf16Range range, const AttributedString& text) {
    checkReplacement(range, text.string().size());
    compares_ = false;
    text_->replace(range.location, range.length, text.string());
    replaceRuns(range, text.runs());
    edited(TextStorageEdit::editedCharacters | TextStorageEdit::editedAttributes, range, text.length() - range.length);
}

void TextStorage::setAttributedString(const AttributedString& text) { replaceCharacters({0, length()}, text); }

void TextStorage::setAttributes(const Attributes& attributes, Utf16Range range) {
    checkMutable(range);
    if (range.length == 0) return;
    keepAttributesBefore(range);
    replaceRuns(range, {{range.length, std::make_shared<const Attributes>(attributes)}});
    edited(TextStorageEdit::editedAttributes, range, 0);
}

void TextStorage::addAttribute(AttributeKey key, const AttributeValue& value, Utf16Range range) {
    checkMutable(range);
    if (range.length == 0) return;
    keepAttributesBefore(range);
    transformRuns(range, [&](const Attributes& a) {
        Attributes changed = a;
        changed.set(key, value);
        return changed;
    });
    edited(TextStorageEdit::editedAttributes, range, 0);
}

void TextStorage::addAttributes(const Attributes& attributes, Utf16Range range) {
    checkMutable(range);
    if (range.length == 0) return;
    keepAttributesBefore(range);
    transformRuns(range, [&](const Attributes& a) {
        Attributes changed = a;
        changed.merge(attributes);
        return changed;
    });
    edited(TextStorageEdit::editedAttributes, range, 0);
}

void TextStorage::removeAttribute(AttributeKey key, Utf16Range range) {
    checkMutable(range);
    if (range.length == 0) return;
    keepAttributesBefore(range);
    transformRuns(range, [&](const Attributes& a) {
        Attributes changed = a;
        changed.remove(key);
        return changed;
    });
    edited(TextStorageEdit::editedAttributes, range, 0);
}

void TextStorage::addAttributeRuns(AttributeKey key, std::span<const AttributeValueRun> runs) {
    checkMutable({0, 0});
    std::int64_t from = length(), to = 0, lastStart = 0;
    bool sorted = true;
    for (const AttributeValueRun& run : runs) {
        checkMutable(run.range);
        if (run.range.length == 0) continue;
        sorted = sorted && run.range.location >= lastStart;
        lastStart = run.range.location;
        from = std::min(from, run.range.location);
        to = std::max(to, run.range.end());
    }
    if (from >= to) return;
    keepAttributesBefore({from, to - from});
    if (!sorted) {
        for (const AttributeValueRun& run : runs)
            transformRuns(run.range, [&](const Attributes& a) {
                Attributes changed = a;
                changed.set(key, *run.value);
                return changed;
            });
        edited(TextStorageEdit::editedAttributes, {from, to - from}, 0);
        return;
    }
    // Sorted by start, they may still overlap (nested tokens): the value at each unit is the last
    // given over it, which is the one started last among those not yet ended.
    std::vector<AttributeValueRun> flat;
    flat.reserve(runs.size());
    std::vector<const AttributeValueRun*> open;
    std::int64_t at = from;
    auto emitUntil = [&](std::int64_t limit) {
        while (at < limit && !open.empty()) {
            const AttributeValueRun& top = *open.back();
            if (top.range.end() <= at) {
                open.pop_back();
                continue;
            }
            const std::int64_t end = std::min(limit, top.range.end());
            if (!flat.empty() && flat.back().value == top.value && flat.back().range.end() == at)
                flat.back().range.length += end - at;
            else
                flat.push_back({{at, end - at}, top.value});
            at = end;
        }
        at = std::max(at, limit);
    };
    for (const AttributeValueRun& run : runs) {
        if (run.range.length == 0) continue;
        emitUntil(run.range.location);
        open.push_back(&run);
    }
    emitUntil(to);

    // The runs of [from, to) in order, cut where the given ranges start and end.
    struct Piece {
        std::int64_t start, end;
        std::shared_ptr<const Attributes> attributes;
    };
    std::vector<Piece> pieces;
    auto collect = [&](std::int64_t start, std::int64_t runLength, const std::shared_ptr<const Attributes>& a) {
        pieces.push_back({std::max(start, from), std::min(start + runLength, to), a});
        return true;
    };
    runs_->visit(from, to, collect);
    // Each pair of old attributes and value met makes its new attributes once; old ones that
    // already hold the value are kept as they are.
    struct PairHash {
        std::size_t operator()(const std::pair<const Attributes*, const AttributeValue*>& p) const {
            return std::hash<const void*>()(p.first) * 31 + std::hash<const void*>()(p.second);
        }
    };
    std::unordered_map<std::pair<const Attributes*, const AttributeValue*>, std::shared_ptr<const Attributes>, PairHash>
        changed;
    auto with = [&](const std::shared_ptr<const Attributes>& a, const AttributeValue* value) {
        auto& made = changed[{a.get(), value}];
        if (!made) {
            const AttributeValue* held = a ? a->get(key) : nullptr;
            if (held && *held == *value) {
                made = a;
            } else {
                Attributes next = a ? *a : Attributes{};
                next.set(key, *value);
                made = std::make_shared<const Attributes>(std::move(next));
            }
        }
        return made;
    };
    std::vector<AttributeRun> made;
    made.reserve(pieces.size() + 2 * flat.size());
    std::size_t next = 0;
    for (const Piece& piece : pieces) {
        std::int64_t unit = piece.start;
        while (unit < piece.end) {
            while (next < flat.size() && flat[next].range.end() <= unit) ++next;
            if (next == flat.size() || flat[next].range.location >= piece.end) {
                made.push_back({piece.end - unit, piece.attributes});
                break;
            }
            const Utf16Range r = flat[next].range;
            if (r.location > unit) {
                made.push_back({r.location - unit, piece.attributes});
                unit = r.location;
            }
            const std::int64_t end = std::min(piece.end, r.end());
            made.push_back({end - unit, with(piece.attributes, flat[next].value)});
            unit = end;
        }
    }
    replaceRuns({from, to - from}, std::move(made));
    edited(TextStorageEdit::editedAttributes, {from, to - from}, 0);
}

Attributes TextStorage::attributes(std::int64_t index, Utf16Range* effectiveRange) const {
    if (length() == 0) {
        if (effectiveRange) *effectiveRange = {0, 0};
        return {};
    }
    Utf16Range run;
    const std::shared_ptr<const Attributes>& held = runs_->find(std::clamp<std::int64_t>(index, 0, length() - 1), run);
    if (effectiveRange) *effectiveRange = run;
    return held ? *held : Attributes{};
}

Attributes TextStorage::attributes(std::int64_t index, Utf16Range* longest, Utf16Range inRange) const {
    Utf16Range run;
    Attributes found = attributes(index, &run);
    if (longest) {
        // Runs are coalesced, so a run is already the longest stretch of equal attributes.
        const Utf16Range within = clampRead(inRange);
        const std::int64_t s = std::max(run.location, within.location), e = std::min(run.end(), within.end());
        *longest = {s, std::max<std::int64_t>(0, e - s)};
    }
    return found;
}

std::optional<AttributeValue> TextStorage::attribute(AttributeKey key, std::int64_t index,
                                                     Utf16Range* effectiveRange) const {
    if (length() == 0) {
        if (effectiveRange) *effectiveRange = {0, 0};
        return std::nullopt;
    }
    // Read from the run itself: a copy of all its attributes for one value cost more than the
    // layout asking for it.
    Utf16Range run;
    const std::shared_ptr<const Attributes>& held = runs_->find(std::clamp<std::int64_t>(index, 0, length() - 1), run);
    if (effectiveRange) *effectiveRange = run;
    if (held)
        if (const AttributeValue* v = held->get(key)) return *v;
    return std::nullopt;
}

std::optional<AttributeValue> TextStorage::attribute(AttributeKey key, std::int64_t index, Utf16Range* longest,
                                                     Utf16Range inRange) const {
    Utf16Range run;
    std::optional<AttributeValue> value = attribute(key, index, &run);
    if (!longest) return value;
    if (length() == 0) {
        *longest = {0, 0};
        return value;
    }
    const Utf16Range within = clampRead(inRange);
    // Walk the neighbouring runs in the tree while the key's value stays the same.
    auto same = [&](const std::shared_ptr<const Attributes>& a) {
        const AttributeValue* v = a ? a->get(key) : nullptr;
        return (v != nullptr) == value.has_value() && (!v || *v == *value);
    };
    std::int64_t start = run.location, end = run.end();
    auto back = [&](std::int64_t s, std::int64_t, const std::shared_ptr<const Attributes>& a) {
        if (!same(a)) return false;
        start = s;
        return true;
    };
    auto forward = [&](std::int64_t s, std::int64_t n, const std::shared_ptr<const Attributes>& a) {
        if (!same(a)) return false;
        end = s + n;
        return true;
    };
    if (start > within.location) runs_->visitBackward(within.location, start, back);
    if (end < within.end()) runs_->visit(end, within.end(), forward);
    start = std::max(start, within.location);
    end = std::min(end, within.end());
    *longest = {start, std::max<std::int64_t>(0, end - start)};
    return value;
}

void TextStorage::enumerateAttribute(AttributeKey key, Utf16Range range,
                                     const std::function<void(const AttributeValue*, Utf16Range, bool&)>& body) const {
    const Utf16Range within = clampRead(range);
    if (within.length == 0) return;
    bool stop = false;
    std::optional<AttributeValue> current;
    bool haveCurrent = false;
    std::int64_t currentStart = within.location, currentEnd = within.location;
    auto flush = [&] {
        if (!haveCurrent) return;
        body(current ? &*current : nullptr, {currentStart, currentEnd - currentStart}, stop);
    };
    auto step = [&](std::int64_t start, std::int64_t runLength, const std::shared_ptr<const Attributes>& a) {
        const std::int64_t s = std::max(start, within.location), e = std::min(start + runLength, within.end());
        const AttributeValue* v = a ? a->get(key) : nullptr;
        const bool same = haveCurrent && (v ? (current && *current == *v) : !current);
        if (same) {
            currentEnd = e;
            return true;
        }
        flush();
        if (stop) return false;
        haveCurrent = true;
        current = v ? std::optional<AttributeValue>(*v) : std::nullopt;
        currentStart = s;
        currentEnd = e;
        return true;
    };
    runs_->visit(within.location, within.end(), step);
    if (!stop) flush();
}

void TextStorage::enumerateAttributes(Utf16Range range,
                                      const std::function<void(const Attributes&, Utf16Range, bool&)>& body) const {
    const Utf16Range within = clampRead(range);
    if (within.length == 0) return;
    bool stop = false;
    // Each run's attributes are handed over by reference: a copy of every run's attributes used
    // to cost more than the layout reading them.
    static const Attributes& none = *new Attributes();
    auto step = [&](std::int64_t start, std::int64_t runLength, const std::shared_ptr<const Attributes>& a) {
        const std::int64_t s = std::max(start, within.location), e = std::min(start + runLength, within.end());
        body(a ? *a : none, {s, e - s}, stop);
        return !stop;
    };
    runs_->visit(within.location, within.end(), step);
}

AttributedString TextStorage::attributedSubstring(Utf16Range range) const {
    const Utf16Range within = clampRead(range);
    AttributedString result;
    auto step = [&](std::int64_t start, std::int64_t runLength, const std::shared_ptr<const Attributes>& a) {
        const std::int64_t s = std::max(start, within.location), e = std::min(start + runLength, within.end());
        std::u16string units;
        text_->copy(s, e, units);
        result.append(units, a);
        return true;
    };
    if (within.length > 0) runs_->visit(within.location, within.end(), step);
    return result;
}

void TextStorage::beginEditing() { ++editingDepth_; }

void TextStorage::endEditing() {
    if (editingDepth_ == 0) return;
    if (--editingDepth_ == 0) processEditing();
}

void TextStorage::edited(unsigned mask, Utf16Range range, std::int64_t delta) {
    const Utf16Range changed{range.location, range.length + delta};
    if (!pending_) {
        pending_ = TextStorageEdit{mask, changed, delta, changed};
    } else {
        // Carry the earlier range into the new text's positions, then cover this edit too.
        TextStorageEdit& p = *pending_;
        const std::int64_t oldStart = p.editedRange.location, oldEnd = p.editedRange.end();
        std::int64_t start = std::min(oldStart, range.location);
        if (oldStart >= range.end()) start = std::min(oldStart + delta, range.location);
        const std::int64_t end =
            oldEnd <= range.location ? std::max(oldEnd, changed.end()) : std::max(oldEnd + delta, changed.end());
        p.editedRange = {start, std::max<std::int64_t>(0, end - start)};
        p.mask |= mask;
        p.changeInLength += delta;
    }
    if (editingDepth_ == 0) processEditing();
}

std::vector<AttributeRun> TextStorage::runsIn(Utf16Range range) const {
    std::vector<AttributeRun> out;
    auto collect = [&](std::int64_t start, std::int64_t runLength, const std::shared_ptr<const Attributes>& a) {
        out.push_back({std::min(start + runLength, range.end()) - std::max(start, range.location), a});
        return true;
    };
    runs_->visit(range.location, range.end(), collect);
    return out;
}

void TextStorage::keepAttributesBefore(Utf16Range range) {
    // Off for the rest of a batch once it changed characters (replaceCharacters) or grew too long.
    if (!compares_) {
        before_.reset();
        return;
    }
    // Everything the batch changed so far lies in the kept range: what lies beside it is still
    // as it was.
    const std::int64_t from = before_ ? std::min(before_->range.location, range.location) : range.location;
    const std::int64_t to = before_ ? std::max(before_->range.end(), range.end()) : range.end();
    if (to - from > comparedAttributesLimit) {
        compares_ = false;
        before_.reset();
        return;
    }
    if (!before_) {
        before_ = Before{range, runsIn(range)};
        return;
    }
    if (from < before_->range.location) {
        std::vector<AttributeRun> runs = runsIn({from, before_->range.location - from});
        runs.insert(runs.end(), std::make_move_iterator(before_->runs.begin()),
                    std::make_move_iterator(before_->runs.end()));
        before_->runs = std::move(runs);
    }
    if (to > before_->range.end()) {
        std::vector<AttributeRun> runs = runsIn({before_->range.end(), to - before_->range.end()});
        before_->runs.insert(before_->runs.end(), std::make_move_iterator(runs.begin()),
                             std::make_move_iterator(runs.end()));
    }
    before_->range = {from, to - from};
}

Utf16Range TextStorage::changedAttributes(Utf16Range edited) const {
    if (!before_ || before_->range.location != edited.location || before_->range.length != edited.length) return edited;
    const std::vector<AttributeRun>& was = before_->runs;
    const std::vector<AttributeRun> now = runsIn(edited);
    std::int64_t first = -1, last = -1, at = edited.location;
    std::size_t i = 0, j = 0;
    std::int64_t leftOfWas = was.empty() ? 0 : was[0].length, leftOfNow = now.empty() ? 0 : now[0].length;
    while (i < was.size() && j < now.size()) {
        const std::int64_t step = std::min(leftOfWas, leftOfNow);
        if (!sameAttributes(was[i].attributes, now[j].attributes)) {
            if (first < 0) first = at;
            last = at + step;
        }
        at += step;
        leftOfWas -= step;
        leftOfNow -= step;
        if (leftOfWas == 0 && ++i < was.size()) leftOfWas = was[i].length;
        if (leftOfNow == 0 && ++j < now.size()) leftOfNow = now[j].length;
    }
    if (first < 0) return {edited.location, 0};
    return {first, last - first};
}

void TextStorage::processEditing() {
    if (!pending_) return;
    TextStorageEdit edit = *pending_;
    edit.changedRange = edit.mask == TextStorageEdit::editedAttributes && compares_
                            ? changedAttributes(edit.editedRange)
                            : edit.editedRange;
    pending_.reset();
    before_.reset();
    compares_ = true;
    notifying_ = true;
    struct Reset {
        bool& flag;
        ~Reset() { flag = false; }
    } reset{notifying_};
    // A copy, so that an observer may remove itself.
    const auto observers = observers_;
    for (const auto& [id, observer] : observers) observer(*this, edit);
}

std::uint64_t TextStorage::addObserver(Observer observer) {
    observers_.emplace_back(nextObserver_, std::move(observer));
    return nextObserver_++;
}

void TextStorage::removeObserver(std::uint64_t id) {
    std::erase_if(observers_, [&](const auto& entry) { return entry.first == id; });
}

}  // namespace tovu::ui
