/*
 * Replaces math and diagram source with rendered drawings by hiding the text and reserving space
 * for the result. Inline math hangs its picture on the last character, while math blocks and
 * diagrams collapse their lines and give the height to the first marker. The stores supply
 * renderings by key. When one is not ready, or the cursor reveals the span, the source stays
 * visible, with math that failed to render coloured red. Attributes are laid down from general to
 * specific, so later ones deliberately override earlier ones on part of the same range.
 */
#include "TovuMarkdown/Document/MarkdownDocumentParser.h"
#include "TovuMarkdownEditor/Basics/MarkdownAttributeKeys.h"
#include "TovuMarkdownEditor/Diagrams/MarkdownDiagramStore.h"
#include "TovuMarkdownEditor/Math/MarkdownMathStore.h"
#include "TovuMarkdownEditor/Styling/MarkdownStyler.h"
#include "TovuMarkdownEditor/Styling/MarkdownStylerPass.h"
#include "TovuPlatform/text/Utf.h"

#include <algorithm>

namespace tovu {
namespace {

namespace keys = MarkdownAttributeKeys;
namespace look = MarkdownStylerStyle;
using ui::AttributeKey;

// An empty string counts as blank too, because all_of is true for an empty range.
bool isBlankText(std::string_view text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; });
}

// Points per drawing unit of a rendering set in a font.
double scaleFor(const MarkdownMathRendering& rendering, const ui::Font& font) {
    // Matches the drawing's x-height to the font's. The floor of 0.1 keeps a zero x-height from
    // dividing by zero.
    return font.xHeight() / std::max(rendering.xHeight(), 0.1) / 1000;
}

ui::ParagraphStyle fixedLine(double height) {
    ui::ParagraphStyle style;
    style.minimumLineHeight = style.maximumLineHeight = height;
    return style;
}

}  // namespace

void MarkdownStyler::applyMath(Pass& pass, const MarkdownSpan& span, bool display) {
    const Utf16Range content = platform::clampedRange(span.contentRange, pass.text);
    const std::string tex =
        platform::toUTF8(pass.text.substr(static_cast<size_t>(content.location), static_cast<size_t>(content.length)));
    const std::string key = MarkdownMathStore::key(tex, display);
    pass.add(keys::markdownMathSource(), key, span.range);
    // Must be read before the tiny font goes on below, as the scale and line metrics depend on the
    // real text font.
    const ui::Font font = pass.fontAt(span.contentRange.location);
    std::shared_ptr<const MarkdownMathRendering> rendering;
    if (stores_.math && !revealsToken(span.range, pass.cursor)) {
        const auto entry = stores_.math->touch(key);
        if (entry.state == MarkdownMathStore::Entry::State::ready) rendering = entry.rendering;
    }
    // Reached without a store, with the cursor in the formula, or while the entry is not ready.
    // The source then stays as text with grey markers, and its content turns red if the store
    // recorded a failure.
    if (!rendering) {
        for (const Utf16Range& m : span.markerRanges)
            pass.add(AttributeKey::foregroundColor(), ui::SystemColors::secondaryLabel(), m);
        if (stores_.math && stores_.math->failure(tex, display))
            pass.add(AttributeKey::foregroundColor(), ui::SystemColors::systemRed(), span.contentRange);
        return;
    }
    if (display) {
        const Utf16Range paragraph = platform::paragraphRange(pass.text, {span.range.location, 0});
        if (isAlone(span.range, paragraph, pass.text)) {
            ui::ParagraphStyle style;
            // The existing style is copied, so centring changes the alignment and keeps the other
            // paragraph settings.
            if (auto value = pass.storage.attribute(AttributeKey::paragraphStyle(), paragraph.location))
                if (const auto* existing = value->get<ui::ParagraphStyle>()) style = *existing;
            style.alignment = ui::TextAlignment::center;
            pass.add(AttributeKey::paragraphStyle(), style, paragraph);
        }
    }
    // The attribute holds the rendering the store shares; the store keeps it alive.
    auto shared = std::const_pointer_cast<MarkdownMathRendering>(rendering);
    pass.add(keys::markdownMath(), shared, span.range);
    pass.add(keys::markdownMathFont(), font, span.range);
    pass.add(AttributeKey::font(), look::tinyFont(), span.range);
    pass.add(AttributeKey::foregroundColor(), look::clear(), span.range);
    if (marksSyntax && span.range.length > 0) pass.add(keys::markdownSyntax(), true, span.range);

    // The closing "$" holds the picture: tall enough for it, and advancing by its width.
    const double s = scaleFor(*rendering, font);
    const ui::Rect v = rendering->drawing().viewBox;
    // Heights above and below the baseline. The drawing's y axis points down, so minY is negative
    // for the part above. With s = 0.02, minY = -1000 and maxY = 400, the drawing needs 20 up and
    // 8 down. The text font's own metrics are the minimum.
    const double up = std::max(font.ascender(), -v.minY() * s);
    const double down = std::max(font.descender(), v.maxY() * s);
    ui::Font holder = look::tinyFont();
    double baseline = 0;
    // The half-point tolerance lets a formula that fits the line keep the tiny font, so it does
    // not disturb the line height.
    if (up > font.ascender() + 0.5 || down > 0.5 + font.descender()) {
        const ui::Font reference = ui::Font::system(100);
        const double perPoint = (reference.ascender() + reference.descender()) / 100;
        // Picks a font size whose ascender plus descender equals the needed height, then shifts it
        // to split that height correctly. For 20 up and 8 down, with a reference ascender of 95
        // and descender of 25, perPoint is 1.2 and the size about 23.3. Its ascender is about
        // 22.2, so the baseline offset is about -2.2.
        holder = ui::Font::system((up + down) / perPoint);
        baseline = up - holder.ascender();
    }
    const Utf16Range last{span.range.end() - 1, 1};
    pass.add(AttributeKey::font(), holder, last);
    pass.add(AttributeKey::baselineOffset(), baseline, last);
    // The character's own width is taken off, so character and kern together advance by the
    // drawing's width. A drawing 30 wide with a "$" of 12 gets a kern of 18.
    pass.add(AttributeKey::kern(), s * v.width() - holder.width(u"$"), last);
}

void MarkdownStyler::applyMathBlock(Pass& pass, const MarkdownSpan& span) {
    const std::string tex = MarkdownDocumentParser::mathBlockTeX(span, pass.text);
    const std::string key = MarkdownMathStore::key(tex, true);
    pass.add(keys::markdownMathSource(), key, span.range);
    const auto colourDollars = [&] {
        for (const Utf16Range& m : span.markerRanges) {
            const Utf16Range r = platform::clampedRange(m, pass.text);
            // Marker ranges can hold more than dollar signs, so each character is tested. Clamping
            // first keeps the index inside the text.
            for (int64_t i = r.location; i < r.end(); ++i)
                if (pass.text[static_cast<size_t>(i)] == u'$')
                    pass.add(AttributeKey::foregroundColor(), ui::SystemColors::secondaryLabel(), {i, 1});
        }
    };
    // Dereferences the math store, so it may be called only after the null check below. It paints
    // the whole span red, which is why colourDollars runs after it to set the dollar signs back to
    // grey.
    const auto colourFailure = [&] {
        if (stores_.math->failure(tex, true))
            pass.add(AttributeKey::foregroundColor(), ui::SystemColors::systemRed(), span.range);
    };
    if (!stores_.math || isBlankText(tex)) return colourDollars();
    // Fewer than two markers means the block is not closed, so it is left as source. This also
    // guarantees that front() below has an element.
    if (span.markerRanges.size() < 2 || revealsBlock(span.range, pass.cursor, pass.text)) {
        colourFailure();
        return colourDollars();
    }
    const auto entry = stores_.math->touch(key);
    if (entry.state != MarkdownMathStore::Entry::State::ready || !entry.rendering) {
        colourFailure();
        return colourDollars();
    }
    const double s = scaleFor(*entry.rendering, pass.baseFont);
    const ui::Rect v = entry.rendering->drawing().viewBox;
    pass.add(keys::markdownMathBlock(), std::const_pointer_cast<MarkdownMathRendering>(entry.rendering), span.range);
    pass.add(keys::markdownMathFont(), pass.baseFont, span.range);
    pass.add(AttributeKey::font(), look::tinyFont(), span.range);
    pass.add(AttributeKey::foregroundColor(), look::clear(), span.range);
    // Every line of the block first shrinks to almost nothing. The first marker's line then gets
    // the full height, so this order must hold. With s = 0.02, minY = -1000 and maxY = 1500, that
    // line is 50 + 12 = 62 high.
    pass.add(AttributeKey::paragraphStyle(), fixedLine(0.1), span.range);
    ui::ParagraphStyle room = fixedLine(s * v.maxY() - s * v.minY() + 12);
    room.paragraphSpacing = theme_.paragraphSpacing;
    pass.add(AttributeKey::paragraphStyle(), room, span.markerRanges.front());
}

// Returns true only if the diagram replaced the source. Every false return comes before the first
// attribute is added, so the caller can then style the span another way.
bool MarkdownStyler::applyDiagram(Pass& pass, const MarkdownSpan& span) {
    if (!stores_.diagrams || revealsBlock(span.range, pass.cursor, pass.text)) return false;
    const Utf16Range content = platform::clampedRange(span.contentRange, pass.text);
    const std::string key = MarkdownDiagramStore::key(
        platform::toUTF8(pass.text.substr(static_cast<size_t>(content.location), static_cast<size_t>(content.length))));
    if (isBlankText(key)) return false;
    const auto size = stores_.diagrams->drawnSize(key);
    if (!size) return false;
    pass.add(keys::markdownDiagram(), key, span.range);
    pass.add(AttributeKey::font(), look::tinyFont(), span.range);
    pass.add(AttributeKey::foregroundColor(), look::clear(), span.range);
    pass.add(AttributeKey::paragraphStyle(), fixedLine(0.1), span.range);
    if (!span.markerRanges.empty()) {
        // Overrides the collapsed height on the opening marker alone. A diagram 120 high gets a
        // line of 136, and the lines after it stay collapsed.
        ui::ParagraphStyle room = fixedLine(size->height + 16);
        room.paragraphSpacing = theme_.paragraphSpacing;
        pass.add(AttributeKey::paragraphStyle(), room, span.markerRanges.front());
    }
    return true;
}

}  // namespace tovu
