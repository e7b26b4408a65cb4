/*
 * Restyles the whole text of a table cell with inline Markdown formatting. applyInlineCellStyling
 * resets the storage to plain cell attributes, parses the text, and keeps the span kinds a cell
 * supports. It then makes two passes over those spans: the first adds each span's look through
 * applyInlineCellPresentation, the second hides or shows the markers. The passes must stay in that
 * order, because the first reads fonts back from the storage and the second overwrites them on the
 * markers. The cursor position decides which spans show their syntax.
 */
#include "TovuMarkdown/Document/MarkdownDocumentParser.h"
#include "TovuMarkdownEditor/Basics/AdaptiveColors.h"
#include "TovuMarkdownEditor/Basics/MarkdownAttributeKeys.h"
#include "TovuMarkdownEditor/Styling/MarkdownStyler.h"
#include "TovuMarkdownEditor/Styling/MarkdownStylerPass.h"

namespace tovu {
namespace {

namespace keys = MarkdownAttributeKeys;
namespace look = MarkdownStylerStyle;
using ui::AttributeKey;
using Case = MarkdownSpanKind::Case;

// Acts as an allow-list: a span kind not named here gets no styling in a cell, and its source text
// stays in the plain cell attributes.
bool heldByCells(Case kind) {
    switch (kind) {
        case Case::link:
        case Case::highlight:
        case Case::wikilink:
        case Case::tag:
        case Case::reminder:
        case Case::html:
        case Case::emphasis:
        case Case::strong:
        case Case::inlineCode:
        case Case::strikethrough:
        case Case::comment:
            return true;
        default:
            return false;
    }
}

// The translucent fills are built once, on the first call, and later calls return a reference into
// that static array. The colour's numeric value is the index, so the array order has to match the
// order of the enum, and a new colour needs an entry here as well.
const ui::DynamicColor& highlightFill(MarkdownHighlightColor color) {
    static const std::array<ui::DynamicColor, 6> fills = [] {
        std::array<ui::DynamicColor, 6> out = {MarkdownStyler::highlightSwatch(MarkdownHighlightColor::red),
                                               MarkdownStyler::highlightSwatch(MarkdownHighlightColor::orange),
                                               MarkdownStyler::highlightSwatch(MarkdownHighlightColor::yellow),
                                               MarkdownStyler::highlightSwatch(MarkdownHighlightColor::green),
                                               MarkdownStyler::highlightSwatch(MarkdownHighlightColor::blue),
                                               MarkdownStyler::highlightSwatch(MarkdownHighlightColor::purple)};
        for (auto& fill : out) fill = fill.withAlpha(0.28);
        return out;
    }();
    return fills[static_cast<size_t>(color)];
}

}  // namespace

// The tovu:: qualifier is needed: an unqualified call would find this member first and recurse
// without end.
ui::DynamicColor MarkdownStyler::highlightFill(MarkdownHighlightColor color) { return tovu::highlightFill(color); }

ui::Attributes MarkdownStyler::cellTextAttributes() const {
    return {{AttributeKey::font(), ui::Font::system(theme_.baseFontSize)},
            {AttributeKey::foregroundColor(), ui::SystemColors::text()},
            {AttributeKey::paragraphStyle(), look::paragraph(bodyLineSpacing(), 0, 0, 0, 0)}};
}

void MarkdownStyler::applyInlineCellStyling(ui::TextStorage& storage, int64_t cursor) {
    // Returns before beginEditing, so the begin and end calls stay paired.
    if (storage.length() == 0) return;
    const std::u16string_view text = storage.string();
    const Utf16Range whole{0, storage.length()};
    const ui::Font baseFont = ui::Font::system(theme_.baseFontSize);
    storage.beginEditing();
    // Replaces the attributes on the whole text, so nothing from an earlier run survives, such as
    // bold on words whose asterisks have since been deleted.
    storage.setAttributes(cellTextAttributes(), whole);
    std::vector<MarkdownSpan> spans;
    for (MarkdownSpan& span : MarkdownDocumentParser::parse(text))
        if (heldByCells(span.kind.kind) && (!span.isTentative || reveals(span, cursor, text)))
            spans.push_back(std::move(span));
    for (const MarkdownSpan& span : spans) {
        if (!span.range.meets(whole)) continue;
        const auto* reminder = span.kind.as<MarkdownSpanKind::Reminder>();
        // The order of the tests matters, as foldReminder acts on the storage and may run only for
        // a valid reminder that the cursor is not revealing. If it returns false, the reminder
        // gets the ordinary presentation below.
        if (reminder && reminder->isValid && !revealsToken(span.range, cursor) &&
            foldReminder(storage, span.range, baseFont))
            continue;
        applyInlineCellPresentation(span, storage, baseFont);
    }
    // Markers wait until every span has its look. In **_a_** the bold content starts at the
    // underscore, so hiding that underscore sooner could let the bold step pick up the hidden font
    // and spread it over the content, or paint its own font over the hidden marker.
    for (const MarkdownSpan& span : spans) {
        const Case kind = span.kind.kind;
        // These kinds keep their markers as the first pass left them.
        if (kind == Case::tag || kind == Case::reminder || kind == Case::comment) continue;
        const bool revealed = reveals(span, cursor, text);
        for (const Utf16Range& m : span.markerRanges) {
            const auto clipped = m.intersection(whole);
            if (!clipped || clipped->length <= 0) continue;
            // A revealed marker goes back to the base font, so it does not appear bold or italic
            // when it lies inside another span's content.
            storage.addAttribute(AttributeKey::font(), revealed ? baseFont : look::hiddenFont(), *clipped);
            storage.addAttribute(AttributeKey::foregroundColor(),
                                 revealed ? ui::ColorValue(ui::SystemColors::secondaryLabel()) : look::clear(),
                                 *clipped);
        }
    }
    storage.endEditing();
}

void MarkdownStyler::applyInlineCellPresentation(const MarkdownSpan& span, ui::TextStorage& storage,
                                                 const ui::Font& baseFont) const {
    const Case kind = span.kind.kind;
    const Utf16Range content = platform::clampedRange(span.contentRange, storage.string());
    const Utf16Range range = platform::clampedRange(span.range, storage.string());
    // Tags, reminders and comments are styled over their full range, so they go on even with empty
    // content. The other kinds have nothing to draw on in that case.
    if (content.length <= 0 && kind != Case::tag && kind != Case::reminder && kind != Case::comment) return;
    const auto add = [&](AttributeKey key, const ui::AttributeValue& value, Utf16Range r) {
        if (r.length > 0) storage.addAttribute(key, value, r);
    };
    const auto linkInk = [&] {
        add(AttributeKey::foregroundColor(), ui::SystemColors::link(), content);
        add(AttributeKey::underlineStyle(), static_cast<int64_t>(ui::UnderlineStyle::single), content);
    };
    // Starting from the font already in place lets nested styles add up: in ***a*** the second
    // span builds on the font the first one set. The font is read at the first content character
    // and then applied to the whole content.
    const auto fontAtContent = [&] {
        if (auto value = storage.attribute(AttributeKey::font(), content.location))
            if (const auto* font = value->get<ui::Font>()) return *font;
        return baseFont;
    };
    switch (kind) {
        case Case::link:
            // The destination covers the full range, markers included, while the link colour and
            // underline go on the content alone.
            add(keys::markdownURL(), span.kind.as<MarkdownSpanKind::Link>()->destination.str(), range);
            linkInk();
            break;
        case Case::wikilink:
            add(keys::markdownWikilink(), span.kind.as<MarkdownSpanKind::Wikilink>()->target, range);
            linkInk();
            break;
        case Case::highlight: {
            const auto color = span.highlightColor().value_or(MarkdownHighlightColor::yellow);
            add(AttributeKey::backgroundColor(), highlightFill(color), content);
            break;
        }
        case Case::tag:
            applyTagPresentation(storage, span.kind.as<MarkdownSpanKind::Tag>()->name, range);
            break;
        case Case::reminder:
            applyReminderPresentation(storage, span.kind.as<MarkdownSpanKind::Reminder>()->isValid, range);
            break;
        case Case::html:
            applyHTML(*span.kind.as<MarkdownHTMLStyle>(), storage, content, baseFont, false);
            break;
        case Case::emphasis:
            add(AttributeKey::font(), fontAtContent().withItalic(true), content);
            break;
        case Case::strong:
            add(AttributeKey::font(), fontAtContent().withWeight(ui::FontWeight::bold), content);
            break;
        case Case::inlineCode:
            // Set from scratch rather than built on the font in place, so bold or italic applied
            // earlier is replaced. At a base size of 15 the code is set at 14.
            add(AttributeKey::font(), ui::Font::monospaced(theme_.baseFontSize - 1), content);
            add(AttributeKey::backgroundColor(), inlineCodeFillColor(), content);
            break;
        case Case::strikethrough:
            add(AttributeKey::strikethroughStyle(), static_cast<int64_t>(ui::UnderlineStyle::single), content);
            add(AttributeKey::strikethroughColor(), ui::SystemColors::secondaryLabel(), content);
            add(AttributeKey::foregroundColor(), ui::SystemColors::secondaryLabel(), content);
            break;
        case Case::comment:
            add(AttributeKey::foregroundColor(), ui::SystemColors::tertiaryLabel(), range);
            break;
        default:
            break;
    }
}

}  // namespace tovu
