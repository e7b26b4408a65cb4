#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tovu {

// The colour rules and the metrics of link cards outside the editor (the share window's card).
namespace MarkdownRichLinkPalette {

inline constexpr double cardRadius = 10;
inline constexpr double cardHeight = 96;
inline constexpr double faviconSide = 12;
inline constexpr double faviconGap = 5;

struct HSB {
    double hue = 0;
    double saturation = 0;
    double brightness = 0;
};

// An sRGB colour with opacity, each part 0 to 1.
struct Colour {
    double red = 0;
    double green = 0;
    double blue = 0;
    double opacity = 1;
};

// "#rgb", "#rrggbb", "#rrggbbaa" (also followed by more text) and "rgb(r, g, b)" or "rgba(...)"
// as "#rrggbb" in lower case; none for anything else, colour words included.
std::optional<std::string> normalized(std::string_view colour);
// Hue, saturation and brightness of a "#rrggbb" text.
std::optional<HSB> components(std::string_view normalizedColour);
// The card's surface: a faint tint of the accent's hue when the accent is colourful and bright
// enough, else a faint neutral.
Colour surface(const std::optional<std::string>& accent, bool isDark);

}  // namespace MarkdownRichLinkPalette
}  // namespace tovu
