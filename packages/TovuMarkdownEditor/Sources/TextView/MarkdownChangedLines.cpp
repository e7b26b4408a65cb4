#include "TovuMarkdownEditor/TextView/MarkdownChangedLines.h"

#include "TovuMarkdownEditor/Basics/MarkdownAttributeKeys.h"
#include "TovuMarkdownEditor/Tables/MarkdownTableBlockAttachment.h"
#include "TovuMarkdownEditor/Tables/MarkdownTableBlocks.h"
#include "TovuMarkdownEditor/TextView/CommonUnits.h"
#include "TovuPlatform/json/JsonParsing.h"
#include "TovuPlatform/text/Normalization.h"
#include "TovuPlatform/text/Utf.h"

#include <unicode/uchar.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <optional>
#include <unordered_map>
#include <unordered_set>

namespace tovu {
namespace {

using platform::Utf16Range;

// The text two lines are compared by. Units below U+0300 are already in NFC and compose with
// nothing before them, so most lines skip the normalizer.
std::u16string canonical(std::u16string_view text) {
    for (char16_t unit : text)
        if (unit >= 0x300) return platform::nfc(text);
    return std::u16string(text);
}

bool isBreak(char16_t unit, bool verticalForms) {
    switch (unit) {
        case 0x0A:
        case 0x0D:
        case 0x85:
        case 0x2028:
        case 0x2029:
            return true;
        case 0x0B:
        case 0x0C:
            return verticalForms;
        default:
            return false;
    }
}

struct SplitLine {
    std::u16string_view text;
    std::int64_t location = 0;
};

// Bits 2k and 2k + 1 set when unit k of the eight at `at` could break a line: a unit at most
// U+000D or at least U+0085. Most text has none, so eight units are passed over at once.
unsigned breakCandidates(const char16_t* at) {
#if defined(__SSE2__)
    const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    // The unsigned (unit - 0x0E) >= 0x77 as a signed compare, the range moved by 0x8000.
    const __m128i moved = _mm_sub_epi16(units, _mm_set1_epi16(static_cast<short>(0x0E + 0x8000 - 0x10000)));
    const __m128i flagged = _mm_cmpgt_epi16(moved, _mm_set1_epi16(static_cast<short>(0x76 - 0x8000)));
    return static_cast<unsigned>(_mm_movemask_epi8(flagged));
#else
    unsigned flagged = 0;
    for (unsigned k = 0; k < 8; ++k)
        if (static_cast<std::uint16_t>(at[k] - 0x0E) >= 0x77) flagged |= 3u << (2 * k);
    return flagged;
#endif
}

// Every line, empty ones included; with `finalEmpty` false no empty line follows a final break
// (the shown text's enumeration), and VT and FF break lines only with `verticalForms`.
std::vector<SplitLine> splitLines(std::u16string_view text, bool verticalForms, bool finalEmpty) {
    std::vector<SplitLine> lines;
    lines.reserve(text.size() / 32 + 1);
    const char16_t* units = text.data();
    const std::size_t size = text.size();
    std::size_t start = 0, i = 0;
    while (i < size) {
        unsigned flagged = 0;
        if (size - i >= 8) {
            flagged = breakCandidates(units + i);
            if (flagged == 0) {
                i += 8;
                continue;
            }
        } else {
            for (std::size_t k = 0; k < size - i; ++k)
                if (static_cast<std::uint16_t>(units[i + k] - 0x0E) >= 0x77) flagged |= 3u << (2 * k);
            if (flagged == 0) break;
        }
        i += static_cast<std::size_t>(__builtin_ctz(flagged)) / 2;
        const char16_t unit = units[i];
        if (isBreak(unit, verticalForms)) {
            lines.push_back({text.substr(start, i - start), static_cast<std::int64_t>(start)});
            if (unit == 0x0D && i + 1 < size && units[i + 1] == 0x0A) ++i;
            start = i + 1;
        }
        ++i;
    }
    if (finalEmpty || start < size) lines.push_back({text.substr(start), static_cast<std::int64_t>(start)});
    return lines;
}

// A line is blank when every user-perceived character starts with a White_Space scalar; the
// scalars that continue a character (extenders, joiners) are not looked at.
bool isBlank(std::u16string_view line) {
    for (std::size_t i = 0; i < line.size();) {
        const char32_t scalar = platform::scalarAt(line, i);
        i += scalar > 0xFFFF ? 2 : 1;
        if (u_hasBinaryProperty(static_cast<UChar32>(scalar), UCHAR_WHITE_SPACE)) continue;
        if (u_hasBinaryProperty(static_cast<UChar32>(scalar), UCHAR_GRAPHEME_EXTEND) || scalar == 0x200D) continue;
        return false;
    }
    return true;
}

// Spaces (Unicode space separators) and tabs off both ends; line breaks stay.
std::u16string_view trimmedSpaces(std::u16string_view text) {
    auto isSpace = [](char16_t unit) { return unit == u'\t' || u_charType(unit) == U_SPACE_SEPARATOR; };
    std::size_t start = 0, end = text.size();
    while (start < end && isSpace(text[start])) ++start;
    while (end > start && isSpace(text[end - 1])) --end;
    return text.substr(start, end - start);
}

// A line as it is compared: the text it is compared by (its NFC form when that differs from the
// line) and a hash of that text.
struct KeyedLine {
    std::u16string_view key;
    std::uint64_t hash = 0;
};

std::uint64_t mixed(std::uint64_t a, std::uint64_t b) {
    const unsigned __int128 product = static_cast<unsigned __int128>(a) * b;
    return static_cast<std::uint64_t>(product) ^ static_cast<std::uint64_t>(product >> 64);
}

struct LineHash {
    std::uint64_t hash = 0;
    bool wide = false;  // some unit is at or above U+0100
};

// A 64-bit hash of a line's units, sixteen bytes a step, the steps' products independent of one
// another. Lines with equal hashes are still compared by text, so a collision costs a
// comparison, never a wrong record.
LineHash hashed(std::u16string_view text) {
    constexpr std::uint64_t k0 = 0xa0761d6478bd642full, k1 = 0xe7037ed1a0b428dbull, k2 = 0x8ebc6af09c88c6e3ull;
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t size = text.size() * sizeof(char16_t);
    std::uint64_t h = k0 ^ size, high = 0, a = 0, b = 0;
    auto step = [&] {
        high |= a | b;
        h = ((h << 23) | (h >> 41)) ^ mixed(a ^ k1, b ^ k2);
    };
    if (size >= 16) {
        // The last step reads the last sixteen bytes, overlapping the one before: no branch on
        // the length's remainder.
        for (std::size_t at = 0; at + 16 < size; at += 16) {
            std::memcpy(&a, bytes + at, 8);
            std::memcpy(&b, bytes + at + 8, 8);
            step();
        }
        std::memcpy(&a, bytes + size - 16, 8);
        std::memcpy(&b, bytes + size - 8, 8);
    } else if (size > 8) {
        std::memcpy(&a, bytes, 8);
        std::memcpy(&b, bytes + 8, size - 8);
    } else if (size > 0) {
        std::memcpy(&a, bytes, size);
    }
    step();
    return {mixed(h, k1 ^ size), (high & 0xFF00FF00FF00FF00ull) != 0};
}

// Units below U+0300 are in NFC and compose with nothing before them: only lines with a unit at or
// above it go through the normalizer, their forms kept in `normalized`.
KeyedLine keyed(std::u16string_view line, std::deque<std::u16string>& normalized) {
    const LineHash plain = hashed(line);
    if (plain.wide && std::any_of(line.begin(), line.end(), [](char16_t unit) { return unit >= 0x300; })) {
        const std::u16string_view key = normalized.emplace_back(platform::nfc(line));
        return {key, hashed(key).hash};
    }
    return {line, plain.hash};
}

bool canonicallyEqual(std::u16string_view a, std::u16string_view b, std::deque<std::u16string>& normalized) {
    if (a == b) return true;
    const auto wide = [](char16_t unit) { return unit >= 0x300; };
    if (std::none_of(a.begin(), a.end(), wide) && std::none_of(b.begin(), b.end(), wide)) return false;
    return keyed(a, normalized).key == keyed(b, normalized).key;
}

// A line of a text read where it lies: its units [start, end) and the start of the next line,
// `noLine` after the last. A position one past the text's end (`past`) stands after its last line.
constexpr std::size_t noLine = static_cast<std::size_t>(-1);

struct TextLine {
    std::size_t start = 0, end = 0, next = noLine;
};

class Lines {
public:
    explicit Lines(std::u16string_view text) : text_(text) {}

    std::u16string_view text() const { return text_; }
    std::size_t size() const { return text_.size(); }
    std::size_t past() const { return text_.size() + 1; }
    std::u16string_view of(const TextLine& line) const { return text_.substr(line.start, line.end - line.start); }

    // The index of the first break unit at or after `from`, or the text's size; `wide` is set
    // when a unit passed over is at or above U+0300 (the line may need its NFC form).
    std::size_t nextBreak(std::size_t from, bool* wide = nullptr) const {
        const char16_t* units = text_.data();
        const std::size_t size = text_.size();
        for (std::size_t i = from; i < size;) {
            const std::size_t step = std::min<std::size_t>(8, size - i);
            unsigned flagged = 0;
            if (step == 8) {
                flagged = breakCandidates(units + i);
            } else {
                for (std::size_t k = 0; k < step; ++k)
                    if (static_cast<std::uint16_t>(units[i + k] - 0x0E) >= 0x77) flagged |= 3u << (2 * k);
            }
            while (flagged != 0) {
                const unsigned k = static_cast<unsigned>(__builtin_ctz(flagged)) / 2;
                if (isBreak(units[i + k], true)) return i + k;
                if (wide && units[i + k] >= 0x300) *wide = true;
                flagged &= ~(3u << (2 * k));
            }
            i += step;
        }
        return size;
    }

    // The start of the line after the first break found from `from` on, or noLine.
    std::size_t startAfterBreakFrom(std::size_t from) const {
        const std::size_t at = nextBreak(from);
        if (at == size()) return noLine;
        return at + (text_[at] == u'\r' && at + 1 < size() && text_[at + 1] == u'\n' ? 2 : 1);
    }

    // The first line start at or after `at`, or noLine.
    std::size_t firstStartFrom(std::size_t at) const { return at == 0 ? 0 : startAfterBreakFrom(at - 1); }

    TextLine at(std::size_t start, bool* wide = nullptr) const {
        const std::size_t end = nextBreak(start, wide);
        if (end == size()) return {start, end, noLine};
        return {start, end, end + (text_[end] == u'\r' && end + 1 < size() && text_[end + 1] == u'\n' ? 2 : 1)};
    }

    // The line ending just before the line start `next` (or the last line, for `past()`).
    TextLine before(std::size_t next) const {
        std::size_t end = size();
        if (next != past()) {
            end = next - 1;
            if (text_[end] == u'\n' && end > 0 && text_[end - 1] == u'\r') --end;
        }
        std::size_t start = end;
        while (start > 0 && !isBreak(text_[start - 1], true)) --start;
        return {start, end, next == past() ? noLine : next};
    }

    // How many lines start before the line start `at`.
    std::size_t countBefore(std::size_t at) const {
        std::size_t count = 0;
        for (std::size_t start = 0; start < at && start != noLine; start = startAfterBreakFrom(start)) ++count;
        return count;
    }

    // Where the lines of a stretch from the line start `from`, alike in another text for `alike`
    // units, stop being sure to be the same lines there: the start after the last break that ends
    // before the last alike unit (a CR there may be followed by an LF in one text only).
    std::size_t lastAlikeStart(std::size_t from, std::size_t alike) const {
        if (alike < 2) return from;
        for (std::size_t i = from + alike - 1; i-- > from;) {
            if (!isBreak(text_[i], true)) continue;
            return i + (text_[i] == u'\r' && i + 1 < from + alike && text_[i + 1] == u'\n' ? 2 : 1);
        }
        return from;
    }

private:
    std::u16string_view text_;
};

// The keys of the newer text's unmatched lines: for each, how many lines of the older text's
// changed part have it and how many newer lines with it were met so far. Open addressing over
// the keys' hashes; a key's length is noted too, so that a line of units below U+0300 (its own
// key) whose length no key has is passed over without hashing.
class Tally {
public:
    static constexpr std::size_t none = static_cast<std::size_t>(-1);

    explicit Tally(std::size_t expected) {
        std::size_t capacity = 16;
        while (capacity < expected * 2) capacity *= 2;
        slots_.assign(capacity, none);
        mask_ = capacity - 1;
    }

    std::size_t add(const KeyedLine& line) {
        std::size_t& slot = find(line);
        if (slot == none) {
            slot = keys_.size();
            keys_.push_back(line);
            older_.push_back(0);
            met_.push_back(0);
            const std::size_t length = line.key.size();
            if (length >= lengths_.size()) lengths_.resize(length + 1, false);
            lengths_[length] = true;
        }
        return slot;
    }

    std::size_t at(const KeyedLine& line) { return find(line); }
    bool mayHold(std::size_t length) const { return length < lengths_.size() && lengths_[length]; }

    void countOlder(std::size_t key) { ++older_[key]; }
    // Meets one more newer line with the key: true while the older lines still have one for it.
    bool meet(std::size_t key) { return ++met_[key] <= older_[key]; }

private:
    std::size_t& find(const KeyedLine& line) {
        for (std::size_t at = line.hash & mask_;; at = (at + 1) & mask_) {
            std::size_t& slot = slots_[at];
            if (slot == none || (keys_[slot].hash == line.hash && keys_[slot].key == line.key)) return slot;
        }
    }

    std::vector<std::size_t> slots_;
    std::size_t mask_ = 0;
    std::vector<KeyedLine> keys_;
    std::vector<std::size_t> older_, met_;
    std::vector<bool> lengths_;
};

std::vector<MarkdownChangedLines::Line> limited(std::vector<MarkdownChangedLines::Line> lines) {
    std::size_t bytes = 0, kept = 0;
    for (; kept < lines.size() && kept < MarkdownChangedLines::maxLines; ++kept) {
        bytes += platform::toUTF8(lines[kept].text).size();
        if (bytes > MarkdownChangedLines::maxTextBytes) break;
    }
    lines.resize(kept);
    return lines;
}

}  // namespace

MarkdownChangedLines::MarkdownChangedLines(std::vector<Line> lines) : lines_(limited(std::move(lines))) {}

MarkdownChangedLines MarkdownChangedLines::between(std::optional<std::u16string_view> older,
                                                   std::optional<std::u16string_view> newer) {
    if (!newer) return {};
    const Lines o(older.value_or(std::u16string_view{})), n(*newer);
    std::deque<std::u16string> normalized;

    // The common leading lines: the units alike, then line by line under canonical equivalence.
    const std::size_t alike = CommonUnits::prefix(o.text(), n.text());
    if (alike == o.size() && alike == n.size()) return {};
    std::size_t oldFrom = o.lastAlikeStart(0, alike), newFrom = oldFrom;
    while (oldFrom != noLine && newFrom != noLine) {
        const TextLine a = o.at(oldFrom), b = n.at(newFrom);
        if (!canonicallyEqual(o.of(a), n.of(b), normalized)) break;
        oldFrom = a.next;
        newFrom = b.next;
    }
    if (newFrom == noLine) return {};

    // The common trailing lines, never reaching into the leading ones: those from a line start
    // after a break inside the units alike at the ends, then line by line.
    std::size_t oldTo = o.past(), newTo = n.past();
    if (oldFrom != noLine) {
        const std::size_t tail = CommonUnits::suffix(o.text(), n.text());
        const auto shift = static_cast<std::ptrdiff_t>(n.size()) - static_cast<std::ptrdiff_t>(o.size());
        const auto moved = [&](std::size_t start) {
            return static_cast<std::size_t>(static_cast<std::ptrdiff_t>(start) + shift);
        };
        if (tail > 0) {
            const std::size_t start = o.startAfterBreakFrom(o.size() - tail);
            if (start != noLine) oldTo = start, newTo = moved(start);
        }
        bool bounded = false;
        if (oldTo != o.past() && (oldTo < oldFrom || newTo < newFrom)) {
            bounded = true;
            const auto bound =
                std::max(static_cast<std::ptrdiff_t>(oldFrom), static_cast<std::ptrdiff_t>(newFrom) - shift);
            const std::size_t start = o.firstStartFrom(static_cast<std::size_t>(bound));
            if (start == noLine)
                oldTo = o.past(), newTo = n.past();
            else
                oldTo = start, newTo = moved(start);
        }
        while (!bounded && oldTo > 0 && newTo > 0) {
            const TextLine a = o.before(oldTo), b = n.before(newTo);
            if (a.start < oldFrom || b.start < newFrom || !canonicallyEqual(o.of(a), n.of(b), normalized)) break;
            oldTo = a.start;
            newTo = b.start;
        }
    } else {
        oldFrom = oldTo;  // the older text has no line left
    }
    if (newFrom >= newTo) return {};

    // Lines are numbered from the newer text's start; the leading lines are counted only once a
    // line is recorded.
    std::vector<Line> recorded;
    std::optional<std::size_t> leading;
    std::size_t bytes = 0;
    // False once nothing more can survive the record's size limit.
    const auto record = [&](std::size_t index, const TextLine& line) {
        if (!leading) leading = n.countBefore(newFrom);
        recorded.push_back({static_cast<std::int64_t>(*leading + index), std::u16string(n.of(line))});
        bytes += platform::toUTF8(recorded.back().text).size();
        return recorded.size() <= maxLines && bytes <= maxTextBytes;
    };
    const auto next = [](const Lines& text, const TextLine& line) {
        return line.next == noLine ? text.past() : line.next;
    };

    if (oldFrom >= oldTo) {
        std::size_t index = 0;
        for (std::size_t start = newFrom; start < newTo; ++index) {
            const TextLine line = n.at(start);
            if (!isBlank(n.of(line)) && !record(index, line)) break;
            start = next(n, line);
        }
        return MarkdownChangedLines(std::move(recorded));
    }

    // Pair the changed parts' lines where they stay alike, in order, as a diff would: long alike
    // stretches by their units, and after a difference the nearest pair of equal lines within a
    // window of lines that grows fourfold until one is found. Which lines are paired only speeds
    // the count up: a key no unpaired newer line has is in as many older lines as newer ones.
    struct Stretch {
        std::size_t from = 0, to = 0;  // the newer lines starting in [from, to)
        bool paired = true;
        KeyedLine key;  // of an unpaired line, a stretch of its own
    };
    std::vector<Stretch> stretches;
    std::vector<KeyedLine> unpairedOlder;
    std::size_t unpairedNewer = 0;
    const std::size_t oldUnits = std::min(oldTo, o.size()), newUnits = std::min(newTo, n.size());
    struct Read {
        TextLine line;
        KeyedLine key;
    };
    std::vector<Read> olds, news;
    const auto readLines = [&](const Lines& text, std::size_t from, std::size_t to, std::size_t count,
                               std::vector<Read>& into) {
        into.clear();
        for (std::size_t start = from; start < to && into.size() < count;) {
            const TextLine line = text.at(start);
            into.push_back({line, keyed(text.of(line), normalized)});
            start = line.next == noLine ? text.past() : line.next;
        }
    };
    const auto unpairNewer = [&](const Read& read) {
        stretches.push_back({read.line.start, next(n, read.line), false, read.key});
        ++unpairedNewer;
    };
    std::size_t a = oldFrom, b = newFrom;
    while (a < oldTo && b < newTo) {
        const std::size_t same =
            CommonUnits::prefix(o.text().substr(a, oldUnits - a), n.text().substr(b, newUnits - b));
        if (same == oldUnits - a && same == newUnits - b) {
            stretches.push_back({b, newTo, true, {}});
            a = oldTo;
            b = newTo;
            break;
        }
        if (const std::size_t to = o.lastAlikeStart(a, same); to > a) {
            stretches.push_back({b, b + (to - a), true, {}});
            b += to - a;
            a = to;
            if (a >= oldTo || b >= newTo) break;
        }
        const TextLine x = o.at(a), y = n.at(b);
        if (canonicallyEqual(o.of(x), n.of(y), normalized)) {
            stretches.push_back({b, next(n, y), true, {}});
            a = next(o, x);
            b = next(n, y);
            continue;
        }
        for (std::size_t window = 8;; window *= 4) {
            readLines(o, a, oldTo, window, olds);
            readLines(n, b, newTo, window, news);
            // The first older line of each key in the window.
            Tally firsts(olds.size());
            std::vector<std::size_t> first;
            for (std::size_t i = 0; i < olds.size(); ++i)
                if (firsts.add(olds[i].key) == first.size()) first.push_back(i);
            std::size_t bestOld = 0, bestNew = 0, best = Tally::none;
            for (std::size_t j = 0; j < news.size() && j < best; ++j) {
                const std::size_t key = firsts.at(news[j].key);
                if (key != Tally::none && first[key] + j < best)
                    best = first[key] + j, bestOld = first[key], bestNew = j;
            }
            const bool whole = olds.size() < window && news.size() < window;
            if (best == Tally::none && !whole) continue;
            if (best == Tally::none) bestOld = olds.size(), bestNew = news.size();
            for (std::size_t i = 0; i < bestOld; ++i) unpairedOlder.push_back(olds[i].key);
            for (std::size_t j = 0; j < bestNew; ++j) unpairNewer(news[j]);
            a = bestOld < olds.size() ? olds[bestOld].line.start : oldTo;
            b = bestNew < news.size() ? news[bestNew].line.start : newTo;
            break;
        }
    }
    for (; a < oldTo;) {
        const TextLine line = o.at(a);
        unpairedOlder.push_back(keyed(o.of(line), normalized));
        a = next(o, line);
    }
    for (; b < newTo;) {
        const TextLine line = n.at(b);
        unpairNewer({line, keyed(n.of(line), normalized)});
        b = next(n, line);
    }
    if (unpairedNewer == 0) return {};

    // Count the unpaired newer lines' keys among the older lines, paired or not, and walk the
    // newer lines that have such a key in order: each takes one older line while any is left.
    Tally tally(unpairedNewer);
    for (const auto& stretch : stretches)
        if (!stretch.paired) tally.add(stretch.key);
    for (const auto& key : unpairedOlder)
        if (const std::size_t found = tally.at(key); found != Tally::none) tally.countOlder(found);
    struct Met {
        std::size_t index = 0, key = 0;
        TextLine line;
    };
    std::vector<Met> met;
    std::size_t index = 0;
    for (const auto& stretch : stretches) {
        if (!stretch.paired) {
            met.push_back({index++, tally.at(stretch.key), n.at(stretch.from)});
            continue;
        }
        for (std::size_t start = stretch.from; start < stretch.to; ++index) {
            bool wide = false;
            const TextLine line = n.at(start, &wide);
            start = next(n, line);
            if (!wide && !tally.mayHold(line.end - line.start)) continue;
            const std::size_t found = tally.at(keyed(n.of(line), normalized));
            if (found == Tally::none) continue;
            tally.countOlder(found);
            met.push_back({index, found, line});
        }
    }
    for (const auto& line : met) {
        if (tally.meet(line.key) || isBlank(n.of(line.line))) continue;
        if (!record(line.index, line.line)) break;
    }
    return MarkdownChangedLines(std::move(recorded));
}

MarkdownChangedLines MarkdownChangedLines::adding(const MarkdownChangedLines& earlier) const {
    std::vector<Line> merged = lines_;
    struct Key {
        std::size_t operator()(const std::pair<std::int64_t, std::u16string>& key) const {
            return std::hash<std::u16string>{}(key.second) ^
                   (std::hash<std::int64_t>{}(key.first) * 0x9E3779B97F4A7C15ull);
        }
    };
    std::unordered_set<std::pair<std::int64_t, std::u16string>, Key> held;
    for (const auto& line : merged) held.insert({line.number, line.text});
    for (const auto& line : earlier.lines_)
        if (held.insert({line.number, line.text}).second) merged.push_back(line);
    merged = limited(std::move(merged));
    std::stable_sort(merged.begin(), merged.end(), [](const Line& a, const Line& b) { return a.number < b.number; });
    return MarkdownChangedLines(std::move(merged));
}

std::vector<Utf16Range> MarkdownChangedLines::landingRanges(const ui::AttributedString& shown) const {
    std::vector<Utf16Range> ranges;
    if (lines_.empty()) return ranges;
    struct Shown {
        std::int64_t number;
        Utf16Range range;
    };
    std::unordered_map<std::u16string, std::vector<Shown>> index;
    const auto shownLines = splitLines(shown.string(), false, false);
    for (std::size_t n = 0; n < shownLines.size(); ++n)
        index[canonical(shownLines[n].text)].push_back(
            {static_cast<std::int64_t>(n),
             {shownLines[n].location, static_cast<std::int64_t>(shownLines[n].text.size())}});

    std::vector<std::u16string> missing;
    for (const auto& line : lines_) {
        auto it = index.find(canonical(line.text));
        if (it == index.end() || it->second.empty()) {
            missing.push_back(canonical(trimmedSpaces(line.text)));
            continue;
        }
        auto& candidates = it->second;
        // Ascending numbers: the first of the smallest distance is the lower on a tie.
        std::size_t best = 0;
        for (std::size_t i = 1; i < candidates.size(); ++i)
            if (std::llabs(candidates[i].number - line.number) < std::llabs(candidates[best].number - line.number))
                best = i;
        ranges.push_back(candidates[best].range);
        candidates.erase(candidates.begin() + static_cast<std::ptrdiff_t>(best));
    }

    if (!missing.empty()) {
        const std::unordered_set<std::u16string> wanted(missing.begin(), missing.end());
        // Stretches of one table block: neighbouring runs that carry the same attachment.
        struct Block {
            std::shared_ptr<MarkdownTableBlockAttachment> attachment;
            Utf16Range range;
        };
        std::vector<Block> blocks;
        std::int64_t location = 0;
        for (const auto& run : shown.runs()) {
            const auto* value = run.attributes->get(MarkdownAttributeKeys::markdownTableBlock());
            auto attachment = value ? value->object<MarkdownTableBlockAttachment>() : nullptr;
            if (attachment && !blocks.empty() && blocks.back().attachment == attachment &&
                blocks.back().range.end() == location)
                blocks.back().range.length += run.length;
            else if (attachment)
                blocks.push_back({std::move(attachment), {location, run.length}});
            location += run.length;
        }
        for (const auto& block : blocks) {
            ui::AttributedString folded;
            folded.append(ui::AttributedString(std::u16string(platform::substring(shown.string(), block.range)),
                                               {{MarkdownAttributeKeys::markdownTableBlock(), block.attachment}}));
            const std::u16string source = MarkdownTableBlocks::markdownSource(folded);
            for (const auto& sourceLine : splitLines(source, true, true)) {
                if (sourceLine.text.empty()) continue;
                if (wanted.count(canonical(trimmedSpaces(sourceLine.text)))) {
                    ranges.push_back(block.range);
                    break;
                }
            }
        }
    }

    std::stable_sort(ranges.begin(), ranges.end(), [](Utf16Range a, Utf16Range b) { return a.location < b.location; });
    std::vector<Utf16Range> joined;
    for (const auto& range : ranges) {
        if (!joined.empty() && range.location <= platform::saturatingAdd(joined.back().end(), 1)) {
            const std::int64_t end = std::max(joined.back().end(), range.end());
            joined.back().length = end - joined.back().location;
        } else {
            joined.push_back(range);
        }
    }
    return joined;
}

std::vector<Utf16Range> MarkdownChangedLines::landingRanges(const ui::TextStorage& shown) const {
    if (lines_.empty()) return {};
    return landingRanges(shown.attributedString());
}

std::string MarkdownChangedLines::json() const {
    nlohmann::json lines = nlohmann::json::array();
    for (const auto& line : lines_) lines.push_back({{"number", line.number}, {"text", platform::toUTF8(line.text)}});
    return nlohmann::json{{"lines", std::move(lines)}}.dump();
}

MarkdownChangedLines MarkdownChangedLines::fromJSON(std::string_view text) {
    nlohmann::json document;
    try {
        document = platform::parseJson(text);
    } catch (const platform::JsonError& error) {
        throw MarkdownChangedLinesError(MarkdownChangedLinesErrorCode::malformed, error.what());
    }
    auto fail = [](const char* why) {
        return MarkdownChangedLinesError(MarkdownChangedLinesErrorCode::malformed, why);
    };
    if (!document.is_object() || !document.contains("lines") || !document["lines"].is_array())
        throw fail("a changed-lines record needs a \"lines\" array");
    MarkdownChangedLines record;
    for (const auto& item : document["lines"]) {
        if (!item.is_object() || !item.contains("number") || !item.contains("text") ||
            !item["number"].is_number_integer() || !item["text"].is_string())
            throw fail("a changed line needs an integer \"number\" and a string \"text\"");
        record.lines_.push_back(
            {item["number"].get<std::int64_t>(), platform::toUTF16(item["text"].get<std::string>())});
    }
    return record;
}

}  // namespace tovu
