/*
 * Turns the style read from an HTML element into text attributes, written straight to the storage
 * with no pass in between. applyHTML clips the range, takes the font at its start, writes what the
 * element calls for, and then lays the style's own colours over that. Both colours go through
 * htmlColor, which passes numeric values on unchanged and looks names up in tables built on first
 * use. The chip flag changes the result for keyboard and link elements only, where it picks which
 * attribute key carries the style.
 */
#include "TovuMarkdownEditor/Basics/AdaptiveColors.h"
#include "TovuMarkdownEditor/Basics/MarkdownAttributeKeys.h"
#include "TovuMarkdownEditor/Basics/MarkdownLinkURL.h"
#include "TovuMarkdownEditor/Styling/MarkdownStyler.h"
#include "TovuMarkdownEditor/Styling/MarkdownStylerPass.h"
#include "TovuNetwork/URLLoading/URL.h"

#include <initializer_list>
#include <map>
#include <string>

namespace tovu {
namespace {

namespace keys = MarkdownAttributeKeys;
using ui::AttributeKey;
using Element = MarkdownHTMLStyle::Element;

// The CSS names the editor maps, each to the system colour drawn for it.
const std::map<std::string, ui::DynamicColor, std::less<>>& namedColours() {
    // Built on the first call and never freed, so the reference handed out stays good until the
    // program ends. Lookups compare exactly: "red" is found, "Red" is not.
    static const auto* table = [] {
        auto* out = new std::map<std::string, ui::DynamicColor, std::less<>>();
        const auto put = [&](std::initializer_list<const char*> names, const ui::DynamicColor& colour) {
            for (const char* name : names) out->emplace(name, colour);
        };
        put({"red", "crimson", "darkred", "maroon", "tomato", "orangered", "coral"}, ui::SystemColors::systemRed());
        put({"orange", "gold"}, ui::SystemColors::systemOrange());
        put({"yellow"}, ui::SystemColors::systemYellow());
        put({"green", "lime", "darkgreen", "lightgreen", "olive"}, ui::SystemColors::systemGreen());
        put({"blue", "navy", "darkblue", "lightblue", "skyblue"}, ui::SystemColors::systemBlue());
        put({"purple", "violet", "magenta", "fuchsia"}, ui::SystemColors::systemPurple());
        put({"pink"}, ui::SystemColors::systemPink());
        put({"brown"}, ui::SystemColors::systemBrown());
        put({"gray", "grey", "silver"}, ui::SystemColors::systemGray());
        put({"cyan", "aqua"}, ui::SystemColors::systemCyan());
        put({"teal"}, ui::SystemColors::systemTeal());
        put({"indigo"}, ui::SystemColors::systemIndigo());
        // White is the text background colour rather than a fixed white, so as an ink it blends
        // into a page of that colour.
        put({"white"}, ui::SystemColors::textBackground());
        return out;
    }();
    return *table;
}

// The translucent fill of each named colour, made once so repeated passes write equal values.
ui::DynamicColor namedFill(const std::string& name) {
    static const auto* fills = [] {
        auto* out = new std::map<std::string, ui::DynamicColor, std::less<>>();
        for (const auto& [key, colour] : namedColours()) out->emplace(key, colour.withAlpha(0.28));
        return out;
    }();
    // A name missing from the table is filled with the label colour at the same opacity, matching
    // the label ink htmlColor gives for such a name.
    static const ui::DynamicColor labelFill = ui::SystemColors::label().withAlpha(0.28);
    auto found = fills->find(name);
    return found != fills->end() ? found->second : labelFill;
}

// The same font at a fraction of each run's size, run by run.
void scaleFonts(ui::TextStorage& storage, Utf16Range range, const ui::Font& fallback, double factor,
                std::optional<double> baselineFactor) {
    // The runs are collected first and changed afterwards, because writing fonts while walking the
    // font attribute would alter the runs being walked. A run without a font takes the fallback.
    std::vector<std::pair<Utf16Range, ui::Font>> runs;
    storage.enumerateAttribute(AttributeKey::font(), range,
                               [&](const ui::AttributeValue* value, Utf16Range run, bool&) {
                                   const ui::Font* font = value ? value->get<ui::Font>() : nullptr;
                                   runs.emplace_back(run, font ? *font : fallback);
                               });
    for (const auto& [run, font] : runs) {
        storage.addAttribute(AttributeKey::font(), font.withSize(font.pointSize() * factor), run);
        // The offset is taken from the size before scaling. A superscript in 16-point text becomes
        // 12 points and rises by 4.48; a subscript of the same text drops by 1.6.
        if (baselineFactor)
            storage.addAttribute(AttributeKey::baselineOffset(), *baselineFactor * font.pointSize(), run);
    }
}

}  // namespace

// isFill matters for named colours only: a name comes out at 0.28 opacity as a fill and at full
// strength as ink. A numeric colour keeps its own alpha in both uses.
ui::ColorValue MarkdownStyler::htmlColor(const MarkdownHTMLColor& color, bool isFill) {
    if (const auto* rgba = std::get_if<MarkdownHTMLColor::RGBA>(&color.value))
        return ui::Color{rgba->red, rgba->green, rgba->blue, rgba->alpha};
    const std::string& name = std::get<MarkdownHTMLColor::Named>(color.value).name;
    if (isFill) return namedFill(name);
    auto found = namedColours().find(name);
    return found != namedColours().end() ? found->second : ui::SystemColors::label();
}

void MarkdownStyler::applyHTML(const MarkdownHTMLStyle& style, ui::TextStorage& storage, Utf16Range range,
                               const ui::Font& baseFont, bool chip) const {
    range = platform::clampedRange(range, storage.string());
    if (range.length <= 0) return;
    // Strong and emphasis build on the font already set at the first character, so a size or trait
    // written earlier is carried over. The scaling cases use this font just for runs that have
    // none.
    ui::Font font = baseFont;
    if (auto value = storage.attribute(AttributeKey::font(), range.location))
        if (const auto* set = value->get<ui::Font>()) font = *set;
    switch (style.element) {
        case Element::underline:
            storage.addAttribute(AttributeKey::underlineStyle(), static_cast<int64_t>(ui::UnderlineStyle::single),
                                 range);
            break;
        case Element::strikethrough:
            storage.addAttribute(AttributeKey::strikethroughStyle(), static_cast<int64_t>(ui::UnderlineStyle::single),
                                 range);
            storage.addAttribute(AttributeKey::strikethroughColor(), ui::SystemColors::secondaryLabel(), range);
            storage.addAttribute(AttributeKey::foregroundColor(), ui::SystemColors::secondaryLabel(), range);
            break;
        case Element::superscript:
            scaleFonts(storage, range, font, 0.75, 0.28);
            break;
        case Element::subscript:
            scaleFonts(storage, range, font, 0.75, -0.1);
            break;
        case Element::keyboard:
            storage.addAttribute(AttributeKey::font(),
                                 ui::Font::monospaced(theme_.baseFontSize - 1, ui::FontWeight::medium), range);
            // With chip set, the text carries the same key as an inline code span. Without it, an
            // ordinary background colour does the work.
            if (chip)
                storage.addAttribute(keys::markdownInlineCode(), true, range);
            else
                storage.addAttribute(AttributeKey::backgroundColor(), inlineCodeFillColor(), range);
            break;
        case Element::mark: {
            static const ui::DynamicColor markFill = ui::SystemColors::systemYellow().withAlpha(0.28);
            storage.addAttribute(AttributeKey::backgroundColor(), markFill, range);
            break;
        }
        case Element::small:
            scaleFonts(storage, range, font, 0.85, std::nullopt);
            break;
        case Element::strong:
            storage.addAttribute(AttributeKey::font(), font.withWeight(ui::FontWeight::bold), range);
            break;
        case Element::emphasis:
            storage.addAttribute(AttributeKey::font(), font.withItalic(true), range);
            break;
        // A span has no look of its own; whatever it shows comes from the two colours applied
        // after the switch.
        case Element::span:
            break;
        case Element::link:
            // A missing destination, or one that does not parse as a URL, leaves the text without
            // any link attribute, though the style's colours still apply.
            if (style.destination && platform::URL::parse(*style.destination)) {
                storage.addAttribute(AttributeKey::underlineStyle(), static_cast<int64_t>(ui::UnderlineStyle::single),
                                     range);
                storage.addAttribute(AttributeKey::foregroundColor(), ui::SystemColors::link(), range);
                // The chip form stores the shared object from linkURL under the standard link key,
                // while the other form stores the plain address under the editor's own key.
                if (chip)
                    storage.addAttribute(AttributeKey::link(), linkURL(*style.destination), range);
                else
                    storage.addAttribute(keys::markdownURL(), *style.destination, range);
            }
            break;
    }
    // These must come after the switch: a link or strikethrough has already written a foreground
    // and a mark or keyboard element may have written a background, and the colour given in the
    // style has to replace it.
    if (style.foreground)
        storage.addAttribute(AttributeKey::foregroundColor(), htmlColor(*style.foreground, false), range);
    if (style.background)
        storage.addAttribute(AttributeKey::backgroundColor(), htmlColor(*style.background, true), range);
}

}  // namespace tovu
