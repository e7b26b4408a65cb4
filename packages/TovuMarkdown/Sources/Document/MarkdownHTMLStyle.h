#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>

// The payload of inline HTML spans: which supported element a tag stands for, the colours read
// from its attributes and, for links, a destination that passed the safety filter.
namespace tovu {

struct MarkdownHTMLColor {
    struct Named {
        std::string name;  // lower case, one of `names()`
        friend bool operator==(const Named&, const Named&) = default;
    };
    struct RGBA {
        double red = 0, green = 0, blue = 0, alpha = 1;  // each 0...1
        friend bool operator==(const RGBA&, const RGBA&) = default;
    };
    std::variant<Named, RGBA> value;

    static MarkdownHTMLColor named(std::string name) { return {Named{std::move(name)}}; }
    static MarkdownHTMLColor rgba(double red, double green, double blue, double alpha) {
        return {RGBA{red, green, blue, alpha}};
    }

    // One CSS colour value: "#rgb", "#rgba", "#rrggbb", "#rrggbbaa", "rgb(...)"/"rgba(...)" with
    // numbers or percentages, or one of the accepted names. Unreadable text gives nothing; numbers
    // that are not finite are unreadable.
    static std::optional<MarkdownHTMLColor> css(std::string_view text);
    static bool isName(std::string_view lowercased);

    friend bool operator==(const MarkdownHTMLColor&, const MarkdownHTMLColor&) = default;
};

struct MarkdownHTMLStyle {
    enum class Element {
        underline,
        strikethrough,
        superscript,
        subscript,
        keyboard,
        mark,
        small,
        strong,
        emphasis,
        span,
        link
    };

    Element element = Element::span;
    std::optional<MarkdownHTMLColor> foreground;
    std::optional<MarkdownHTMLColor> background;
    std::optional<std::string> destination;

    // The element of a lower-case tag name ("u", "ins", "b", "a", ...), exact and case-sensitive.
    static std::optional<Element> elementNamed(std::string_view name);
    // Only web and mail addresses pass: the text trimmed of tabs and space separators when it
    // begins (in any case) with "https://", "http://" or "mailto:".
    static std::optional<std::string> safeDestination(const std::optional<std::string>& destination);

    static std::string_view rawValue(Element element);
    static std::optional<Element> elementFromRawValue(std::string_view raw);

    friend bool operator==(const MarkdownHTMLStyle&, const MarkdownHTMLStyle&) = default;
};

}  // namespace tovu
