/*
 * Turns a card's colour text into one canonical form, and that form into a background tint.
 * `normalized` accepts hex and rgb spellings and writes "#rrggbb"; `surface` sends an accent
 * through `components` for its hue and saturation, caps the saturation, and returns to RGB through
 * `fromHSB`. An accent that does not parse, or is too grey or too dark, ends in the neutral
 * surface, so the caller still gets a colour. No state is kept between calls.
 */
#include "TovuMarkdown/Model/MarkdownRichLinkPalette.h"

#include "TovuPlatform/text/CaseMapping.h"
#include "TovuPlatform/text/CharacterClasses.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <vector>

namespace tovu::MarkdownRichLinkPalette {
namespace {

bool isHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Succeeds only when the whole text is one decimal integer that fits 64 bits: "0.5" stops at the
// point and "50%" at the sign, so both give none.
std::optional<std::int64_t> wholeNumber(std::string_view text) {
    std::int64_t value = 0;
    const auto* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    if (error != std::errc() || stop != end || text.empty()) return std::nullopt;
    return value;
}

// HSB to RGB, as the platform's colour type converts.
Colour fromHSB(double hue, double saturation, double brightness) {
    // The hue is a fraction of a full turn, split into six sectors, and `f` is the position inside
    // the sector. Hue 0.5 with saturation and brightness 1 gives h = 3, f = 0, p = 0 and q = 1, so
    // sector 3 yields (0, 1, 1), which is cyan.
    const double h = std::fmod(hue, 1.0) * 6;
    const int sector = static_cast<int>(std::floor(h)) % 6;
    const double f = h - std::floor(h);
    const double p = brightness * (1 - saturation);
    const double q = brightness * (1 - saturation * f);
    const double t = brightness * (1 - saturation * (1 - f));
    switch (sector) {
        case 0:
            return {brightness, t, p, 1};
        case 1:
            return {q, brightness, p, 1};
        case 2:
            return {p, brightness, t, 1};
        case 3:
            return {p, q, brightness, 1};
        case 4:
            return {t, p, brightness, 1};
        default:
            return {brightness, p, q, 1};
    }
}

}  // namespace

std::optional<std::string> normalized(std::string_view colour) {
    const std::string text = platform::lowercased(platform::trimming(colour, platform::CharacterClass::whitespace));
    if (text.starts_with('#')) {
        std::size_t run = 0;
        while (1 + run < text.size() && isHexDigit(text[1 + run])) ++run;
        // More text may follow only after exactly eight hex digits. A shorter run must reach the
        // end, so "#abc;" gives none.
        if (1 + run != text.size() && run != 8) return std::nullopt;
        const auto digits = std::string_view(text).substr(1, run);
        if (run == 3) return std::string{'#', digits[0], digits[0], digits[1], digits[1], digits[2], digits[2]};
        // The opacity pair of an eight-digit colour is dropped: "#11223344" becomes "#112233".
        if (run == 6 || run == 8) return "#" + std::string(digits.substr(0, 6));
        return std::nullopt;
    }
    if (text.starts_with("rgb")) {
        const auto open = text.find('(');
        if (open == std::string::npos) return std::nullopt;
        const auto close = text.find(')', open + 1);
        // Without a closing bracket the rest of the text counts as the inside.
        const auto inside =
            std::string_view(text).substr(open + 1, close == std::string::npos ? std::string::npos : close - open - 1);
        std::vector<std::int64_t> values;
        std::size_t start = 0;
        while (start <= inside.size()) {
            const auto comma = inside.find(',', start);
            const auto piece =
                inside.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
            if (!piece.empty()) {
                // A piece that is no whole number is skipped, not refused. In "rgba(255, 128, 0,
                // 0.5)" the opacity drops out here, and 255, 128 and 0 remain to give "#ff8000".
                if (const auto value = wholeNumber(platform::trimming(piece, platform::CharacterClass::whitespace))) {
                    values.push_back(*value);
                }
            }
            if (comma == std::string_view::npos) break;
            start = comma + 1;
        }
        if (values.size() <= 2) return std::nullopt;
        for (std::size_t index = 0; index < 3; ++index) {
            // The range is checked before formatting because the format sets only a least width:
            // 300 would print as "12c" and make the result too long.
            if (values[index] < 0 || values[index] > 255) return std::nullopt;
        }
        return fmt::format("#{:02x}{:02x}{:02x}", values[0], values[1], values[2]);
    }
    return std::nullopt;
}

std::optional<HSB> components(std::string_view normalizedColour) {
    if (!normalizedColour.starts_with('#') || normalizedColour.size() < 2) return std::nullopt;
    const auto digits = normalizedColour.substr(1);
    std::uint32_t value = 0;
    const auto [stop, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value, 16);
    if (error != std::errc() || stop != digits.data() + digits.size()) return std::nullopt;
    const double r = ((value >> 16) & 0xFF) / 255.0;
    const double g = ((value >> 8) & 0xFF) / 255.0;
    const double b = (value & 0xFF) / 255.0;
    const double maximum = std::max({r, g, b});
    const double minimum = std::min({r, g, b});
    const double d = maximum - minimum;
    HSB hsb;
    hsb.brightness = maximum;
    // Black has maximum 0, so the division is avoided; greys have d = 0 and get hue 0 below for
    // the same reason.
    hsb.saturation = maximum == 0 ? 0 : d / maximum;
    if (d == 0) {
        hsb.hue = 0;
    } else if (maximum == r) {
        // Adding 6 when green is below blue keeps the hue from going negative: "#ff0080" gives
        // -0.502 + 6 = 5.498, and a sixth of that is about 0.916.
        hsb.hue = ((g - b) / d + (g < b ? 6 : 0)) / 6;
    } else if (maximum == g) {
        hsb.hue = ((b - r) / d + 2) / 6;
    } else {
        hsb.hue = ((r - g) / d + 4) / 6;
    }
    return hsb;
}

Colour surface(const std::optional<std::string>& accent, bool isDark) {
    if (accent) {
        if (const auto hsb = components(*accent); hsb && hsb->saturation >= 0.18 && hsb->brightness >= 0.15) {
            // Brightness and opacity are fixed for each appearance; only the hue and the capped
            // saturation come from the accent. "#ff8000" on a light surface has its saturation cut
            // from 1 to 0.55 and its brightness set to 0.62.
            Colour colour = fromHSB(hsb->hue, std::min(hsb->saturation, isDark ? 0.62 : 0.55), isDark ? 0.86 : 0.62);
            colour.opacity = isDark ? 0.16 : 0.11;
            return colour;
        }
    }
    return isDark ? Colour{1, 1, 1, 0.07} : Colour{0, 0, 0, 0.05};
}

}  // namespace tovu::MarkdownRichLinkPalette
