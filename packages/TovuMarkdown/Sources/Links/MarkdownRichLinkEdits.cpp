/*
 * Finds rich link cards in a text and works out the edits that make, insert or remove one. The
 * edits are returned as a replaced range, its replacement and the selection afterwards; the text
 * itself is never changed here. Positions count UTF-16 units, so a card's length is measured after
 * its Markdown is converted from UTF-8. `webLink` finds the link at a position in the form that
 * `editConverting` takes.
 */
#include "TovuMarkdown/Document/MarkdownDocumentParser.h"
#include "TovuMarkdown/Model/MarkdownRichLink.h"
#include "TovuPlatform/text/CaseMapping.h"
#include "TovuPlatform/text/CharacterClasses.h"
#include "TovuPlatform/text/Utf.h"

#include <algorithm>

namespace tovu {
namespace {

using platform::CharacterClass;
using platform::Utf16Range;

int64_t lengthOf(std::u16string_view text) { return static_cast<int64_t>(text.size()); }

std::u16string_view trimmedText(std::u16string_view text, Utf16Range range) {
    return platform::trimming(platform::substring(text, range), CharacterClass::whitespaceAndNewlines);
}

bool isCardInfo(const std::optional<std::string>& language) {
    if (!language) return false;
    const std::string lowered = platform::lowercased(*language);
    return lowered == "richlink" || lowered == "cardlink";
}

}  // namespace

std::vector<MarkdownRichLink> MarkdownRichLink::all(std::u16string_view text) {
    std::vector<MarkdownRichLink> cards;
    // The block scan is skipped by the parser itself when the text holds no fence at all.
    for (const auto& block : MarkdownDocumentParser::blocks(text).code) {
        if (block.isMath || !isCardInfo(block.language)) continue;
        // A card fence whose content does not parse is left out, so the result can be shorter than
        // the number of such fences.
        if (auto card = parse(platform::toUTF8(platform::substring(text, block.contentRange))))
            cards.push_back(std::move(*card));
    }
    return cards;
}

std::vector<MarkdownRichLink> MarkdownRichLink::all(std::string_view text) {
    // Without either fence marker there can be no card, so most of the work, conversion to UTF-16
    // included, is saved.
    if (text.find("```") == std::string_view::npos && text.find("~~~") == std::string_view::npos) return {};
    return all(platform::toUTF16(text));
}

std::optional<MarkdownEdit> MarkdownRichLink::editPasting(std::u16string_view pasted, std::u16string_view text,
                                                          Utf16Range selection) {
    if (selection.length != 0) return std::nullopt;
    const auto url = pastedURL(platform::toUTF8(pasted));
    if (!url) return std::nullopt;
    if (selection.location < 0 || selection.location > lengthOf(text)) return std::nullopt;
    const Utf16Range paragraph = platform::paragraphRange(text, {selection.location, 0});
    // A card is made only on an empty line; elsewhere the address is pasted as text.
    if (!trimmedText(text, paragraph).empty()) return std::nullopt;
    // The whole blank paragraph is replaced, its spaces included. With the paragraph at 10 and a
    // card of 40 units, the caret lands at 50.
    const std::u16string replacement = platform::toUTF16(placeholder(*url).markdown());
    const int64_t caret = paragraph.location + lengthOf(replacement);
    return MarkdownEdit{paragraph, replacement, {caret, 0}};
}

std::optional<MarkdownEdit> MarkdownRichLink::editConverting(const MarkdownWebLink& link, std::u16string_view text,
                                                             Utf16Range selection) {
    if (link.range.location < 0 || link.range.length < 0 || link.range.end() > lengthOf(text)) return std::nullopt;
    const Utf16Range paragraph = platform::paragraphRange(text, link.range);
    const bool standsAlone = trimmedText(text, paragraph) == trimmedText(text, link.range);
    // A link alone in its paragraph is replaced by the card. Otherwise the range is empty, so the
    // card goes in before the paragraph and the link stays in its sentence.
    const Utf16Range replaced = standsAlone ? paragraph : Utf16Range{paragraph.location, 0};
    const std::u16string replacement = platform::toUTF16(placeholder(link.url).markdown());

    const int64_t start = paragraph.location;
    const int64_t inserted = lengthOf(replacement);
    Utf16Range after = selection;
    if (selection.location < start) {
        after = selection;
    } else if (selection.location < replaced.end()) {
        after = {start + inserted, 0};
    } else {
        // Take a paragraph at 20 of length 30 and a card of 50 units. When the paragraph is
        // replaced, a selection at 60 moves to 80 and one at 35 becomes a caret at 70. When the
        // card is only inserted, 60 becomes 110 and 35 becomes 85.
        after = selection.shifted(inserted - replaced.length);
    }
    return MarkdownEdit{replaced, replacement, after};
}

MarkdownEdit MarkdownRichLink::removingCard(Utf16Range blockRange, Utf16Range selection) const {
    std::u16string replacement = platform::toUTF16(url);
    replacement.push_back(u'\n');
    const int64_t inserted = lengthOf(replacement);
    Utf16Range after;
    if (selection.location < blockRange.end()) {
        after = {blockRange.location + inserted, 0};
    } else {
        // For a block of 50 units at 10 and a replacement of 25, a selection at 80 moves to 55.
        // The sum saturates instead of overflowing, and the result never falls before the block.
        after = {
            std::max(blockRange.location, platform::saturatingAdd(selection.location, inserted - blockRange.length)),
            selection.length};
    }
    return MarkdownEdit{blockRange, std::move(replacement), after};
}

MarkdownEdit MarkdownRichLink::editInserting(const MarkdownRichLink& link, std::u16string_view text,
                                             Utf16Range selection) {
    // Start and length are clamped to the text, which keeps both `substr` calls below within
    // bounds.
    const int64_t start = std::clamp<int64_t>(selection.location, 0, lengthOf(text));
    const int64_t length = std::clamp<int64_t>(selection.length, 0, lengthOf(text) - start);
    const std::u16string_view before = text.substr(0, static_cast<std::size_t>(start));
    const std::u16string_view after = text.substr(static_cast<std::size_t>(start + length));
    std::u16string replacement;
    // The card must follow a blank line: text ending without a line break gets two, text ending
    // with one gets one more, and the start of the text gets none.
    if (!before.empty() && !before.ends_with(u"\n\n")) replacement = before.ends_with(u'\n') ? u"\n" : u"\n\n";
    replacement += platform::toUTF16(link.markdown());
    if (!after.starts_with(u'\n')) replacement.push_back(u'\n');
    const int64_t caret = start + lengthOf(replacement);
    return MarkdownEdit{{start, length}, std::move(replacement), {caret, 0}};
}

std::optional<MarkdownWebLink> MarkdownRichLink::webLink(int64_t location, std::u16string_view text) {
    if (location < 0 || location >= lengthOf(text)) return std::nullopt;
    const Utf16Range paragraph = platform::paragraphRange(text, {location, 0});
    const auto none = MarkdownBlocks::none();
    for (const auto& span : MarkdownDocumentParser::parse(text, paragraph, &none)) {
        const auto* link = span.kind.as<MarkdownSpanKind::Link>();
        if (!link || !span.range.contains(location)) continue;
        // A link whose destination is not accepted as an address is passed over, and the search
        // goes on to the next span.
        if (auto url = pastedURL(link->destination)) return MarkdownWebLink{std::move(*url), span.range};
    }
    return std::nullopt;
}

}  // namespace tovu
