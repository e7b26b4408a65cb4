#pragma once

// The layout manager's own parts, shared by the files it is written in (its edits and lazy
// layout, the breaking of paragraphs into lines, the geometry queries and the drawing) and by
// nothing else: the kept form of a paragraph and its lines, and the blocks of paragraphs with their
// running sums.

#include "TovuUI/Layout/LayoutManager.h"

#include "TovuPlatform/text/Utf16Text.h"
#include "TovuUI/Graphics/SystemColors.h"

#include <unicode/brkiter.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

namespace tovu::ui {

struct LayoutManager::Line {
    std::int64_t start = 0;  // glyph range, relative to the paragraph's start
    std::int64_t end = 0;
    double y = 0;  // fragment top, relative to the paragraph's top
    double height = 0;
    double usedX = 0, usedY = 0, usedWidth = 0, usedHeight = 0;
    double baseline = 0;  // from the fragment's top
    double endX = 0;      // x after the line's last glyph
};

// What drawing and hit testing need of a paragraph besides its lines: made again on demand, kept
// only for the paragraphs used last.
//
// With them stays what the paragraph's lines are broken from, none of which depends on the
// container: each unit's advance, the break opportunities and paragraph style of each piece the
// typesetter made, the font metrics of each attribute run. A new width or padding breaks the lines
// again from these, without making glyphs, measuring or finding breaks again; a new width at
// which left-aligned lines break as they did keeps the lines as they are, decided by one pass over
// the kept advances. Anything else that invalidates the layout makes them again.
struct LayoutManager::Detail {
    struct Piece {
        std::int64_t location = 0, length = 0;  // relative to the paragraph's start
        ParagraphStyle style;
    };
    struct MetricRun {
        std::int64_t end = 0;  // relative to the paragraph's start; each run starts where the last ended
        double ascent = 0, descent = 0, leading = 0;  // baseline offset applied
    };

    std::vector<Glyph> glyphs;
    std::vector<float> x;  // glyph x in the container
    bool measured = false;
    std::vector<double> advances;  // kern included; tabs and justification are the line's
    // Per unit: a line of its piece may break before it; it is a tab, a hanging space, a line
    // break inside the paragraph.
    enum : std::uint8_t { canBreak = 1, tab = 2, hanging = 4, lineBreak = 8 };
    std::vector<std::uint8_t> breaks;
    double padding = 0;  // the container's line fragment padding the lines were made with
    std::vector<Piece> pieces;
    std::vector<MetricRun> metrics;

    // Where a line from unit `ls` ends (units relative to the paragraph's start), filled unit by
    // unit up to `available`: after a line break inside, at the last break opportunity before the
    // first unit that does not fit (at that unit when there is none), else at the piece's end.
    // Spaces hang past the edge; a tab advances to the next stop. With `lineAdvances` (the
    // paragraph's, as the lines being made have them) the advances given to tabs and line breaks
    // are written there.
    std::int64_t lineEnd(const ParagraphStyle& style, double startX, double available, double padding, std::int64_t ls,
                         std::int64_t pieceEnd, double* lineAdvances) const {
        double x = 0;
        std::int64_t lastBreak = -1, i = ls;
        while (i < pieceEnd) {
            const auto k = static_cast<std::size_t>(i);
            if (breaks[k] & lineBreak) {
                if (lineAdvances) lineAdvances[k] = 0;
                return i + 1;
            }
            double a = lineAdvances ? lineAdvances[k] : advances[k];
            if (breaks[k] & tab) {
                const double interval = style.defaultTabInterval;
                const double at = startX + x - padding;
                a = interval > 0 ? (std::floor(at / interval + 1e-9) + 1) * interval - at : a;
                if (lineAdvances) lineAdvances[k] = a;
            }
            if (i > ls && a > 0 && !(breaks[k] & hanging) && x + a > available + 1e-9)
                return lastBreak > ls ? lastBreak : i;
            x += a;
            ++i;
            if (i < pieceEnd && (breaks[static_cast<std::size_t>(i)] & canBreak)) lastBreak = i;
        }
        return pieceEnd;
    }

    std::size_t bytes() const {
        return sizeof(Detail) + glyphs.capacity() * sizeof(Glyph) + x.capacity() * sizeof(float) +
               advances.capacity() * sizeof(double) + breaks.capacity() + pieces.capacity() * sizeof(Piece) +
               metrics.capacity() * sizeof(MetricRun);
    }
};

// A paragraph knows only its own length and height: where it starts and how far down it lies
// come from the sums kept by `Paragraphs`, so an edit never touches the paragraphs after it.
struct LayoutManager::Paragraph {
    std::int64_t length = 0;  // its units, the terminator included
    bool laidOut = false;
    double height = 0;
    // The height it was last laid out with, what drawing shows; -1 before its first layout.
    double shownHeight = -1;
    // After a typed edit changed its height: how far down from its top its lines are drawn as
    // they were, which its next layout need not draw again; 0 when not known.
    double keptTop = 0;
    std::vector<Line> lines;
    // The union of the lines' used rects, relative to the paragraph's top.
    double usedMinX = 0, usedMaxX = 0, usedMinY = 0, usedMaxY = 0;
    std::unique_ptr<Detail> detail;
};

// A paragraph found, with its place in the text and in the container.
struct LayoutManager::Ref {
    std::size_t block = 0, item = 0;
    std::int64_t start = 0;
    double top = 0;
};

// The paragraphs in blocks of a few dozen, with Fenwick trees of the blocks' lengths and heights:
// finding a paragraph by unit or by height, and changing one, take O(log blocks + block size)
// whatever the size of the text. Blocks are split and joined to stay between a quarter and twice
// `blockSize`; only then are the trees made again, in O(blocks).
class LayoutManager::Paragraphs {
public:
    static constexpr std::size_t blockSize = 64;

    bool empty() const { return blocks_.empty(); }
    std::int64_t length() const { return blocks_.empty() ? 0 : prefixLength(blocks_.size()); }
    double height() const { return blocks_.empty() ? 0 : prefixHeight(blocks_.size()); }
    Paragraph& at(const Ref& r) { return blocks_[r.block].items[r.item]; }
    const Paragraph& at(const Ref& r) const { return blocks_[r.block].items[r.item]; }

    Ref first() const { return {}; }
    Ref last() const {
        const std::size_t b = blocks_.size() - 1;
        return refAt(b, blocks_[b].items.size() - 1);
    }
    bool isLast(const Ref& r) const {
        return r.block + 1 == blocks_.size() && r.item + 1 == blocks_[r.block].items.size();
    }
    // The paragraph after r, false at the end.
    bool next(Ref& r) const {
        const Paragraph& p = at(r);
        if (isLast(r)) return false;
        r.start += p.length;
        r.top += p.height;
        if (++r.item == blocks_[r.block].items.size()) {
            ++r.block;
            r.item = 0;
        }
        return true;
    }

    // The paragraph holding a unit (the last one for the length and beyond, the first below 0).
    Ref containing(std::int64_t index) const {
        return descend(lengths_, std::max<std::int64_t>(0, index), [](const Paragraph& p) { return p.length; });
    }

    // The paragraph whose height holds y, the first one above it, the last one below it; exact
    // where every paragraph before is laid out, else counted with their estimated heights.
    Ref atHeight(double y) const {
        return y < 0 ? first() : descend(heights_, y, [](const Paragraph& p) { return p.height; });
    }

    // The first paragraph not laid out, if any.
    std::optional<Ref> firstDirty() {
        while (dirtyHint_ < blocks_.size() && blocks_[dirtyHint_].dirty == 0) ++dirtyHint_;
        if (dirtyHint_ >= blocks_.size()) return std::nullopt;
        const auto& items = blocks_[dirtyHint_].items;
        for (std::size_t i = 0; i < items.size(); ++i)
            if (!items[i].laidOut) return refAt(dirtyHint_, i);
        return std::nullopt;
    }

    void markDirty(const Ref& r) {
        Paragraph& p = at(r);
        p.keptTop = 0;
        if (!p.laidOut) return;
        p.laidOut = false;
        ++blocks_[r.block].dirty;
        dirtyHint_ = std::min(dirtyHint_, r.block);
    }
    // Every paragraph's height set from its length, and the sums made again.
    template <typename Height>
    void setHeights(Height&& height) {
        for (auto& block : blocks_) {
            for (auto& p : block.items) p.height = height(p.length);
            summarize(block);
        }
        rebuild();
    }

    void markAllDirty() {
        for (auto& block : blocks_) {
            for (auto& p : block.items) {
                p.laidOut = false;
                p.keptTop = 0;
            }
            block.dirty = block.items.size();
        }
        dirtyHint_ = 0;
    }

    // After the paragraphs of a block were laid out: its sums and the trees.
    void blockChanged(std::size_t b) {
        Block& block = blocks_[b];
        const std::int64_t oldLength = block.length;
        const double oldHeight = block.height;
        summarize(block);
        for (std::size_t i = b + 1; i < lengths_.size(); i += i & (~i + 1)) {
            lengths_[i] += block.length - oldLength;
            heights_[i] += block.height - oldHeight;
        }
    }

    // Replaces the paragraphs first...last (inclusive; none when empty) with `fresh`.
    void replace(const Ref& first, const Ref& last, std::vector<Paragraph> fresh) {
        if (blocks_.empty()) {
            assign(std::move(fresh));
            return;
        }
        if (first.block == last.block) {
            auto& items = blocks_[first.block].items;
            const std::size_t size = items.size() - (last.item - first.item + 1) + fresh.size();
            if (size > 0 && size <= 2 * blockSize && (size >= blockSize / 4 || blocks_.size() == 1)) {
                items.erase(items.begin() + static_cast<std::ptrdiff_t>(first.item),
                            items.begin() + static_cast<std::ptrdiff_t>(last.item) + 1);
                items.insert(items.begin() + static_cast<std::ptrdiff_t>(first.item),
                             std::make_move_iterator(fresh.begin()), std::make_move_iterator(fresh.end()));
                blockChanged(first.block);
                dirtyHint_ = std::min(dirtyHint_, first.block);
                return;
            }
        }
        // Across blocks, or a block grown or shrunk too far: the blocks involved (and a small
        // neighbour) are cut again.
        std::size_t from = first.block, to = last.block;
        if (from > 0 && blocks_[from - 1].items.size() < blockSize) --from;
        if (to + 1 < blocks_.size() && blocks_[to + 1].items.size() < blockSize) ++to;
        std::vector<Paragraph> all;
        for (std::size_t b = from; b <= to; ++b) {
            auto& items = blocks_[b].items;
            for (std::size_t i = 0; i < items.size(); ++i) {
                if (b == first.block && i == first.item)
                    for (auto& p : fresh) all.push_back(std::move(p));
                const bool replaced = (b > first.block || (b == first.block && i >= first.item)) &&
                                      (b < last.block || (b == last.block && i <= last.item));
                if (!replaced) all.push_back(std::move(items[i]));
            }
        }
        std::vector<Block> made = cut(std::move(all));
        blocks_.erase(blocks_.begin() + static_cast<std::ptrdiff_t>(from),
                      blocks_.begin() + static_cast<std::ptrdiff_t>(to) + 1);
        blocks_.insert(blocks_.begin() + static_cast<std::ptrdiff_t>(from), std::make_move_iterator(made.begin()),
                       std::make_move_iterator(made.end()));
        rebuild();
        dirtyHint_ = std::min(dirtyHint_, from);
    }

    void assign(std::vector<Paragraph> all) {
        blocks_ = cut(std::move(all));
        rebuild();
        dirtyHint_ = 0;
    }

    // The horizontal extent of the laid-out paragraphs' used rects.
    std::pair<double, double> usedX() const {
        double minX = std::numeric_limits<double>::max(), maxX = std::numeric_limits<double>::lowest();
        for (const Block& block : blocks_) {
            minX = std::min(minX, block.usedMinX);
            maxX = std::max(maxX, block.usedMaxX);
        }
        return {minX, maxX};
    }

    template <typename Body>
    void forEach(Body&& body) {
        for (auto& block : blocks_)
            for (auto& p : block.items) body(p);
    }

    std::size_t bytes() const {
        std::size_t bytes =
            blocks_.capacity() * sizeof(Block) + (lengths_.capacity() + heights_.capacity()) * sizeof(double);
        for (const Block& block : blocks_) {
            bytes += block.items.capacity() * sizeof(Paragraph);
            for (const Paragraph& p : block.items) {
                bytes += p.lines.capacity() * sizeof(Line);
                if (p.detail) bytes += p.detail->bytes();
            }
        }
        return bytes;
    }

private:
    struct Block {
        std::vector<Paragraph> items;
        std::int64_t length = 0;
        double height = 0;
        std::size_t dirty = 0;
        double usedMinX = std::numeric_limits<double>::max(), usedMaxX = std::numeric_limits<double>::lowest();
    };

    static void summarize(Block& block) {
        block.length = 0;
        block.height = 0;
        block.dirty = 0;
        block.usedMinX = std::numeric_limits<double>::max();
        block.usedMaxX = std::numeric_limits<double>::lowest();
        for (const Paragraph& p : block.items) {
            block.length += p.length;
            block.height += p.height;
            if (!p.laidOut) {
                ++block.dirty;
                continue;
            }
            block.usedMinX = std::min(block.usedMinX, p.usedMinX);
            block.usedMaxX = std::max(block.usedMaxX, p.usedMaxX);
        }
    }

    static std::vector<Block> cut(std::vector<Paragraph> all) {
        const std::size_t count = (all.size() + blockSize - 1) / blockSize;
        std::vector<Block> made(count);
        std::size_t at = 0;
        for (std::size_t b = 0; b < count; ++b) {
            const std::size_t end = all.size() * (b + 1) / count;
            made[b].items.reserve(end - at);
            for (; at < end; ++at) made[b].items.push_back(std::move(all[at]));
            summarize(made[b]);
        }
        return made;
    }

    void rebuild() {
        const std::size_t k = blocks_.size();
        lengths_.assign(k + 1, 0);
        heights_.assign(k + 1, 0);
        for (std::size_t i = 1; i <= k; ++i) {
            lengths_[i] += blocks_[i - 1].length;
            heights_[i] += blocks_[i - 1].height;
            const std::size_t parent = i + (i & (~i + 1));
            if (parent <= k) {
                lengths_[parent] += lengths_[i];
                heights_[parent] += heights_[i];
            }
        }
    }

    std::int64_t prefixLength(std::size_t blocks) const {
        std::int64_t sum = 0;
        for (std::size_t i = blocks; i > 0; i -= i & (~i + 1)) sum += lengths_[i];
        return sum;
    }
    double prefixHeight(std::size_t blocks) const {
        double sum = 0;
        for (std::size_t i = blocks; i > 0; i -= i & (~i + 1)) sum += heights_[i];
        return sum;
    }

    // The paragraph where the running sum of `of` passes `rest`, down one of the trees.
    template <typename T, typename Of>
    Ref descend(const std::vector<T>& tree, T rest, Of of) const {
        std::size_t b = 0;
        for (std::size_t step = std::bit_floor(blocks_.size()); step > 0; step >>= 1)
            if (b + step <= blocks_.size() && tree[b + step] <= rest) {
                b += step;
                rest -= tree[b];
            }
        if (b == blocks_.size()) return last();
        const auto& items = blocks_[b].items;
        std::size_t i = 0;
        while (i + 1 < items.size() && rest >= of(items[i])) rest -= of(items[i++]);
        return refAt(b, i);
    }

    Ref refAt(std::size_t b, std::size_t item) const {
        Ref r{b, item, prefixLength(b), prefixHeight(b)};
        const auto& items = blocks_[b].items;
        for (std::size_t i = 0; i < item; ++i) {
            r.start += items[i].length;
            r.top += items[i].height;
        }
        return r;
    }

    std::vector<Block> blocks_;
    std::vector<std::int64_t> lengths_;  // Fenwick trees over the blocks, 1-based
    std::vector<double> heights_;
    std::size_t dirtyHint_ = 0;  // no block before it has a paragraph to lay out
};

namespace layout {

// Units of the paragraph being laid out, read by their index in the whole text.
struct ParagraphText {
    const char16_t* units;
    std::int64_t start;
    char16_t operator[](std::size_t i) const { return units[static_cast<std::int64_t>(i) - start]; }
    const char16_t* at(std::int64_t i) const { return units + (i - start); }
};

// The longest stretch of paragraphs a typed edit lays out at once to redraw only its changed lines.
inline constexpr std::int64_t refinedEditLimit = 4096;

// Glyphs, positions and measures kept for drawing, hit testing and new widths, in bytes, over all
// paragraphs: a glyph and a position for each of 2^18 units.
inline constexpr std::size_t detailBudget = (std::size_t{1} << 18) * (sizeof(Glyph) + sizeof(float));

inline bool isControl(char16_t c) { return c < 0x20 || c == 0x7F || c == 0x85 || c == 0x2028 || c == 0x2029; }

inline bool isHangingSpace(char16_t c) {
    return c == u' ' || c == u'\t' || c == 0x3000 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A && c != 0x2007) ||
           c == 0x205F;
}

inline bool isLineBreakInside(char16_t c) { return c == 0x2028 || c == 0x85; }

// Where a line's glyphs start and how wide it may be, in a container of `width`.
inline std::pair<double, double> lineRoom(const ParagraphStyle& style, double width, double padding, bool firstLine) {
    const double startX = padding + (firstLine ? style.firstLineHeadIndent : style.headIndent);
    const double limit = style.tailIndent > 0 ? padding + style.tailIndent : width - padding + style.tailIndent;
    return {startX, limit - startX};
}

inline std::int64_t terminatorLength(std::u16string_view s) {
    if (s.empty()) return 0;
    const char16_t last = s.back();
    if (last == u'\n') return s.size() >= 2 && s[s.size() - 2] == u'\r' ? 2 : 1;
    return platform::isParagraphTerminator(last) ? 1 : 0;
}

inline double numberOf(const Attributes& a, AttributeKey key) {
    const AttributeValue* v = a.get(key);
    return v ? v->number().value_or(0) : 0;
}

inline ParagraphStyle styleOf(const Attributes& a) {
    const ParagraphStyle* s = a.get<ParagraphStyle>(AttributeKey::paragraphStyle());
    return s ? *s : ParagraphStyle{};
}

}  // namespace layout

}  // namespace tovu::ui
