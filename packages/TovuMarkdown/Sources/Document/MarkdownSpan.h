#pragma once

#include "TovuMarkdown/Document/MarkdownHTMLStyle.h"
#include "TovuMarkdown/Document/MarkdownMarkerRanges.h"
#include "TovuMarkdown/Document/MarkdownPayloadText.h"
#include "TovuMarkdown/Model/MarkdownRichLink.h"
#include "TovuPlatform/text/Utf16Text.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

// The vocabulary every scanner of note text reports in: a flat list of spans, each a construct
// with its parsed values and where it and its syntax lie. No syntax tree is kept; the styler,
// the layout, the commands and link extraction all read these. Ranges count UTF-16 units of the
// whole text that was scanned, also when only part of it was.
namespace tovu {

using platform::Utf16Range;

enum class MarkdownTableRole { header, delimiter, body };

enum class MarkdownHighlightColor { red, orange, yellow, green, blue, purple };

namespace MarkdownHighlightColors {
inline constexpr std::array<MarkdownHighlightColor, 6> allCases{
    MarkdownHighlightColor::red,   MarkdownHighlightColor::orange, MarkdownHighlightColor::yellow,
    MarkdownHighlightColor::green, MarkdownHighlightColor::blue,   MarkdownHighlightColor::purple};
std::string_view rawValue(MarkdownHighlightColor color);
std::optional<MarkdownHighlightColor> fromRawValue(std::string_view raw);
// The raw value with a capital first letter.
std::string title(MarkdownHighlightColor color);
// The large coloured circle of the colour, as UTF-8.
std::string emoji(MarkdownHighlightColor color);
// The circle or square of a colour; any other scalar gives none.
std::optional<MarkdownHighlightColor> fromCodePoint(uint32_t scalar);
// A colour emoji at `position` of a line's units: it needs both surrogates below `limit`. Only
// the first scalar counts; a variation selector after it is not looked at.
std::optional<MarkdownHighlightColor> leading(std::u16string_view units, std::size_t position, std::size_t limit);
}  // namespace MarkdownHighlightColors

// A large payload held on the heap, so that the common spans stay small; copies and comparisons
// are by value.
template <typename T>
class MarkdownBoxed {
public:
    MarkdownBoxed(T value) : value_(std::make_unique<T>(std::move(value))) {}
    MarkdownBoxed(const MarkdownBoxed& other) : value_(std::make_unique<T>(*other.value_)) {}
    MarkdownBoxed(MarkdownBoxed&&) noexcept = default;
    MarkdownBoxed& operator=(const MarkdownBoxed& other) {
        if (this != &other) value_ = std::make_unique<T>(*other.value_);
        return *this;
    }
    MarkdownBoxed& operator=(MarkdownBoxed&&) noexcept = default;
    const T& get() const { return *value_; }
    friend bool operator==(const MarkdownBoxed& a, const MarkdownBoxed& b) { return *a.value_ == *b.value_; }

private:
    std::unique_ptr<T> value_;
};

// One construct and its payload. Payload texts are UTF-8. The payload is at most 16 bytes: the
// texts most spans carry are compact, and the rare large payloads are boxed.
struct MarkdownSpanKind {
    enum class Case : uint8_t {
        heading,
        inlineMath,
        link,
        image,
        codeBlock,
        richLink,
        highlight,
        wikilink,
        tag,
        reminder,
        lineBreak,
        html,
        tableRow,
        callout,
        footnoteReference,
        footnoteDefinition,
        emphasis,
        strong,
        inlineCode,
        mathBlock,
        bullet,
        blockquote,
        strikethrough,
        comment,
        horizontalRule,
        frontMatter,
        escape,
        inlineFootnote,
    };

    struct Heading {
        int level = 1;
        friend bool operator==(const Heading&, const Heading&) = default;
    };
    struct InlineMath {
        bool display = false;
        friend bool operator==(const InlineMath&, const InlineMath&) = default;
    };
    struct Link {
        MarkdownPayloadText destination;
        friend bool operator==(const Link&, const Link&) = default;
    };
    struct Image {
        std::string source, alt;
        friend bool operator==(const Image&, const Image&) = default;
    };
    struct CodeBlock {
        std::optional<std::string> language;
        friend bool operator==(const CodeBlock&, const CodeBlock&) = default;
    };
    struct Highlight {
        std::optional<MarkdownHighlightColor> color;
        friend bool operator==(const Highlight&, const Highlight&) = default;
    };
    struct Wikilink {
        std::string target;
        std::optional<std::string> alias;
        friend bool operator==(const Wikilink&, const Wikilink&) = default;
    };
    struct Tag {
        MarkdownPayloadText name;
        friend bool operator==(const Tag&, const Tag&) = default;
    };
    struct Reminder {
        bool isValid = false;
        friend bool operator==(const Reminder&, const Reminder&) = default;
    };
    struct LineBreak {
        bool isTag = false;
        friend bool operator==(const LineBreak&, const LineBreak&) = default;
    };
    struct TableRow {
        MarkdownTableRole role = MarkdownTableRole::body;
        friend bool operator==(const TableRow&, const TableRow&) = default;
    };
    struct Callout {
        std::string kind;
        std::optional<std::string> title;
        bool isOpening = false, isClosing = false;
        friend bool operator==(const Callout&, const Callout&) = default;
    };
    struct FootnoteLabel {
        MarkdownPayloadText label;
        friend bool operator==(const FootnoteLabel&, const FootnoteLabel&) = default;
    };

    Case kind = Case::emphasis;
    std::variant<std::monostate, Heading, InlineMath, Link, MarkdownBoxed<Image>, MarkdownBoxed<CodeBlock>,
                 MarkdownBoxed<MarkdownRichLink>, Highlight, MarkdownBoxed<Wikilink>, Tag, Reminder, LineBreak,
                 MarkdownBoxed<MarkdownHTMLStyle>, TableRow, MarkdownBoxed<Callout>, FootnoteLabel>
        payload;

    static MarkdownSpanKind heading(int level) { return {Case::heading, Heading{level}}; }
    static MarkdownSpanKind inlineMath(bool display) { return {Case::inlineMath, InlineMath{display}}; }
    static MarkdownSpanKind link(MarkdownPayloadText destination) { return {Case::link, Link{std::move(destination)}}; }
    static MarkdownSpanKind image(std::string source, std::string alt) {
        return {Case::image, MarkdownBoxed<Image>(Image{std::move(source), std::move(alt)})};
    }
    static MarkdownSpanKind codeBlock(std::optional<std::string> language) {
        return {Case::codeBlock, MarkdownBoxed<CodeBlock>(CodeBlock{std::move(language)})};
    }
    static MarkdownSpanKind richLink(MarkdownRichLink card) {
        return {Case::richLink, MarkdownBoxed<MarkdownRichLink>(std::move(card))};
    }
    static MarkdownSpanKind highlight(std::optional<MarkdownHighlightColor> color) {
        return {Case::highlight, Highlight{color}};
    }
    static MarkdownSpanKind wikilink(std::string target, std::optional<std::string> alias) {
        return {Case::wikilink, MarkdownBoxed<Wikilink>(Wikilink{std::move(target), std::move(alias)})};
    }
    static MarkdownSpanKind tag(MarkdownPayloadText name) { return {Case::tag, Tag{std::move(name)}}; }
    static MarkdownSpanKind reminder(bool isValid) { return {Case::reminder, Reminder{isValid}}; }
    static MarkdownSpanKind lineBreak(bool isTag) { return {Case::lineBreak, LineBreak{isTag}}; }
    static MarkdownSpanKind html(MarkdownHTMLStyle style) {
        return {Case::html, MarkdownBoxed<MarkdownHTMLStyle>(std::move(style))};
    }
    static MarkdownSpanKind tableRow(MarkdownTableRole role) { return {Case::tableRow, TableRow{role}}; }
    static MarkdownSpanKind callout(std::string kind, std::optional<std::string> title, bool isOpening,
                                    bool isClosing) {
        return {Case::callout,
                MarkdownBoxed<Callout>(Callout{std::move(kind), std::move(title), isOpening, isClosing})};
    }
    static MarkdownSpanKind footnoteReference(MarkdownPayloadText label) {
        return {Case::footnoteReference, FootnoteLabel{std::move(label)}};
    }
    static MarkdownSpanKind footnoteDefinition(MarkdownPayloadText label) {
        return {Case::footnoteDefinition, FootnoteLabel{std::move(label)}};
    }
    static MarkdownSpanKind plain(Case kind) { return {kind, std::monostate{}}; }

    // The payload when it is a T (the payload types above, boxed or not), else null.
    template <typename T>
    const T* as() const {
        if constexpr (std::is_same_v<T, MarkdownRichLink> || std::is_same_v<T, MarkdownHTMLStyle> ||
                      std::is_same_v<T, Callout> || std::is_same_v<T, Image> || std::is_same_v<T, Wikilink> ||
                      std::is_same_v<T, CodeBlock>) {
            const auto* boxed = std::get_if<MarkdownBoxed<T>>(&payload);
            return boxed ? &boxed->get() : nullptr;
        } else {
            return std::get_if<T>(&payload);
        }
    }

    bool isBlockLevel() const;
    bool isLinePrefix() const;
    bool drawsOwnMarkers() const;
    bool stylesWhenEmpty() const { return drawsOwnMarkers(); }

    friend bool operator==(const MarkdownSpanKind&, const MarkdownSpanKind&) = default;
};

std::string_view caseName(MarkdownSpanKind::Case kind);

struct MarkdownSpan {
    MarkdownSpan() = default;
    // The kind is moved in once: the scanners make a span for nearly every few units of a dense
    // note, and each extra move of a kind is a dispatch on its payload.
    MarkdownSpan(MarkdownSpanKind&& kind, Utf16Range range, Utf16Range contentRange,
                 MarkdownMarkerRanges markerRanges = {}, bool isTentative = false)
        : kind(std::move(kind)),
          range(range),
          contentRange(contentRange),
          markerRanges(std::move(markerRanges)),
          isTentative(isTentative) {}
    MarkdownSpan(const MarkdownSpanKind& kind, Utf16Range range, Utf16Range contentRange,
                 MarkdownMarkerRanges markerRanges = {}, bool isTentative = false)
        : kind(kind),
          range(range),
          contentRange(contentRange),
          markerRanges(std::move(markerRanges)),
          isTentative(isTentative) {}

    MarkdownSpanKind kind;
    Utf16Range range;
    Utf16Range contentRange;
    MarkdownMarkerRanges markerRanges;
    bool isTentative = false;

    // The colour of a coloured highlight; none for everything else.
    std::optional<MarkdownHighlightColor> highlightColor() const;

    friend bool operator==(const MarkdownSpan&, const MarkdownSpan&) = default;
};

// Sorts by location, the longer span first at one location, keeping the order of equal ranges.
void sortSpans(std::vector<MarkdownSpan>& spans);

}  // namespace tovu
