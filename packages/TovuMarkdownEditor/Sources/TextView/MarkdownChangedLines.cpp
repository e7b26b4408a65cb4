#include "TovuMarkdownEditor/TextView/MarkdownChangedLines.h"

#include "TovuMarkdownEditor/Styling/MarkdownAttributeKeys.h"
#include "TovuMarkdownEditor/Tables/MarkdownTableBlockAttachment.h"
#include "TovuMarkdownEditor/Tables/MarkdownTableBlocks.h"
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

// How many times each line key of the older text's changed part is still unmatched: open
// addressing over the keys' hashes, filled once and then drawn down in the newer text's order.
// A slot holds the top half of a hash and the index of the first line with the key; the table
// is far larger than the caches for a long note, so each line's slot, key and text are asked for
// several lines ahead.
class LineCounts {
public:
    explicit LineCounts(std::vector<KeyedLine> lines) : lines_(std::move(lines)), counts_(lines_.size(), 0) {
        std::size_t capacity = 16;
        while (capacity < lines_.size() * 2) capacity *= 2;
        slots_.resize(capacity);
        mask_ = capacity - 1;
        for (std::size_t k = 0; k < lines_.size(); ++k) {
            prefetch(lines_, k);
            Slot& slot = find(lines_[k]);
            if (slot.line == 0) slot = {tag(lines_[k].hash), k + 1};
            ++counts_[slot.line - 1];
        }
    }

    // Asks for what `take(lines[k])` reads: the slots of lines a few ahead, the keys in them.
    void prefetch(const std::vector<KeyedLine>& lines, std::size_t k) const {
        if (k + slotsAhead < lines.size()) __builtin_prefetch(&slots_[lines[k + slotsAhead].hash & mask_]);
        if (k + keysAhead < lines.size()) {
            const Slot& slot = slots_[lines[k + keysAhead].hash & mask_];
            if (slot.line != 0) __builtin_prefetch(lines_[slot.line - 1].key.data());
        }
    }

    // Takes one of `line`'s key if any is left.
    bool take(const KeyedLine& line) {
        const Slot& slot = find(line);
        if (slot.line == 0 || counts_[slot.line - 1] == 0) return false;
        --counts_[slot.line - 1];
        return true;
    }

private:
    static constexpr std::size_t slotsAhead = 16, keysAhead = 6;

    struct Slot {
        std::uint32_t tag = 0;
        std::size_t line = 0;  // index + 1 of the first line with the key; 0 when free
    };

    static std::uint32_t tag(std::uint64_t hash) { return static_cast<std::uint32_t>(hash >> 32); }

    Slot& find(const KeyedLine& line) {
        for (std::size_t at = line.hash & mask_;; at = (at + 1) & mask_) {
            Slot& slot = slots_[at];
            if (slot.line == 0 || (slot.tag == tag(line.hash) && lines_[slot.line - 1].key == line.key)) return slot;
        }
    }

    std::vector<KeyedLine> lines_;
    std::vector<std::size_t> counts_;
    std::vector<Slot> slots_;
    std::size_t mask_ = 0;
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
    const auto oldLines = splitLines(older.value_or(std::u16string_view{}), true, true);
    const auto newLines = splitLines(*newer, true, true);
    std::deque<std::u16string> normalized;

    const std::size_t oldCount = oldLines.size(), newCount = newLines.size();
    std::size_t prefix = 0;
    while (prefix < oldCount && prefix < newCount &&
           canonicallyEqual(oldLines[prefix].text, newLines[prefix].text, normalized))
        ++prefix;
    std::size_t suffix = 0;
    const std::size_t room = std::min(oldCount, newCount) - prefix;
    while (suffix < room &&
           canonicallyEqual(oldLines[oldCount - 1 - suffix].text, newLines[newCount - 1 - suffix].text, normalized))
        ++suffix;

    std::vector<KeyedLine> oldKeys;
    oldKeys.reserve(oldCount - suffix - prefix);
    for (std::size_t k = prefix; k < oldCount - suffix; ++k) oldKeys.push_back(keyed(oldLines[k].text, normalized));
    LineCounts remaining(std::move(oldKeys));

    // The newer lines are keyed a stretch at a time: the walk usually stops at the record's size
    // limit long before the end.
    const std::size_t newEnd = newCount - suffix;
    std::vector<KeyedLine> newKeys;
    std::vector<Line> recorded;
    std::size_t bytes = 0;
    for (std::size_t from = prefix; from < newEnd;) {
        const std::size_t to = std::min(newEnd, from + 1024);
        newKeys.clear();
        for (std::size_t k = from; k < to; ++k) newKeys.push_back(keyed(newLines[k].text, normalized));
        for (std::size_t k = from; k < to; ++k) {
            remaining.prefetch(newKeys, k - from);
            if (remaining.take(newKeys[k - from])) continue;
            if (isBlank(newLines[k].text)) continue;
            recorded.push_back({static_cast<std::int64_t>(k), std::u16string(newLines[k].text)});
            // Nothing past the size limit survives: stop collecting once it is reached.
            bytes += platform::toUTF8(newLines[k].text).size();
            if (recorded.size() > maxLines || bytes > maxTextBytes) return MarkdownChangedLines(std::move(recorded));
        }
        from = to;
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
