/*
 * Turns mention tokens into an icon and a blue name through attributes alone, leaving the stored
 * characters unchanged. apply() resets the attributes, finds the tokens and styles each by the
 * caret's place. bracketKern() reserves the room that icon() later fills, so both need the same
 * font for the icon to fit before the name. Measuring and drawing share one cache of rasterised
 * symbols per thread.
 */
#include "TovuMarkdownEditor/ChatText/ChatComposerStyle.h"

#include "TovuMarkdown/ChatText/ChatMentions.h"
#include "TovuUI/Graphics/SystemColors.h"
#include "TovuUI/Symbols/SymbolImages.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <tuple>

namespace tovu {
namespace {

constexpr std::string_view iconSymbol = "doc.text";
constexpr double iconScale = 0.9;
// Points between the icon and the note name.
constexpr double iconGap = 3;
// The icon is rasterised at this many pixels per point.
constexpr double iconResolution = 2;

}  // namespace

ui::AttributeKey ChatComposerStyle::mentionIcon() {
    static const ui::AttributeKey key("TovuChatMentionIcon");
    return key;
}

ui::DynamicColor ChatComposerStyle::mentionColor() { return ui::SystemColors::systemBlue(); }

std::vector<platform::Utf16Range> ChatComposerStyle::mentions(std::u16string_view text) {
    return ChatMentions::mentions(text);
}

std::optional<ChatComposerStyle::Icon> ChatComposerStyle::icon(const ui::Font& font, const ui::ColorValue& color,
                                                               const ui::Appearance& appearance) {
    if (!ui::SymbolImages::contains(iconSymbol)) return std::nullopt;
    const double points = iconScale * font.pointSize();
    // Rounded up to whole pixels: a 16-point font gives 14.4 points, 28.8 pixels, hence 29.
    const int pixels = static_cast<int>(std::ceil(points * iconResolution));
    if (pixels < 1) return std::nullopt;
    const ui::Color resolved = color.resolved(appearance);
    // Drawing asks for the same few icons on every pass; rasterising the symbol is the costly part.
    using Key = std::tuple<int, double, double, double, double>;
    thread_local std::map<Key, ui::Image> made;
    // The key holds the resolved colour, so a dynamic colour gets separate entries for appearances
    // in which it differs.
    const Key key{pixels, resolved.red, resolved.green, resolved.blue, resolved.alpha};
    auto found = made.find(key);
    if (found == made.end()) {
        // Clearing comes before the insert, so the new entry survives and the map holds at most
        // 65.
        if (made.size() > 64) made.clear();
        found = made.emplace(key, ui::SymbolImages::pixels(iconSymbol, pixels, resolved)).first;
    }
    // An empty image stays in the map too, so a failed size is not rasterised again on each pass.
    if (found->second.rgba.empty()) return std::nullopt;
    return Icon{found->second, points, points};
}

double ChatComposerStyle::bracketKern(const ui::Font& font) {
    const auto made = icon(font, mentionColor());
    const double iconWidth = made ? made->width : font.pointSize();
    // A 14.4-point icon over brackets 9 points wide needs 14.4 + 3 - 9 = 8.4; wider brackets give
    // 0 instead of pulling the name left.
    return std::max(iconWidth + iconGap - font.width(u"[["), 0.0);
}

void ChatComposerStyle::apply(ui::TextStorage& storage, const ui::Font& font, const ui::ColorValue& textColor,
                              std::int64_t cursor) {
    storage.beginEditing();
    const std::int64_t length = storage.length();
    // Replacing the attributes drops the kern, icon mark and tiny font left from an earlier caret
    // position.
    storage.setAttributes(
        ui::Attributes{{ui::AttributeKey::font(), font}, {ui::AttributeKey::foregroundColor(), textColor}},
        {0, length});
    if (length > 0) {
        const ui::ColorValue blue(mentionColor());
        const ui::ColorValue dimmed(ui::SystemColors::secondaryLabel());
        const ui::ColorValue clear(ui::Color::clear());
        const double kern = bracketKern(font);
        const ui::Font collapsed = ui::Font::system(0.001);
        for (const platform::Utf16Range token : mentions(storage.string())) {
            const std::int64_t start = token.location, end = token.end();
            storage.addAttribute(ui::AttributeKey::foregroundColor(), blue, {start + 2, token.length - 4});
            // For a token from 5 to 13, carets 6 to 12 show the brackets, while 5 and 13 keep the
            // icon.
            if (start < cursor && cursor < end) {
                storage.addAttribute(ui::AttributeKey::foregroundColor(), dimmed, {start, 2});
                storage.addAttribute(ui::AttributeKey::foregroundColor(), dimmed, {end - 2, 2});
                continue;
            }
            storage.addAttributes(ui::Attributes{{ui::AttributeKey::foregroundColor(), clear}, {mentionIcon(), true}},
                                  {start, 2});
            // One unit only, since a kern on both brackets would reserve the room twice.
            storage.addAttribute(ui::AttributeKey::kern(), kern, {start + 1, 1});
            storage.addAttributes(
                ui::Attributes{{ui::AttributeKey::font(), collapsed}, {ui::AttributeKey::foregroundColor(), clear}},
                {end - 2, 2});
        }
    }
    storage.endEditing();
}

}  // namespace tovu
