// The layout manager's setup, its edits and invalidation, and the lazy layout that lays paragraphs
// out as queries reach them. Lines are broken in LayoutManagerLines.cpp, queries answered in
// LayoutManagerGeometry.cpp, lines drawn in LayoutManagerDrawing.cpp.
#include "TovuUI/Layout/LayoutManagerParts.h"

namespace tovu::ui {

using namespace layout;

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

void LayoutManager::discardLayout(Utf16Range range) {
    if (!laysOutLazily() || paragraphs_->empty() || range.length <= 0) return;
    Ref r = paragraphs_->containing(range.location);
    std::size_t block = r.block;
    bool changed = false;
    for (;;) {
        Paragraph& p = paragraphs_->at(r);
        if (r.start + p.length > range.end()) break;
        if (p.laidOut && r.start >= range.location) {
            paragraphs_->markDirty(r);
            std::vector<Line>().swap(p.lines);
            dropDetail(p);
            changed = true;
        }
        if (!paragraphs_->next(r)) break;
        if (r.block != block) {
            if (changed) paragraphs_->blockChanged(block);
            changed = false;
            block = r.block;
        }
    }
    if (changed) paragraphs_->blockChanged(block);
}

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
            const double kept = std::min({p.keptTop, p.height, p.shownHeight});
            invalidateDisplay_({0, top + kept, TextContainer::unlimited, std::max(p.height, p.shownHeight) - kept});
        } else {
            invalidateDisplay_({0, top, TextContainer::unlimited, TextContainer::unlimited});
        }
    }
    p.shownHeight = p.height;
    p.keptTop = 0;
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
    const auto drawnAsBefore = [&](const Line& now, std::int64_t newAt, const Line& was, std::int64_t oldAt) {
        const std::int64_t s = newAt + now.start, e = newAt + now.end;
        const bool touched = s < editEnd + 1 && e > editStart - 1;
        return !touched && moved(oldAt + was.start) == s && moved(oldAt + was.end) == e && sameShape(now, was);
    };
    if (!heightsHold) {
        // The first paragraph's lines above the edit that came out as they were stay drawn (a
        // letter that wraps the end of a long paragraph draws its last lines, not all of it).
        Paragraph& first = paragraphs_->at(laid.front());
        double kept = 0;
        for (std::size_t i = 0; i < std::min(first.lines.size(), old.front().lines.size()); ++i) {
            const Line& now = first.lines[i];
            if (!drawnAsBefore(now, start.start, old.front().lines[i], start.start)) break;
            kept = now.y + now.height;
        }
        for (std::size_t k = 0; k < laid.size(); ++k) {
            Paragraph& p = paragraphs_->at(laid[k]);
            p.height = counted[k];
            p.laidOut = false;
        }
        first.keptTop = kept;
        invalidateDisplay_({0, start.top + kept, TextContainer::unlimited, oldBottom - start.top - kept});
        return;
    }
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
            if (drawnAsBefore(now, newAt, o.lines[i], oldAt)) continue;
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

}  // namespace tovu::ui
