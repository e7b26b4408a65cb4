/*
 * Finds the single replacement that turns the shown storage into a new file text. It lays the
 * storage's segments end to end as source offsets, cuts away what old and new text share at both
 * ends, then widens what is left over table blocks and folded tables. Only after that are the
 * source offsets turned into storage offsets, since a folded table has no storage position for the
 * inside of its source. Offsets into the old and the new text differ by a fixed `delta` from the
 * common end onwards, and the later steps rely on that.
 */
#include "TovuMarkdownEditor/TextView/MarkdownExternalChange.h"

#include "TovuMarkdownEditor/Tables/MarkdownTableBlocks.h"
#include "TovuMarkdownEditor/TextView/CommonUnits.h"
#include "TovuPlatform/text/Utf.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace tovu::MarkdownExternalChange {
namespace {

using platform::Utf16Range;

// One segment with its place in the joined source, as the half-open range from `sourceStart` to
// `sourceEnd`. Each segment starts where the one before it ended, so source offsets rise without
// gaps even where the storage has units that stand for nothing.
struct Placed {
    Utf16Range storageRange;
    bool folded = false;
    std::int64_t sourceStart = 0, sourceEnd = 0;
};

// A UTF-16 decode that leaves unpaired surrogates as U+FFFD.
std::u16string wellFormed(std::u16string_view units) {
    std::u16string out(units);
    for (std::size_t i = 0; i < out.size(); ++i) {
        const char16_t unit = out[i];
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            // A complete pair is stepped over as one, or its low half would be judged alone on the
            // next turn and replaced. Each replacement is one unit for one unit, so the length
            // stays the same.
            if (i + 1 < out.size() && out[i + 1] >= 0xDC00 && out[i + 1] <= 0xDFFF)
                ++i;
            else
                out[i] = 0xFFFD;
        } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
            out[i] = 0xFFFD;
        }
    }
    return out;
}

template <typename Storage>
std::optional<MarkdownStorageEdit> compute(const Storage& storage, std::u16string_view shown,
                                           std::u16string_view text) {
    const auto segments = MarkdownTableBlocks::sourceSegments(storage);
    // The note's source is the segments one after another: each read where it lies (the shown
    // text, or a folded table's source) instead of joined into a copy of the whole note.
    std::vector<Placed> placed;
    // These views point into `shown` and into the strings held by `segments`, so both must stay
    // alive and unchanged until the function returns.
    std::vector<std::u16string_view> pieces;
    placed.reserve(segments.size());
    pieces.reserve(segments.size());
    std::int64_t sourceLength = 0;
    for (const auto& segment : segments) {
        const std::u16string_view piece =
            segment.folded ? std::u16string_view(*segment.folded) : platform::substring(shown, segment.storageRange);
        placed.push_back({segment.storageRange, segment.folded.has_value(), sourceLength,
                          sourceLength + static_cast<std::int64_t>(piece.size())});
        pieces.push_back(piece);
        sourceLength += static_cast<std::int64_t>(piece.size());
    }
    const std::u16string_view neu = text;
    const std::int64_t oldCount = sourceLength;
    const auto newCount = static_cast<std::int64_t>(neu.size());
    // Reads one unit of the joined source. The search takes the first segment ending after `i`,
    // which passes over empty ones; `i` must be below `oldCount`, or there is no such segment.
    auto oldAt = [&](std::int64_t i) {
        const auto it = std::upper_bound(placed.begin(), placed.end(), i,
                                         [](std::int64_t at, const Placed& p) { return at < p.sourceEnd; });
        const auto k = static_cast<std::size_t>(it - placed.begin());
        return pieces[k][static_cast<std::size_t>(i - placed[k].sourceStart)];
    };
    // The common start, a piece at a time.
    std::int64_t p = 0;
    // A piece is compared only if all the pieces before it matched in full; otherwise `p` stops
    // short of its start and the loop ends.
    for (std::size_t k = 0; k < pieces.size() && p == placed[k].sourceStart; ++k) {
        const std::u16string_view piece = pieces[k];
        const std::u16string_view against = neu.substr(std::min<std::size_t>(static_cast<std::size_t>(p), neu.size()));
        p += static_cast<std::int64_t>(CommonUnits::prefix(piece, against));
    }
    if (p == oldCount && p == newCount) return std::nullopt;
    // The common end, from the last piece back, no further than the common start allows.
    std::int64_t s = 0;
    // The units left for the end once the start has taken its share. From "aa" to "aaa" the start
    // takes 2, so `room` is 0 and the edit inserts one "a" at 2 instead of counting the same units
    // twice.
    const std::int64_t room = std::min(oldCount, newCount) - p;
    for (std::size_t k = pieces.size(); k-- > 0 && s < room && oldCount - s == placed[k].sourceEnd;) {
        const std::u16string_view piece = pieces[k];
        const std::size_t both = static_cast<std::size_t>(
            std::min<std::int64_t>({static_cast<std::int64_t>(piece.size()), room - s, newCount - s}));
        s += static_cast<std::int64_t>(CommonUnits::suffix(piece.substr(piece.size() - both),
                                                           neu.substr(0, static_cast<std::size_t>(newCount - s))));
    }
    const auto old = [&](std::int64_t i) { return oldAt(i); };
    auto isHigh = [](char16_t u) { return u >= 0xD800 && u <= 0xDBFF; };
    auto isLow = [](char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; };
    // Two emoji can share their first or second unit: D83D DE00 against D83D DE01 gives `p` = 1,
    // which is moved back to 0 so that the pair is replaced whole. The next line does the same for
    // a shared low half at the end.
    if (p > 0 && isHigh(old(p - 1))) --p;
    if (s > 0 && isLow(old(oldCount - s))) --s;

    std::int64_t oldEnd = oldCount - s;
    const std::int64_t newEnd = newCount - s;
    const std::int64_t delta = newCount - oldCount;
    auto at = [&](std::int64_t i) { return neu[static_cast<std::size_t>(i)]; };

    // A table's rows must reach the text view whole, so that it folds them again.
    std::int64_t lineStart = p;
    while (lineStart > 0 && at(lineStart - 1) != u'\n') --lineStart;
    std::int64_t lineEnd = newEnd;
    while (lineEnd < newCount && at(lineEnd) != u'\n') ++lineEnd;
    if (lineEnd > lineStart &&
        std::find(neu.begin() + lineStart, neu.begin() + lineEnd, u'|') != neu.begin() + lineEnd) {
        // Widens to the blank lines around the change. With "a", a blank line, "|y|", a blank line
        // and "b", turning y into x gives `p` = 4 and `newEnd` = 5; the block then runs from 3 to
        // 7, which is "|x|" with its line break. Without a blank line on one side, the block
        // reaches to that end of the text.
        std::int64_t start = 0;
        for (std::int64_t n = p; n >= 2; --n)
            if (at(n - 2) == u'\n' && at(n - 1) == u'\n') {
                start = n;
                break;
            }
        std::int64_t end = newCount;
        for (std::int64_t i = std::max<std::int64_t>(newEnd, 1); i < newCount; ++i)
            if (at(i - 1) == u'\n' && at(i) == u'\n') {
                end = i;
                break;
            }
        p = start;
        // `end` lies in the common end of both texts, so taking off `delta` gives the same place
        // in the old one.
        oldEnd = end - delta;
    }

    for (const auto& segment : placed) {
        if (!segment.folded) continue;
        // A change that starts inside a folded table moves back to its start, and one that ends
        // inside moves on to its end. Tables wholly outside the change leave both values as they
        // are.
        if (segment.sourceStart < p && p < segment.sourceEnd) p = segment.sourceStart;
        if (segment.sourceStart < oldEnd) oldEnd = std::max(oldEnd, segment.sourceEnd);
    }

    // Unfolded text maps unit for unit. A folded table has just two places, before it and after
    // it, which is why the offsets must no longer lie inside one by now.
    auto storageLocation = [](const Placed& segment, std::int64_t source) {
        if (!segment.folded) return segment.storageRange.location + (source - segment.sourceStart);
        return source == segment.sourceStart ? segment.storageRange.location : segment.storageRange.end();
    };
    const std::int64_t storageEnd = placed.empty() ? 0 : placed.back().storageRange.end();
    std::int64_t start = storageEnd;
    // Where two segments meet, the start takes the earlier one and the end below takes the later
    // one. If they meet at source 5 but lie at storage 0 to 5 and 6 to 9, the range is 5 to 6, so
    // the unit between them that stands for no source is replaced too.
    for (const auto& segment : placed)
        if (segment.sourceStart <= p && p <= segment.sourceEnd) {
            start = storageLocation(segment, p);
            break;
        }
    std::int64_t end = storageEnd;
    bool found = false;
    for (const auto& segment : placed) {
        if (segment.sourceStart > oldEnd) break;
        if (oldEnd <= segment.sourceEnd) {
            end = storageLocation(segment, oldEnd);
            found = true;
        }
    }
    if (!found) end = storageEnd;

    MarkdownStorageEdit result;
    result.range = placed.empty() ? Utf16Range{0, 0} : Utf16Range{start, std::max<std::int64_t>(end - start, 0)};
    // The old end carried over into the new text; the clamp keeps the length passed to `substr`
    // from going below zero or past the text.
    const std::int64_t replacementEnd = std::clamp<std::int64_t>(oldEnd + delta, p, newCount);
    result.replacement =
        wellFormed(neu.substr(static_cast<std::size_t>(p), static_cast<std::size_t>(replacementEnd - p)));
    return result;
}

}  // namespace

std::optional<MarkdownStorageEdit> edit(const ui::TextStorage& storage, std::u16string_view text) {
    return compute(storage, storage.string(), text);
}

std::optional<MarkdownStorageEdit> edit(const ui::AttributedString& storage, std::u16string_view text) {
    return compute(storage, storage.string(), text);
}

}  // namespace tovu::MarkdownExternalChange
