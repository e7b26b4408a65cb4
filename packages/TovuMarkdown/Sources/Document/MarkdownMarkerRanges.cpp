/*
 * Holds the copying, growth and comparison of the marker list. The packed ranges and the heap
 * pointer share storage, and capacity_ says which is live: 0 means packed, anything else means an
 * owned array.
 */
#include "TovuMarkdown/Document/MarkdownMarkerRanges.h"

#include <algorithm>
#include <limits>

namespace tovu {

using platform::Utf16Range;

MarkdownMarkerRanges::MarkdownMarkerRanges(const std::vector<Utf16Range>& ranges) {
    if (ranges.size() > inlineCapacity) moveToHeap(ranges.size());
    for (const Utf16Range range : ranges) push_back(range);
}

MarkdownMarkerRanges::MarkdownMarkerRanges(const MarkdownMarkerRanges& other) {
    if (other.capacity_ == 0) {
        std::copy(std::begin(other.packed_), std::end(other.packed_), std::begin(packed_));
        size_ = other.size_;
        return;
    }
    moveToHeap(other.size_);
    std::copy(other.heap_, other.heap_ + other.size_, heap_);
    size_ = other.size_;
}

MarkdownMarkerRanges& MarkdownMarkerRanges::operator=(const MarkdownMarkerRanges& other) {
    if (this != &other) {
        // The copy is made first, so an allocation that throws leaves this list unchanged.
        MarkdownMarkerRanges copy(other);
        *this = std::move(copy);
    }
    return *this;
}

void MarkdownMarkerRanges::moveToHeap(std::size_t capacity) {
    capacity = std::max<std::size_t>({capacity, 2 * inlineCapacity, size_});
    auto* ranges = new Utf16Range[capacity];
    // The old ranges must be read before heap_ is assigned, since that overwrites the packed ones.
    for (std::size_t k = 0; k < size_; ++k) ranges[k] = (*this)[k];
    if (capacity_ != 0) delete[] heap_;
    heap_ = ranges;
    capacity_ = static_cast<uint32_t>(capacity);
}

// Reached by a third range or one that does not fit inline; a full array doubles, 4 to 8.
void MarkdownMarkerRanges::pushToHeap(Utf16Range range) {
    if (capacity_ == 0) {
        moveToHeap(size_ + 1);
    } else if (size_ == capacity_) {
        moveToHeap(2 * static_cast<std::size_t>(capacity_));
    }
    heap_[size_++] = range;
}

bool operator==(const MarkdownMarkerRanges& a, const MarkdownMarkerRanges& b) {
    if (a.size_ != b.size_) return false;
    for (std::size_t k = 0; k < a.size_; ++k) {
        if (a[k] != b[k]) return false;
    }
    return true;
}

}  // namespace tovu
