/*
 * Turns parsed spans into short strings that a test can compare. Both forms start with the case
 * name and the payload in parentheses; spanText then adds the numeric ranges, while spanSummary
 * quotes the covered text, converted from UTF-16 to UTF-8. The plural functions apply the single
 * form to each span and keep the order of the list.
 */
#include "SpanText.h"

#include "TovuPlatform/text/Utf.h"

#include <fmt/format.h>

namespace tovu::testing {
namespace {

std::string rangeText(Utf16Range range) { return fmt::format("{}+{}", range.location, range.length); }

// Tries the kinds one after another and formats the first that matches; a kind with no branch here
// gives an empty string, as do some branches whose optional part is absent.
std::string payload(const MarkdownSpanKind& kind) {
    using K = MarkdownSpanKind;
    if (const auto* p = kind.as<K::Heading>()) return fmt::format("({})", p->level);
    if (const auto* p = kind.as<K::InlineMath>()) return p->display ? "(display)" : "";
    if (const auto* p = kind.as<K::Link>()) return "(" + p->destination + ")";
    if (const auto* p = kind.as<K::Image>()) return "(" + p->source + "|" + p->alt + ")";
    if (const auto* p = kind.as<K::CodeBlock>()) return p->language ? "(" + *p->language + ")" : "";
    if (const auto* p = kind.as<MarkdownRichLink>()) return "(" + p->url + ")";
    if (const auto* p = kind.as<K::Highlight>())
        return p->color ? "(" + std::string(MarkdownHighlightColors::rawValue(*p->color)) + ")" : "";
    if (const auto* p = kind.as<K::Wikilink>()) return "(" + p->target + (p->alias ? "|" + *p->alias : "") + ")";
    if (const auto* p = kind.as<K::Tag>()) return "(" + p->name + ")";
    if (const auto* p = kind.as<K::Reminder>()) return p->isValid ? "(valid)" : "(invalid)";
    if (const auto* p = kind.as<K::LineBreak>()) return p->isTag ? "(tag)" : "";
    if (const auto* p = kind.as<MarkdownHTMLStyle>())
        return "(" + std::string(MarkdownHTMLStyle::rawValue(p->element)) + ")";
    if (const auto* p = kind.as<K::TableRow>()) {
        // Indexed by the role's integer value, so the names must stand in the order of the
        // enumerators, and a new role needs an entry here.
        static constexpr const char* roles[] = {"header", "delimiter", "body"};
        return fmt::format("({})", roles[static_cast<int>(p->role)]);
    }
    if (const auto* p = kind.as<K::Callout>()) {
        // A missing title is written as "-": kind "note", untitled and opening, gives
        // "(note|-|opening)".
        return fmt::format("({}|{}{}{})", p->kind, p->title.value_or("-"), p->isOpening ? "|opening" : "",
                           p->isClosing ? "|closing" : "");
    }
    if (const auto* p = kind.as<K::FootnoteLabel>()) return "(" + p->label + ")";
    return "";
}

}  // namespace

std::string spanText(const MarkdownSpan& span) {
    // Range {0, 5}, content {3, 2} and one marker {0, 3} give " 0+5 c3+2 m0+3" after the payload;
    // without markers the bare "m" is still written.
    std::string text = std::string(caseName(span.kind.kind)) + payload(span.kind) + " " + rangeText(span.range) + " c" +
                       rangeText(span.contentRange) + " m";
    for (std::size_t i = 0; i < span.markerRanges.size(); ++i) text += (i ? "," : "") + rangeText(span.markerRanges[i]);
    if (span.isTentative) text += " ~";
    return text;
}

std::vector<std::string> spanTexts(const std::vector<MarkdownSpan>& spans) {
    std::vector<std::string> out;
    for (const auto& span : spans) out.push_back(spanText(span));
    return out;
}

std::string spanSummary(const MarkdownSpan& span, std::u16string_view text) {
    return std::string(caseName(span.kind.kind)) + payload(span.kind) + " \"" +
           platform::toUTF8(platform::substring(text, span.range)) + "\"" + (span.isTentative ? " ~" : "");
}

std::vector<std::string> spanSummaries(const std::vector<MarkdownSpan>& spans, std::u16string_view text) {
    std::vector<std::string> out;
    for (const auto& span : spans) out.push_back(spanSummary(span, text));
    return out;
}

}  // namespace tovu::testing
