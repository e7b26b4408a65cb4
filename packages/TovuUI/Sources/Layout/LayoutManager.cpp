#include "TovuUI/Layout/LayoutManager.h"

#include "TovuPlatform/text/Utf16Text.h"
#include "TovuUI/Graphics/SystemColors.h"

#include <unicode/brkiter.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace tovu::ui {

struct LayoutManager::Line {
    std::int64_t start = 0;  // glyph range, relative to the paragraph's start
    std::int64_t end = 0;
    double y = 0;            // fragment top, relative to the paragraph's top
    double height = 0;
    double usedX = 0, usedY = 0, usedWidth = 0, usedHeight = 0;
    double baseline = 0;     // from the fragment's top
    double endX = 0;         // x after the line's last glyph
};

struct LayoutManager::Paragraph {
    std::int64_t start = 0;
    std::int64_t end = 0;  // after the terminator
    bool laidOut = false;
    double height = 0;
    std::vector<Glyph> glyphs;
    std::vector<float> x;  // glyph x in the container
    std::vector<Line> lines;
    // The union of the lines' used rects, relative to the paragraph's top.
    double usedMinX = 0, usedMaxX = 0, usedMinY = 0, usedMaxY = 0;
};

namespace {

bool isControl(char16_t c) {
    return c < 0x20 || c == 0x7F || c == 0x85 || c == 0x2028 || c == 0x2029;
}

bool isHangingSpace(char16_t c) {
    return c == u' ' || c == u'\t' || c == 0x3000 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A && c != 0x2007) ||
           c == 0x205F;
}

bool isLineBreakInside(char16_t c) { return c == 0x2028 || c == 0x85; }

std::int64_t terminatorLength(const std::u16string& s, std::int64_t start, std::int64_t end) {
    if (end <= start) return 0;
    const char16_t last = s[static_cast<std::size_t>(end - 1)];
    if (last == u'\n') return end - 2 >= start && s[static_cast<std::size_t>(end - 2)] == u'\r' ? 2 : 1;
    return platform::isParagraphTerminator(last) ? 1 : 0;
}

// The end of the paragraph starting at `from`: after its terminator (CR LF counts as one).
std::int64_t paragraphEnd(const std::u16string& s, std::int64_t from) {
    const auto n = static_cast<std::int64_t>(s.size());
    for (std::int64_t i = from; i < n; ++i) {
        const char16_t c = s[static_cast<std::size_t>(i)];
        if (c == u'\n' || c == 0x2029) return i + 1;
        if (c == u'\r') return i + 1 < n && s[static_cast<std::size_t>(i + 1)] == u'\n' ? i + 2 : i + 1;
    }
    return n;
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

LayoutManager::LayoutManager() : typesetter_(std::make_unique<Typesetter>()), defaultFont_(Font::system(12)) {
    typesetter_->layoutManager_ = this;
    UErrorCode status = U_ZERO_ERROR;
    lineBreaks_.reset(icu::BreakIterator::createLineInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status)) lineBreaks_.reset();
}

LayoutManager::~LayoutManager() {
    if (storage_) storage_->removeObserver(observer_);
    if (container_) container_->layoutManager_ = nullptr;
}

void LayoutManager::setTextStorage(TextStorage* storage) {
    if (storage_) storage_->removeObserver(observer_);
    storage_ = storage;
    typesetter_->storage_ = storage;
    if (storage_) observer_ = storage_->addObserver([this](const TextStorage&, const TextStorageEdit& e) { storageEdited(e); });
    rebuildParagraphs();
}

void LayoutManager::addTextContainer(TextContainer* container) {
    if (container_) container_->layoutManager_ = nullptr;
    container_ = container;
    if (container_) container_->layoutManager_ = this;
    invalidateAll();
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

void LayoutManager::rebuildParagraphs() {
    paragraphs_.clear();
    if (storage_) scanParagraphs(0, storage_->length(), paragraphs_);
    tops_.assign(paragraphs_.size() + 1, 0);
    topsValid_ = 0;
    extraValid_ = false;
}

void LayoutManager::scanParagraphs(std::int64_t from, std::int64_t to, std::vector<Paragraph>& out) const {
    const std::u16string& s = storage_->string();
    while (from < to) {
        Paragraph p;
        p.start = from;
        p.end = paragraphEnd(s, from);
        from = p.end;
        out.push_back(std::move(p));
    }
}

void LayoutManager::invalidateAll() {
    for (auto& p : paragraphs_) p.laidOut = false;
    topsValid_ = 0;
    extraValid_ = false;
}

void LayoutManager::invalidateLayout(Utf16Range range) {
    if (paragraphs_.empty()) return;
    const std::size_t first = paragraphIndex(range.location);
    const std::size_t last = paragraphIndex(std::max(range.location, range.end()));
    for (std::size_t i = first; i <= last && i < paragraphs_.size(); ++i) paragraphs_[i].laidOut = false;
    topsValid_ = std::min(topsValid_, first);
    extraValid_ = false;
}

std::size_t LayoutManager::paragraphIndex(std::int64_t index) const {
    if (paragraphs_.empty()) return 0;
    auto it = std::upper_bound(paragraphs_.begin(), paragraphs_.end(), index,
                               [](std::int64_t i, const Paragraph& p) { return i < p.start; });
    return it == paragraphs_.begin() ? 0 : static_cast<std::size_t>(it - paragraphs_.begin()) - 1;
}

void LayoutManager::storageEdited(const TextStorageEdit& edit) {
    extraValid_ = false;
    const std::int64_t delta = edit.changeInLength;
    const std::int64_t newLength = storage_->length();
    if (paragraphs_.empty() || newLength == 0) {
        rebuildParagraphs();
        return;
    }
    // The paragraphs around the edit, one unit wider on both sides: a terminator may have joined
    // or split them (CR then LF), and the typesetter looks at the unit before a paragraph.
    const std::int64_t oldStart = edit.editedRange.location;
    const std::int64_t oldEnd = edit.editedRange.end() - delta;
    const std::size_t first = paragraphIndex(std::max<std::int64_t>(0, oldStart - 1));
    std::size_t last = paragraphIndex(oldEnd + 1);
    const std::int64_t regionStart = paragraphs_[first].start;
    const std::int64_t regionEnd = paragraphs_[last].end + delta;

    std::vector<Paragraph> fresh;
    const std::u16string& s = storage_->string();
    std::int64_t at = regionStart;
    std::size_t next = last + 1;  // the first old paragraph after the region
    while (at < newLength) {
        Paragraph p;
        p.start = at;
        p.end = paragraphEnd(s, at);
        at = p.end;
        fresh.push_back(std::move(p));
        if (at < regionEnd) continue;
        while (next < paragraphs_.size() && paragraphs_[next].start + delta < at) ++next;
        if (next >= paragraphs_.size() || paragraphs_[next].start + delta == at) break;
    }
    if (at >= newLength) next = paragraphs_.size();
    last = next - 1;
    for (std::size_t i = next; i < paragraphs_.size(); ++i) {
        paragraphs_[i].start += delta;
        paragraphs_[i].end += delta;
    }
    paragraphs_.erase(paragraphs_.begin() + static_cast<std::ptrdiff_t>(first), paragraphs_.begin() + static_cast<std::ptrdiff_t>(last) + 1);
    paragraphs_.insert(paragraphs_.begin() + static_cast<std::ptrdiff_t>(first), std::make_move_iterator(fresh.begin()),
                       std::make_move_iterator(fresh.end()));
    tops_.resize(paragraphs_.size() + 1);
    topsValid_ = std::min(topsValid_, first);
}

void LayoutManager::layoutUpTo(std::size_t index) {
    if (paragraphs_.empty()) return;
    index = std::min(index, paragraphs_.size() - 1);
    if (topsValid_ > index && paragraphs_[index].laidOut) return;
    std::size_t i = std::min(topsValid_, index);
    if (topsValid_ == 0) tops_[0] = 0;
    for (; i <= index; ++i) {
        if (!paragraphs_[i].laidOut) layoutParagraph(paragraphs_[i]);
        if (i >= topsValid_) {
            tops_[i + 1] = tops_[i] + paragraphs_[i].height;
            topsValid_ = i + 1;
        }
    }
}

double LayoutManager::paragraphTop(std::size_t index) {
    if (index == 0) return 0;
    layoutUpTo(index - 1);
    return tops_[index];
}

void LayoutManager::generateGlyphs(Paragraph& p) {
    const std::u16string& s = storage_->string();
    const std::int64_t n = p.end - p.start;
    p.glyphs.assign(static_cast<std::size_t>(n), nullGlyph);
    generating_ = &p;
    std::vector<Glyph> buffer;
    std::vector<std::int64_t> indexes;
    storage_->enumerateAttributes({p.start, n}, [&](const Attributes& a, Utf16Range r, bool&) {
        const Font font = fontOf(a);
        buffer.resize(static_cast<std::size_t>(r.length));
        indexes.resize(static_cast<std::size_t>(r.length));
        const std::u16string_view units = std::u16string_view(s).substr(static_cast<std::size_t>(r.location), static_cast<std::size_t>(r.length));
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
    for (std::int64_t k = 0; k < glyphRange.length; ++k) {
        const std::int64_t at = glyphRange.location + k - generating_->start;
        if (at >= 0 && at < static_cast<std::int64_t>(generating_->glyphs.size())) generating_->glyphs[static_cast<std::size_t>(at)] = glyphs[k];
    }
}

void LayoutManager::layoutParagraph(Paragraph& p) {
    generateGlyphs(p);
    const std::int64_t n = p.end - p.start;
    std::vector<double> advances(static_cast<std::size_t>(n), 0.0);
    storage_->enumerateAttributes({p.start, n}, [&](const Attributes& a, Utf16Range r, bool&) {
        const Font font = fontOf(a);
        const double kern = numberOf(a, AttributeKey::kern());
        double* out = advances.data() + (r.location - p.start);
        const Glyph* g = p.glyphs.data() + (r.location - p.start);
        font.advances(g, static_cast<std::size_t>(r.length), out);
        for (std::int64_t k = 0; k < r.length; ++k)
            if (g[k] != nullGlyph) out[k] += kern;
    });
    p.x.assign(static_cast<std::size_t>(n), 0.0f);
    p.lines.clear();

    const std::int64_t contentEnd = p.end - terminatorLength(storage_->string(), p.start, p.end);
    double y = 0;
    std::int64_t pieceStart = p.start;
    for (;;) {
        typesetter_->storage_ = storage_;
        typesetter_->paragraph_ = {pieceStart, contentEnd - pieceStart};
        typesetter_->separator_ = {contentEnd, p.end - contentEnd};
        typesetter_->whole_ = {p.start, n};
        typesetter_->beginParagraph();
        const Utf16Range piece = typesetter_->paragraph_;
        const Utf16Range separator = typesetter_->separator_;
        layoutPiece(p, piece, separator, advances, y);
        if (separator.end() >= p.end) break;
        pieceStart = separator.end();
    }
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
}

void LayoutManager::layoutPiece(Paragraph& p, Utf16Range piece, Utf16Range separator, std::vector<double>& advances, double& y) {
    const std::u16string& s = storage_->string();
    const double width = container_ ? container_->size().width : TextContainer::unlimited;
    const double padding = container_ ? container_->lineFragmentPadding() : 0;
    const std::int64_t pieceEnd = piece.end();
    const std::int64_t styleIndex = std::min(piece.length > 0 ? piece.location : separator.location, storage_->length() - 1);
    const ParagraphStyle style = styleOf(storage_->attributes(std::max<std::int64_t>(0, styleIndex)));

    // Break opportunities of the piece, by ICU's line rules.
    std::vector<std::uint8_t> canBreak(static_cast<std::size_t>(piece.length) + 1, 0);
    if (lineBreaks_ && piece.length > 1) {
        const icu::UnicodeString text(false, s.data() + piece.location, static_cast<int32_t>(piece.length));
        lineBreaks_->setText(text);
        for (int32_t b = lineBreaks_->first(); b != icu::BreakIterator::DONE; b = lineBreaks_->next())
            canBreak[static_cast<std::size_t>(b)] = 1;
    }

    std::int64_t cursor = piece.location;
    bool firstLine = true;
    do {
        const std::int64_t ls = cursor;
        const double startX = padding + (firstLine ? style.firstLineHeadIndent : style.headIndent);
        const double limit = style.tailIndent > 0 ? padding + style.tailIndent : width - padding + style.tailIndent;
        const double available = limit - startX;
        double x = 0;
        std::int64_t lastBreak = -1, end = -1, i = ls;
        while (i < pieceEnd) {
            const char16_t c = s[static_cast<std::size_t>(i)];
            if (isLineBreakInside(c)) {
                advances[static_cast<std::size_t>(i - p.start)] = 0;
                end = ++i;
                break;
            }
            double& a = advances[static_cast<std::size_t>(i - p.start)];
            if (c == u'\t') {
                const double interval = style.defaultTabInterval;
                const double at = startX + x - padding;
                a = interval > 0 ? (std::floor(at / interval + 1e-9) + 1) * interval - at : a;
            }
            if (i > ls && a > 0 && !isHangingSpace(c) && x + a > available + 1e-9) {
                end = lastBreak > ls ? lastBreak : i;
                break;
            }
            x += a;
            ++i;
            if (i < pieceEnd && canBreak[static_cast<std::size_t>(i - piece.location)]) lastBreak = i;
        }
        if (end < 0) end = pieceEnd;
        const bool lastLine = end >= pieceEnd;
        const std::int64_t glyphEnd = lastLine ? separator.end() : end;

        // The drawn width: without hanging spaces and breaks at the end.
        std::int64_t contentEnd = end;
        while (contentEnd > ls && (isHangingSpace(s[static_cast<std::size_t>(contentEnd - 1)]) ||
                                   isLineBreakInside(s[static_cast<std::size_t>(contentEnd - 1)])))
            --contentEnd;
        double contentWidth = 0;
        for (std::int64_t k = ls; k < contentEnd; ++k) contentWidth += advances[static_cast<std::size_t>(k - p.start)];
        // Justified lines, all but a paragraph's last and those a break ends, widen their spaces.
        if (style.alignment == TextAlignment::justified && !lastLine && !isLineBreakInside(s[static_cast<std::size_t>(end - 1)]) &&
            available > contentWidth) {
            std::int64_t spaces = 0;
            for (std::int64_t k = ls; k < contentEnd; ++k) spaces += s[static_cast<std::size_t>(k)] == u' ';
            if (spaces > 0) {
                const double extra = (available - contentWidth) / static_cast<double>(spaces);
                for (std::int64_t k = ls; k < contentEnd; ++k)
                    if (s[static_cast<std::size_t>(k)] == u' ') advances[static_cast<std::size_t>(k - p.start)] += extra;
                contentWidth = available;
            }
        }
        double offset = 0;
        if (style.alignment == TextAlignment::right) offset = std::max(0.0, available - contentWidth);
        else if (style.alignment == TextAlignment::center) offset = std::max(0.0, (available - contentWidth) / 2);
        double gx = startX + offset;
        for (std::int64_t k = ls; k < glyphEnd; ++k) {
            p.x[static_cast<std::size_t>(k - p.start)] = static_cast<float>(gx);
            gx += advances[static_cast<std::size_t>(k - p.start)];
        }

        // Height from the fonts of the line, its separator included.
        double ascent = 0, descent = 0, leading = 0;
        const Utf16Range heightRange = glyphEnd > ls ? Utf16Range{ls, glyphEnd - ls} : Utf16Range{std::min(ls, storage_->length() - 1), 1};
        storage_->enumerateAttributes(heightRange, [&](const Attributes& a, Utf16Range, bool&) {
            const Font font = fontOf(a);
            const double raise = numberOf(a, AttributeKey::baselineOffset());
            ascent = std::max(ascent, font.ascender() + raise);
            descent = std::max(descent, font.descender() - raise);
            leading = std::max(leading, font.leading());
        });
        double h = ascent + descent + leading;
        if (style.minimumLineHeight > 0) h = std::max(h, style.minimumLineHeight);
        if (style.maximumLineHeight > 0) h = std::min(h, style.maximumLineHeight);
        const Rect proposed{0, 0, width, h};
        const double before = firstLine ? typesetter_->paragraphSpacingBeforeGlyph(ls, proposed) : 0;
        const double after = lastLine ? typesetter_->paragraphSpacingAfterGlyph(std::max(ls, glyphEnd - 1), proposed) : 0;

        Line line;
        line.start = ls - p.start;
        line.end = glyphEnd - p.start;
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

const LayoutManager::Line* LayoutManager::lineFor(std::int64_t glyphIndex, const Paragraph** paragraph) {
    if (paragraphs_.empty()) return nullptr;
    glyphIndex = std::clamp<std::int64_t>(glyphIndex, 0, numberOfGlyphs() - 1);
    const std::size_t k = paragraphIndex(glyphIndex);
    layoutUpTo(k);
    const Paragraph& p = paragraphs_[k];
    const std::int64_t rel = glyphIndex - p.start;
    auto it = std::upper_bound(p.lines.begin(), p.lines.end(), rel, [](std::int64_t r, const Line& l) { return r < l.start; });
    if (it != p.lines.begin()) --it;
    if (paragraph) *paragraph = &p;
    return &*it;
}

Glyph LayoutManager::glyphAt(std::int64_t glyphIndex) {
    const Paragraph* p = nullptr;
    if (glyphIndex < 0 || glyphIndex >= numberOfGlyphs() || !lineFor(glyphIndex, &p)) return nullGlyph;
    return p->glyphs[static_cast<std::size_t>(glyphIndex - p->start)];
}

Utf16Range LayoutManager::glyphRangeForCharacterRange(Utf16Range range, Utf16Range* actual) const {
    return typesetter_->glyphRangeForCharacterRange(range, actual);
}

Utf16Range LayoutManager::characterRangeForGlyphRange(Utf16Range range, Utf16Range* actual) const {
    return typesetter_->glyphRangeForCharacterRange(range, actual);
}

void LayoutManager::ensureLayout(Utf16Range range) {
    if (paragraphs_.empty()) return;
    layoutUpTo(paragraphIndex(std::max<std::int64_t>(range.location, range.end() - 1)));
}

void LayoutManager::ensureLayoutForContainer() {
    if (!paragraphs_.empty()) layoutUpTo(paragraphs_.size() - 1);
    computeExtraFragment();
}

bool LayoutManager::isLaidOut(std::int64_t index) const {
    if (paragraphs_.empty()) return true;
    return paragraphs_[paragraphIndex(index)].laidOut;
}

Rect LayoutManager::lineFragmentRect(std::int64_t glyphIndex, Utf16Range* effective) {
    const Paragraph* p = nullptr;
    const Line* line = lineFor(glyphIndex, &p);
    if (!line) {
        if (effective) *effective = {0, 0};
        return {};
    }
    if (effective) *effective = {p->start + line->start, line->end - line->start};
    const double width = container_ ? container_->size().width : TextContainer::unlimited;
    return {0, paragraphTop(static_cast<std::size_t>(p - paragraphs_.data())) + line->y, width, line->height};
}

Rect LayoutManager::lineFragmentUsedRect(std::int64_t glyphIndex, Utf16Range* effective) {
    const Paragraph* p = nullptr;
    const Line* line = lineFor(glyphIndex, &p);
    if (!line) {
        if (effective) *effective = {0, 0};
        return {};
    }
    if (effective) *effective = {p->start + line->start, line->end - line->start};
    return {line->usedX, paragraphTop(static_cast<std::size_t>(p - paragraphs_.data())) + line->usedY, line->usedWidth, line->usedHeight};
}

Point LayoutManager::locationForGlyph(std::int64_t glyphIndex) {
    const Paragraph* p = nullptr;
    const Line* line = lineFor(glyphIndex, &p);
    if (!line) return {container_ ? container_->lineFragmentPadding() : 0, 0};
    const std::int64_t i = std::clamp<std::int64_t>(glyphIndex, 0, numberOfGlyphs() - 1);
    const double raise = numberOf(storage_->attributes(i), AttributeKey::baselineOffset());
    return {p->x[static_cast<std::size_t>(i - p->start)], line->baseline - raise};
}

double LayoutManager::advanceOfGlyph(std::int64_t glyphIndex) {
    const Paragraph* p = nullptr;
    const Line* line = lineFor(glyphIndex, &p);
    if (!line) return 0;
    const std::int64_t rel = std::clamp<std::int64_t>(glyphIndex, 0, numberOfGlyphs() - 1) - p->start;
    const double next = rel + 1 < line->end ? p->x[static_cast<std::size_t>(rel + 1)] : line->endX;
    return next - p->x[static_cast<std::size_t>(rel)];
}

void LayoutManager::enumerateLineFragments(Utf16Range range,
                                           const std::function<void(const Rect&, const Rect&, Utf16Range, bool&)>& body) {
    if (paragraphs_.empty()) return;
    const std::int64_t n = numberOfGlyphs();
    const std::int64_t from = std::clamp<std::int64_t>(range.location, 0, n - 1);
    const std::int64_t to = std::clamp<std::int64_t>(range.end(), from + 1, n);
    const double width = container_ ? container_->size().width : TextContainer::unlimited;
    bool stop = false;
    for (std::size_t k = paragraphIndex(from); k < paragraphs_.size() && paragraphs_[k].start < to && !stop; ++k) {
        layoutUpTo(k);
        const Paragraph& p = paragraphs_[k];
        const double top = tops_[k];
        for (const Line& line : p.lines) {
            if (p.start + line.end <= from || p.start + line.start >= to) continue;
            body({0, top + line.y, width, line.height}, {line.usedX, top + line.usedY, line.usedWidth, line.usedHeight},
                 {p.start + line.start, line.end - line.start}, stop);
            if (stop) break;
        }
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
        const Paragraph& p = paragraphs_[paragraphIndex(lineRange.location)];
        const std::int64_t s = std::max(range.location, lineRange.location), e = std::min(range.end(), lineRange.end());
        const double x0 = p.x[static_cast<std::size_t>(s - p.start)];
        const double x1 = e < lineRange.end() ? p.x[static_cast<std::size_t>(e - p.start)]
                                              : x0 + [&] {
                                                    double w = 0;
                                                    for (std::int64_t i = s; i < e; ++i) w += advanceOfGlyph(i);
                                                    return w;
                                                }();
        const Rect r{x0, rect.y(), x1 - x0, rect.height()};
        result = any ? result.unionWith(r) : r;
        any = true;
    });
    return result;
}

std::int64_t LayoutManager::glyphIndex(Point point, double* fraction) {
    if (fraction) *fraction = 0;
    if (paragraphs_.empty()) return 0;
    // Lay out only as far down as the point.
    while (topsValid_ < paragraphs_.size() && tops_[topsValid_] <= point.y) layoutUpTo(topsValid_);
    std::size_t k = 0;
    {
        auto it = std::upper_bound(tops_.begin(), tops_.begin() + static_cast<std::ptrdiff_t>(topsValid_), point.y);
        k = it == tops_.begin() ? 0 : static_cast<std::size_t>(it - tops_.begin()) - 1;
        k = std::min(k, paragraphs_.size() - 1);
    }
    layoutUpTo(k);
    const Paragraph& p = paragraphs_[k];
    const double rel = point.y - tops_[k];
    auto lineIt = std::find_if(p.lines.begin(), p.lines.end(), [&](const Line& l) { return rel < l.y + l.height; });
    const Line& line = lineIt == p.lines.end() ? p.lines.back() : *lineIt;
    const auto xs = p.x.begin();
    auto it = std::upper_bound(xs + line.start, xs + line.end, static_cast<float>(point.x));
    std::int64_t rel0 = it == xs + line.start ? line.start : static_cast<std::int64_t>(it - xs) - 1;
    auto advance = [&](std::int64_t r) {
        return (r + 1 < line.end ? p.x[static_cast<std::size_t>(r + 1)] : line.endX) - p.x[static_cast<std::size_t>(r)];
    };
    bool pastEnd = false;
    while (rel0 > line.start && advance(rel0) <= 0) {
        --rel0;
        pastEnd = true;
    }
    const double a = advance(rel0);
    if (fraction && a > 0) *fraction = pastEnd ? 1.0 : std::clamp((point.x - p.x[static_cast<std::size_t>(rel0)]) / a, 0.0, 1.0);
    return p.start + rel0;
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
    const std::u16string& s = storage_->string();
    // Never between the halves of a pair, nor past a line's own break or separator; on a wrapped
    // line, before the space it hangs (the boundary after it is the next line's start).
    std::int64_t last = lineRange.end();
    while (last > lineRange.location && platform::isLineTerminator(s[static_cast<std::size_t>(last - 1)])) --last;
    if (last == lineRange.end() && lineRange.end() < n && last > lineRange.location &&
        isHangingSpace(s[static_cast<std::size_t>(last - 1)]))
        --last;
    i = std::clamp<std::int64_t>(std::min(i, last), 0, n);
    if (i <= lineRange.location || i >= last) return i;
    // Inside a cluster (a pair's halves, a letter and its marks, an emoji sequence), the nearer of
    // its edges: the caret goes where the arrow keys would put it.
    const Utf16Range cluster = storage_->rangeOfComposedCharacterSequence(i);
    if (cluster.location == i) return i;
    if (cluster.end() > last) return cluster.location;
    const Paragraph* p = nullptr;
    const Line* line = lineFor(i, &p);
    auto xAt = [&](std::int64_t k) {
        return p->start + line->end > k ? static_cast<double>(p->x[static_cast<std::size_t>(k - p->start)]) : line->endX;
    };
    return point.x < (xAt(cluster.location) + xAt(cluster.end())) / 2 ? cluster.location : cluster.end();
}

Utf16Range LayoutManager::glyphRangeForBoundingRect(const Rect& rect) {
    if (paragraphs_.empty()) return {0, 0};
    std::int64_t from = -1, to = -1;
    while (topsValid_ < paragraphs_.size() && tops_[topsValid_] < rect.maxY()) layoutUpTo(topsValid_);
    auto it = std::upper_bound(tops_.begin(), tops_.begin() + static_cast<std::ptrdiff_t>(topsValid_), rect.minY());
    std::size_t k = it == tops_.begin() ? 0 : static_cast<std::size_t>(it - tops_.begin()) - 1;
    for (; k < topsValid_ && tops_[k] < rect.maxY(); ++k) {
        const Paragraph& p = paragraphs_[k];
        for (const Line& line : p.lines) {
            const double top = tops_[k] + line.y;
            if (top + line.height <= rect.minY() || top >= rect.maxY()) continue;
            if (from < 0) from = p.start + line.start;
            to = p.start + line.end;
        }
    }
    return from < 0 ? Utf16Range{0, 0} : Utf16Range{from, to - from};
}

void LayoutManager::computeExtraFragment() {
    if (extraValid_) return;
    extraValid_ = true;
    extraRect_ = extraUsedRect_ = {};
    const std::int64_t n = numberOfGlyphs();
    if (n > 0 && !platform::isParagraphTerminator(storage_->string()[static_cast<std::size_t>(n - 1)])) return;
    if (!paragraphs_.empty()) layoutUpTo(paragraphs_.size() - 1);
    const double y = paragraphs_.empty() ? 0 : tops_[paragraphs_.size()];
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
    if (!paragraphs_.empty()) {
        double minX = std::numeric_limits<double>::max(), maxX = std::numeric_limits<double>::lowest();
        for (const Paragraph& p : paragraphs_) {
            minX = std::min(minX, p.usedMinX);
            maxX = std::max(maxX, p.usedMaxX);
        }
        // Paragraphs stack downward, so the first and the last give the vertical extent.
        const double minY = tops_.front() + paragraphs_.front().usedMinY;
        const double maxY = tops_[paragraphs_.size() - 1] + paragraphs_.back().usedMaxY;
        result = {minX, minY, maxX - minX, maxY - minY};
    }
    if (extraRect_.height() > 0) result = paragraphs_.empty() ? extraUsedRect_ : result.unionWith(extraUsedRect_);
    return result;
}

std::size_t LayoutManager::layoutBytes() const {
    std::size_t bytes = paragraphs_.capacity() * sizeof(Paragraph) + tops_.capacity() * sizeof(double);
    for (const auto& p : paragraphs_)
        bytes += p.glyphs.capacity() * sizeof(Glyph) + p.x.capacity() * sizeof(float) + p.lines.capacity() * sizeof(Line);
    return bytes;
}

void LayoutManager::drawLineRuns(const Paragraph& p, const Line& line, Utf16Range range, Point origin, GraphicsContext& context,
                                 bool background) {
    const std::int64_t s = std::max(range.location, p.start + line.start);
    const std::int64_t e = std::min(range.end(), p.start + line.end);
    if (e <= s) return;
    const std::size_t k = static_cast<std::size_t>(&p - paragraphs_.data());
    const double top = origin.y + tops_[k] + line.y;
    const std::u16string& text = storage_->string();
    auto xAt = [&](std::int64_t i) {
        return i < p.start + line.end ? static_cast<double>(p.x[static_cast<std::size_t>(i - p.start)]) : line.endX;
    };
    storage_->enumerateAttributes({s, e - s}, [&](const Attributes& a, Utf16Range r, bool&) {
        const double x0 = origin.x + xAt(r.location), x1 = origin.x + xAt(r.end());
        if (background) {
            if (const ColorValue* c = a.get<ColorValue>(AttributeKey::backgroundColor())) {
                context.setFillColor(*c);
                context.fill(Rect{x0, origin.y + tops_[k] + line.usedY, x1 - x0, line.usedHeight});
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
            const Glyph g = p.glyphs[static_cast<std::size_t>(i - p.start)];
            if (g == nullGlyph) continue;
            run.glyphs.push_back(g);
            run.positions.push_back({origin.x + p.x[static_cast<std::size_t>(i - p.start)], baseline});
            run.characters.push_back(text[static_cast<std::size_t>(i)]);
            const char16_t c = text[static_cast<std::size_t>(i)];
            if (c >= 0xD800 && c <= 0xDBFF && i + 1 < static_cast<std::int64_t>(text.size())) run.characters.push_back(text[static_cast<std::size_t>(i + 1)]);
        }
        if (!run.glyphs.empty()) context.drawGlyphs(run);
        auto line = [&](AttributeKey styleKey, AttributeKey colorKey, double y) {
            const double style = numberOf(a, styleKey);
            if (style <= 0) return;
            const ColorValue* c = a.get<ColorValue>(colorKey);
            context.setFillColor(c ? context.resolve(*c) : color);
            const double thickness = std::max(0.5, font.underlineThickness()) * (style == 2 ? 2 : 1);
            context.fill(Rect{x0, y, x1 - x0, thickness});
        };
        line(AttributeKey::underlineStyle(), AttributeKey::underlineColor(), baseline + font.underlinePosition());
        line(AttributeKey::strikethroughStyle(), AttributeKey::strikethroughColor(), baseline - font.xHeight() / 2);
    });
}

void LayoutManager::drawLines(Utf16Range glyphRange, Point origin, GraphicsContext& context, bool background) {
    context.saveState();
    enumerateLineFragments(glyphRange, [&](const Rect&, const Rect&, Utf16Range lineRange, bool&) {
        const Paragraph& p = paragraphs_[paragraphIndex(lineRange.location)];
        for (const Line& line : p.lines)
            if (p.start + line.start == lineRange.location) drawLineRuns(p, line, glyphRange, origin, context, background);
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
