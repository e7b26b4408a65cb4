#pragma once

#include "TovuPlatform/text/Utf16Text.h"

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <limits>
#include <vector>

namespace tovu {

// The syntax ranges of one span (its "**", its "[" and "](url)", a table row's pipes), in the
// order the scanner gave them.
//
// Contract:
// - Behaves as a read-mostly list of Utf16Range values: size, indexing, front and back, and
//   iteration yield ranges by value; push_back appends. Equal when the ranges are equal in order.
// - Up to two ranges whose location and length both lie in [0, 2^32) are held inside the object
//   with no allocation: a note dense with tags or emphasis makes hundreds of thousands of spans
//   of one or two markers each, and an allocation per span was much of what parsing it cost.
//   More ranges, or any range outside that span of values (negative, not found), move all of them
//   to one heap array of full ranges. Which form holds them is invisible to readers.
// - Copies are deep; a moved-from list is empty.
class MarkdownMarkerRanges {
public:
    using value_type = platform::Utf16Range;

    class const_iterator {
    public:
        using iterator_category = std::input_iterator_tag;
        using value_type = platform::Utf16Range;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = platform::Utf16Range;

        const_iterator() = default;
        platform::Utf16Range operator*() const { return (*owner_)[index_]; }
        const_iterator& operator++() {
            ++index_;
            return *this;
        }
        const_iterator operator++(int) {
            const_iterator before = *this;
            ++index_;
            return before;
        }
        difference_type operator-(const const_iterator& other) const {
            return static_cast<difference_type>(index_) - static_cast<difference_type>(other.index_);
        }
        friend bool operator==(const const_iterator& a, const const_iterator& b) { return a.index_ == b.index_; }

    private:
        friend class MarkdownMarkerRanges;
        const_iterator(const MarkdownMarkerRanges* owner, std::size_t index) : owner_(owner), index_(index) {}
        const MarkdownMarkerRanges* owner_ = nullptr;
        std::size_t index_ = 0;
    };
    using iterator = const_iterator;

    MarkdownMarkerRanges() = default;
    MarkdownMarkerRanges(std::initializer_list<platform::Utf16Range> ranges) {
        // The scanner makes one of these for nearly every span: keep the one- and two-range
        // lists on the inline path.
        if (ranges.size() > inlineCapacity) moveToHeap(ranges.size());
        for (const platform::Utf16Range range : ranges) push_back(range);
    }
    MarkdownMarkerRanges(const std::vector<platform::Utf16Range>& ranges);
    MarkdownMarkerRanges(const MarkdownMarkerRanges& other);
    MarkdownMarkerRanges(MarkdownMarkerRanges&& other) noexcept { take(other); }
    MarkdownMarkerRanges& operator=(const MarkdownMarkerRanges& other);
    MarkdownMarkerRanges& operator=(MarkdownMarkerRanges&& other) noexcept {
        if (this != &other) {
            release();
            take(other);
        }
        return *this;
    }
    ~MarkdownMarkerRanges() { release(); }

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    platform::Utf16Range operator[](std::size_t index) const {
        if (capacity_ != 0) return heap_[index];
        return {static_cast<int64_t>(packed_[2 * index]), static_cast<int64_t>(packed_[2 * index + 1])};
    }
    platform::Utf16Range front() const { return (*this)[0]; }
    platform::Utf16Range back() const { return (*this)[size_ - 1]; }
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, size_}; }

    void push_back(platform::Utf16Range range) {
        if (capacity_ == 0 && size_ < inlineCapacity && fitsInline(range)) {
            packed_[2 * size_] = static_cast<uint32_t>(range.location);
            packed_[2 * size_ + 1] = static_cast<uint32_t>(range.length);
            ++size_;
        } else {
            pushToHeap(range);
        }
    }
    std::vector<platform::Utf16Range> vector() const { return std::vector<platform::Utf16Range>(begin(), end()); }

    friend bool operator==(const MarkdownMarkerRanges& a, const MarkdownMarkerRanges& b);

private:
    static constexpr std::size_t inlineCapacity = 2;
    static bool fitsInline(platform::Utf16Range range) {
        constexpr int64_t largest = std::numeric_limits<uint32_t>::max();
        return range.location >= 0 && range.location <= largest && range.length >= 0 && range.length <= largest;
    }
    void pushToHeap(platform::Utf16Range range);
    void moveToHeap(std::size_t capacity);
    // Takes the other's ranges, leaving it empty; this holds none before.
    void take(MarkdownMarkerRanges& other) noexcept {
        if (other.capacity_ == 0) {
            for (std::size_t k = 0; k < 2 * inlineCapacity; ++k) packed_[k] = other.packed_[k];
        } else {
            heap_ = other.heap_;
            capacity_ = other.capacity_;
            other.capacity_ = 0;
            for (auto& value : other.packed_) value = 0;
        }
        size_ = other.size_;
        other.size_ = 0;
    }
    void release() {
        if (capacity_ != 0) delete[] heap_;
        capacity_ = 0;
        size_ = 0;
        for (auto& value : packed_) value = 0;
    }

    union {
        uint32_t packed_[2 * inlineCapacity] = {};  // location, length of each range while capacity_ is 0
        platform::Utf16Range* heap_;
    };
    uint32_t size_ = 0;
    uint32_t capacity_ = 0;  // of heap_; 0 while the ranges are packed inline
};

}  // namespace tovu
