#pragma once

#include <algorithm>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tovu::webpage {

// The kept attributes of one start tag: a map from name to value, held as a short sorted list
// because a tag keeps at most a handful, and a page's token list holds one per tag.
//
// Contract: names are unique and in ascending order; emplace() keeps the first value of a name.
class HTMLAttributes {
public:
    using value_type = std::pair<std::string, std::string>;
    using const_iterator = std::vector<value_type>::const_iterator;

    HTMLAttributes() = default;
    HTMLAttributes(std::initializer_list<value_type> attributes) {
        for (const auto& [name, value] : attributes) emplace(name, value);
    }

    // False when the name is already there (its first value stays).
    bool emplace(std::string name, std::string value) {
        const auto at = lowerBound(name);
        if (at != entries_.end() && at->first == name) return false;
        entries_.emplace(at, std::move(name), std::move(value));
        return true;
    }

    const_iterator find(std::string_view name) const {
        const auto at = lowerBound(name);
        return at != entries_.end() && at->first == name ? const_iterator(at) : entries_.end();
    }
    bool contains(std::string_view name) const { return find(name) != entries_.end(); }

    const_iterator begin() const { return entries_.begin(); }
    const_iterator end() const { return entries_.end(); }
    bool empty() const { return entries_.empty(); }
    std::size_t size() const { return entries_.size(); }

    friend bool operator==(const HTMLAttributes&, const HTMLAttributes&) = default;

private:
    std::vector<value_type>::iterator lowerBound(std::string_view name) {
        return std::lower_bound(entries_.begin(), entries_.end(), name,
                                [](const value_type& entry, std::string_view key) { return entry.first < key; });
    }
    std::vector<value_type>::const_iterator lowerBound(std::string_view name) const {
        return std::lower_bound(entries_.begin(), entries_.end(), name,
                                [](const value_type& entry, std::string_view key) { return entry.first < key; });
    }

    std::vector<value_type> entries_;
};

}  // namespace tovu::webpage
