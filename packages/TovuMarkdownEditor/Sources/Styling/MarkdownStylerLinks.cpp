#include "TovuMarkdown/Embeds/MarkdownEmbedKind.h"
#include "TovuMarkdown/Embeds/MarkdownEmbedStore.h"
#include "TovuMarkdown/Links/MarkdownLinkDestination.h"
#include "TovuMarkdownEditor/Images/MarkdownImageStore.h"
#include "TovuMarkdownEditor/Links/MarkdownRichLinkAttribute.h"
#include "TovuMarkdownEditor/Styling/MarkdownAttributeKeys.h"
#include "TovuMarkdownEditor/Styling/MarkdownLinkURL.h"
#include "TovuMarkdownEditor/Styling/MarkdownStyler.h"
#include "TovuMarkdownEditor/Styling/MarkdownStylerPass.h"

#include <cmath>
#include <unordered_set>

namespace tovu {
namespace {

namespace keys = MarkdownAttributeKeys;
namespace look = MarkdownStylerStyle;
using ui::AttributeKey;

const ui::DynamicColor& fadedLink() {
    static const ui::DynamicColor colour = ui::SystemColors::link().withAlpha(0.55);
    return colour;
}

const ui::DynamicColor& fadedUnderline() {
    static const ui::DynamicColor colour = ui::SystemColors::link().withAlpha(0.3);
    return colour;
}

}  // namespace

void MarkdownStyler::applyLinkInk(Pass& pass, const std::optional<std::string>& noteName, const MarkdownSpan& span) {
    if (noteName && stores_.embeds && stores_.embeds->isMissingNote(*noteName)) {
        pass.add(AttributeKey::foregroundColor(), fadedLink(), span.contentRange);
        pass.add(AttributeKey::underlineColor(), fadedUnderline(), span.contentRange);
        pass.add(keys::markdownUnresolvedLink(), *noteName, span.range);
        return;
    }
    pass.add(AttributeKey::foregroundColor(), ui::SystemColors::link(), span.contentRange);
}

void MarkdownStyler::applyLink(Pass& pass, const MarkdownSpan& span, const std::string& destination) {
    const auto url = MarkdownLinkDestination::url(destination);
    pass.add(AttributeKey::underlineStyle(), static_cast<int64_t>(ui::UnderlineStyle::single), span.contentRange);
    if (url)
        pass.add(AttributeKey::link(), std::make_shared<MarkdownLinkURL>(url->absoluteString()), span.contentRange);
    else
        pass.add(AttributeKey::link(), destination, span.contentRange);
    applyLinkInk(pass, url ? std::nullopt : MarkdownLinkDestination::noteLink(destination), span);
}

void MarkdownStyler::applyWikilink(Pass& pass, const MarkdownSpan& span, const MarkdownSpanKind::Wikilink& link) {
    pass.add(keys::markdownWikilink(), link.target, span.range);
    pass.add(AttributeKey::underlineStyle(), static_cast<int64_t>(ui::UnderlineStyle::single), span.contentRange);
    applyLinkInk(pass, link.target, span);
}

double MarkdownStyler::cardLineHeight(MarkdownRichLinkSize size, bool isPlace, std::optional<double> availableWidth) {
    double width = 320;
    if (availableWidth) width = std::clamp(std::floor(*availableWidth), 120.0, 320.0);
    double height = 0;
    switch (size) {
        case MarkdownRichLinkSize::small:
            height = 36;
            break;
        case MarkdownRichLinkSize::medium:
            height = 88;
            break;
        case MarkdownRichLinkSize::large:
            height = isPlace ? width : 76 + std::round(width / 1.91);
            break;
    }
    return height + 8;
}

void MarkdownStyler::applyRichLink(Pass& pass, const MarkdownSpan& span, const MarkdownRichLink& card) {
    if (revealsBlock(span.range, pass.cursor, pass.text)) {
        pass.add(AttributeKey::font(), ui::Font::monospaced(theme_.baseFontSize - 1), span.range);
        pass.add(AttributeKey::foregroundColor(), ui::SystemColors::secondaryLabel(), span.range);
        pass.add(AttributeKey::paragraphStyle(), look::paragraph(2, 12, 12, 0, 0), span.range);
        return;
    }
    auto attribute = std::make_shared<MarkdownRichLinkAttribute>(card);
    ui::ParagraphStyle collapsed;
    collapsed.minimumLineHeight = collapsed.maximumLineHeight = 0.1;
    pass.add(AttributeKey::paragraphStyle(), collapsed, span.range);
    pass.add(keys::markdownRichLink(), attribute, span.range);
    pass.add(AttributeKey::font(), look::tinyFont(), span.range);
    pass.add(AttributeKey::foregroundColor(), look::clear(), span.range);
    if (!span.markerRanges.empty()) {
        // No map places or snapshot store yet: cards are link cards at the full width.
        const double line = cardLineHeight(attribute->size(), false, std::nullopt);
        ui::ParagraphStyle room;
        room.minimumLineHeight = room.maximumLineHeight = line;
        room.paragraphSpacing = theme_.paragraphSpacing;
        pass.add(AttributeKey::paragraphStyle(), room, span.markerRanges.front());
    }
    if (stores_.images) {
        if (attribute->size() != MarkdownRichLinkSize::small)
            if (auto picture = card.pictureSource()) stores_.images->entry(*picture, false);
        if (card.favicon) stores_.images->entry(*card.favicon, false);
    }
}

std::vector<Utf16Range> MarkdownStyler::paragraphsWithStaleLinks(const ui::TextStorage& storage,
                                                                 MarkdownEmbedStore& store) {
    std::vector<Utf16Range> found;
    if (storage.length() == 0) return found;
    const Utf16Range whole{0, storage.length()};
    // Paragraph starts seen so far: one lookup per run, however many link paragraphs a note has.
    std::unordered_set<int64_t> starts;
    const auto scan = [&](AttributeKey key, const std::function<bool(const std::string&, Utf16Range)>& qualifies) {
        storage.enumerateAttribute(key, whole, [&](const ui::AttributeValue* value, Utf16Range run, bool&) {
            const std::string* text = value ? value->get<std::string>() : nullptr;
            if (!text || !qualifies(*text, run)) return;
            const Utf16Range paragraph = storage.paragraphRange(run);
            if (starts.insert(paragraph.location).second) found.push_back(paragraph);
        });
    };
    const auto resolutionChanged = [&](const std::string& name, Utf16Range run) {
        const bool markedMissing = storage.attribute(keys::markdownUnresolvedLink(), run.location).has_value();
        return markedMissing != store.isMissingNote(name);
    };
    scan(keys::markdownWikilink(), resolutionChanged);
    scan(AttributeKey::link(), [&](const std::string& destination, Utf16Range run) {
        const auto name = MarkdownLinkDestination::noteLink(destination);
        return name && resolutionChanged(*name, run);
    });
    scan(keys::markdownEmbed(), [&](const std::string& source, Utf16Range) {
        return MarkdownEmbedKinds::of(source) == MarkdownEmbedKind::note && !store.url(source);
    });
    scan(keys::markdownUnresolvedEmbed(),
         [&](const std::string& source, Utf16Range) { return store.url(source).has_value(); });
    return found;
}

}  // namespace tovu
