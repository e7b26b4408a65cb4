/*
 * Turns the tag names, colour text and link targets of inline HTML into the typed values of
 * MarkdownHTMLStyle. Colours enter through css, which trims and lower-cases the text once and then
 * hands it to the hex reader, the functional reader or the name list; the helpers count on that
 * lower case. Text that can't be read comes back as an empty optional, so a caller can ignore one
 * bad attribute and keep the rest. Nothing here holds state between calls.
 */
#include "TovuMarkdown/Document/MarkdownHTMLStyle.h"

#include "TovuPlatform/text/CaseMapping.h"
#include "TovuPlatform/text/CharacterClasses.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <vector>

namespace tovu {
namespace {

using platform::CharacterClass;

// Upper-case digits give -1 too, which is fine only because css has already lower-cased the text.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// A number as C would read it, in the C locale and without "nan" or "inf": from_chars accepts
// those words, so anything that is not finite counts as unreadable.
std::optional<double> readNumber(std::string_view text) {
    // from_chars doesn't accept a leading plus sign, so it is taken off first.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The parse has to reach the last character: "12px" stops after "12" and counts as unreadable.
    if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
    if (!std::isfinite(value)) return std::nullopt;
    return value;
}

// The short forms double each digit, so "f80" reads as "ff8800" and gives 1, 136/255 and 0.
std::optional<MarkdownHTMLColor> hexColor(std::string_view digits) {
    // Checking every digit up front means hexValue can't return -1 in the arithmetic below.
    for (char c : digits) {
        if (hexValue(c) < 0) return std::nullopt;
    }
    std::string expanded;
    if (digits.size() == 3 || digits.size() == 4) {
        for (char c : digits) expanded.append(2, c);
    } else {
        expanded = digits;
    }
    if (expanded.size() != 6 && expanded.size() != 8) return std::nullopt;
    // Alpha starts at 1, so three or six digits give an opaque colour.
    std::array<double, 4> components{0, 0, 0, 1};
    for (std::size_t pair = 0; pair * 2 < expanded.size(); ++pair) {
        components[pair] = (hexValue(expanded[pair * 2]) * 16 + hexValue(expanded[pair * 2 + 1])) / 255.0;
    }
    return MarkdownHTMLColor::rgba(components[0], components[1], components[2], components[3]);
}

// The caller must have found a "(" before the last ")", or the substring length would wrap around.
// "rgb(255 0 0 / 50%)" splits into "255", "0", "0" and "50%" and gives 1, 0, 0 and 0.5.
std::optional<MarkdownHTMLColor> functionalColor(std::string_view text) {
    const auto open = text.find('(');
    const auto close = text.rfind(')');
    const std::string_view inner = text.substr(open + 1, close - open - 1);
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    // The loop goes one step past the end so that the last piece is stored as well; the empty
    // pieces between a comma and a following space are dropped.
    for (std::size_t i = 0; i <= inner.size(); ++i) {
        if (i == inner.size() || inner[i] == ',' || inner[i] == ' ' || inner[i] == '/') {
            const auto piece = platform::trimming(inner.substr(start, i - start), CharacterClass::whitespace);
            if (!piece.empty()) pieces.push_back(piece);
            start = i + 1;
        }
    }
    if (pieces.size() != 3 && pieces.size() != 4) return std::nullopt;
    std::array<double, 4> components{0, 0, 0, 1};
    for (std::size_t i = 0; i < 3; ++i) {
        const bool percent = pieces[i].ends_with('%');
        const auto number = readNumber(percent ? pieces[i].substr(0, pieces[i].size() - 1) : pieces[i]);
        if (!number) return std::nullopt;
        components[i] = *number / (percent ? 100.0 : 255.0);
    }
    if (pieces.size() == 4) {
        const bool percent = pieces[3].ends_with('%');
        const auto number = readNumber(percent ? pieces[3].substr(0, pieces[3].size() - 1) : pieces[3]);
        // An unreadable alpha falls back to opaque, whereas an unreadable channel above rejects
        // the whole colour.
        components[3] = number ? *number / (percent ? 100.0 : 1.0) : 1.0;
    }
    // Out-of-range numbers are accepted and pulled in: 300 gives about 1.18 and becomes 1.
    for (auto& component : components) component = std::clamp(component, 0.0, 1.0);
    return MarkdownHTMLColor::rgba(components[0], components[1], components[2], components[3]);
}

}  // namespace

bool MarkdownHTMLColor::isName(std::string_view name) {
    static constexpr std::array<std::string_view, 35> names{
        "red",     "orange",    "yellow",   "green",     "blue",       "purple",  "pink",    "brown",   "gray",
        "grey",    "black",     "white",    "cyan",      "teal",       "indigo",  "magenta", "violet",  "gold",
        "lime",    "navy",      "maroon",   "olive",     "silver",     "aqua",    "fuchsia", "crimson", "orangered",
        "darkred", "darkgreen", "darkblue", "lightblue", "lightgreen", "skyblue", "tomato",  "coral"};
    return std::find(names.begin(), names.end(), name) != names.end();
}

std::optional<MarkdownHTMLColor> MarkdownHTMLColor::css(std::string_view raw) {
    const std::string text = platform::lowercasedASCII(platform::trimming(raw, CharacterClass::whitespace));
    const std::string_view view = text;
    if (view.starts_with('#')) return hexColor(view.substr(1));
    if (view.starts_with("rgb")) {
        const auto open = view.find('(');
        const auto close = view.rfind(')');
        // This order check is what functionalColor relies on. Text without the parentheses falls
        // through to the name list.
        if (open != std::string_view::npos && close != std::string_view::npos && open < close)
            return functionalColor(view);
    }
    if (isName(view)) return named(text);
    return std::nullopt;
}

std::optional<MarkdownHTMLStyle::Element> MarkdownHTMLStyle::elementNamed(std::string_view name) {
    using enum Element;
    struct Entry {
        std::string_view name;
        Element element;
    };
    static constexpr Entry table[] = {
        {"u", underline},
        {"ins", underline},
        {"s", strikethrough},
        {"del", strikethrough},
        {"strike", strikethrough},
        {"sup", superscript},
        {"sub", subscript},
        {"kbd", keyboard},
        {"mark", mark},
        {"small", small},
        {"b", strong},
        {"strong", strong},
        {"i", emphasis},
        {"em", emphasis},
        {"span", span},
        {"font", span},
        {"a", link},
    };
    for (const auto& entry : table) {
        if (entry.name == name) return entry.element;
    }
    return std::nullopt;
}

// The scheme is compared on a lowered copy, but the trimmed original is returned, because the rest
// of an address can depend on case. Relative paths and other schemes give nothing.
std::optional<std::string> MarkdownHTMLStyle::safeDestination(const std::optional<std::string>& destination) {
    if (!destination) return std::nullopt;
    const std::string_view trimmed = platform::trimming(*destination, CharacterClass::whitespace);
    if (trimmed.empty()) return std::nullopt;
    const std::string lowered = platform::lowercasedASCII(trimmed);
    if (lowered.starts_with("https://") || lowered.starts_with("http://") || lowered.starts_with("mailto:")) {
        return std::string(trimmed);
    }
    return std::nullopt;
}

// The array is indexed by the enum value, so its order must follow the declaration of Element.
std::string_view MarkdownHTMLStyle::rawValue(Element element) {
    static constexpr std::string_view raws[] = {"underline", "strikethrough", "superscript", "subscript",
                                                "keyboard",  "mark",          "small",       "strong",
                                                "emphasis",  "span",          "link"};
    return raws[static_cast<int>(element)];
}

std::optional<MarkdownHTMLStyle::Element> MarkdownHTMLStyle::elementFromRawValue(std::string_view raw) {
    // The bound relies on link being the last enumerator; one added after it would never be found
    // here.
    for (int i = 0; i <= static_cast<int>(Element::link); ++i) {
        if (rawValue(static_cast<Element>(i)) == raw) return static_cast<Element>(i);
    }
    return std::nullopt;
}

}  // namespace tovu
