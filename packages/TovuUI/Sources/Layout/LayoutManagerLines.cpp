// The layout manager's breaking of one paragraph into lines: its glyphs from the typesetter, its
// units' advances and break opportunities, and the lines at the container's width.
#include "TovuUI/Layout/LayoutManagerParts.h"

namespace tovu::ui {

using namespace layout;

// Fills the kept glyphs of p, one for each unit, by handing every attribute run to setGlyphs
// instead of writing them here. paragraphText_ must already hold the units of start..start+n,
// since the runs are cut from it. Units that setGlyphs is not given stay nullGlyph.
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
            // Tabs, terminators and other controls draw nothing; the null glyph also keeps
            // measureParagraph from adding kern to them.
            if (isControl(units[k])) buffer[k] = nullGlyph;
            indexes[k] = r.location + static_cast<std::int64_t>(k);
        }
        setGlyphs(buffer.data(), indexes.data(), font, r);
    });
    // From here on setGlyphs ignores calls, so p is written only while its own glyphs are being
    // made.
    generating_ = nullptr;
}

// Takes a glyph's place from glyphRange alone, not from the index array. With generatingStart_ 100
// and a range at 103, the third glyph goes to slot 103 + 2 - 100 = 5. Glyphs that fall outside the
// paragraph are dropped.
void LayoutManager::setGlyphs(const Glyph* glyphs, const std::int64_t*, const Font&, Utf16Range glyphRange) {
    if (!generating_) return;
    auto& out = generating_->detail->glyphs;
    for (std::int64_t k = 0; k < glyphRange.length; ++k) {
        const std::int64_t at = glyphRange.location + k - generatingStart_;
        if (at >= 0 && at < static_cast<std::int64_t>(out.size())) out[static_cast<std::size_t>(at)] = glyphs[k];
    }
}

// Needs the glyphs of generateGlyphs and the same paragraphText_. What it stores is independent of
// the container, so a later width can reuse it. Clearing the pieces makes layoutPiece look up
// styles and break opportunities again.
void LayoutManager::measureParagraph(Paragraph& p, std::int64_t start) {
    const std::int64_t n = p.length;
    Detail& d = *p.detail;
    d.advances.assign(static_cast<std::size_t>(n), 0.0);
    // One entry more than there are units: layoutPiece clears the flag at a piece's end as well,
    // which is index n for a piece that reaches the paragraph's end.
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
        // A raised baseline moves height from below to above: ascender 12, descender 4 and offset
        // 3 are kept as 15 and 1. The run ends must ascend, because layoutPiece finds a line's
        // first run by binary search.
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

// Breaks the kept pieces at the current width and compares with the kept lines, changing nothing:
// the null pointer makes lineEnd work out tab widths without storing them.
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
        // Other alignments shift or stretch glyphs by the room left over, so their positions are
        // stale at a new width even if every break stays.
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
            // A piece's last line also holds its separator, so its end is not compared: for ten
            // units and one terminator line.end is 11 but end is 10. A kept line that ended
            // earlier shows up in the next line's start or in the final count.
            if (line.start != ls || (end < pieceEnd && line.end != end)) return false;
            cursor = end;
            firstLine = false;
        } while (cursor < pieceEnd);
    }
    // Kept lines left over mean the text now needs fewer of them.
    return k == p.lines.size();
}

// Takes the cheapest of three ways: keep the lines as they are, break them again from kept
// measures, or make glyphs and measures first. It sets only the paragraph's own height and
// extents; the sums of its block follow through Paragraphs::blockChanged.
void LayoutManager::layoutParagraph(Paragraph& p, std::int64_t start) {
    const std::int64_t n = p.length;
    const bool measured = p.detail && p.detail->measured && static_cast<std::int64_t>(p.detail->glyphs.size()) == n;
    if (measured && breaksAsBefore(p)) {
        // Its lines, glyphs and positions stand; an estimated height gives way to theirs.
        p.height = p.lines.back().y + p.lines.back().height;
        p.laidOut = true;
        return;
    }
    // Read only now because breaksAsBefore works from flags alone. layoutPiece keeps a pointer
    // into this string, so it must not change until the last piece is done.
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
    // For "ab\r\n" at 10 the end is 14 and the terminator two units long, so the content ends at
    // 12.
    const std::int64_t contentEnd = end - terminatorLength(paragraphText_);
    double y = 0;
    std::int64_t pieceStart = start;
    for (;;) {
        // The typesetter gets its ranges before beginParagraph, which may change them; that is why
        // piece and separator are read back afterwards. A separator ending before the paragraph
        // does starts another piece behind it. The loop moves on only through separator.end(), so
        // that must lie beyond pieceStart.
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
    // Starting from inverted extremes lets the first line set all four; there is one, as
    // layoutPiece adds a line even for an empty piece.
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

// Appends the lines of one piece and moves y below them. piece and separator count from the start
// of the text, while Detail, advances and Line count from the paragraph's start, hence the many
// subtractions of start. advances is a working copy, so the widths given here to tabs and
// justified spaces never reach the kept ones.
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
        // Also cuts off the kept pieces after this one, so they are worked out anew.
        d.pieces.resize(pieceIndex + 1);
        Detail::Piece& made = d.pieces[pieceIndex];
        made.location = piece.location - start;
        made.length = piece.length;
        // An empty piece takes the style of its separator. An empty last paragraph has no unit of
        // its own and uses the text's last one: index 8 in a text of 8 units becomes 7.
        const std::int64_t styleIndex =
            std::min(piece.length > 0 ? piece.location : separator.location, storage_->length() - 1);
        made.style = styleOf(storage_->attributes(std::max<std::int64_t>(0, styleIndex)));
        std::uint8_t* breaks = d.breaks.data() + made.location;
        for (std::int64_t k = 0; k <= piece.length; ++k) breaks[k] &= static_cast<std::uint8_t>(~Detail::canBreak);
        if (lineBreaks_ && piece.length > 1) {
            // This string only aliases the paragraph's units and does not copy them, so both must
            // stay alive while the iterator walks. Without an iterator, or for a single unit, no
            // opportunity is set and lines end at the first unit that does not fit.
            const icu::UnicodeString text(false, s.at(piece.location), static_cast<int32_t>(piece.length));
            lineBreaks_->setText(text);
            // Only the opportunities inside the piece count: its ends are a neighbour's too.
            for (int32_t b = lineBreaks_->first(); b != icu::BreakIterator::DONE; b = lineBreaks_->next())
                if (b > 0 && b < piece.length) breaks[b] |= Detail::canBreak;
        }
    }
    const ParagraphStyle& style = d.pieces[pieceIndex].style;
    // Kept for breaksAsBefore, as the padding is part of every x stored below.
    d.padding = padding;

    std::int64_t cursor = piece.location;
    bool firstLine = true;
    // Runs at least once, so a paragraph of just a terminator still gets a line. lineEnd takes at
    // least one unit of a piece that has any, however narrow the room, so the cursor always
    // advances.
    do {
        const std::int64_t ls = cursor;
        const auto [startX, available] = lineRoom(style, width, padding, firstLine);
        // Passing the advances lets lineEnd write tab widths that the positions below read. With
        // stops every 28 and a tab at 30, the next stop is 56 and the tab gets 26. A tab beyond
        // the chosen break is written again with the next line.
        const std::int64_t end =
            start + d.lineEnd(style, startX, available, padding, ls - start, pieceEnd - start, advances.data());
        const bool lastLine = end >= pieceEnd;
        // The last line takes in the separator, so its units get positions too.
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
                // With 200 available, 188 used and 4 spaces, each space grows by 3. Tabs and
                // trailing spaces get no share.
                const double extra = (available - contentWidth) / static_cast<double>(spaces);
                for (std::int64_t k = ls; k < contentEnd; ++k)
                    if (s[static_cast<std::size_t>(k)] == u' ') advances[static_cast<std::size_t>(k - start)] += extra;
                contentWidth = available;
            }
        }
        double offset = 0;
        // Clamped at zero because one unit wider than the room still makes a line. With 50 left
        // over, right alignment shifts by 50 and centring by 25.
        if (style.alignment == TextAlignment::right)
            offset = std::max(0.0, available - contentWidth);
        else if (style.alignment == TextAlignment::center)
            offset = std::max(0.0, (available - contentWidth) / 2);
        double gx = startX + offset;
        // Covers hanging spaces and the separator as well, so endX can lie beyond the used width.
        for (std::int64_t k = ls; k < glyphEnd; ++k) {
            p.detail->x[static_cast<std::size_t>(k - start)] = static_cast<float>(gx);
            gx += advances[static_cast<std::size_t>(k - start)];
        }

        // Height from the fonts of the line, its separator included.
        double ascent = 0, descent = 0, leading = 0;
        // A line without units, at the end of the text, borrows the unit before it for its height.
        // That unit belongs to another paragraph, so the kept metrics do not cover it and the
        // fonts are asked directly below.
        const Utf16Range heightRange =
            glyphEnd > ls ? Utf16Range{ls, glyphEnd - ls} : Utf16Range{std::min(ls, storage_->length() - 1), 1};
        if (heightRange.location >= start && heightRange.end() <= start + p.length) {
            const std::int64_t from = heightRange.location - start, to = heightRange.end() - start;
            // Finds the first run ending after the line's start. With runs ending at 5, 12 and 20,
            // a line over 5..14 takes the second and third.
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
        // Applied after the minimum, so the maximum wins a conflict: 16 with minimum 20 and
        // maximum 18 gives 18. Zero means no limit.
        if (style.maximumLineHeight > 0) h = std::min(h, style.maximumLineHeight);
        const Rect proposed{0, 0, width, h};
        const double before = firstLine ? typesetter_->paragraphSpacingBeforeGlyph(ls, proposed) : 0;
        // For a line without units glyphEnd - 1 would lie before the line, so its start is asked
        // about instead.
        const double after =
            lastLine ? typesetter_->paragraphSpacingAfterGlyph(std::max(ls, glyphEnd - 1), proposed) : 0;

        Line line;
        line.start = ls - start;
        line.end = glyphEnd - start;
        line.y = y;
        // With before 6, h 18, line spacing 3 and after 8 the fragment is 35 high, while the used
        // rect starts 6 down and is 21 high.
        line.height = before + h + style.lineSpacing + after;
        // The used rect includes the padding on both sides, so the text starts one padding inside
        // it.
        line.usedX = startX + offset - padding;
        line.usedWidth = contentWidth + 2 * padding;
        line.usedY = y + before;
        line.usedHeight = h + style.lineSpacing;
        // Measured up from the bottom of h, so height added by a minimum lies above the text and
        // height cut by a maximum is lost there.
        line.baseline = before + h - descent - leading;
        line.endX = gx;
        p.lines.push_back(line);
        y += line.height;
        cursor = end;
        firstLine = false;
    } while (cursor < pieceEnd);
}

}  // namespace tovu::ui
