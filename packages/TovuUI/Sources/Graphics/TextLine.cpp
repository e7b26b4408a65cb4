/*
 * Sets attributed text as a single line by walking its attribute runs once and summing advances
 * into a table of unit boundaries. The constructor does all the measuring; hit testing and caret
 * positions afterwards only look up that table. Each attribute run adds one entry to both the
 * glyph runs and the colours, so one index serves both.
 */
#include "TovuUI/Graphics/TextLine.h"

#include "TovuUI/Graphics/SystemColors.h"

#include <algorithm>

namespace tovu::ui {

TextLine::TextLine(const AttributedString& text, const Font& fallbackFont) {
    x_.push_back(0);
    std::int64_t at = 0;
    const std::u16string& s = text.string();
    // Without units no run raises the measures from zero, so the fallback font gives an empty line
    // its height.
    if (s.empty()) {
        ascent_ = fallbackFont.ascender();
        descent_ = fallbackFont.descender();
        leading_ = fallbackFont.leading();
    }
    for (const auto& run : text.runs()) {
        const Attributes empty;
        const Attributes& a = run.attributes ? *run.attributes : empty;
        const Font* f = a.get<Font>(AttributeKey::font());
        const Font font = f ? *f : fallbackFont;
        const double kern = a.get(AttributeKey::kern()) ? a.get(AttributeKey::kern())->number().value_or(0) : 0;
        const double offset =
            a.get(AttributeKey::baselineOffset()) ? a.get(AttributeKey::baselineOffset())->number().value_or(0) : 0;
        const ColorValue* c = a.get<ColorValue>(AttributeKey::foregroundColor());
        // A raised run needs more room above and less below: ascender 10, descender 3 and offset 4
        // ask for 14 and -1.
        ascent_ = std::max(ascent_, font.ascender() + offset);
        descent_ = std::max(descent_, font.descender() - offset);
        leading_ = std::max(leading_, font.leading());

        const std::u16string_view units =
            std::u16string_view(s).substr(static_cast<std::size_t>(at), static_cast<std::size_t>(run.length));
        std::vector<Glyph> glyphs(units.size());
        std::vector<double> advances(units.size());
        font.glyphs(units, glyphs.data());
        font.advances(glyphs.data(), glyphs.size(), advances.data());
        GlyphRun out{font, {}, {}, std::u16string(units), Color::black()};
        for (std::size_t i = 0; i < units.size(); ++i) {
            if (glyphs[i] != nullGlyph) {
                out.glyphs.push_back(glyphs[i]);
                out.positions.push_back({x_.back(), -offset});
            }
            // Units without a glyph still add a boundary, so x_ stays indexed by unit, but they
            // take no kerning.
            x_.push_back(x_.back() + advances[i] + (glyphs[i] != nullGlyph ? kern : 0));
        }
        runs_.push_back(std::move(out));
        colors_.push_back(c ? std::optional<ColorValue>(*c) : std::nullopt);
        at += run.length;
    }
    width_ = x_.back();
}

std::int64_t TextLine::indexAt(double x) const {
    const auto last = static_cast<std::int64_t>(x_.size()) - 1;
    if (x <= 0) return 0;
    if (x >= width_) return last;
    // The early returns keep i within 1 and last. With boundaries 0, 6, 14, x = 9 gives 1, and the
    // midpoint 10 goes to the later one, 2.
    const auto it = std::upper_bound(x_.begin(), x_.end(), x);
    const auto i = static_cast<std::int64_t>(it - x_.begin());  // x_[i-1] <= x < x_[i]
    return x - x_[i - 1] < x_[i] - x ? i - 1 : i;
}

double TextLine::xOf(std::int64_t index) const {
    return x_[static_cast<std::size_t>(std::clamp<std::int64_t>(index, 0, static_cast<std::int64_t>(x_.size()) - 1))];
}

}  // namespace tovu::ui

namespace tovu::ui {

// Colours are resolved on each call, so one line serves several appearances without being measured
// again.
Color TextLine::color(std::size_t i, const Appearance& appearance) const {
    if (i < colors_.size() && colors_[i]) return colors_[i]->resolved(appearance);
    return SystemColors::text().resolved(appearance);
}

}  // namespace tovu::ui
