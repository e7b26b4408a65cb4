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
            for (auto& p : block.items) p.laidOut = false;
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

namespace {

// Units of the paragraph being laid out, read by their index in the whole text.
struct ParagraphText {
    const char16_t* units;
    std::int64_t start;
    char16_t operator[](std::size_t i) const { return units[static_cast<std::int64_t>(i) - start]; }
    const char16_t* at(std::int64_t i) const { return units + (i - start); }
};

// The longest stretch of paragraphs a typed edit lays out at once to redraw only its changed lines.
constexpr std::int64_t refinedEditLimit = 4096;

// Glyphs, positions and measures kept for drawing, hit testing and new widths, in bytes, over all
// paragraphs: a glyph and a position for each of 2^18 units.
constexpr std::size_t detailBudget = (std::size_t{1} << 18) * (sizeof(Glyph) + sizeof(float));

bool isControl(char16_t c) { return c < 0x20 || c == 0x7F || c == 0x85 || c == 0x2028 || c == 0x2029; }

bool isHangingSpace(char16_t c) {
    return c == u' ' || c == u'\t' || c == 0x3000 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A && c != 0x2007) ||
           c == 0x205F;
}

bool isLineBreakInside(char16_t c) { return c == 0x2028 || c == 0x85; }

// Where a line's glyphs start and how wide it may be, in a container of `width`.
std::pair<double, double> lineRoom(const ParagraphStyle& style, double width, double padding, bool firstLine) {
    const double startX = padding + (firstLine ? style.firstLineHeadIndent : style.headIndent);
    const double limit = style.tailIndent > 0 ? padding + style.tailIndent : width - padding + style.tailIndent;
    return {startX, limit - startX};
}

std::int64_t terminatorLength(std::u16string_view s) {
    if (s.empty()) return 0;
    const char16_t last = s.back();
    if (last == u'\n') return s.size() >= 2 && s[s.size() - 2] == u'\r' ? 2 : 1;
    return platform::isParagraphTerminator(last) ? 1 : 0;
}

double numberOf(const Attributes& a, AttributeKey key) {
    const AttributeValue* v = a.get(key);
    return v ? v->number().value_or(0) : 0;
}

ParagraphStyle styleOf(const Attributes& a) {
    const ParagraphStyle* s = a.get<ParagraphStyle>(AttributeKey::paragraphStyle());
    return s ? *s : ParagraphStyle{};
}

}  // namespace

LayoutManager::LayoutManager()
    : typesetter_(std::make_unique<Typesetter>()),
      defaultFont_(Font::system(12)),
      paragraphs_(std::make_unique<Paragraphs>()) {
    typesetter_->layoutManager_ = this;
    UErrorCode status = U_ZERO_ERROR;
    lineBreaks_.reset(icu::BreakIterator::createLineInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status)) lineBreaks_.reset();
}

LayoutManager::~LayoutManager() {
    if (storage_) {
        storage_->removeObserver(observer_);
        std::erase(storage_->layoutManagers_, this);
    }
    if (container_) container_->layoutManager_ = nullptr;
}

void LayoutManager::setTextStorage(TextStorage* storage) {
    if (storage_) {
        storage_->removeObserver(observer_);
        std::erase(storage_->layoutManagers_, this);
    }
    storage_ = storage;
    typesetter_->storage_ = storage;
    if (storage_) {
        observer_ = storage_->addObserver([this](const TextStorage&, const TextStorageEdit& e) { storageEdited(e); });
        storage_->layoutManagers_.push_back(this);
    }
    rebuildParagraphs();
}

void LayoutManager::addTextContainer(TextContainer* container) {
    if (container_) container_->layoutManager_ = nullptr;
    container_ = container;
    if (container_) container_->layoutManager_ = this;
    containerResized();
}

void LayoutManager::setTypesetter(std::unique_ptr<Typesetter> typesetter) {
    typesetter_ = typesetter ? std::move(typesetter) : std::make_unique<Typesetter>();
    typesetter_->layoutManager_ = this;
    typesetter_->storage_ = storage_;
    invalidateAll();
}

void LayoutManager::setDefaultFont(const Font& font) {
    defaultFont_ = font;
    invalidateAll();
}

void LayoutManager::setExtraLineFragmentAttributes(std::optional<Attributes> attributes) {
    extraAttributes_ = std::move(attributes);
    extraValid_ = false;
}

Font LayoutManager::fontOf(const Attributes& a) const {
    const Font* f = a.get<Font>(AttributeKey::font());
    return f ? *f : defaultFont_;
}

std::int64_t LayoutManager::paragraphEnd(std::int64_t from) const {
    // After the terminator (CR LF counts as one), else the text's end.
    const std::int64_t n = storage_->length();
    std::int64_t end = n;
    storage_->enumerateCharacters({from, n - from}, [&](std::u16string_view units, std::int64_t at, bool& stop) {
        for (std::size_t k = 0; k < units.size(); ++k) {
            const char16_t c = units[k];
            const std::int64_t i = at + static_cast<std::int64_t>(k);
            if (c == u'\n' || c == 0x2029)
                end = i + 1;
            else if (c == u'\r')
                end = i + 1 < n && storage_->characterAt(i + 1) == u'\n' ? i + 2 : i + 1;
            else
                continue;
            stop = true;
            return;
        }
    });
    return end;
}

void LayoutManager::scanParagraphs(std::int64_t from, std::int64_t to, std::vector<Paragraph>& out) const {
    while (from < to) {
        Paragraph p;
        const std::int64_t end = paragraphEnd(from);
        p.length = end - from;
        if (nonContiguous_) p.height = estimatedHeight(p.length);
        from = end;
        out.push_back(std::move(p));
    }
}

double LayoutManager::estimatedHeight(std::int64_t length) const {
    const double width =
        container_ ? container_->size().width - 2 * container_->lineFragmentPadding() : TextContainer::unlimited;
    // Half the point size is near the average advance of a proportional font's letters.
    const double perLine = width > 0 && width < TextContainer::unlimited ? width / (defaultFont_.pointSize() * 0.5)
                                                                         : std::numeric_limits<double>::max();
    const double lines = std::max(1.0, std::ceil(static_cast<double>(length) / perLine));
    return lines * defaultFont_.defaultLineHeight();
}

void LayoutManager::setAllowsNonContiguousLayout(bool allows) {
    if (nonContiguous_ == allows) return;
    nonContiguous_ = allows;
    // Every paragraph starts again with a height of its own kind: estimated, or none until laid out.
    rebuildParagraphs();
}

bool LayoutManager::hasFullLayout() { return !paragraphs_->firstDirty(); }

bool LayoutManager::laysOutLazily() const {
    return nonContiguous_ && storage_ && storage_->length() > contiguousLayoutLimit;
}

void LayoutManager::layoutOne(const Ref& r) {
    Paragraph& p = paragraphs_->at(r);
    if (p.laidOut) return;
    layoutParagraph(p, r.start);
    heightLaidOut(p, r.top);
    paragraphs_->blockChanged(r.block);
}

void LayoutManager::setDisplayInvalidation(std::function<void(const Rect&)> invalidate) {
    invalidateDisplay_ = std::move(invalidate);
}

void LayoutManager::setDisplayMove(std::function<void(double, double)> move) { moveDisplay_ = std::move(move); }

void LayoutManager::heightLaidOut(Paragraph& p, double top) {
    // Another height than the one drawn moves everything below.
    if (p.height != p.shownHeight && invalidateDisplay_) {
        if (moveDisplay_ && p.shownHeight >= 0) {
            // What is drawn below was placed with the drawn height counted for this paragraph. The
            // paragraph is drawn again where it now lies, after what was drawn below it moved.
            moveDisplay_(top + p.shownHeight, p.height - p.shownHeight);
            invalidateDisplay_({0, top, TextContainer::unlimited, std::max(p.height, p.shownHeight)});
        } else {
            invalidateDisplay_({0, top, TextContainer::unlimited, TextContainer::unlimited});
        }
    }
    p.shownHeight = p.height;
}

void LayoutManager::rebuildParagraphs() {
    std::vector<Paragraph> all;
    if (storage_) scanParagraphs(0, storage_->length(), all);
    paragraphs_->assign(std::move(all));
    detailBytes_ = 0;
    extraValid_ = false;
}

void LayoutManager::invalidateAll() {
    paragraphs_->forEach([](Paragraph& p) {
        if (p.detail) p.detail->measured = false;
    });
    containerResized();
}

void LayoutManager::containerResized() {
    paragraphs_->markAllDirty();
    // Heights laid out for another width or font are no estimate for the new ones.
    if (nonContiguous_) {
        paragraphs_->setHeights([this](std::int64_t length) { return estimatedHeight(length); });
        // What is drawn next places the text below each paragraph with its estimate.
        paragraphs_->forEach([](Paragraph& p) {
            if (p.shownHeight >= 0) p.shownHeight = p.height;
        });
    }
    extraValid_ = false;
}

void LayoutManager::invalidateLayout(Utf16Range range) {
    if (paragraphs_->empty()) return;
    Ref r = paragraphs_->containing(range.location);
    const std::int64_t end = std::max(range.location, range.end());
    do {
        paragraphs_->markDirty(r);
        if (Detail* d = paragraphs_->at(r).detail.get()) d->measured = false;
    } while (r.start + paragraphs_->at(r).length <= end && paragraphs_->next(r));
    extraValid_ = false;
}

void LayoutManager::invalidateDisplay(Utf16Range range) {
    if (!invalidateDisplay_ || paragraphs_->empty()) return;
    const Ref first = paragraphs_->containing(range.location);
    // Laid out in order, paragraphs above not laid out again yet count no height of their own:
    // from the first of them down.
    if (!laysOutLazily())
        if (const std::optional<Ref> dirty = paragraphs_->firstDirty();
            dirty && (dirty->block < first.block || (dirty->block == first.block && dirty->item < first.item))) {
            invalidateDisplay_({0, dirty->top, TextContainer::unlimited, TextContainer::unlimited});
            return;
        }
    // A paragraph not laid out again yet is drawn with the height it showed.
    double height = 0;
    for (Ref r = first;;) {
        const Paragraph& p = paragraphs_->at(r);
        height += std::max(p.height, p.shownHeight);
        if (r.start + p.length >= range.end() || !paragraphs_->next(r)) break;
    }
    invalidateDisplay_({0, first.top, TextContainer::unlimited, height});
}

void LayoutManager::storageEdited(const TextStorageEdit& told) {
    // Attributes set again to what they were (a restyle of text that kept its marks) change
    // nothing laid out or drawn; of the others only the stretch that differs counts.
    TextStorageEdit edit = told;
    if (edit.mask == TextStorageEdit::editedAttributes) {
        if (edit.changedRange.length <= 0) return;
        edit.editedRange = edit.changedRange;
    }
    extraValid_ = false;
    const std::int64_t delta = edit.changeInLength;
    const std::int64_t newLength = storage_->length();
    if (paragraphs_->empty() || newLength == 0) {
        rebuildParagraphs();
        if (invalidateDisplay_) invalidateDisplay_({0, 0, TextContainer::unlimited, TextContainer::unlimited});
        return;
    }
    // The paragraphs around the edit, one unit wider on both sides: a terminator may have joined
    // or split them (CR then LF), and the typesetter looks at the unit before a paragraph. Until
    // the splice below, the paragraphs still describe the old text.
    const std::int64_t oldStart = edit.editedRange.location;
    const std::int64_t oldEnd = edit.editedRange.end() - delta;
    const Ref first = paragraphs_->containing(std::max<std::int64_t>(0, oldStart - 1));
    Ref last = paragraphs_->containing(oldEnd + 1);
    const std::int64_t regionEnd = last.start + paragraphs_->at(last).length + delta;

    std::vector<Paragraph> fresh;
    std::int64_t at = first.start;
    // The old paragraphs from `next` on are kept when the new ones meet one of their starts.
    Ref next = last;
    bool keepsTail = paragraphs_->next(next);
    while (at < newLength) {
        Paragraph p;
        const std::int64_t end = paragraphEnd(at);
        p.length = end - at;
        at = end;
        fresh.push_back(std::move(p));
        if (at < regionEnd) continue;
        while (keepsTail && next.start + delta < at) {
            last = next;
            keepsTail = paragraphs_->next(next);
        }
        if (keepsTail && next.start + delta == at) break;
    }
    if (at >= newLength) last = paragraphs_->last();
    // The glyphs the replaced paragraphs kept leave the detail count with them.
    struct Old {
        std::int64_t length;
        double height, shownHeight;
        bool drawn;               // laid out as drawn, its glyphs kept (drawn or hit lately)
        std::vector<Line> lines;  // when drawn
    };
    std::vector<Old> old;
    double oldBottom = first.top;
    std::int64_t oldLength = 0;
    for (Ref r = first;;) {
        Paragraph& p = paragraphs_->at(r);
        const bool drawn = p.laidOut && p.detail && p.shownHeight == p.height && !p.lines.empty();
        dropDetail(p);
        old.push_back({p.length, p.height, p.shownHeight, drawn, drawn ? std::move(p.lines) : std::vector<Line>{}});
        oldBottom = r.top + p.height;
        oldLength += p.length;
        if ((r.block == last.block && r.item == last.item) || !paragraphs_->next(r)) break;
    }
    // The same paragraphs (an attribute change, or units typed inside one) keep what they showed,
    // and, when laid out lazily, their heights until laid out again, so what lies below does not
    // move; new ones are estimated.
    const bool same = old.size() == fresh.size();
    double oldHeight = 0, freshHeight = 0;
    // Units typed inside paragraphs drawn as they are laid out: those are laid out again at once
    // and only their lines that come out different are drawn again (a letter redraws its line,
    // not the rest of its paragraph).
    bool refines =
        invalidateDisplay_ && (edit.mask & TextStorageEdit::editedCharacters) && same && oldLength <= refinedEditLimit;
    for (std::size_t k = 0; k < fresh.size(); ++k) {
        const bool kept = same && std::abs(old[k].length - fresh[k].length) <= std::abs(delta);
        if (kept) fresh[k].shownHeight = old[k].shownHeight;
        if (nonContiguous_) fresh[k].height = kept ? old[k].height : estimatedHeight(fresh[k].length);
        freshHeight += fresh[k].height;
        refines = refines && kept && old[k].drawn;
    }
    for (const Old& o : old) oldHeight += o.height;
    if (invalidateDisplay_) {
        // What the replaced paragraphs drew, and below them when the heights counted for them
        // change. Laid out in order, paragraphs above not laid out again yet count no height of
        // their own: from the first of them down.
        double top = first.top;
        bool below = nonContiguous_ && freshHeight != oldHeight;
        if (!laysOutLazily())
            if (const std::optional<Ref> dirty = paragraphs_->firstDirty();
                dirty && (dirty->block < first.block || (dirty->block == first.block && dirty->item < first.item))) {
                top = dirty->top;
                below = true;
            }
        refines = refines && !below && top == first.top;
        if (!refines)
            invalidateDisplay_({0, top, TextContainer::unlimited, below ? TextContainer::unlimited : oldBottom - top});
    }
    const Ref start = first;
    paragraphs_->replace(first, last, std::move(fresh));
    if (!refines) return;

    // Laid out again; a height that changed moves what lies below, which the next layout tells
    // as it always does: the paragraphs are left to it as they were, and drawn again whole.
    std::vector<Ref> laid;
    std::vector<double> counted;
    bool heightsHold = true;
    for (std::int64_t at = start.start; laid.size() < old.size();) {
        const Ref r = paragraphs_->containing(at);
        Paragraph& p = paragraphs_->at(r);
        laid.push_back(r);
        counted.push_back(p.height);
        layoutParagraph(p, r.start);
        const Old& o = old[laid.size() - 1];
        heightsHold = heightsHold && p.height == o.height && p.lines.size() == o.lines.size();
        at = r.start + p.length;
    }
    if (!heightsHold) {
        for (std::size_t k = 0; k < laid.size(); ++k) {
            Paragraph& p = paragraphs_->at(laid[k]);
            p.height = counted[k];
            p.laidOut = false;
        }
        invalidateDisplay_({0, start.top, TextContainer::unlimited, oldBottom - start.top});
        return;
    }
    // A line is drawn as before when it holds the same units, moved by the edit, and lies and
    // measures as before; one that holds a unit edited or beside one is drawn again.
    const std::int64_t editStart = edit.editedRange.location, editEnd = edit.editedRange.end();
    const std::int64_t oldEditEnd = editEnd - delta;
    const auto moved = [&](std::int64_t x) {
        return x <= editStart ? x : x >= oldEditEnd ? x + delta : std::int64_t{-1};
    };
    const auto sameShape = [](const Line& a, const Line& b) {
        return a.y == b.y && a.height == b.height && a.usedX == b.usedX && a.usedY == b.usedY &&
               a.usedWidth == b.usedWidth && a.usedHeight == b.usedHeight && a.baseline == b.baseline &&
               a.endX == b.endX;
    };
    double dirtyTop = std::numeric_limits<double>::max(), dirtyBottom = std::numeric_limits<double>::lowest();
    double top = start.top;
    std::int64_t oldAt = start.start;
    for (std::size_t k = 0; k < laid.size(); ++k) {
        Paragraph& p = paragraphs_->at(laid[k]);
        p.shownHeight = p.height;
        const Old& o = old[k];
        const std::int64_t newAt = laid[k].start;
        for (std::size_t i = 0; i < p.lines.size(); ++i) {
            const Line& now = p.lines[i];
            const Line& was = o.lines[i];
            const std::int64_t s = newAt + now.start, e = newAt + now.end;
            const bool touched = s < editEnd + 1 && e > editStart - 1;
            if (!touched && moved(oldAt + was.start) == s && moved(oldAt + was.end) == e && sameShape(now, was))
                continue;
            dirtyTop = std::min(dirtyTop, top + now.y);
            dirtyBottom = std::max(dirtyBottom, top + now.y + now.height);
        }
        top += p.height;
        oldAt += o.length;
        paragraphs_->blockChanged(laid[k].block);
    }
    if (dirtyBottom > dirtyTop) invalidateDisplay_({0, dirtyTop, TextContainer::unlimited, dirtyBottom - dirtyTop});
}

void LayoutManager::dropDetail(Paragraph& p) {
    if (!p.detail) return;
    uncountDetail(p);
    p.detail.reset();
}

void LayoutManager::uncountDetail(const Paragraph& p) { detailBytes_ -= std::min(detailBytes_, p.detail->bytes()); }

bool LayoutManager::layoutUpTo(const Ref& target) {
    if (laysOutLazily()) {
        // The target's own start and top do not move: the paragraphs before it stay as they are.
        layoutOne(target);
        return false;
    }
    bool any = false;
    while (std::optional<Ref> d = paragraphs_->firstDirty()) {
        if (d->block > target.block || (d->block == target.block && d->item > target.item)) break;
        any = true;
        // The block's dirty paragraphs up to the target, then its sums once.
        Ref r = *d;
        const std::size_t block = r.block;
        while (r.block == block && (r.block < target.block || r.item <= target.item)) {
            Paragraph& p = paragraphs_->at(r);
            if (!p.laidOut) {
                layoutParagraph(p, r.start);
                heightLaidOut(p, r.top);
            }
            if (!paragraphs_->next(r)) break;
        }
        paragraphs_->blockChanged(block);
    }
    return any;
}

void LayoutManager::layoutThroughHeight(double y) {
    if (laysOutLazily()) {
        // Just the paragraph at y; laying it out may move y into the one after it.
        for (;;) {
            const Ref r = paragraphs_->atHeight(y);
            if (paragraphs_->at(r).laidOut) return;
            layoutOne(r);
        }
    }
    // Paragraphs in order until one starts below y; their tops are exact once those before are
    // laid out.
    while (std::optional<Ref> d = paragraphs_->firstDirty()) {
        if (d->top > y) return;
        Ref r = *d;
        const std::size_t block = r.block;
        double top = r.top;
        while (r.block == block && top <= y) {
            Paragraph& p = paragraphs_->at(r);
            if (!p.laidOut) {
                layoutParagraph(p, r.start);
                heightLaidOut(p, top);
            }
            top += p.height;
            if (!paragraphs_->next(r)) break;
        }
        paragraphs_->blockChanged(block);
    }
}

LayoutManager::Ref LayoutManager::laidOutParagraph(std::int64_t index) {
    const Ref r = paragraphs_->containing(index);
    // Laying out the paragraphs before it moves it down.
    return layoutUpTo(r) ? paragraphs_->containing(index) : r;
}

LayoutManager::Paragraph& LayoutManager::detailed(const Ref& r) {
    Paragraph& p = paragraphs_->at(r);
    if (!p.detail) {
        layoutParagraph(p, r.start);
        heightLaidOut(p, r.top);
        paragraphs_->blockChanged(r.block);
    }
    return p;
}

void LayoutManager::keepDetail(Paragraph& kept) {
    detailBytes_ += kept.detail->bytes();
    if (detailBytes_ <= detailBudget) return;
    // Over budget: drop every other paragraph's glyphs, positions and measures; they are made
    // again when drawn or hit.
    paragraphs_->forEach([&](Paragraph& p) {
        if (&p != &kept) p.detail.reset();
    });
    detailBytes_ = kept.detail->bytes();
}

void LayoutManager::generateGlyphs(Paragraph& p, std::int64_t start) {
    const std::int64_t n = p.length;
    p.detail->glyphs.assign(static_cast<std::size_t>(n), nullGlyph);
    generating_ = &p;
    generatingStart_ = start;
    std::vector<Glyph> buffer;
    std::vector<std::int64_t> indexes;
    storage_->enumerateAttributes({start, n}, [&](const Attributes& a, Utf16Range r, bool&) {
        const Font font = fontOf(a);
        buffer.resize(static_cast<std::size_t>(r.length));
        indexes.resize(static_cast<std::size_t>(r.length));
        const std::u16string_view units =
            std::u16string_view(paragraphText_)
                .substr(static_cast<std::size_t>(r.location - start), static_cast<std::size_t>(r.length));
        font.glyphs(units, buffer.data());
        for (std::size_t k = 0; k < units.size(); ++k) {
            if (isControl(units[k])) buffer[k] = nullGlyph;
            indexes[k] = r.location + static_cast<std::int64_t>(k);
        }
        setGlyphs(buffer.data(), indexes.data(), font, r);
    });
    generating_ = nullptr;
}

void LayoutManager::setGlyphs(const Glyph* glyphs, const std::int64_t*, const Font&, Utf16Range glyphRange) {
    if (!generating_) return;
    auto& out = generating_->detail->glyphs;
    for (std::int64_t k = 0; k < glyphRange.length; ++k) {
        const std::int64_t at = glyphRange.location + k - generatingStart_;
        if (at >= 0 && at < static_cast<std::int64_t>(out.size())) out[static_cast<std::size_t>(at)] = glyphs[k];
    }
}

void LayoutManager::measureParagraph(Paragraph& p, std::int64_t start) {
    const std::int64_t n = p.length;
    Detail& d = *p.detail;
    d.advances.assign(static_cast<std::size_t>(n), 0.0);
    d.breaks.assign(static_cast<std::size_t>(n) + 1, 0);
    d.pieces.clear();
    d.metrics.clear();
    storage_->enumerateAttributes({start, n}, [&](const Attributes& a, Utf16Range r, bool&) {
        const Font font = fontOf(a);
        const double kern = numberOf(a, AttributeKey::kern());
        double* out = d.advances.data() + (r.location - start);
        const Glyph* g = d.glyphs.data() + (r.location - start);
        font.advances(g, static_cast<std::size_t>(r.length), out);
        for (std::int64_t k = 0; k < r.length; ++k)
            if (g[k] != nullGlyph) out[k] += kern;
        const double raise = numberOf(a, AttributeKey::baselineOffset());
        d.metrics.push_back({r.end() - start, font.ascender() + raise, font.descender() - raise, font.leading()});
    });
    for (std::int64_t k = 0; k < n; ++k) {
        const char16_t c = paragraphText_[static_cast<std::size_t>(k)];
        d.breaks[static_cast<std::size_t>(k)] =
            static_cast<std::uint8_t>((c == u'\t' ? Detail::tab : 0) | (isHangingSpace(c) ? Detail::hanging : 0) |
                                      (isLineBreakInside(c) ? Detail::lineBreak : 0));
    }
    d.measured = true;
}

bool LayoutManager::breaksAsBefore(const Paragraph& p) const {
    const Detail& d = *p.detail;
    const double width = container_ ? container_->size().width : TextContainer::unlimited;
    const double padding = container_ ? container_->lineFragmentPadding() : 0;
    if (p.lines.empty() || d.pieces.empty() || padding != d.padding) return false;
    // The lines' first pass of layoutPiece, on the kept advances and flags: each line must start
    // and end where it did. Only left-aligned lines keep their glyphs' places at another width.
    std::size_t k = 0;
    for (const Detail::Piece& piece : d.pieces) {
        const ParagraphStyle& style = piece.style;
        if (style.alignment != TextAlignment::natural && style.alignment != TextAlignment::left) return false;
        const std::int64_t pieceEnd = piece.location + piece.length;
        std::int64_t cursor = piece.location;
        bool firstLine = true;
        do {
            const std::int64_t ls = cursor;
            const auto [startX, available] = lineRoom(style, width, padding, firstLine);
            const std::int64_t end = d.lineEnd(style, startX, available, padding, ls, pieceEnd, nullptr);
            if (k >= p.lines.size()) return false;
            const Line& line = p.lines[k++];
            if (line.start != ls || (end < pieceEnd && line.end != end)) return false;
            cursor = end;
            firstLine = false;
        } while (cursor < pieceEnd);
    }
    return k == p.lines.size();
}

void LayoutManager::layoutParagraph(Paragraph& p, std::int64_t start) {
    const std::int64_t n = p.length;
    const bool measured = p.detail && p.detail->measured && static_cast<std::int64_t>(p.detail->glyphs.size()) == n;
    if (measured && breaksAsBefore(p)) {
        // Its lines, glyphs and positions stand; an estimated height gives way to theirs.
        p.height = p.lines.back().y + p.lines.back().height;
        p.laidOut = true;
        return;
    }
    paragraphText_ = storage_->substring({start, n});
    if (measured) {
        // Only the lines change: what was measured stays, counted again below.
        uncountDetail(p);
    } else {
        // A paragraph laid out again replaces the glyphs it kept: counted once, not once a layout.
        dropDetail(p);
        p.detail = std::make_unique<Detail>();
        generateGlyphs(p, start);
        measureParagraph(p, start);
    }
    // Tabs and justification change the advances of the lines they are on.
    std::vector<double> advances = p.detail->advances;
    p.detail->x.assign(static_cast<std::size_t>(n), 0.0f);
    p.lines.clear();
    std::size_t pieceIndex = 0;

    const std::int64_t end = start + n;
    const std::int64_t contentEnd = end - terminatorLength(paragraphText_);
    double y = 0;
    std::int64_t pieceStart = start;
    for (;;) {
        typesetter_->storage_ = storage_;
        typesetter_->paragraph_ = {pieceStart, contentEnd - pieceStart};
        typesetter_->separator_ = {contentEnd, end - contentEnd};
        typesetter_->whole_ = {start, n};
        typesetter_->beginParagraph();
        const Utf16Range piece = typesetter_->paragraph_;
        const Utf16Range separator = typesetter_->separator_;
        layoutPiece(p, start, piece, separator, pieceIndex++, advances, y);
        if (separator.end() >= end) break;
        pieceStart = separator.end();
    }
    p.lines.shrink_to_fit();
    p.height = y;
    p.laidOut = true;
    p.usedMinX = p.usedMinY = std::numeric_limits<double>::max();
    p.usedMaxX = p.usedMaxY = std::numeric_limits<double>::lowest();
    for (const Line& line : p.lines) {
        p.usedMinX = std::min(p.usedMinX, line.usedX);
        p.usedMaxX = std::max(p.usedMaxX, line.usedX + line.usedWidth);
        p.usedMinY = std::min(p.usedMinY, line.usedY);
        p.usedMaxY = std::max(p.usedMaxY, line.usedY + line.usedHeight);
    }
    keepDetail(p);
}

void LayoutManager::layoutPiece(Paragraph& p, std::int64_t start, Utf16Range piece, Utf16Range separator,
                                std::size_t pieceIndex, std::vector<double>& advances, double& y) {
    const ParagraphText s{paragraphText_.data(), start};
    const double width = container_ ? container_->size().width : TextContainer::unlimited;
    const double padding = container_ ? container_->lineFragmentPadding() : 0;
    const std::int64_t pieceEnd = piece.end();
    Detail& d = *p.detail;

    // The piece's style and break opportunities (by ICU's line rules), unless measured already
    // for this piece.
    if (pieceIndex >= d.pieces.size() || d.pieces[pieceIndex].location != piece.location - start ||
        d.pieces[pieceIndex].length != piece.length) {
        d.pieces.resize(pieceIndex + 1);
        Detail::Piece& made = d.pieces[pieceIndex];
        made.location = piece.location - start;
        made.length = piece.length;
        const std::int64_t styleIndex =
            std::min(piece.length > 0 ? piece.location : separator.location, storage_->length() - 1);
        made.style = styleOf(storage_->attributes(std::max<std::int64_t>(0, styleIndex)));
        std::uint8_t* breaks = d.breaks.data() + made.location;
        for (std::int64_t k = 0; k <= piece.length; ++k) breaks[k] &= static_cast<std::uint8_t>(~Detail::canBreak);
        if (lineBreaks_ && piece.length > 1) {
            const icu::UnicodeString text(false, s.at(piece.location), static_cast<int32_t>(piece.length));
            lineBreaks_->setText(text);
            // Only the opportunities inside the piece count: its ends are a neighbour's too.
            for (int32_t b = lineBreaks_->first(); b != icu::BreakIterator::DONE; b = lineBreaks_->next())
                if (b > 0 && b < piece.length) breaks[b] |= Detail::canBreak;
        }
    }
    const ParagraphStyle& style = d.pieces[pieceIndex].style;
    d.padding = padding;

    std::int64_t cursor = piece.location;
    bool firstLine = true;
    do {
        const std::int64_t ls = cursor;
        const auto [startX, available] = lineRoom(style, width, padding, firstLine);
        const std::int64_t end =
            start + d.lineEnd(style, startX, available, padding, ls - start, pieceEnd - start, advances.data());
        const bool lastLine = end >= pieceEnd;
        const std::int64_t glyphEnd = lastLine ? separator.end() : end;

        // The drawn width: without hanging spaces and breaks at the end.
        std::int64_t contentEnd = end;
        while (contentEnd > ls && (isHangingSpace(s[static_cast<std::size_t>(contentEnd - 1)]) ||
                                   isLineBreakInside(s[static_cast<std::size_t>(contentEnd - 1)])))
            --contentEnd;
        double contentWidth = 0;
        for (std::int64_t k = ls; k < contentEnd; ++k) contentWidth += advances[static_cast<std::size_t>(k - start)];
        // Justified lines, all but a paragraph's last and those a break ends, widen their spaces.
        if (style.alignment == TextAlignment::justified && !lastLine &&
            !isLineBreakInside(s[static_cast<std::size_t>(end - 1)]) && available > contentWidth) {
            std::int64_t spaces = 0;
            for (std::int64_t k = ls; k < contentEnd; ++k) spaces += s[static_cast<std::size_t>(k)] == u' ';
            if (spaces > 0) {
                const double extra = (available - contentWidth) / static_cast<double>(spaces);
                for (std::int64_t k = ls; k < contentEnd; ++k)
                    if (s[static_cast<std::size_t>(k)] == u' ') advances[static_cast<std::size_t>(k - start)] += extra;
                contentWidth = available;
            }
        }
        double offset = 0;
        if (style.alignment == TextAlignment::right)
            offset = std::max(0.0, available - contentWidth);
        else if (style.alignment == TextAlignment::center)
            offset = std::max(0.0, (available - contentWidth) / 2);
        double gx = startX + offset;
        for (std::int64_t k = ls; k < glyphEnd; ++k) {
            p.detail->x[static_cast<std::size_t>(k - start)] = static_cast<float>(gx);
            gx += advances[static_cast<std::size_t>(k - start)];
        }

        // Height from the fonts of the line, its separator included.
        double ascent = 0, descent = 0, leading = 0;
        const Utf16Range heightRange =
            glyphEnd > ls ? Utf16Range{ls, glyphEnd - ls} : Utf16Range{std::min(ls, storage_->length() - 1), 1};
        if (heightRange.location >= start && heightRange.end() <= start + p.length) {
            const std::int64_t from = heightRange.location - start, to = heightRange.end() - start;
            auto run = std::upper_bound(d.metrics.begin(), d.metrics.end(), from,
                                        [](std::int64_t k, const Detail::MetricRun& m) { return k < m.end; });
            for (std::int64_t runStart = run == d.metrics.begin() ? 0 : std::prev(run)->end;
                 run != d.metrics.end() && runStart < to; runStart = (run++)->end) {
                ascent = std::max(ascent, run->ascent);
                descent = std::max(descent, run->descent);
                leading = std::max(leading, run->leading);
            }
        } else {
            storage_->enumerateAttributes(heightRange, [&](const Attributes& a, Utf16Range, bool&) {
                const Font font = fontOf(a);
                const double raise = numberOf(a, AttributeKey::baselineOffset());
                ascent = std::max(ascent, font.ascender() + raise);
                descent = std::max(descent, font.descender() - raise);
                leading = std::max(leading, font.leading());
            });
        }
        double h = ascent + descent + leading;
        if (style.minimumLineHeight > 0) h = std::max(h, style.minimumLineHeight);
        if (style.maximumLineHeight > 0) h = std::min(h, style.maximumLineHeight);
        const Rect proposed{0, 0, width, h};
        const double before = firstLine ? typesetter_->paragraphSpacingBeforeGlyph(ls, proposed) : 0;
        const double after =
            lastLine ? typesetter_->paragraphSpacingAfterGlyph(std::max(ls, glyphEnd - 1), proposed) : 0;

        Line line;
        line.start = ls - start;
        line.end = glyphEnd - start;
        line.y = y;
        line.height = before + h + style.lineSpacing + after;
        line.usedX = startX + offset - padding;
        line.usedWidth = contentWidth + 2 * padding;
        line.usedY = y + before;
        line.usedHeight = h + style.lineSpacing;
        line.baseline = before + h - descent - leading;
        line.endX = gx;
        p.lines.push_back(line);
        y += line.height;
        cursor = end;
        firstLine = false;
    } while (cursor < pieceEnd);
}

const LayoutManager::Line* LayoutManager::lineFor(std::int64_t glyphIndex, const Paragraph** paragraph, Ref* where) {
    if (paragraphs_->empty()) return nullptr;
    glyphIndex = std::clamp<std::int64_t>(glyphIndex, 0, numberOfGlyphs() - 1);
    const Ref r = laidOutParagraph(glyphIndex);
    const Paragraph& p = detailed(r);
    const std::int64_t rel = glyphIndex - r.start;
    auto it = std::upper_bound(p.lines.begin(), p.lines.end(), rel,
                               [](std::int64_t k, const Line& l) { return k < l.start; });
    if (it != p.lines.begin()) --it;
    if (paragraph) *paragraph = &p;
    if (where) *where = r;
    return &*it;
}

Glyph LayoutManager::glyphAt(std::int64_t glyphIndex) {
    const Paragraph* p = nullptr;
    Ref r;
    if (glyphIndex < 0 || glyphIndex >= numberOfGlyphs() || !lineFor(glyphIndex, &p, &r)) return nullGlyph;
    return p->detail->glyphs[static_cast<std::size_t>(glyphIndex - r.start)];
}

Utf16Range LayoutManager::glyphRangeForCharacterRange(Utf16Range range, Utf16Range* actual) const {
    return typesetter_->glyphRangeForCharacterRange(range, actual);
}

Utf16Range LayoutManager::characterRangeForGlyphRange(Utf16Range range, Utf16Range* actual) const {
    return typesetter_->glyphRangeForCharacterRange(range, actual);
}

void LayoutManager::ensureLayout(Utf16Range range) {
    if (paragraphs_->empty()) return;
    const std::int64_t last = std::max(range.location, range.end() - 1);
    if (!laysOutLazily()) {
        layoutUpTo(paragraphs_->containing(last));
        return;
    }
    Ref r = paragraphs_->containing(range.location);
    do layoutOne(r);
    while (r.start + paragraphs_->at(r).length <= last && paragraphs_->next(r));
}

void LayoutManager::ensureLayoutForContainer() {
    if (!paragraphs_->empty()) layoutUpTo(paragraphs_->last());
    computeExtraFragment();
}

bool LayoutManager::isLaidOut(std::int64_t index) const {
    if (paragraphs_->empty()) return true;
    return paragraphs_->at(paragraphs_->containing(index)).laidOut;
}

Rect LayoutManager::lineFragmentRect(std::int64_t glyphIndex, Utf16Range* effective) {
    const Paragraph* p = nullptr;
    Ref r;
    const Line* line = lineFor(glyphIndex, &p, &r);
    if (!line) {
        if (effective) *effective = {0, 0};
        return {};
    }
    if (effective) *effective = {r.start + line->start, line->end - line->start};
    const double width = container_ ? container_->size().width : TextContainer::unlimited;
    return {0, r.top + line->y, width, line->height};
}

Rect LayoutManager::lineFragmentUsedRect(std::int64_t glyphIndex, Utf16Range* effective) {
    const Paragraph* p = nullptr;
    Ref r;
    const Line* line = lineFor(glyphIndex, &p, &r);
    if (!line) {
        if (effective) *effective = {0, 0};
        return {};
    }
    if (effective) *effective = {r.start + line->start, line->end - line->start};
    return {line->usedX, r.top + line->usedY, line->usedWidth, line->usedHeight};
}

Point LayoutManager::locationForGlyph(std::int64_t glyphIndex) {
    const Paragraph* p = nullptr;
    Ref r;
    const Line* line = lineFor(glyphIndex, &p, &r);
    if (!line) return {container_ ? container_->lineFragmentPadding() : 0, 0};
    const std::int64_t i = std::clamp<std::int64_t>(glyphIndex, 0, numberOfGlyphs() - 1);
    const double raise = numberOf(storage_->attributes(i), AttributeKey::baselineOffset());
    return {p->detail->x[static_cast<std::size_t>(i - r.start)], line->baseline - raise};
}

double LayoutManager::advanceOfGlyph(std::int64_t glyphIndex) {
    const Paragraph* p = nullptr;
    Ref r;
    const Line* line = lineFor(glyphIndex, &p, &r);
    if (!line) return 0;
    const std::int64_t rel = std::clamp<std::int64_t>(glyphIndex, 0, numberOfGlyphs() - 1) - r.start;
    const auto& x = p->detail->x;
    const double next = rel + 1 < line->end ? x[static_cast<std::size_t>(rel + 1)] : line->endX;
    return next - x[static_cast<std::size_t>(rel)];
}

void LayoutManager::enumerateLineFragments(
    Utf16Range range, const std::function<void(const Rect&, const Rect&, Utf16Range, bool&)>& body) {
    if (paragraphs_->empty()) return;
    const std::int64_t n = numberOfGlyphs();
    const std::int64_t from = std::clamp<std::int64_t>(range.location, 0, n - 1);
    const std::int64_t to = std::clamp<std::int64_t>(range.end(), from + 1, n);
    const double width = container_ ? container_->size().width : TextContainer::unlimited;
    bool stop = false;
    Ref r = laidOutParagraph(from);
    for (;;) {
        layoutUpTo(r);
        const Paragraph& p = paragraphs_->at(r);
        for (const Line& line : p.lines) {
            if (r.start + line.end <= from || r.start + line.start >= to) continue;
            body({0, r.top + line.y, width, line.height},
                 {line.usedX, r.top + line.usedY, line.usedWidth, line.usedHeight},
                 {r.start + line.start, line.end - line.start}, stop);
            if (stop) return;
        }
        if (r.start + p.length >= to || !paragraphs_->next(r)) return;
    }
}

Rect LayoutManager::boundingRect(Utf16Range range) {
    Rect result;
    bool any = false;
    {
        const std::int64_t n = numberOfGlyphs();
        const std::int64_t from = std::clamp<std::int64_t>(range.location, 0, n);
        range = {from, std::clamp<std::int64_t>(range.end(), from, n) - from};
    }
    if (range.length <= 0) {
        const Rect fragment = lineFragmentRect(range.location);
        const double x = range.location >= numberOfGlyphs() && numberOfGlyphs() > 0
                             ? locationForGlyph(numberOfGlyphs() - 1).x + advanceOfGlyph(numberOfGlyphs() - 1)
                             : locationForGlyph(range.location).x;
        return {x, fragment.y(), 0, fragment.height()};
    }
    enumerateLineFragments(range, [&](const Rect& rect, const Rect&, Utf16Range lineRange, bool&) {
        const std::int64_t s = std::max(range.location, lineRange.location), e = std::min(range.end(), lineRange.end());
        const double x0 = locationForGlyph(s).x;
        // At the line's end, after the last glyph's advance.
        const double x1 =
            e < lineRange.end() ? locationForGlyph(e).x : locationForGlyph(e - 1).x + advanceOfGlyph(e - 1);
        const Rect r{x0, rect.y(), x1 - x0, rect.height()};
        result = any ? result.unionWith(r) : r;
        any = true;
    });
    return result;
}

std::int64_t LayoutManager::glyphIndex(Point point, double* fraction) {
    if (fraction) *fraction = 0;
    if (paragraphs_->empty()) return 0;
    // Lay out only as far down as the point.
    layoutThroughHeight(point.y);
    Ref r = paragraphs_->atHeight(point.y);
    layoutUpTo(r);
    r = paragraphs_->atHeight(point.y);
    const Paragraph& p = detailed(r);
    const double rel = point.y - r.top;
    auto lineIt = std::find_if(p.lines.begin(), p.lines.end(), [&](const Line& l) { return rel < l.y + l.height; });
    const Line& line = lineIt == p.lines.end() ? p.lines.back() : *lineIt;
    const auto xs = p.detail->x.begin();
    auto it = std::upper_bound(xs + line.start, xs + line.end, static_cast<float>(point.x));
    std::int64_t rel0 = it == xs + line.start ? line.start : static_cast<std::int64_t>(it - xs) - 1;
    auto advance = [&](std::int64_t k) {
        return (k + 1 < line.end ? p.detail->x[static_cast<std::size_t>(k + 1)] : line.endX) -
               p.detail->x[static_cast<std::size_t>(k)];
    };
    bool pastEnd = false;
    while (rel0 > line.start && advance(rel0) <= 0) {
        --rel0;
        pastEnd = true;
    }
    const double a = advance(rel0);
    if (fraction && a > 0)
        *fraction = pastEnd ? 1.0 : std::clamp((point.x - p.detail->x[static_cast<std::size_t>(rel0)]) / a, 0.0, 1.0);
    return r.start + rel0;
}

std::int64_t LayoutManager::characterIndexForInsertion(Point point) {
    const std::int64_t n = numberOfGlyphs();
    if (n == 0) return 0;
    computeExtraFragment();
    if (!extraRect_.isEmpty() && point.y >= extraRect_.minY()) return n;
    double fraction = 0;
    std::int64_t i = glyphIndex(point, &fraction);
    Utf16Range lineRange;
    lineFragmentRect(i, &lineRange);
    if (fraction > 0.5) ++i;
    // Never past a line's own break or separator; on a wrapped line, before the space it hangs
    // (the boundary after it is the next line's start).
    std::int64_t last = lineRange.end();
    while (last > lineRange.location && platform::isLineTerminator(storage_->characterAt(last - 1))) --last;
    if (last == lineRange.end() && lineRange.end() < n && last > lineRange.location &&
        isHangingSpace(storage_->characterAt(last - 1)))
        --last;
    i = std::clamp<std::int64_t>(std::min(i, last), 0, n);
    if (i <= lineRange.location || i >= last) return i;
    // Inside a cluster (a pair's halves, a letter and its marks, an emoji sequence), the nearer of
    // its edges: the caret goes where the arrow keys would put it.
    const Utf16Range cluster = storage_->rangeOfComposedCharacterSequence(i);
    if (cluster.location == i) return i;
    if (cluster.end() > last) return cluster.location;
    auto xAt = [&](std::int64_t k) {
        return k < lineRange.end() ? locationForGlyph(k).x : locationForGlyph(k - 1).x + advanceOfGlyph(k - 1);
    };
    return point.x < (xAt(cluster.location) + xAt(cluster.end())) / 2 ? cluster.location : cluster.end();
}

Utf16Range LayoutManager::glyphRangeForBoundingRect(const Rect& rect) {
    if (paragraphs_->empty()) return {0, 0};
    std::int64_t from = -1, to = -1;
    const bool lazily = laysOutLazily();
    layoutThroughHeight(lazily ? rect.minY() : rect.maxY());
    Ref r = paragraphs_->atHeight(rect.minY());
    for (;;) {
        // Non-contiguous, each paragraph is laid out as the rect reaches it; its top stays.
        if (lazily && r.top < rect.maxY()) layoutOne(r);
        const Paragraph& p = paragraphs_->at(r);
        if (r.top >= rect.maxY() || !p.laidOut) break;
        for (const Line& line : p.lines) {
            const double top = r.top + line.y;
            if (top + line.height <= rect.minY() || top >= rect.maxY()) continue;
            if (from < 0) from = r.start + line.start;
            to = r.start + line.end;
        }
        if (!paragraphs_->next(r)) break;
    }
    return from < 0 ? Utf16Range{0, 0} : Utf16Range{from, to - from};
}

void LayoutManager::computeExtraFragment() {
    if (extraValid_) return;
    extraValid_ = true;
    extraRect_ = extraUsedRect_ = {};
    const std::int64_t n = numberOfGlyphs();
    if (n > 0 && !platform::isParagraphTerminator(storage_->characterAt(n - 1))) return;
    if (!paragraphs_->empty()) layoutUpTo(paragraphs_->last());
    const double y = paragraphs_->height();
    const Attributes a = extraAttributes_ ? *extraAttributes_ : (n > 0 ? storage_->attributes(n - 1) : Attributes{});
    const Font font = fontOf(a);
    const ParagraphStyle style = styleOf(a);
    double h = font.defaultLineHeight();
    if (style.minimumLineHeight > 0) h = std::max(h, style.minimumLineHeight);
    if (style.maximumLineHeight > 0) h = std::min(h, style.maximumLineHeight);
    const double width = container_ ? container_->size().width : TextContainer::unlimited;
    const double padding = container_ ? container_->lineFragmentPadding() : 0;
    extraRect_ = {0, y, width, h + style.lineSpacing};
    extraUsedRect_ = {style.firstLineHeadIndent, y, 2 * padding, h + style.lineSpacing};
}

Rect LayoutManager::extraLineFragmentRect() {
    computeExtraFragment();
    return extraRect_;
}

Rect LayoutManager::extraLineFragmentUsedRect() {
    computeExtraFragment();
    return extraUsedRect_;
}

Rect LayoutManager::usedRect() {
    ensureLayoutForContainer();
    Rect result;
    if (!paragraphs_->empty()) {
        auto [minX, maxX] = paragraphs_->usedX();
        if (minX > maxX) minX = maxX = 0;  // nothing laid out yet (non-contiguous)
        // Paragraphs stack downward, so the first and the last give the vertical extent; one not
        // laid out counts with its estimated height.
        const Ref first = paragraphs_->first(), last = paragraphs_->last();
        const Paragraph &top = paragraphs_->at(first), &bottom = paragraphs_->at(last);
        const double minY = first.top + (top.laidOut ? top.usedMinY : 0);
        const double maxY = last.top + (bottom.laidOut ? bottom.usedMaxY : bottom.height);
        result = {minX, minY, maxX - minX, maxY - minY};
    }
    if (extraRect_.height() > 0) result = paragraphs_->empty() ? extraUsedRect_ : result.unionWith(extraUsedRect_);
    return result;
}

std::size_t LayoutManager::layoutBytes() const {
    return paragraphs_->bytes() + paragraphText_.capacity() * sizeof(char16_t);
}

void LayoutManager::drawLineRuns(const Paragraph& p, const Ref& where, const Line& line, Utf16Range range, Point origin,
                                 GraphicsContext& context, bool background) {
    const std::int64_t s = std::max(range.location, where.start + line.start);
    const std::int64_t e = std::min(range.end(), where.start + line.end);
    if (e <= s) return;
    const double top = origin.y + where.top + line.y;
    const std::u16string text = storage_->substring({s, e - s + 1});
    auto xAt = [&](std::int64_t i) {
        return i < where.start + line.end ? static_cast<double>(p.detail->x[static_cast<std::size_t>(i - where.start)])
                                          : line.endX;
    };
    storage_->enumerateAttributes({s, e - s}, [&](const Attributes& a, Utf16Range r, bool&) {
        const double x0 = origin.x + xAt(r.location), x1 = origin.x + xAt(r.end());
        if (background) {
            if (const ColorValue* c = a.get<ColorValue>(AttributeKey::backgroundColor())) {
                context.setFillColor(*c);
                context.fill(Rect{x0, origin.y + where.top + line.usedY, x1 - x0, line.usedHeight});
            }
            return;
        }
        const Font font = fontOf(a);
        const double raise = numberOf(a, AttributeKey::baselineOffset());
        const double baseline = top + line.baseline - raise;
        const ColorValue* fg = a.get<ColorValue>(AttributeKey::foregroundColor());
        const Color color = fg ? context.resolve(*fg) : context.resolve(SystemColors::text());
        GlyphRun run{font, {}, {}, {}, color};
        for (std::int64_t i = r.location; i < r.end(); ++i) {
            const Glyph g = p.detail->glyphs[static_cast<std::size_t>(i - where.start)];
            if (g == nullGlyph) continue;
            run.glyphs.push_back(g);
            run.positions.push_back({origin.x + p.detail->x[static_cast<std::size_t>(i - where.start)], baseline});
            const char16_t c = text[static_cast<std::size_t>(i - s)];
            run.characters.push_back(c);
            if (c >= 0xD800 && c <= 0xDBFF && i + 1 - s < static_cast<std::int64_t>(text.size()))
                run.characters.push_back(text[static_cast<std::size_t>(i + 1 - s)]);
        }
        // Hidden syntax is drawn in a fully clear colour: it needs no glyphs at all.
        if (!run.glyphs.empty() && color.alpha > 0) context.drawGlyphs(run);
        auto line = [&](AttributeKey styleKey, AttributeKey colorKey, double y) {
            const auto style = static_cast<std::int64_t>(numberOf(a, styleKey));
            const std::int64_t kind = style & 0xFF;
            const bool dotted = (style & static_cast<std::int64_t>(UnderlineStyle::patternDot)) != 0;
            if (style <= 0 || (kind == 0 && !dotted)) return;
            const ColorValue* c = a.get<ColorValue>(colorKey);
            const double thickness = std::max(0.5, font.underlineThickness()) * (kind == 2 ? 2 : 1);
            if (!dotted) {
                context.setFillColor(c ? context.resolve(*c) : color);
                context.fill(Rect{x0, y, x1 - x0, thickness});
                return;
            }
            // Dots as long as the line is thick, one such gap apart, from the run's start.
            context.saveState();
            context.setStrokeColor(c ? context.resolve(*c) : color);
            context.setLineWidth(thickness);
            context.setLineCap(LineCap::butt);
            context.setLineDash(0, {thickness, thickness});
            Path path;
            path.moveTo({x0, y + thickness / 2});
            path.lineTo({x1, y + thickness / 2});
            context.stroke(path);
            context.restoreState();
        };
        line(AttributeKey::underlineStyle(), AttributeKey::underlineColor(), baseline + font.underlinePosition());
        line(AttributeKey::strikethroughStyle(), AttributeKey::strikethroughColor(), baseline - font.xHeight() / 2);
    });
}

void LayoutManager::drawLines(Utf16Range glyphRange, Point origin, GraphicsContext& context, bool background) {
    context.saveState();
    enumerateLineFragments(glyphRange, [&](const Rect&, const Rect&, Utf16Range lineRange, bool&) {
        const Ref r = paragraphs_->containing(lineRange.location);
        const Paragraph& p = detailed(r);
        for (const Line& line : p.lines)
            if (r.start + line.start == lineRange.location)
                drawLineRuns(p, r, line, glyphRange, origin, context, background);
    });
    context.restoreState();
}

void LayoutManager::drawBackground(Utf16Range glyphRange, Point origin, GraphicsContext& context) {
    drawLines(glyphRange, origin, context, true);
}

void LayoutManager::drawGlyphs(Utf16Range glyphRange, Point origin, GraphicsContext& context) {
    drawLines(glyphRange, origin, context, false);
}

}  // namespace tovu::ui
