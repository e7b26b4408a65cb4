/*
 * Answers questions about colours and span kinds, and puts spans in reading order. The colour
 * helpers translate between the enum, its names and its emoji; leading() joins a surrogate pair
 * into one scalar and leaves the choice of colour to fromCodePoint(). The kind tests sort the
 * cases into groups, and a case outside a group's list gives false. The tables of names and
 * circles are read by enum value, so they depend on the order in which the header declares the
 * cases. sortSpans() leaves a list that is already in order untouched.
 */
#include "TovuMarkdown/Document/MarkdownSpan.h"

#include <algorithm>

namespace tovu {

// A note of one long line of tags makes a span every three units; what a span weighs is paid for
// that many times over. Payloads stay at 16 bytes and markers inline, so a span is 96 bytes.
static_assert(sizeof(MarkdownSpanKind) <= 32);
static_assert(sizeof(MarkdownSpan) <= 96);

namespace MarkdownHighlightColors {

std::string_view rawValue(MarkdownHighlightColor color) {
    static constexpr std::string_view raws[] = {"red", "orange", "yellow", "green", "blue", "purple"};
    // The enum value is the index, with red at 0, so the names must stay in declaration order.
    return raws[static_cast<int>(color)];
}

// The inverse of rawValue(): the comparison is exact, so "red" gives a colour while "Red", as
// title() writes it, gives none.
std::optional<MarkdownHighlightColor> fromRawValue(std::string_view raw) {
    for (auto color : allCases) {
        if (rawValue(color) == raw) return color;
    }
    return std::nullopt;
}

std::string title(MarkdownHighlightColor color) {
    std::string text(rawValue(color));
    // Plain ASCII arithmetic, enough because each raw value starts with a lowercase ASCII letter:
    // 'r' - 'a' + 'A' is 'R'.
    text[0] = static_cast<char>(text[0] - 'a' + 'A');
    return text;
}

std::string emoji(MarkdownHighlightColor color) {
    static constexpr std::string_view circles[] = {"\U0001F534", "\U0001F7E0", "\U0001F7E1",
                                                   "\U0001F7E2", "\U0001F535", "\U0001F7E3"};
    return std::string(circles[static_cast<int>(color)]);
}

// Each colour has two scalars, the circle first and the square second. emoji() returns the circle
// alone, so a colour read from a square is written back as a circle.
std::optional<MarkdownHighlightColor> fromCodePoint(uint32_t scalar) {
    switch (scalar) {
        case 0x1F534:
        case 0x1F7E5:
            return MarkdownHighlightColor::red;
        case 0x1F7E0:
        case 0x1F7E7:
            return MarkdownHighlightColor::orange;
        case 0x1F7E1:
        case 0x1F7E8:
            return MarkdownHighlightColor::yellow;
        case 0x1F7E2:
        case 0x1F7E9:
            return MarkdownHighlightColor::green;
        case 0x1F535:
        case 0x1F7E6:
            return MarkdownHighlightColor::blue;
        case 0x1F7E3:
        case 0x1F7EA:
            return MarkdownHighlightColor::purple;
        default:
            return std::nullopt;
    }
}

std::optional<MarkdownHighlightColor> leading(std::u16string_view units, std::size_t position, std::size_t limit) {
    // The low surrogate sits at position + 1, so that index is tested against both the caller's
    // limit and the real size before either unit is read.
    if (position + 1 >= limit || position + 1 >= units.size()) return std::nullopt;
    const char16_t high = units[position];
    const char16_t low = units[position + 1];
    if (high < 0xD800 || high > 0xDBFF || low < 0xDC00 || low > 0xDFFF) return std::nullopt;
    // Each surrogate carries ten bits above an offset of 0x10000. For D83D DD34 this is 0x3D *
    // 0x400 + 0x134 + 0x10000 = 0x1F534, which is red.
    return fromCodePoint((uint32_t(high) - 0xD800) * 0x400 + (uint32_t(low) - 0xDC00) + 0x10000);
}

}  // namespace MarkdownHighlightColors

// A new case falls into the default and counts as inline until it is listed here; the compiler
// does not warn about it.
bool MarkdownSpanKind::isBlockLevel() const {
    switch (kind) {
        case Case::heading:
        case Case::codeBlock:
        case Case::richLink:
        case Case::tableRow:
        case Case::callout:
        case Case::mathBlock:
        case Case::bullet:
        case Case::blockquote:
        case Case::horizontalRule:
        case Case::frontMatter:
            return true;
        default:
            return false;
    }
}

bool MarkdownSpanKind::isLinePrefix() const { return kind == Case::heading || kind == Case::blockquote; }

// stylesWhenEmpty() returns this same answer, so adding a case here also changes how that kind is
// treated when it is empty.
bool MarkdownSpanKind::drawsOwnMarkers() const {
    switch (kind) {
        case Case::inlineMath:
        case Case::image:
        case Case::codeBlock:
        case Case::richLink:
        case Case::tag:
        case Case::reminder:
        case Case::tableRow:
        case Case::callout:
        case Case::footnoteReference:
        case Case::footnoteDefinition:
        case Case::mathBlock:
        case Case::bullet:
        case Case::comment:
        case Case::horizontalRule:
        case Case::frontMatter:
        case Case::inlineFootnote:
            return true;
        default:
            return false;
    }
}

// The names follow the order of Case one for one. A case inserted in the middle needs its name at
// the same place here, or each later kind reports its neighbour's name.
std::string_view caseName(MarkdownSpanKind::Case kind) {
    static constexpr std::string_view names[] = {"heading",
                                                 "inlineMath",
                                                 "link",
                                                 "image",
                                                 "codeBlock",
                                                 "richLink",
                                                 "highlight",
                                                 "wikilink",
                                                 "tag",
                                                 "reminder",
                                                 "lineBreak",
                                                 "html",
                                                 "tableRow",
                                                 "callout",
                                                 "footnoteReference",
                                                 "footnoteDefinition",
                                                 "emphasis",
                                                 "strong",
                                                 "inlineCode",
                                                 "mathBlock",
                                                 "bullet",
                                                 "blockquote",
                                                 "strikethrough",
                                                 "comment",
                                                 "horizontalRule",
                                                 "frontMatter",
                                                 "escape",
                                                 "inlineFootnote"};
    return names[static_cast<int>(kind)];
}

std::optional<MarkdownHighlightColor> MarkdownSpan::highlightColor() const {
    // Null for a payload of another type; a highlight without a colour passes the test and still
    // returns none.
    if (const auto* highlight = kind.as<MarkdownSpanKind::Highlight>()) return highlight->color;
    return std::nullopt;
}

void sortSpans(std::vector<MarkdownSpan>& spans) {
    // An enclosing span comes before the spans that start with it: {4, 10} precedes {4, 3}. Equal
    // ranges are not before each other in either direction, as the sort requires.
    const auto before = [](Utf16Range a, Utf16Range b) {
        if (a.location != b.location) return a.location < b.location;
        return a.length > b.length;
    };
    bool sorted = true;
    // One pass over neighbours is enough to prove the order. Equal neighbours count as sorted, and
    // the loop stops at the first pair out of place. Lists of zero or one span return here too.
    for (std::size_t i = 1; i < spans.size() && sorted; ++i) sorted = !before(spans[i].range, spans[i - 1].range);
    if (sorted) return;
    // Spans carry strings and vectors: order their ranges and move each span once.
    std::vector<std::pair<Utf16Range, std::size_t>> order;
    order.reserve(spans.size());
    for (std::size_t i = 0; i < spans.size(); ++i) order.emplace_back(spans[i].range, i);
    // The pairs start in the spans' own order, so a stable sort keeps spans with equal ranges as
    // they were found.
    std::stable_sort(order.begin(), order.end(),
                     [&](const auto& a, const auto& b) { return before(a.first, b.first); });
    std::vector<MarkdownSpan> result;
    result.reserve(spans.size());
    // Each index occurs once in the pairs, so no span is moved from twice. After the swap, result
    // holds the emptied spans and frees them.
    for (const auto& entry : order) result.push_back(std::move(spans[entry.second]));
    spans.swap(result);
}

}  // namespace tovu
