/*
 * Makes room in the text for pictures and attachments, and tags their source ranges with the
 * attributes that identify them. Each embed ends in one of three states: coloured source only,
 * source with space reserved below it, or source hidden with the line sized for the drawing. Which
 * one applies depends on the store being present, on whether the embed is alone in its paragraph,
 * and on whether the cursor reveals it. Heights come from the stores, and earlier paragraph
 * settings are read back before being replaced.
 */
#include "TovuMarkdown/Embeds/MarkdownEmbedStore.h"
#include "TovuMarkdown/Images/MarkdownImageSizeHint.h"
#include "TovuMarkdown/Model/MarkdownEmbedKind.h"
#include "TovuMarkdownEditor/Basics/MarkdownAttributeKeys.h"
#include "TovuMarkdownEditor/Images/MarkdownImageStore.h"
#include "TovuMarkdownEditor/Styling/MarkdownStyler.h"
#include "TovuMarkdownEditor/Styling/MarkdownStylerPass.h"

#include <algorithm>

namespace tovu {
namespace {

namespace keys = MarkdownAttributeKeys;
namespace look = MarkdownStylerStyle;
using ui::AttributeKey;

// The paragraph style at a location, or a fresh one.
ui::ParagraphStyle styleAt(const ui::TextStorage& storage, int64_t location) {
    if (auto value = storage.attribute(AttributeKey::paragraphStyle(), location))
        if (const auto* style = value->get<ui::ParagraphStyle>()) return *style;
    return {};
}

}  // namespace

// Serves both as the fallback when nothing can be drawn and as the look of revealed syntax. The
// last marker range is coloured second, so its link colour wins over the grey.
void MarkdownStyler::applyEmbedMarkers(Pass& pass, const MarkdownSpan& span) {
    pass.add(AttributeKey::foregroundColor(), ui::SystemColors::secondaryLabel(), span.range);
    if (!span.markerRanges.empty())
        pass.add(AttributeKey::foregroundColor(), ui::SystemColors::link(), span.markerRanges.back());
}

void MarkdownStyler::applyImage(Pass& pass, const MarkdownSpan& span, const std::string& source,
                                const std::optional<MarkdownImageSizeHint>& hint) {
    MarkdownImageStore* images = stores_.images;
    // Remote pictures and "linkpreview:" sources share one permission. Without it the source is
    // left as coloured text, and the store is not asked for a size. The rfind call with position 0
    // is a prefix test.
    if (!images ||
        (!images->allowsRemoteImages && (MarkdownImageStore::isRemote(source) || source.rfind("linkpreview:", 0) == 0)))
        return applyEmbedMarkers(pass, span);
    const Utf16Range paragraph = platform::paragraphRange(pass.text, {span.range.location, 0});
    const bool isInline = !isAlone(span.range, paragraph, pass.text);
    const auto setSource = [&] {
        pass.add(isInline ? keys::markdownInlineImage() : keys::markdownImage(), source, span.range);
        if (hint) pass.add(keys::markdownImageSize(), hint->written(), span.range);
    };
    if (reveals(span, pass.cursor, pass.text)) {
        if (isInline) return applyEmbedMarkers(pass, span);
        // The syntax shows; the picture gets room below it.
        const double height = images->drawnSize(source, false, hint).height;
        ui::ParagraphStyle style = look::paragraph(bodyLineSpacing(), 0, 0, 0, 0);
        // The gap grows to hold the picture but does not shrink below what the paragraph already
        // had. A height of 200 with a theme spacing of 8 asks for 220. The old value has to be
        // read before the new style is written.
        style.paragraphSpacing =
            std::max(styleAt(pass.storage, paragraph.location).paragraphSpacing, height + theme_.paragraphSpacing + 12);
        pass.add(AttributeKey::paragraphStyle(), style, paragraph);
        applyEmbedMarkers(pass, span);
        setSource();
        pass.add(keys::markdownEmbedRevealed(), true, span.range);
        return;
    }
    const ui::Size drawn = images->drawnSize(source, isInline, hint);
    ui::ParagraphStyle style;
    style.paragraphSpacing = theme_.paragraphSpacing;
    // Reading the old minimum back lets several inline pictures share a paragraph. With heights 40
    // and 24, the first call sets 52 and the second keeps it, since 36 is less.
    style.minimumLineHeight = std::max(styleAt(pass.storage, paragraph.location).minimumLineHeight, drawn.height + 12);
    // A picture alone fixes its line height exactly. An inline one leaves the maximum open, so
    // that taller neighbours can still stretch the line.
    if (!isInline) style.maximumLineHeight = style.minimumLineHeight;
    pass.add(AttributeKey::paragraphStyle(), style, paragraph);
    setSource();
    pass.add(AttributeKey::font(), look::tinyFont(), span.range);
    pass.add(AttributeKey::foregroundColor(), look::clear(), span.range);
    if (marksSyntax && span.range.length > 0) {
        pass.add(keys::markdownSyntax(), true, span.range);
        if (!isInline) pass.add(keys::markdownLinePrefix(), true, span.range);
    }
    // The source is now tiny and clear, so it takes almost no width. Kerning on its last character
    // pushes the following text along by the picture's width.
    if (isInline && span.range.length > 0) pass.add(AttributeKey::kern(), drawn.width, {span.range.end() - 1, 1});
}

void MarkdownStyler::applyAttachment(Pass& pass, const MarkdownSpan& span, const std::string& source,
                                     MarkdownEmbedKind kind) {
    MarkdownEmbedStore* embeds = stores_.embeds;
    if (!embeds) return applyEmbedMarkers(pass, span);
    const Utf16Range paragraph = platform::paragraphRange(pass.text, {span.range.location, 0});
    const bool alone = isAlone(span.range, paragraph, pass.text);
    // Attachments are drawn only when alone in their paragraph and when the store has a URL for
    // the source.
    if (!alone || !embeds->url(source)) {
        applyEmbedMarkers(pass, span);
        // Since the embed is alone here, it was the URL lookup that failed. The attribute marks a
        // note without a target, and is set only if a note resolver is installed.
        if (kind == MarkdownEmbedKind::note && embeds->resolveNote && alone)
            pass.add(keys::markdownUnresolvedEmbed(), source, span.range);
        return;
    }
    const double height = embeds->height(source, kind);
    if (reveals(span, pass.cursor, pass.text)) {
        ui::ParagraphStyle style = look::paragraph(bodyLineSpacing(), 0, 0, 0, 0);
        // Same reservation as for a revealed picture: the source stays readable and the attachment
        // gets its space below the paragraph.
        style.paragraphSpacing =
            std::max(styleAt(pass.storage, paragraph.location).paragraphSpacing, height + theme_.paragraphSpacing + 12);
        pass.add(AttributeKey::paragraphStyle(), style, paragraph);
        applyEmbedMarkers(pass, span);
        pass.add(keys::markdownEmbed(), source, span.range);
        pass.add(keys::markdownEmbedRevealed(), true, span.range);
        return;
    }
    ui::ParagraphStyle style;
    style.paragraphSpacing = theme_.paragraphSpacing;
    // Equal minimum and maximum pin the line, so a height of 300 gives exactly 312 whatever font
    // the hidden source has.
    style.minimumLineHeight = style.maximumLineHeight = height + 12;
    pass.add(AttributeKey::paragraphStyle(), style, paragraph);
    pass.add(keys::markdownEmbed(), source, span.range);
    pass.add(AttributeKey::font(), look::tinyFont(), span.range);
    pass.add(AttributeKey::foregroundColor(), look::clear(), span.range);
    if (marksSyntax && span.range.length > 0) {
        pass.add(keys::markdownSyntax(), true, span.range);
        pass.add(keys::markdownLinePrefix(), true, span.range);
    }
}

}  // namespace tovu
