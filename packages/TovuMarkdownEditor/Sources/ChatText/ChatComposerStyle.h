#pragma once

#include "TovuPlatform/text/Utf16Text.h"
#include "TovuUI/Appearance/Appearance.h"
#include "TovuUI/Appearance/Color.h"
#include "TovuUI/Fonts/Font.h"
#include "TovuUI/Graphics/GraphicsContext.h"
#include "TovuUI/Text/Attributes.h"
#include "TovuUI/Text/TextStorage.h"

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace tovu {

// How mention tokens ([[target]] or [[target|label]]) look in a chat composer: a small document
// icon, then the note name in blue with its brackets hidden; while the caret stands inside a
// token its brackets show again, dimmed, and no icon is drawn. Only a composer whose layout
// manager is a ChatComposerLayoutManager draws the icons. Main thread; no state between calls.
struct ChatComposerStyle {
    // "TovuChatMentionIcon": set on the hidden "[[" of a token that shows as an icon. The composer
    // sets true (the icon is drawn in `mentionColor`); message text may give a colour instead.
    static ui::AttributeKey mentionIcon();
    // The colour of mention names and icons in the composer: system blue.
    static ui::DynamicColor mentionColor();

    // The tokens of a text, from the first "[" of the "[[" through the last "]" of the "]]".
    static std::vector<platform::Utf16Range> mentions(std::u16string_view text);

    // Restyles the whole storage in one editing batch: every unit gets exactly `font` and
    // `textColor` (earlier attributes are removed), then each token's inner text is blue and
    // - with `cursor` strictly inside the token (after its first unit, before its end), "[[" and
    //   "]]" take the secondary label colour;
    // - otherwise "[[" is clear and marked `mentionIcon`, its second "[" is kerned by
    //   max(icon width + 3 - width of "[[", 0) so the brackets reserve the icon's width plus 3
    //   points (the font's point size stands in for the icon when none can be made), and "]]"
    //   collapses into a clear system font of 0.001 points.
    // Call again when the caret moves, for the brackets to follow it.
    static void apply(ui::TextStorage& storage, const ui::Font& font, const ui::ColorValue& textColor,
                      std::int64_t cursor);

    // The icon a token shows for a font: the "doc.text" symbol, 0.9 × the font's point size square,
    // in `color` resolved for the appearance; none when the symbol cannot be drawn.
    struct Icon {
        ui::Image image;  // drawn at twice its size in points, for sharp edges on dense screens
        double width = 0;
        double height = 0;
    };
    static std::optional<Icon> icon(const ui::Font& font, const ui::ColorValue& color,
                                    const ui::Appearance& appearance = ui::Appearance(ui::Appearance::Name::light));
    // The kern given to a token's second "[" in `font` (see apply).
    static double bracketKern(const ui::Font& font);
};

}  // namespace tovu
