#include "TovuUI/Text/TextStorage.h"

#include <algorithm>
#include <random>
#include <unordered_map>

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

namespace {
std::shared_ptr<const Attributes> emptyAttributes() {
    static const auto empty = std::make_shared<const Attributes>();
    return empty;
}
}  // namespace

TextStorage::TextStorage() : runs_(std::make_unique<Tree>()) {}

TextStorage::TextStorage(std::u16string text, const Attributes& attributes) : TextStorage() {
    text_ = std::move(text);
    if (!text_.empty()) runs_->root = runs_->make(length(), std::make_shared<const Attributes>(attributes));
}

TextStorage::TextStorage(const AttributedString& text) : TextStorage() {
    text_ = text.string();
    for (const auto& run : text.runs()) runs_->root = runs_->join(runs_->root, runs_->make(run.length, run.attributes));
}

TextStorage::~TextStorage() = default;

std::size_t TextStorage::runCount() const { return runs_->count; }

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
    Node* inserted = nullptr;
    for (auto& run : runs)
        if (run.length > 0) inserted = t.join(inserted, t.make(run.length, std::move(run.attributes)));
    t.root = t.join(t.join(before, inserted), after);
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

void TextStorage::replaceCharacters(Utf16Range range, std::u16string_view text) {
    checkMutable(range);
    std::shared_ptr<const Attributes> attributes = emptyAttributes();
    if (length() > 0) {
        const std::int64_t from = range.length > 0 ? range.location : std::max<std::int64_t>(0, range.location - 1);
        std::int64_t start = 0;
        if (const Node* n = runs_->find(std::min(from, length() - 1), start)) attributes = n->attributes;
    }
    const auto n = static_cast<std::int64_t>(text.size());
    text_.replace(static_cast<std::size_t>(range.location), static_cast<std::size_t>(range.length), text);
    replaceRuns(range, {{n, attributes}});
    edited(TextStorageEdit::editedCharacters | TextStorageEdit::editedAttributes, range, n - range.length);
}

void TextStorage::replaceCharacters(Utf16Range range, const AttributedString& text) {
    checkMutable(range);
    text_.replace(static_cast<std::size_t>(range.location), static_cast<std::size_t>(range.length), text.string());
    replaceRuns(range, text.runs());
    edited(TextStorageEdit::editedCharacters | TextStorageEdit::editedAttributes, range, text.length() - range.length);
}

void TextStorage::setAttributedString(const AttributedString& text) { replaceCharacters({0, length()}, text); }

void TextStorage::setAttributes(const Attributes& attributes, Utf16Range range) {
    checkMutable(range);
    if (range.length == 0) return;
    replaceRuns(range, {{range.length, std::make_shared<const Attributes>(attributes)}});
    edited(TextStorageEdit::editedAttributes, range, 0);
}

void TextStorage::addAttribute(AttributeKey key, const AttributeValue& value, Utf16Range range) {
    checkMutable(range);
    if (range.length == 0) return;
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
    transformRuns(range, [&](const Attributes& a) {
        Attributes changed = a;
        changed.remove(key);
        return changed;
    });
    edited(TextStorageEdit::editedAttributes, range, 0);
}

Attributes TextStorage::attributes(std::int64_t index, Utf16Range* effectiveRange) const {
    if (text_.empty()) {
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

std::optional<AttributeValue> TextStorage::attribute(AttributeKey key, std::int64_t index, Utf16Range* effectiveRange) const {
    Attributes a = attributes(index, effectiveRange);
    if (const AttributeValue* v = a.get(key)) return *v;
    return std::nullopt;
}

std::optional<AttributeValue> TextStorage::attribute(AttributeKey key, std::int64_t index, Utf16Range* longest,
                                                     Utf16Range inRange) const {
    Utf16Range run;
    std::optional<AttributeValue> value = attribute(key, index, &run);
    if (!longest) return value;
    if (text_.empty()) {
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
    auto step = [&](std::int64_t start, std::int64_t runLength, const std::shared_ptr<const Attributes>& a) {
        const std::int64_t s = std::max(start, within.location), e = std::min(start + runLength, within.end());
        body(a ? *a : Attributes{}, {s, e - s}, stop);
        return !stop;
    };
    runs_->visit(runs_->root, 0, within.location, within.end(), step);
}

AttributedString TextStorage::attributedSubstring(Utf16Range range) const {
    const Utf16Range within = clampRead(range);
    AttributedString result;
    auto step = [&](std::int64_t start, std::int64_t runLength, const std::shared_ptr<const Attributes>& a) {
        const std::int64_t s = std::max(start, within.location), e = std::min(start + runLength, within.end());
        result.append(std::u16string_view(text_).substr(static_cast<std::size_t>(s), static_cast<std::size_t>(e - s)), a);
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
        pending_ = TextStorageEdit{mask, changed, delta};
    } else {
        // Carry the earlier range into the new text's positions, then cover this edit too.
        TextStorageEdit& p = *pending_;
        const std::int64_t oldStart = p.editedRange.location, oldEnd = p.editedRange.end();
        std::int64_t start = std::min(oldStart, range.location);
        if (oldStart >= range.end()) start = std::min(oldStart + delta, range.location);
        const std::int64_t end = oldEnd <= range.location ? std::max(oldEnd, changed.end())
                                                          : std::max(oldEnd + delta, changed.end());
        p.editedRange = {start, std::max<std::int64_t>(0, end - start)};
        p.mask |= mask;
        p.changeInLength += delta;
    }
    if (editingDepth_ == 0) processEditing();
}

void TextStorage::processEditing() {
    if (!pending_) return;
    const TextStorageEdit edit = *pending_;
    pending_.reset();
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
