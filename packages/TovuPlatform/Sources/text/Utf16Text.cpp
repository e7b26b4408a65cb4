#include "TovuPlatform/text/Utf16Text.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <cstring>

namespace tovu::platform {

namespace {

constexpr int64_t maxPosition = std::numeric_limits<int64_t>::max();
constexpr int64_t minPosition = std::numeric_limits<int64_t>::min();

// Whether any of the four units packed in a word could end a line or paragraph: a unit below
// U+000E, U+0085, U+2028 or U+2029. Exact for "none": a word it passes holds no terminator.
constexpr bool mayHoldTerminator(uint64_t word) {
    constexpr uint64_t ones = 0x0001000100010001, highs = 0x8000800080008000;
    const auto anyZero = [](uint64_t value) { return ((value - ones) & ~value & highs) != 0; };
    const bool anyBelow = ((word - ones * 0x000E) & ~word & highs) != 0;
    return anyBelow || anyZero(word ^ (ones * 0x0085)) || anyZero((word | ones) ^ (ones * 0x2029));
}

// The first terminator at or after `index`, or the text's length. A line of a megabyte is walked
// for every line bound asked of it; four units are ruled out at a time.
template <typename IsTerminator>
int64_t nextTerminator(std::u16string_view text, int64_t index, IsTerminator isTerminator) {
    const auto length = static_cast<int64_t>(text.size());
    while (index + 4 <= length) {
        uint64_t word;
        std::memcpy(&word, text.data() + index, sizeof word);
        if (mayHoldTerminator(word)) {
            for (int64_t k = index; k < index + 4; ++k) {
                if (isTerminator(text[static_cast<std::size_t>(k)])) return k;
            }
        }
        index += 4;
    }
    while (index < length && !isTerminator(text[static_cast<std::size_t>(index)])) ++index;
    return index;
}

template <typename IsTerminator>
LineBounds boundsOf(std::u16string_view text, Utf16Range range, IsTerminator isTerminator) {
    const auto length = static_cast<int64_t>(text.size());
    const auto at = [&](int64_t i) { return text[static_cast<std::size_t>(i)]; };
    const Utf16Range clamped = clampedRange(range, text);

    // Back up to the first unit of the line holding the location. On the LF of a CR LF, the CR
    // belongs to the same terminator, so the scan starts before it.
    int64_t start = clamped.location;
    if (start > 0 && start < length && at(start) == u'\n' && at(start - 1) == u'\r') --start;
    while (start > 0 && !isTerminator(at(start - 1))) --start;

    // Walk forward from the last unit of the range (an empty range: its location) to the end of
    // that line's terminator.
    int64_t index = clamped.length > 0 ? clamped.end() - 1 : clamped.location;
    LineBounds bounds;
    bounds.start = start;
    if (index < length && at(index) == u'\n') {
        bounds.contentsEnd = (index > 0 && at(index - 1) == u'\r') ? index - 1 : index;
        bounds.end = index + 1;
        return bounds;
    }
    index = nextTerminator(text, index, isTerminator);
    if (index >= length) {
        bounds.contentsEnd = bounds.end = length;
        return bounds;
    }
    bounds.contentsEnd = index;
    bounds.end = (at(index) == u'\r' && index + 1 < length && at(index + 1) == u'\n') ? index + 2 : index + 1;
    return bounds;
}

}  // namespace

int64_t saturatingAdd(int64_t a, int64_t b) {
    if (b > 0 && a > maxPosition - b) return maxPosition;
    if (b < 0 && a < minPosition - b) return minPosition;
    return a + b;
}

int64_t saturatingSubtract(int64_t a, int64_t b) {
    if (b < 0 && a > maxPosition + b) return maxPosition;
    if (b > 0 && a < minPosition + b) return minPosition;
    return a - b;
}

std::optional<Utf16Range> Utf16Range::intersection(Utf16Range other) const {
    const int64_t start = std::max(location, other.location);
    const int64_t stop = std::min(end(), other.end());
    if (stop <= start) return std::nullopt;
    return Utf16Range{start, stop - start};
}

Utf16Range Utf16Range::unionWith(Utf16Range other) const {
    const int64_t start = std::min(location, other.location);
    const int64_t stop = std::max(end(), other.end());
    return rangeFromBounds(start, stop);
}

Utf16Range Utf16Range::shifted(int64_t delta) const { return {saturatingAdd(location, delta), length}; }

Utf16Range rangeFromBounds(int64_t start, int64_t end) {
    if (end <= start) return {start, 0};
    return {start, saturatingSubtract(end, start)};
}

Utf16Range wholeRange(std::u16string_view text) { return {0, static_cast<int64_t>(text.size())}; }

Utf16Range clampedRange(Utf16Range range, std::u16string_view text) {
    const auto length = static_cast<int64_t>(text.size());
    const int64_t start = std::clamp<int64_t>(range.location, 0, length);
    const int64_t stop = std::clamp<int64_t>(range.end(), start, length);
    return {start, stop - start};
}

std::u16string_view substring(std::u16string_view text, Utf16Range range) {
    const Utf16Range clamped = clampedRange(range, text);
    return text.substr(static_cast<std::size_t>(clamped.location), static_cast<std::size_t>(clamped.length));
}

std::size_t findUnits(std::u16string_view text, std::u16string_view needle, std::size_t from) {
    const std::size_t count = needle.size();
    if (count == 0 || from > text.size() || text.size() - from < count) return std::u16string_view::npos;
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t size = text.size() * sizeof(char16_t);
    // The low byte of the last unit; a hit in either byte of a unit is checked against the needle.
    const auto last = static_cast<unsigned char>(needle.back() & 0xFF);
    for (std::size_t at = (from + count - 1) * sizeof(char16_t); at < size;) {
        const void* found = std::memchr(bytes + at, last, size - at);
        if (found == nullptr) break;
        const auto offset = static_cast<std::size_t>(static_cast<const unsigned char*>(found) - bytes);
        const std::size_t start = offset / sizeof(char16_t) + 1 - count;
        if (text.substr(start, count) == needle) return start;
        at = offset + 1;
    }
    return std::u16string_view::npos;
}

bool isLineTerminator(char16_t unit) {
    return unit == u'\n' || unit == u'\r' || unit == u'\u0085' || unit == u'\u2028' || unit == u'\u2029';
}

bool isParagraphTerminator(char16_t unit) { return unit == u'\n' || unit == u'\r' || unit == u'\u2029'; }

// The tests are spelled out as lambdas so that the unit loops inline them.
LineBounds lineBounds(std::u16string_view text, Utf16Range range) {
    return boundsOf(text, range, [](char16_t unit) {
        return unit == u'\n' || unit == u'\r' || unit == u'\u0085' || unit == u'\u2028' || unit == u'\u2029';
    });
}

LineBounds paragraphBounds(std::u16string_view text, Utf16Range range) {
    return boundsOf(text, range, [](char16_t unit) { return unit == u'\n' || unit == u'\r' || unit == u'\u2029'; });
}

Utf16Range lineRange(std::u16string_view text, Utf16Range range) { return lineBounds(text, range).range(); }

Utf16Range paragraphRange(std::u16string_view text, Utf16Range range) { return paragraphBounds(text, range).range(); }

Utf16Range findLiteral(std::u16string_view text, std::u16string_view needle, Utf16Range within, bool backwards) {
    const Utf16Range notFound{Utf16Range::notFound, 0};
    if (needle.empty()) return notFound;
    const std::u16string_view haystack = substring(text, within);
    const int64_t base = clampedRange(within, text).location;
    const std::size_t found = backwards ? haystack.rfind(needle) : haystack.find(needle);
    if (found == std::u16string_view::npos) return notFound;
    return {base + static_cast<int64_t>(found), static_cast<int64_t>(needle.size())};
}

Utf16Range findLiteral(std::u16string_view text, std::u16string_view needle) {
    return findLiteral(text, needle, wholeRange(text));
}

bool isLetterOrNumber(char32_t scalar) {
    const auto mask = U_GET_GC_MASK(static_cast<UChar32>(scalar));
    return (mask & (U_GC_L_MASK | U_GC_N_MASK)) != 0;
}

char32_t scalarAt(std::u16string_view text, std::size_t index) {
    const char16_t unit = text[index];
    if (unit >= 0xD800 && unit <= 0xDBFF && index + 1 < text.size()) {
        const char16_t low = text[index + 1];
        if (low >= 0xDC00 && low <= 0xDFFF)
            return 0x10000 + ((char32_t(unit) - 0xD800) << 10) + (char32_t(low) - 0xDC00);
    }
    return unit;
}

char32_t scalarBefore(std::u16string_view text, std::size_t index) {
    const char16_t unit = text[index - 1];
    if (unit >= 0xDC00 && unit <= 0xDFFF && index >= 2) {
        const char16_t high = text[index - 2];
        if (high >= 0xD800 && high <= 0xDBFF)
            return 0x10000 + ((char32_t(high) - 0xD800) << 10) + (char32_t(unit) - 0xDC00);
    }
    return unit;
}

}  // namespace tovu::platform
