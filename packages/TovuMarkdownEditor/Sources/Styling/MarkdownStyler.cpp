#include "TovuMarkdownEditor/Styling/MarkdownStyler.h"

#include "TovuMarkdown/Document/MarkdownCalloutScanner.h"
#include "TovuMarkdown/Document/MarkdownDocumentParser.h"
#include "TovuMarkdown/Model/MarkdownTable.h"
#include "TovuMarkdownEditor/Basics/MarkdownAttributeKeys.h"
#include "TovuMarkdownEditor/Drawing/MarkdownLayoutManager.h"
#include "TovuMarkdownEditor/Styling/MarkdownStylerPass.h"
#include "TovuMarkdownEditor/Tables/MarkdownTableBlockAttachment.h"
#include "TovuPlatform/text/Utf16Text.h"
#include "TovuUI/Layout/LayoutManager.h"

#include <algorithm>
#include <array>

namespace tovu {
namespace {

namespace keys = MarkdownAttributeKeys;
using Case = MarkdownSpanKind::Case;

Utf16Range unite(Utf16Range a, Utf16Range b) { return a.unionWith(b); }

// The spans left once folded inline footnotes have swallowed what lies inside them. Both lists
// are sorted by location, so one sweep keeps, of the folds starting at or before each span, the
// one reaching furthest (the earliest of those that tie): a span lies strictly inside some fold
// exactly when it lies inside that one and is not that one.
std::vector<MarkdownSpan> withoutFoldedInsides(std::vector<MarkdownSpan> spans, const std::vector<Utf16Range>& folds) {
    if (folds.empty()) return spans;
    std::vector<MarkdownSpan> kept;
    kept.reserve(spans.size());
    size_t next = 0;
    std::optional<Utf16Range> widest;
    for (MarkdownSpan& span : spans) {
        while (next < folds.size() && folds[next].location <= span.range.location) {
            if (!widest || folds[next].end() > widest->end()) widest = folds[next];
            ++next;
        }
        const bool inside = widest && span.range.end() <= widest->end() && span.range != *widest;
        if (!inside) kept.push_back(std::move(span));
    }
    return kept;
}

}  // namespace

namespace MarkdownStylerStyle {

// Made afresh on the standard backend: fonts are values, equal when face, size and backend are.
ui::Font hiddenFont() { return ui::Font::system(0.001); }

ui::Font tinyFont() { return ui::Font::system(0.1); }

ui::ParagraphStyle paragraph(double lineSpacing, double firstHeadIndent, double headIndent, double before,
                             double after) {
    ui::ParagraphStyle style;
    style.lineSpacing = lineSpacing;
    style.firstLineHeadIndent = firstHeadIndent;
    style.headIndent = headIndent;
    style.paragraphSpacingBefore = before;
    style.paragraphSpacing = after;
    return style;
}

}  // namespace MarkdownStylerStyle

ui::Font MarkdownStyler::Pass::fontAt(int64_t location) const {
    if (location >= 0 && location < static_cast<int64_t>(text.size()))
        if (auto value = storage.attribute(ui::AttributeKey::font(), location))
            if (const auto* font = value->get<ui::Font>()) return *font;
    return baseFont;
}

MarkdownStyler::MarkdownStyler(MarkdownEditorTheme theme) : MarkdownStyler(theme, Stores()) {}

MarkdownStyler::MarkdownStyler(MarkdownEditorTheme theme, Stores stores) : theme_(theme), stores_(stores) {
    const double d = theme_.checkboxTokenWidth() - ui::Font::system(theme_.baseFontSize).width(u"[ ]");
    if (d > 0.5) checkboxPadding_ = d;
}

double MarkdownStyler::headingScale(int level) {
    static constexpr std::array<double, 6> scale = {1.618, 1.462, 1.318, 1.188, 1.076, 1.0};
    return scale[static_cast<size_t>(std::clamp(level - 1, 0, 5))];
}

ui::Font MarkdownStyler::headingFont(int level) const {
    return ui::Font::system(theme_.baseFontSize * headingScale(level),
                            level <= 1 ? ui::FontWeight::bold : ui::FontWeight::semibold);
}

double MarkdownStyler::lineSpacing(const ui::Font& font, double target) {
    return std::max(0.0, target - font.defaultLineHeight());
}

double MarkdownStyler::bodyLineSpacing() const {
    return lineSpacing(ui::Font::system(theme_.baseFontSize), theme_.baseFontSize * theme_.lineHeightMultiplier);
}

ui::ParagraphStyle MarkdownStyler::bodyParagraphStyle() const {
    ui::ParagraphStyle style;
    style.lineSpacing = bodyLineSpacing();
    style.paragraphSpacing = theme_.paragraphSpacing;
    return style;
}

void MarkdownStyler::applyFullStyling(ui::TextStorage& storage, int64_t cursorLocation, const MarkdownBlocks* blocks) {
    if (storage.length() > 0) style(storage, {0, storage.length()}, cursorLocation, blocks);
}

void MarkdownStyler::applyParagraphStyling(ui::TextStorage& storage, Utf16Range paragraphRange, int64_t cursorLocation,
                                           const MarkdownBlocks* blocks) {
    if (paragraphRange.length > 0) style(storage, paragraphRange, cursorLocation, blocks);
}

void MarkdownStyler::applyViewportStyling(ui::TextStorage& storage, Utf16Range characterRange, int64_t cursorLocation,
                                          const MarkdownBlocks* blocks) {
    const Utf16Range r = platform::clampedRange(characterRange, storage.string());
    if (r.length > 0) style(storage, storage.paragraphRange(r), cursorLocation, blocks);
}

void MarkdownStyler::style(ui::TextStorage& storage, Utf16Range range, int64_t cursor, const MarkdownBlocks* given) {
    const std::u16string_view text = storage.string();
    const int64_t length = static_cast<int64_t>(text.size());

    // 1-2. The block index, and the footnotes it holds.
    MarkdownBlocks scanned;
    if (!given) {
        scanned = MarkdownDocumentParser::blocks(text);
        scanned.footnotes = MarkdownFootnotes::scan(text, scanned.code);
    }
    const MarkdownBlocks& blocks = given ? *given : scanned;
    footnotes_ = blocks.footnotes;

    // 3-4. Whole paragraphs, and a plain paragraph of several lines whole.
    Utf16Range r = platform::clampedRange(range, text);
    if (r.length > 0) {
        r = unite(platform::paragraphRange(text, {r.location, 0}), platform::paragraphRange(text, {r.end() - 1, 0}));
        if (r.length > 0) {
            for (int64_t probe : {r.location, r.end() - 1}) {
                const Utf16Range paragraph = platform::paragraphRange(text, {probe, 0});
                auto lines = MarkdownDocumentParser::plainParagraph(paragraph, text, blocks.code, std::nullopt, false);
                if (lines && lines->size() >= 2)
                    r = unite(r, platform::rangeFromBounds(lines->front().location, lines->back().end()));
            }
        }
    }
    // 5. Code and comment blocks it meets, whole.
    for (const auto& block : blocks.code)
        if (auto overlap = block.range.intersection(r); overlap && overlap->length > 0) r = unite(r, block.range);
    for (const auto& block : blocks.comments)
        if (auto overlap = block.range.intersection(r); overlap && overlap->length > 0) r = unite(r, block.range);
    // 6-7. Tables and callouts as written now and as styled before.
    auto widenAtProbes = [&](const auto& scan, ui::AttributeKey key) {
        const std::array<int64_t, 2> probes = {r.location, std::max(r.location, r.end() - 1)};
        for (int64_t probe : probes) {
            if (auto found = scan(probe)) r = unite(r, *found);
            if (length == 0) continue;
            // The longest stretch only where the key is: the stretch of its absence may be the
            // whole note.
            const int64_t at = std::clamp<int64_t>(probe, 0, length - 1);
            Utf16Range styled;
            if (storage.attribute(key, at) && storage.attribute(key, at, &styled, {0, length})) r = unite(r, styled);
        }
    };
    widenAtProbes(
        [&](int64_t probe) -> std::optional<Utf16Range> {
            if (auto table = MarkdownTableScanner::table(probe, text)) return table->range;
            return std::nullopt;
        },
        keys::markdownTableRow());
    widenAtProbes(
        [&](int64_t probe) -> std::optional<Utf16Range> {
            if (auto callout = MarkdownCalloutScanner::callout(probe, text)) return callout->range;
            return std::nullopt;
        },
        keys::markdownCallout());
    // 8.
    r = platform::clampedRange(r, text);
    if (r.length == 0) return;

    // 9. Base attributes, keeping folded tables.
    Pass pass{storage, text, r, cursor, ui::Font::system(theme_.baseFontSize)};
    const ui::ParagraphStyle bodyStyle = bodyParagraphStyle();
    storage.beginEditing();
    std::vector<std::pair<Utf16Range, std::shared_ptr<MarkdownTableBlockAttachment>>> tableBlocks;
    storage.enumerateAttribute(keys::markdownTableBlock(), r,
                               [&](const ui::AttributeValue* value, Utf16Range run, bool&) {
                                   if (!value) return;
                                   if (auto attachment = value->object<MarkdownTableBlockAttachment>())
                                       tableBlocks.emplace_back(run, std::move(attachment));
                               });
    storage.setAttributes({{ui::AttributeKey::font(), pass.baseFont},
                           {ui::AttributeKey::foregroundColor(), ui::SystemColors::text()},
                           {ui::AttributeKey::paragraphStyle(), bodyStyle}},
                          r);
    for (const auto& [run, attachment] : tableBlocks) {
        ui::ParagraphStyle style = bodyStyle;
        style.minimumLineHeight = std::max(style.minimumLineHeight, attachment->displaySize().height);
        style.maximumLineHeight = 0;
        storage.addAttributes({{keys::markdownTableBlock(), attachment},
                               {ui::AttributeKey::font(), MarkdownStylerStyle::hiddenFont()},
                               {ui::AttributeKey::foregroundColor(), MarkdownStylerStyle::clear()},
                               {ui::AttributeKey::paragraphStyle(), style}},
                              run);
    }

    // 10-12. Spans; tentative ones only at the caret; nothing inside a folded inline footnote.
    std::vector<MarkdownSpan> spans;
    {
        std::vector<MarkdownSpan> parsed = MarkdownDocumentParser::parse(text, r, &blocks);
        spans.reserve(parsed.size());
        for (MarkdownSpan& span : parsed)
            if (!span.isTentative || reveals(span, cursor, text)) spans.push_back(std::move(span));
    }
    std::vector<Utf16Range> folds;
    for (const MarkdownSpan& span : spans) {
        if (span.kind.kind != Case::inlineFootnote || span.range.length <= 0 || revealsToken(span.range, cursor))
            continue;
        if (footnotes_.entry(span.range.location, MarkdownFootnotes::Kind::inlineNote())) folds.push_back(span.range);
    }
    spans = withoutFoldedInsides(std::move(spans), folds);

    // 13-14. Presentations, then the markers of the kinds that leave theirs to the pass.
    for (const MarkdownSpan& span : spans)
        if (span.range.meets(r)) applyPresentation(pass, span);
    for (const MarkdownSpan& span : spans)
        if (!span.kind.drawsOwnMarkers()) applyGenericMarkers(pass, span);
    storage.endEditing();

    // 16. Bullet glyphs and folded breaks are made at layout time: the layout managers lay out
    // again the paragraphs whose attributes the pass changed, as the storage tells them; those it
    // set as they were lay out as they did, unless the typesetter only now looks for breaks.
    if (pass.breaksBegan)
        for (ui::LayoutManager* layout : storage.layoutManagers()) layout->invalidateLayout(r);
}

void MarkdownStyler::applyGenericMarkers(Pass& pass, const MarkdownSpan& span) {
    const bool revealed = reveals(span, pass.cursor, pass.text);
    const auto* heading = span.kind.as<MarkdownSpanKind::Heading>();
    const auto* lineBreak = span.kind.as<MarkdownSpanKind::LineBreak>();
    for (const Utf16Range& m : span.markerRanges) {
        if (!m.meets(pass.range)) continue;
        // Each marker's keys go on in one change of the runs: a restyle sets markers by the dozen.
        if (revealed) {
            pass.add({{ui::AttributeKey::font(), heading ? headingFont(heading->level) : pass.baseFont},
                      {ui::AttributeKey::foregroundColor(), ui::SystemColors::secondaryLabel()}},
                     m);
            continue;
        }
        ui::Attributes hidden{{ui::AttributeKey::font(), MarkdownStylerStyle::hiddenFont()},
                              {ui::AttributeKey::foregroundColor(), MarkdownStylerStyle::clear()}};
        if (marksSyntax && m.length > 0) {
            hidden.set(keys::markdownSyntax(), true);
            if (span.kind.isLinePrefix() && m.location == span.range.location)
                hidden.set(keys::markdownLinePrefix(), true);
        }
        pass.add(hidden, m);
        if (lineBreak && lineBreak->isTag && m.length > 0) {
            // The marker's first unit keeps the body font so the line keeps its height.
            pass.add(keys::markdownLineBreak(), m.location, m);
            pass.add(ui::AttributeKey::font(), pass.baseFont, {m.location, 1});
            for (ui::LayoutManager* layout : pass.storage.layoutManagers())
                if (auto* markdown = dynamic_cast<MarkdownLayoutManager*>(layout);
                    markdown && !markdown->mayHoldLineBreaks) {
                    markdown->mayHoldLineBreaks = true;
                    pass.breaksBegan = true;
                }
        }
    }
}

}  // namespace tovu
