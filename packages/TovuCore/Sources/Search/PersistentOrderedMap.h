#pragma once

#include "TovuCore/Search/SearchText.h"

#include <algorithm>
#include <compare>
#include <cstdint>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tovu {

// The order of map keys: text in the standard text order, anything else by its own <=>.
struct PersistentKeyOrder {
    std::strong_ordering operator()(const std::string& a, const std::string& b) const {
        return search_text::compare(a, b);
    }
    template <typename Key>
    std::strong_ordering operator()(const Key& a, const Key& b) const {
        return a <=> b;
    }
};

template <typename Map>
struct PersistentOrderedMapInspector;

// An immutable ordered map: a height-balanced (AVL) tree whose nodes never change once built.
// A map value is a handle to a root; copying it is constant time, and every assignment builds a
// new root along the search path while older versions stay valid and share every untouched node.
// Readers on other threads can therefore hold a version without locks while its owner goes on
// changing its own copy.
template <typename Key, typename Value, typename Order = PersistentKeyOrder>
class PersistentOrderedMap {
    struct Node;
    using NodePtr = std::shared_ptr<const Node>;

public:
    using KeyType = Key;
    using ValueType = Value;

    struct Element {
        const Key& key;
        const Value& value;
    };

    // Walks one version in ascending key order; holds that version alive, so later assignments
    // to the map do not affect it.
    class Iterator {
    public:
        using iterator_category = std::input_iterator_tag;
        using value_type = Element;
        using difference_type = std::ptrdiff_t;

        Iterator() = default;
        explicit Iterator(NodePtr root) : root_(std::move(root)) { descend(root_.get()); }

        Element operator*() const { return {stack_.back()->key, stack_.back()->value}; }
        Iterator& operator++() {
            const Node* node = stack_.back();
            stack_.pop_back();
            descend(node->right.get());
            return *this;
        }
        void operator++(int) { ++*this; }
        bool operator==(std::default_sentinel_t) const { return stack_.empty(); }

    private:
        void descend(const Node* node) {
            for (; node; node = node->left.get()) stack_.push_back(node);
        }

        NodePtr root_;
        std::vector<const Node*> stack_;
    };

    PersistentOrderedMap() = default;

    // The stored value, or nullptr; the pointer stays valid while this version (or a copy) lives.
    const Value* find(const Key& key) const {
        for (const Node* node = root_.get(); node;) {
            const auto order = Order()(key, node->key);
            if (order == 0) return &node->value;
            node = order < 0 ? node->left.get() : node->right.get();
        }
        return nullptr;
    }

    std::optional<Value> operator[](const Key& key) const {
        const Value* value = find(key);
        return value ? std::optional<Value>(*value) : std::nullopt;
    }

    // Inserts the key or replaces its value; none removes the key. Afterwards
    // lastAllocatedNodes() is the number of nodes this assignment built.
    void set(const Key& key, std::optional<Value> value) {
        lastAllocatedNodes_ = 0;
        root_ = replacing(root_, key, value ? &*value : nullptr);
    }

    std::int64_t count() const { return root_ ? root_->count : 0; }
    bool isEmpty() const { return !root_; }
    std::int64_t lastAllocatedNodes() const { return lastAllocatedNodes_; }

    std::optional<Element> first() const {
        const Node* node = root_.get();
        if (!node) return std::nullopt;
        while (node->left) node = node->left.get();
        return Element{node->key, node->value};
    }

    Iterator begin() const { return Iterator(root_); }
    std::default_sentinel_t end() const { return {}; }

private:
    friend struct PersistentOrderedMapInspector<PersistentOrderedMap>;

    struct Node {
        Node(Key k, Value v, NodePtr l, NodePtr r)
            : key(std::move(k)),
              value(std::move(v)),
              left(std::move(l)),
              right(std::move(r)),
              height(1 + std::max(heightOf(left), heightOf(right))),
              count(1 + countOf(left) + countOf(right)) {}

        const Key key;
        const Value value;
        const NodePtr left;
        const NodePtr right;
        const std::int64_t height;
        const std::int64_t count;
    };

    static std::int64_t heightOf(const NodePtr& node) { return node ? node->height : 0; }
    static std::int64_t countOf(const NodePtr& node) { return node ? node->count : 0; }

    NodePtr make(const Key& key, const Value& value, NodePtr left, NodePtr right) {
        ++lastAllocatedNodes_;
        return std::make_shared<const Node>(key, value, std::move(left), std::move(right));
    }

    // Every level of the search path is rebuilt, even when nothing below it changed.
    NodePtr replacing(const NodePtr& node, const Key& key, const Value* value) {
        if (!node) return value ? make(key, *value, nullptr, nullptr) : nullptr;
        const auto order = Order()(key, node->key);
        if (order < 0) return balanced(node->key, node->value, replacing(node->left, key, value), node->right);
        if (order > 0) return balanced(node->key, node->value, node->left, replacing(node->right, key, value));
        // The key as passed is stored, so a new spelling of an equivalent text replaces the old.
        if (value) return make(key, *value, node->left, node->right);
        if (!node->right) return node->left;
        if (!node->left) return node->right;
        const Node* successor = node->right.get();
        while (successor->left) successor = successor->left.get();
        NodePtr right = replacing(node->right, successor->key, nullptr);
        return balanced(successor->key, successor->value, node->left, std::move(right));
    }

    NodePtr balanced(const Key& key, const Value& value, const NodePtr& a, const NodePtr& b) {
        if (heightOf(a) > heightOf(b) + 1) {
            const NodePtr& a1 = a->left;
            const NodePtr& a2 = a->right;
            if (a2 && heightOf(a2) > heightOf(a1)) {
                NodePtr left = make(a->key, a->value, a1, a2->left);
                NodePtr right = make(key, value, a2->right, b);
                return make(a2->key, a2->value, std::move(left), std::move(right));
            }
            NodePtr right = make(key, value, a2, b);
            return make(a->key, a->value, a1, std::move(right));
        }
        if (heightOf(b) > heightOf(a) + 1) {
            const NodePtr& b1 = b->left;
            const NodePtr& b2 = b->right;
            if (b1 && heightOf(b1) > heightOf(b2)) {
                NodePtr left = make(key, value, a, b1->left);
                NodePtr right = make(b->key, b->value, b1->right, b2);
                return make(b1->key, b1->value, std::move(left), std::move(right));
            }
            NodePtr left = make(key, value, a, b1);
            return make(b->key, b->value, std::move(left), b2);
        }
        return make(key, value, a, b);
    }

    NodePtr root_;
    std::int64_t lastAllocatedNodes_ = 0;
};

}  // namespace tovu
