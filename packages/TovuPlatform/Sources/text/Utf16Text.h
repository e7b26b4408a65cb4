#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>

// Ranges and line arithmetic over UTF-16 text, the unit in which the editor counts every
// position. Positions are signed 64-bit so that arithmetic on ranges read from anywhere can
// saturate instead of wrapping; a position past the text is clamped to its length.
namespace tovu::platform {

struct Utf16Range {
    // The location of a search that found nothing.
    static constexpr int64_t notFound = std::numeric_limits<int64_t>::max();

    int64_t location = 0;
    int64_t length = 0;

    // location + length, saturating at the largest and smallest value instead of wrapping.
    constexpr int64_t end() const {
        if (length > 0 && location > std::numeric_limits<int64_t>::max() - length)
            return std::numeric_limits<int64_t>::max();
        if (length < 0 && location < std::numeric_limits<int64_t>::min() - length)
            return std::numeric_limits<int64_t>::min();
        return location + length;
    }

    constexpr bool isNotFound() const { return location == notFound; }
    constexpr bool isEmpty() const { return length <= 0; }

    // Whether the position lies in the range: location <= position < end().
    constexpr bool contains(int64_t position) const { return position >= location && position < end(); }
    // Whether the other range lies wholly inside this one (an empty range at either end counts).
    constexpr bool contains(Utf16Range other) const { return other.location >= location && other.end() <= end(); }

    // The common part, or nothing when the two share no unit.
    std::optional<Utf16Range> intersection(Utf16Range other) const;
    // The smallest range covering both, empty ones included.
    Utf16Range unionWith(Utf16Range other) const;
    // Whether the two share at least one unit; an empty range at p meets a range that starts
    // before p and ends after p. Two empty ranges never meet.
    constexpr bool meets(Utf16Range other) const { return location < other.end() && other.location < end(); }

    // The range shifted by delta, saturating.
    Utf16Range shifted(int64_t delta) const;

    friend constexpr bool operator==(Utf16Range, Utf16Range) = default;
};

// Saturating addition and subtraction for positions.
int64_t saturatingAdd(int64_t a, int64_t b);
int64_t saturatingSubtract(int64_t a, int64_t b);

// A range made of start and end (end below start gives an empty range at start).
Utf16Range rangeFromBounds(int64_t start, int64_t end);

// The whole text as a range.
Utf16Range wholeRange(std::u16string_view text);

// The range clamped into 0...length of the text.
Utf16Range clampedRange(Utf16Range range, std::u16string_view text);

// The view of the units in the range (clamped into the text).
std::u16string_view substring(std::u16string_view text, Utf16Range range);

// Where the lines (or paragraphs) that cover a range start and end:
//   start        the first unit of the first line,
//   contentsEnd  where the last line's text ends, before its terminator,
//   end          after the last line's terminator (CR LF counts as one).
struct LineBounds {
    int64_t start = 0;
    int64_t contentsEnd = 0;
    int64_t end = 0;
    Utf16Range range() const { return {start, end - start}; }
    Utf16Range contentsRange() const { return {start, contentsEnd - start}; }
    friend bool operator==(const LineBounds&, const LineBounds&) = default;
};

// Lines end at LF, CR, CR LF, U+0085, U+2028 and U+2029; paragraphs at LF, CR, CR LF and U+2029.
// The lines covering a range are those containing its first unit through those containing its
// last (an empty range: the line containing its location). A position on the LF of a CR LF belongs
// to the line that CR LF ends; a position equal to the text's length belongs to the last line,
// which is empty when the text ends with a terminator. A range past the text is clamped.
LineBounds lineBounds(std::u16string_view text, Utf16Range range);
LineBounds paragraphBounds(std::u16string_view text, Utf16Range range);
Utf16Range lineRange(std::u16string_view text, Utf16Range range);
Utf16Range paragraphRange(std::u16string_view text, Utf16Range range);

bool isLineTerminator(char16_t unit);
bool isParagraphTerminator(char16_t unit);

// Literal search (unit by unit, no normalisation or case folding) for needle within the range of
// the text; the first match, or the last one when backwards. An empty needle is never found.
// The result has location Utf16Range::notFound when nothing matches.
Utf16Range findLiteral(std::u16string_view text, std::u16string_view needle, Utf16Range within, bool backwards = false);
Utf16Range findLiteral(std::u16string_view text, std::u16string_view needle);

// The first index at or after `from` where `needle` starts, or npos: the answer of
// `text.find(needle, from)` for a needle that is not empty, found by memchr on the bytes of its last
// unit, many units at a time, each hit checked as whole units. Fast where that unit is rare.
std::size_t findUnits(std::u16string_view text, std::u16string_view needle, std::size_t from = 0);

// Letters and numbers: the general categories L* and N*.
bool isLetterOrNumber(char32_t scalar);

// The scalar at a unit index: a surrogate pair decodes whole; a lone surrogate is itself. The
// index must lie inside the text.
char32_t scalarAt(std::u16string_view text, std::size_t index);
// The scalar that ends just before the index (index > 0).
char32_t scalarBefore(std::u16string_view text, std::size_t index);

}  // namespace tovu::platform
