/*
 * Styles links, wikilinks and link cards, and finds the paragraphs whose styling no longer agrees
 * with the notes that exist. Links and wikilinks share applyLinkInk, which leaves a mark on text
 * that points to a missing note; paragraphsWithStaleLinks later compares that mark with what the
 * embed store says. Web addresses are held as shared objects, one per address while some holder
 * keeps it alive. A card hides its source text and reserves one tall line to be drawn in.
 */
#include "TovuMarkdown/Embeds/MarkdownEmbedStore.h"
#include "TovuMarkdown/Model/MarkdownEmbedKind.h"
#include "TovuMarkdown/Model/MarkdownLinkDestination.h"
#include "TovuMarkdownEditor/Basics/MarkdownAttributeKeys.h"
#include "TovuMarkdownEditor/Basics/MarkdownLinkURL.h"
#include "TovuMarkdownEditor/Basics/MarkdownRichLinkAttribute.h"
#include "TovuMarkdownEditor/Images/MarkdownImageStore.h"
#include "TovuMarkdownEditor/Styling/MarkdownStyler.h"
#include "TovuMarkdownEditor/Styling/MarkdownStylerPass.h"

#include <algorithm>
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

// noteName is empty for links that do not name a note. Those, and all links when there is no embed
// store, get the ordinary link colour.
void MarkdownStyler::applyLinkInk(Pass& pass, const std::optional<std::string>& noteName, const MarkdownSpan& span) {
    if (noteName && stores_.embeds && stores_.embeds->isMissingNote(*noteName)) {
        pass.add(AttributeKey::foregroundColor(), fadedLink(), span.contentRange);
        pass.add(AttributeKey::underlineColor(), fadedUnderline(), span.contentRange);
        // The mark covers the whole span, markers included, like the wikilink key. The stale-link
        // sweep looks at the first run of a stretch, so the mark has to be there as well.
        pass.add(keys::markdownUnresolvedLink(), *noteName, span.range);
        return;
    }
    pass.add(AttributeKey::foregroundColor(), ui::SystemColors::link(), span.contentRange);
}

// The table holds weak pointers, so it keeps no address object alive itself. While a holder
// remains, repeated passes get the same object back.
std::shared_ptr<MarkdownLinkURL> MarkdownStyler::linkURL(const std::string& address) const {
    auto& kept = linkURLs_[address];
    if (auto held = kept.lock()) return held;
    auto made = std::make_shared<MarkdownLinkURL>(address);
    // Stored before the sweep, while made still holds the object, so the new entry is not taken
    // for an expired one. The reference must not be used after the sweep.
    kept = made;
    // Addresses no text shows any more go once the table has doubled since they were last swept.
    if (linkURLs_.size() >= linkURLsSweepAt_) {
        std::erase_if(linkURLs_, [](const auto& entry) { return entry.second.expired(); });
        // A sweep that leaves 700 entries sets the next at 1400; one that leaves 300 sets it at
        // 1024, so a small table is not swept over and over.
        linkURLsSweepAt_ = std::max<std::size_t>(1024, 2 * linkURLs_.size());
    }
    return made;
}

void MarkdownStyler::applyLink(Pass& pass, const MarkdownSpan& span, const std::string& destination) {
    const auto url = MarkdownLinkDestination::url(destination);
    pass.add(AttributeKey::underlineStyle(), static_cast<int64_t>(ui::UnderlineStyle::single), span.contentRange);
    // Only a destination that is not a URL is stored as plain text. paragraphsWithStaleLinks
    // relies on this, as it tests text values and passes over URL objects.
    if (url)
        pass.add(AttributeKey::link(), linkURL(url->absoluteString()), span.contentRange);
    else
        pass.add(AttributeKey::link(), destination, span.contentRange);
    applyLinkInk(pass, url ? std::nullopt : MarkdownLinkDestination::noteLink(destination), span);
}

// The target is stored even when the note exists, so a later sweep can notice that it has gone
// missing.
void MarkdownStyler::applyWikilink(Pass& pass, const MarkdownSpan& span, const MarkdownSpanKind::Wikilink& link) {
    pass.add(keys::markdownWikilink(), link.target, span.range);
    pass.add(AttributeKey::underlineStyle(), static_cast<int64_t>(ui::UnderlineStyle::single), span.contentRange);
    applyLinkInk(pass, link.target, span);
}

// Small and medium cards are 44 and 96 high at any width. At the default width of 320 a large
// place card is 328 high and another large card 76 + 168 + 8 = 252.
double MarkdownStyler::cardLineHeight(MarkdownRichLinkSize size, bool isPlace, std::optional<double> availableWidth) {
    double width = 320;
    // Rounded down, then held between 120 and 320: 200.7 becomes 200 and 90 becomes 120.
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
    // While the cursor reveals the block, its source is shown as dim monospaced text and no card
    // is attached.
    if (revealsBlock(span.range, pass.cursor, pass.text)) {
        pass.add(AttributeKey::font(), ui::Font::monospaced(theme_.baseFontSize - 1), span.range);
        pass.add(AttributeKey::foregroundColor(), ui::SystemColors::secondaryLabel(), span.range);
        pass.add(AttributeKey::paragraphStyle(), look::paragraph(2, 12, 12, 0, 0), span.range);
        return;
    }
    auto attribute = std::make_shared<MarkdownRichLinkAttribute>(card);
    // The whole span is flattened first, and the first marker range is then given the full height.
    // The order matters because the later paragraph style replaces the earlier one.
    ui::ParagraphStyle collapsed;
    collapsed.minimumLineHeight = collapsed.maximumLineHeight = 0.1;
    pass.add(AttributeKey::paragraphStyle(), collapsed, span.range);
    pass.add(keys::markdownRichLink(), attribute, span.range);
    pass.add(AttributeKey::font(), look::tinyFont(), span.range);
    pass.add(AttributeKey::foregroundColor(), look::clear(), span.range);
    if (!span.markerRanges.empty()) {
        // No snapshot store to size them: a large place card is the largest map side high.
        const double line = cardLineHeight(attribute->size(), attribute->place().has_value(), std::nullopt);
        ui::ParagraphStyle room;
        room.minimumLineHeight = room.maximumLineHeight = line;
        room.paragraphSpacing = theme_.paragraphSpacing;
        pass.add(AttributeKey::paragraphStyle(), room, span.markerRanges.front());
    }
    // The results are not used; the calls are made for their effect on the store. A small card
    // asks for no picture but still for its favicon.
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
    // Four tests, each over the stretches of one key whose value is text, run in one sweep over
    // the text's runs; what each finds is listed in the order of the tests, then of the text. The
    // run's own attributes answer the unresolved mark, and paragraph starts seen so far are kept
    // in a set: one lookup per stretch, however many link paragraphs a note has.
    struct Test {
        // One attribute key to follow, the question to ask of its text values, and the state of
        // the sweep for that key.
        AttributeKey key;
        std::function<bool(const std::string&, const ui::Attributes&)> qualifies;
        std::optional<std::string> current;  // the value of the stretch the sweep is in
        std::vector<Utf16Range> runs;        // starts of qualifying stretches
    };
    // True in both directions: a marked link whose note now exists, and an unmarked link whose
    // note is now missing.
    const auto resolutionChanged = [&](const std::string& name, const ui::Attributes& attributes) {
        return attributes.contains(keys::markdownUnresolvedLink()) != store.isMissingNote(name);
    };
    Test tests[] = {
        {keys::markdownWikilink(), resolutionChanged, {}, {}},
        {AttributeKey::link(),
         [&](const std::string& destination, const ui::Attributes& attributes) {
             const auto name = MarkdownLinkDestination::noteLink(destination);
             return name && resolutionChanged(*name, attributes);
         },
         {},
         {}},
        {keys::markdownEmbed(),
         [&](const std::string& source, const ui::Attributes&) {
             // A note embed still styled as resolved, though the store no longer gives a URL for
             // it. The test after this one is its reverse.
             return MarkdownEmbedKinds::of(source) == MarkdownEmbedKind::note && !store.url(source);
         },
         {},
         {}},
        {keys::markdownUnresolvedEmbed(),
         [&](const std::string& source, const ui::Attributes&) { return store.url(source).has_value(); },
         {},
         {}},
    };
    storage.enumerateAttributes({0, storage.length()}, [&](const ui::Attributes& attributes, Utf16Range run, bool&) {
        for (Test& test : tests) {
            const std::string* text = attributes.get<std::string>(test.key);
            if (!text) {
                // A run without the key ends the stretch, so the same target appearing again after
                // a gap is tested as a new one.
                test.current.reset();
                continue;
            }
            // A bold word inside a link splits it into several runs with one value. The first run
            // answers for them all.
            if (test.current == *text) continue;  // the same stretch goes on
            test.current = *text;
            if (test.qualifies(*text, attributes)) test.runs.push_back(run);
        }
    });
    std::unordered_set<int64_t> starts;
    for (const Test& test : tests)
        for (const Utf16Range& run : test.runs) {
            const Utf16Range paragraph = storage.paragraphRange(run);
            // insert reports whether the start was new, so a paragraph with several stale links is
            // returned once.
            if (starts.insert(paragraph.location).second) found.push_back(paragraph);
        }
    return found;
}

}  // namespace tovu
