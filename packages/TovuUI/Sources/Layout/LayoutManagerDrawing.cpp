// The layout manager's drawing of laid-out lines: backgrounds, then glyph runs and their
// decorations.
#include "TovuUI/Layout/LayoutManagerParts.h"

namespace tovu::ui {

using namespace layout;

// Draws the part of one line that lies in the range, one attribute run at a time, in one of two
// passes: fills behind the runs when `background` is set, otherwise glyphs and then their
// decorations. The range counts from the text's start but the line and the detail arrays from the
// paragraph's, so `where.start` converts between them. The paragraph must have its detail, which
// `drawLines` sees to.
void LayoutManager::drawLineRuns(const Paragraph& p, const Ref& where, const Line& line, Utf16Range range, Point origin,
                                 GraphicsContext& context, bool background) {
    const std::int64_t s = std::max(range.location, where.start + line.start);
    const std::int64_t e = std::min(range.end(), where.start + line.end);
    if (e <= s) return;
    const double top = origin.y + where.top + line.y;
    const std::u16string text = storage_->substring({s, e - s + 1});
    // The unit at the line's end belongs to the next line, where x starts over, or lies past the
    // paragraph, so the right edge there is `endX`.
    auto xAt = [&](std::int64_t i) {
        return i < where.start + line.end ? static_cast<double>(p.detail->x[static_cast<std::size_t>(i - where.start)])
                                          : line.endX;
    };
    storage_->enumerateAttributes({s, e - s}, [&](const Attributes& a, Utf16Range r, bool&) {
        const double x0 = origin.x + xAt(r.location), x1 = origin.x + xAt(r.end());
        if (background) {
            if (const ColorValue* c = a.get<ColorValue>(AttributeKey::backgroundColor())) {
                context.setFillColor(*c);
                // Takes the used height, not the fragment's, so paragraph spacing stays
                // uncoloured.
                context.fill(Rect{x0, origin.y + where.top + line.usedY, x1 - x0, line.usedHeight});
            }
            return;
        }
        const Font font = fontOf(a);
        const double raise = numberOf(a, AttributeKey::baselineOffset());
        // y grows downward, so a positive offset is subtracted: top 100, baseline 12 and offset 3
        // give 109. The decorations below start from this value and move with the text.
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
            // A surrogate pair has one glyph, at its high half; the low half is skipped above as a
            // `nullGlyph`, so it is added here. `characters` can thus be longer than `glyphs`.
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
            // A font thickness of 0.3 is raised to 0.5, and then doubled to 1 for kind 2.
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
            // Round or square caps would reach half a thickness past both ends of a dash and close
            // the gaps.
            context.setLineCap(LineCap::butt);
            context.setLineDash(0, {thickness, thickness});
            Path path;
            // A stroke lies half on either side of its path: at y 10 and thickness 2 the path runs
            // at 11 and covers 10 to 12, as the filled line would.
            path.moveTo({x0, y + thickness / 2});
            path.lineTo({x1, y + thickness / 2});
            context.stroke(path);
            context.restoreState();
        };
        line(AttributeKey::underlineStyle(), AttributeKey::underlineColor(), baseline + font.underlinePosition());
        line(AttributeKey::strikethroughStyle(), AttributeKey::strikethroughColor(), baseline - font.xHeight() / 2);
    });
}

// The enumeration hands out ranges, not lines, so the line is found again by its start within the
// paragraph. `detailed` brings back glyphs and positions that were let go before they are read.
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

// A caller runs this before `drawGlyphs` for the same range, since fills drawn later would cover
// the glyphs.
void LayoutManager::drawBackground(Utf16Range glyphRange, Point origin, GraphicsContext& context) {
    drawLines(glyphRange, origin, context, true);
}

void LayoutManager::drawGlyphs(Utf16Range glyphRange, Point origin, GraphicsContext& context) {
    drawLines(glyphRange, origin, context, false);
}

}  // namespace tovu::ui
