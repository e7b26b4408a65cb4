#include "TovuUI/Text/TextStorage.h"

#include "TovuPlatform/text/Graphemes.h"
#include "TovuPlatform/text/Utf16Text.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <functional>
#include <random>
#include <unordered_map>
#include <variant>

namespace tovu::ui {

// An implicit treap of runs: in-order the runs of the text, each node keeping the total length of
// its subtree, so that splitting and joining at a unit offset take O(log runs).
struct TextStorage::Node {
    std::int64_t length = 0;
    std::int64_t total = 0;
    std::uint32_t priority = 0;
    std::shared_ptr<const Attributes> attributes;
    Node* left = nullptr;
    Node* right = nullptr;
};

class TextStorage::Tree {
public:
    ~Tree() { destroy(root); }

    static std::int64_t total(const Node* n) { return n ? n->total : 0; }
    static void update(Node* n) { n->total = n->length + total(n->left) + total(n->right); }

    Node* make(std::int64_t length, std::shared_ptr<const Attributes> attributes) {
        ++count;
        return new Node{length, length, static_cast<std::uint32_t>(random()), std::move(attributes)};
    }
    void destroy(Node* n) {
        if (!n) return;
        destroy(n->left);
        destroy(n->right);
        --count;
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
            // The cut falls inside this run: it becomes two runs of the same attributes. Both keep
            // the priority, which is at least their children's.
            const std::int64_t offset = pos - leftTotal;
            Node* second = make(t->length - offset, t->attributes);
            second->priority = t->priority;
            second->right = t->right;
            t->right = nullptr;
            t->length = offset;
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

    // Joins two trees, merging the runs that meet when their attributes are equal.
    Node* join(Node* l, Node* r) {
        if (!l || !r) return merge(l, r);
        Node* a = last(l);
        Node* b = first(r);
        if (!sameAttributes(a->attributes, b->attributes)) return merge(l, r);
        const std::int64_t aLength = a->length, bLength = b->length;
        Node *lRest, *aNode, *bNode, *rRest;
        split(l, total(l) - aLength, lRest, aNode);
        split(r, bLength, bNode, rRest);
        destroy(bNode);
        aNode->length = aLength + bLength;
        update(aNode);
        return merge(merge(lRest, aNode), rRest);
    }

    // A treap of the runs, in order, in O(runs): a stack holds the right spine made so far.
    Node* build(std::vector<AttributeRun>& runs) {
        std::vector<Node*> spine;
        for (auto& run : runs) {
            Node* n = make(run.length, std::move(run.attributes));
            Node* below = nullptr;
            while (!spine.empty() && spine.back()->priority < n->priority) {
                below = spine.back();
                spine.pop_back();
            }
            n->left = below;
            if (!spine.empty()) spine.back()->right = n;
            spine.push_back(n);
        }
        if (spine.empty()) return nullptr;
        sum(spine.front());
        return spine.front();
    }
    static std::int64_t sum(Node* n) {
        if (!n) return 0;
        n->total = n->length + sum(n->left) + sum(n->right);
        return n->total;
    }

    // The node holding the unit at `index` (which lies inside the tree) and its start.
    const Node* find(std::int64_t index, std::int64_t& start) const {
        const Node* n = root;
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

    // Calls body(start, length, attributes) for every run meeting [from, to), in order, until it
    // returns false.
    template <typename Body>
    bool visit(const Node* n, std::int64_t offset, std::int64_t from, std::int64_t to, Body& body) const {
        if (!n) return true;
        const std::int64_t start = offset + total(n->left);
        if (from < start && !visit(n->left, offset, from, to, body)) return false;
        if (start < to && start + n->length > from && !body(start, n->length, n->attributes)) return false;
        if (to > start + n->length) return visit(n->right, start + n->length, from, to, body);
        return true;
    }

    // The same, last run first.
    template <typename Body>
    bool visitBackward(const Node* n, std::int64_t offset, std::int64_t from, std::int64_t to, Body& body) const {
        if (!n) return true;
        const std::int64_t start = offset + total(n->left);
        if (to > start + n->length && !visitBackward(n->right, start + n->length, from, to, body)) return false;
        if (start < to && start + n->length > from && !body(start, n->length, n->attributes)) return false;
        if (from < start) return visitBackward(n->left, offset, from, to, body);
        return true;
    }

    Node* root = nullptr;
    std::size_t count = 0;
    std::minstd_rand random{0x70b0};
};

// The units in chunks of at most `capacity` (none empty), with a Fenwick tree over their lengths so
// that a position is found in O(log chunks). An edit moves the units of at most a chunk or two;
// the tree is rebuilt, in O(chunks), only when chunks are split, merged or dropped.
class TextStorage::Units {
public:
    static constexpr std::int64_t capacity = 4096;

    std::int64_t length() const { return length_; }
    std::size_t chunkCount() const { return chunks_.size(); }

    // The chunk holding a position of [0, length) and the offset in it; the end of the last chunk
    // for the length itself.
    std::pair<std::size_t, std::int64_t> locate(std::int64_t pos) const {
        const std::size_t k = chunks_.size();
        if (k == 0) return {0, 0};
        if (pos >= length_) return {k - 1, chunks_[k - 1].length};
        std::size_t index = 0;
        std::int64_t rest = pos;
        for (std::size_t step = std::bit_floor(k); step > 0; step >>= 1) {
            if (index + step <= k && tree_[index + step] <= rest) {
                index += step;
                rest -= tree_[index];
            }
        }
        return {index, rest};
    }

    char16_t at(std::int64_t i) const {
        const auto [c, o] = locate(i);
        return chunks_[c].data[static_cast<std::size_t>(o)];
    }

    // body(units, count, location) for each stretch of [from, to), in order, until it returns false.
    template <typename Body>
    void forEach(std::int64_t from, std::int64_t to, Body&& body) const {
        if (from >= to) return;
        auto [c, o] = locate(from);
        std::int64_t pos = from;
        while (pos < to && c < chunks_.size()) {
            const std::int64_t count = std::min(chunks_[c].length - o, to - pos);
            if (!body(chunks_[c].data.get() + o, count, pos)) return;
            pos += count;
            ++c;
            o = 0;
        }
    }

    // The same, last stretch first.
    template <typename Body>
    void forEachBackward(std::int64_t from, std::int64_t to, Body&& body) const {
        if (from >= to) return;
        auto [c, o] = locate(to - 1);
        std::int64_t chunkStart = to - 1 - o;
        std::int64_t end = to;
        for (;;) {
            const std::int64_t start = std::max(from, chunkStart);
            if (!body(chunks_[c].data.get() + (start - chunkStart), end - start, start)) return;
            if (start <= from || c == 0) return;
            end = start;
            --c;
            chunkStart -= chunks_[c].length;
        }
    }

    void copy(std::int64_t from, std::int64_t to, std::u16string& out) const {
        out.reserve(out.size() + static_cast<std::size_t>(std::max<std::int64_t>(0, to - from)));
        forEach(from, to, [&](const char16_t* units, std::int64_t count, std::int64_t) {
            out.append(units, static_cast<std::size_t>(count));
            return true;
        });
    }

    void replace(std::int64_t at, std::int64_t removed, std::u16string_view text) {
        const auto n = static_cast<std::int64_t>(text.size());
        if (removed == 0 && n == 0) return;
        auto [c, o] = locate(at);
        // Typing at the start of a chunk goes to the end of the one before when that has room.
        if (removed == 0 && o == 0 && c > 0 && chunks_[c - 1].length + n <= capacity) {
            --c;
            o = chunks_[c].length;
        }
        if (!chunks_.empty() && o + removed <= chunks_[c].length && chunks_[c].length - removed + n <= capacity) {
            // Within one chunk: move its tail, the common case of a keystroke.
            Chunk& chunk = chunks_[c];
            if (chunk.shared) unshare(chunk);
            char16_t* d = chunk.data.get();
            std::memmove(d + o + n, d + o + removed,
                         static_cast<std::size_t>(chunk.length - o - removed) * sizeof(char16_t));
            std::copy(text.begin(), text.end(), d + o);
            chunk.length += n - removed;
            length_ += n - removed;
            if (chunk.length >= capacity / 8 || chunks_.size() == 1) {
                if (chunk.length == 0) {
                    chunks_.clear();
                    tree_.clear();
                } else {
                    add(c, n - removed);
                }
                return;
            }
            // Too small now: join a neighbour below.
            rewrite(c, c, chunk.length,
                    [&](std::u16string& joined) { joined.append(d, static_cast<std::size_t>(chunk.length)); });
            return;
        }
        // Across chunks, or past a chunk's room: the chunks from the one holding `at` to the one
        // holding the removal's end are made again.
        const auto [c2, o2] = locate(at + removed);
        const std::size_t last = std::max(c, c2);
        const std::int64_t tailFrom = chunks_.empty() ? 0 : o2;
        const std::int64_t tail = chunks_.empty() ? 0 : chunks_[c2].length - tailFrom;
        length_ += n - removed;
        // Structured bindings are copied in by name: clang 14 cannot capture them.
        rewrite(c, chunks_.empty() ? c : last, o + n + tail, [&, c = c, o = o, c2 = c2](std::u16string& joined) {
            if (!chunks_.empty()) joined.append(chunks_[c].data.get(), static_cast<std::size_t>(o));
            joined.append(text);
            if (!chunks_.empty()) joined.append(chunks_[c2].data.get() + tailFrom, static_cast<std::size_t>(tail));
        });
    }

    // The chunks as they are now, for a snapshot; each is copied before it next changes.
    void share(TextSnapshot& snapshot) {
        snapshot.pieces_.reserve(chunks_.size());
        for (Chunk& chunk : chunks_) {
            chunk.shared = true;
            snapshot.pieces_.push_back({chunk.data, chunk.length});
        }
        snapshot.length_ = length_;
    }

    std::size_t bytes() const {
        return chunks_.capacity() * sizeof(Chunk) + tree_.capacity() * sizeof(std::int64_t) +
               chunks_.size() * static_cast<std::size_t>(capacity) * sizeof(char16_t);
    }

private:
    struct Chunk {
        std::shared_ptr<char16_t[]> data;
        std::int64_t length = 0;
        // Held by a snapshot too: never written again, copied before a change instead.
        bool shared = false;
    };

    static std::shared_ptr<char16_t[]> allocate() {
        return std::make_shared_for_overwrite<char16_t[]>(static_cast<std::size_t>(capacity));
    }

    static void unshare(Chunk& chunk) {
        auto own = allocate();
        std::copy(chunk.data.get(), chunk.data.get() + chunk.length, own.get());
        chunk.data = std::move(own);
        chunk.shared = false;
    }

    // Replaces chunks [first, last] (none when the storage is empty) with chunks holding what
    // `fill` appends, `size` units, joined with a neighbour when that leaves a small chunk.
    template <typename Fill>
    void rewrite(std::size_t first, std::size_t last, std::int64_t size, Fill&& fill) {
        std::u16string joined;
        joined.reserve(static_cast<std::size_t>(size + capacity));
        const bool empty = chunks_.empty();
        if (!empty && size < capacity / 4) {
            if (last + 1 < chunks_.size() && chunks_[last + 1].length + size <= capacity) {
                fill(joined);
                joined.append(chunks_[last + 1].data.get(), static_cast<std::size_t>(chunks_[last + 1].length));
                ++last;
            } else if (first > 0 && chunks_[first - 1].length + size <= capacity) {
                --first;
                joined.append(chunks_[first].data.get(), static_cast<std::size_t>(chunks_[first].length));
                fill(joined);
            } else {
                fill(joined);
            }
        } else {
            fill(joined);
        }
        const auto total = static_cast<std::int64_t>(joined.size());
        const std::int64_t count = (total + capacity - 1) / capacity;
        std::vector<Chunk> made(static_cast<std::size_t>(count));
        std::int64_t at = 0;
        for (std::int64_t i = 0; i < count; ++i) {
            // Evenly: a split chunk leaves room on both sides, a large insertion fills its chunks.
            const std::int64_t end = total * (i + 1) / count;
            made[static_cast<std::size_t>(i)].data = allocate();
            std::copy(joined.begin() + at, joined.begin() + end, made[static_cast<std::size_t>(i)].data.get());
            made[static_cast<std::size_t>(i)].length = end - at;
            at = end;
        }
        const auto from = chunks_.begin() + static_cast<std::ptrdiff_t>(first);
        if (!empty) chunks_.erase(from, chunks_.begin() + static_cast<std::ptrdiff_t>(last) + 1);
        chunks_.insert(chunks_.begin() + static_cast<std::ptrdiff_t>(first), std::make_move_iterator(made.begin()),
                       std::make_move_iterator(made.end()));
        rebuild();
    }

    void rebuild() {
        const std::size_t k = chunks_.size();
        tree_.assign(k + 1, 0);
        for (std::size_t i = 1; i <= k; ++i) {
            tree_[i] += chunks_[i - 1].length;
            const std::size_t parent = i + (i & (~i + 1));
            if (parent <= k) tree_[parent] += tree_[i];
        }
    }

    void add(std::size_t chunk, std::int64_t delta) {
        for (std::size_t i = chunk + 1; i < tree_.size(); i += i & (~i + 1)) tree_[i] += delta;
    }

    std::vector<Chunk> chunks_;
    std::vector<std::int64_t> tree_;  // Fenwick tree, 1-based, over chunk lengths
    std::int64_t length_ = 0;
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
}  // namespace

// Every run's attributes, one object per distinct set: a styled note has hundreds of thousands
// of runs but only some hundreds of different sets, and a copy per run cost several hundred bytes
// each. The table holds its sets weakly, so a set (and the objects in it) goes as soon as no run
// holds it; entries gone are swept whenever the table has doubled since it was last swept.
class TextStorage::Interned {
public:
    std::shared_ptr<const Attributes> intern(std::shared_ptr<const Attributes> attributes) {
        if (!attributes || attributes->empty()) return emptyAttributes();
        const std::size_t hash = hashOf(*attributes);
        auto [first, last] = sets_.equal_range(hash);
        // A pass makes the same passing sets again and again: the place of one gone is taken by
        // the new one, so that a hash's entries stay those of live sets.
        auto gone = last;
        for (auto it = first; it != last; ++it) {
            auto held = it->second.lock();
            if (!held) {
                gone = it;
            } else if (held == attributes || sameSet(*held, *attributes)) {
                return held;
            }
        }
        if (gone != last) {
            gone->second = attributes;
            return attributes;
        }
        if (sets_.size() >= sweepAt_) sweep();
        sets_.emplace(hash, attributes);
        return attributes;
    }

private:
    void sweep() {
        std::erase_if(sets_, [](const auto& entry) { return entry.second.expired(); });
        sweepAt_ = std::max<std::size_t>(minimumSweep, 2 * sets_.size());
    }

    static constexpr std::size_t minimumSweep = 1024;
    std::unordered_multimap<std::size_t, std::weak_ptr<const Attributes>> sets_;
    std::size_t sweepAt_ = minimumSweep;
};

TextStorage::TextStorage()
    : text_(std::make_unique<Units>()), runs_(std::make_unique<Tree>()), interned_(std::make_unique<Interned>()) {}

TextStorage::TextStorage(const std::u16string& text, const Attributes& attributes) : TextStorage() {
    text_->replace(0, 0, text);
    if (length() > 0)
        runs_->root = runs_->make(length(), interned_->intern(std::make_shared<const Attributes>(attributes)));
}

TextStorage::TextStorage(const AttributedString& text) : TextStorage() {
    text_->replace(0, 0, text.string());
    for (const auto& run : text.runs())
        runs_->root = runs_->join(runs_->root, runs_->make(run.length, interned_->intern(run.attributes)));
}

TextStorage::~TextStorage() = default;

std::size_t TextStorage::runCount() const { return runs_->count; }

std::int64_t TextStorage::length() const { return text_->length(); }

// string()'s copy: the units with room on both sides, so that a change moves the shorter side of
// the text around it (a keystroke near either end of a long note moves a few units, not the note).
class TextStorage::Flat {
public:
    explicit Flat(const Units& units) {
        const auto length = static_cast<std::size_t>(units.length());
        allocate(length);
        char16_t* d = data_.get() + start_;
        units.forEach(0, units.length(), [&](const char16_t* from, std::int64_t count, std::int64_t location) {
            std::copy(from, from + count, d + location);
            return true;
        });
        length_ = length;
    }

    std::u16string_view view() const { return {data_.get() + start_, length_}; }

    void replace(std::size_t at, std::size_t removed, std::u16string_view text) {
        // Units read from this copy itself are taken aside first: the moves below may overwrite them.
        if (!text.empty() && std::less_equal<>()(data_.get(), text.data()) &&
            std::less<>()(text.data(), data_.get() + capacity_)) {
            const std::u16string own(text);
            return replace(at, removed, own);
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
    }

private:
    // A new buffer with room on both sides for the text with the change made in it.
    void remakeAround(std::size_t at, std::size_t removed, std::u16string_view text) {
        Flat made(*this, at, removed, text);
        *this = std::move(made);
    }
    Flat(const Flat& old, std::size_t at, std::size_t removed, std::u16string_view text) {
        const std::size_t length = old.length_ - removed + text.size();
        allocate(length);
        char16_t* d = data_.get() + start_;
        const std::u16string_view units = old.view();
        std::copy(units.begin(), units.begin() + static_cast<std::ptrdiff_t>(at), d);
        std::copy(text.begin(), text.end(), d + at);
        std::copy(units.begin() + static_cast<std::ptrdiff_t>(at + removed), units.end(), d + at + text.size());
        length_ = length;
    }
    // Room to grow on both sides: a buffer exactly as long as the text would be made again at the
    // first unit typed, a megabyte's copy charged to one keystroke.
    void allocate(std::size_t length) {
        const std::size_t room = length / 32 + 128;
        capacity_ = length + 2 * room;
        data_ = std::make_unique_for_overwrite<char16_t[]>(capacity_);
        start_ = room;
    }

    std::unique_ptr<char16_t[]> data_;
    std::size_t capacity_ = 0, start_ = 0, length_ = 0;
};

TextSnapshot TextStorage::snapshot() const {
    TextSnapshot snapshot;
    text_->share(snapshot);
    return snapshot;
}

std::u16string_view TextStorage::string() const {
    if (!flat_) flat_ = std::make_unique<Flat>(*text_);
    return flat_->view();
}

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

Utf16Range TextStorage::clampRead(Utf16Range range) const {
    const std::int64_t start = std::clamp<std::int64_t>(range.location, 0, length());
    const std::int64_t end = std::clamp<std::int64_t>(range.end(), start, length());
    return {start, end - start};
}

void TextStorage::replaceRuns(Utf16Range range, std::vector<AttributeRun> runs) {
    Tree& t = *runs_;
    Node *before, *rest, *middle, *after;
    t.split(t.root, range.location, before, rest);
    t.split(rest, range.length, middle, after);
    t.destroy(middle);
    // Neighbours of equal attributes become one run before the tree is made; the ends merge with
    // the runs beside the range as they join.
    std::size_t kept = 0;
    for (auto& run : runs) {
        if (run.length <= 0) continue;
        if (kept > 0 && sameAttributes(runs[kept - 1].attributes, run.attributes)) {
            runs[kept - 1].length += run.length;
        } else {
            if (&runs[kept] != &run) runs[kept] = std::move(run);
            runs[kept].attributes = interned_->intern(std::move(runs[kept].attributes));
            ++kept;
        }
    }
    runs.resize(kept);
    t.root = t.join(t.join(before, t.build(runs)), after);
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
    runs_->visit(runs_->root, 0, range.location, range.end(), collect);
    replaceRuns(range, std::move(runs));
}

void TextStorage::keepFlat(Utf16Range range, std::u16string_view text) {
    if (!flat_) return;
    try {
        flat_->replace(static_cast<std::size_t>(range.location), static_cast<std::size_t>(range.length), text);
    } catch (...) {
        flat_.reset();
    }
}

void TextStorage::replaceCharacters(Utf16Range range, std::u16string_view text) {
    checkMutable(range);
    compares_ = false;
    std::shared_ptr<const Attributes> attributes = emptyAttributes();
    if (length() > 0) {
        const std::int64_t from = range.length > 0 ? range.location : std::max<std::int64_t>(0, range.location - 1);
        std::int64_t start = 0;
        if (const Node* n = runs_->find(std::min(from, length() - 1), start)) attributes = n->attributes;
    }
    const auto n = static_cast<std::int64_t>(text.size());
    text_->replace(range.location, range.length, text);
    keepFlat(range, text);
    replaceRuns(range, {{n, attributes}});
    edited(TextStorageEdit::editedCharacters | TextStorageEdit::editedAttributes, range, n - range.length);
}

void TextStorage::replaceCharacters(Utf16Range range, const AttributedString& text) {
    checkMutable(range);
    compares_ = false;
    text_->replace(range.location, range.length, text.string());
    keepFlat(range, text.string());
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
    runs_->visit(runs_->root, 0, from, to, collect);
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
    std::int64_t start = 0;
    const Node* n = runs_->find(std::clamp<std::int64_t>(index, 0, length() - 1), start);
    if (effectiveRange) *effectiveRange = {start, n->length};
    return n->attributes ? *n->attributes : Attributes{};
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
    std::int64_t start = 0;
    const Node* n = runs_->find(std::clamp<std::int64_t>(index, 0, length() - 1), start);
    if (effectiveRange) *effectiveRange = {start, n->length};
    if (n->attributes)
        if (const AttributeValue* v = n->attributes->get(key)) return *v;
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
    if (start > within.location) runs_->visitBackward(runs_->root, 0, within.location, start, back);
    if (end < within.end()) runs_->visit(runs_->root, 0, end, within.end(), forward);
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
    runs_->visit(runs_->root, 0, within.location, within.end(), step);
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
    runs_->visit(runs_->root, 0, within.location, within.end(), step);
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
    if (within.length > 0) runs_->visit(runs_->root, 0, within.location, within.end(), step);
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
    runs_->visit(runs_->root, 0, range.location, range.end(), collect);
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
