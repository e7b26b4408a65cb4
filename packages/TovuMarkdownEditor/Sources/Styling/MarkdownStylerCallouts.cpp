/*
 * Styles one callout span at a time, treating it as an opening, closing or in-between piece by its
 * flags. applyCallout first sets paragraph geometry and the callout tint, then shows or clears the
 * leading marker depending on whether the cursor reveals the block. An opening span goes on to get
 * a heading look and, while not revealed, an icon in place of its declaration syntax. Tint and
 * symbol come from two separate lookups on the same kind string.
 */
#include "TovuMarkdown/Document/MarkdownCalloutScanner.h"
#include "TovuMarkdownEditor/Basics/MarkdownAttributeKeys.h"
#include "TovuMarkdownEditor/Styling/MarkdownStyler.h"
#include "TovuMarkdownEditor/Styling/MarkdownStylerPass.h"

#include <initializer_list>

namespace tovu {
namespace {

namespace keys = MarkdownAttributeKeys;
namespace look = MarkdownStylerStyle;
using ui::AttributeKey;

bool isOneOf(std::string_view kind, std::initializer_list<std::string_view> names) {
    for (std::string_view name : names)
        if (kind == name) return true;
    return false;
}

}  // namespace

ui::DynamicColor MarkdownStyler::calloutTint(std::string_view kind) {
    if (isOneOf(kind, {"warning", "caution", "attention"})) return ui::SystemColors::systemOrange();
    if (isOneOf(kind, {"danger", "error", "failure", "fail", "missing", "bug"})) return ui::SystemColors::systemRed();
    if (isOneOf(kind, {"success", "check", "done", "tip", "hint", "important"})) return ui::SystemColors::systemGreen();
    if (isOneOf(kind, {"question", "help", "faq"})) return ui::SystemColors::systemPurple();
    if (kind == "example") return ui::SystemColors::systemTeal();
    if (isOneOf(kind, {"quote", "cite"})) return ui::SystemColors::systemGray();
    return ui::SystemColors::systemBlue();
}

std::string MarkdownStyler::calloutSymbol(std::string_view kind) {
    if (isOneOf(kind, {"warning", "caution", "attention"})) return "exclamationmark.triangle.fill";
    if (isOneOf(kind, {"danger", "error"})) return "bolt.fill";
    if (isOneOf(kind, {"failure", "fail", "missing"})) return "xmark.circle";
    if (kind == "bug") return "ladybug";
    if (isOneOf(kind, {"success", "check", "done", "todo"})) return "checkmark.circle";
    if (isOneOf(kind, {"tip", "hint"})) return "flame.fill";
    if (kind == "important") return "star.fill";
    if (isOneOf(kind, {"question", "help", "faq"})) return "questionmark.circle";
    if (kind == "example") return "list.bullet";
    if (isOneOf(kind, {"quote", "cite"})) return "quote.opening";
    if (isOneOf(kind, {"abstract", "summary", "tldr"})) return "text.alignleft";
    if (kind == "info") return "info.circle";
    return "square.and.pencil";
}

void MarkdownStyler::applyCallout(Pass& pass, const MarkdownSpan& span, const MarkdownSpanKind::Callout& callout) {
    const std::optional<Utf16Range> m =
        span.markerRanges.empty() ? std::nullopt : std::optional<Utf16Range>(span.markerRanges.front());
    const double inset = callout.isOpening ? 39 : 16;
    const double spacing = bodyLineSpacing();
    ui::ParagraphStyle style = look::paragraph(spacing, inset, inset, callout.isOpening ? 16 : 0, 0);
    // The marker hangs to the left of the text, so its measured width comes off the first-line
    // indent. On a body span with inset 16, a marker 10 wide gives 6, and the text after it starts
    // at 16, level with wrapped lines. A marker wider than the inset clamps to 0.
    if (m) {
        // The marker as it stands now, in the fonts already set on it.
        double width = 0;
        for (int64_t i = std::max<int64_t>(m->location, 0); i < std::min<int64_t>(m->end(), pass.text.size()); ++i)
            width += pass.fontAt(i).width(pass.text.substr(static_cast<size_t>(i), 1));
        style.firstLineHeadIndent = std::max(0.0, inset - width);
    }
    style.tailIndent = -16;
    // Closing is tested first, so a callout that both opens and closes in one span gets the
    // closing gap rather than 3. With a line spacing of 4 that gap is 12.
    if (callout.isClosing)
        style.paragraphSpacing = std::max(0.0, 16 - spacing);
    else
        style.paragraphSpacing = callout.isOpening ? 3 : theme_.paragraphSpacing;
    pass.add(AttributeKey::paragraphStyle(), style, span.range);
    const ui::DynamicColor tint = calloutTint(callout.kind);
    pass.add(keys::markdownCallout(), tint, span.range);
    pass.add(AttributeKey::foregroundColor(), ui::SystemColors::label(), span.contentRange);

    const bool revealed = revealsBlock(span.range, pass.cursor, pass.text);
    // Only the marker's colour changes here, not its font, so it keeps the width that the indent
    // was reduced by, and text does not shift when the marker is revealed.
    if (m) {
        pass.add(AttributeKey::foregroundColor(),
                 revealed ? ui::ColorValue(ui::SystemColors::tertiaryLabel()) : look::clear(), *m);
        if (!revealed && marksSyntax && m->length > 0) {
            pass.add(keys::markdownSyntax(), true, *m);
            pass.add(keys::markdownLinePrefix(), true, *m);
        }
    }
    if (!callout.isOpening) return;
    pass.add(AttributeKey::font(), ui::Font::system(theme_.baseFontSize, ui::FontWeight::semibold), span.contentRange);
    // Replaces the label colour set on the same range above, so it has to come later.
    pass.add(AttributeKey::foregroundColor(), tint, span.contentRange);
    if (revealed) return;
    pass.add(keys::markdownCalloutIcon(), calloutSymbol(callout.kind), span.contentRange);
    const auto declaration = MarkdownCalloutScanner::callout(span.range.location, pass.text);
    if (!declaration) return;
    // With a title, the whole markerRange is hidden and the title serves as heading. Without one,
    // just the bracket ranges go, so the rest of the declaration stays visible in the tint.
    const std::vector<Utf16Range> hidden =
        declaration->title ? std::vector<Utf16Range>{declaration->markerRange} : declaration->bracketRanges;
    for (const Utf16Range& range : hidden) {
        pass.add(AttributeKey::font(), look::tinyFont(), range);
        pass.add(AttributeKey::foregroundColor(), look::clear(), range);
        if (marksSyntax && range.length > 0) pass.add(keys::markdownSyntax(), true, range);
    }
}

}  // namespace tovu
