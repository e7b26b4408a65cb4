#pragma once

#include "TovuUI/Graphics/GraphicsContext.h"
#include "TovuUI/Text/AttributedString.h"

#include <optional>
#include <vector>

namespace tovu::ui {

// One line of attributed text set without wrapping (labels, chips, card titles): one glyph per
// unit, advances with kerning, baseline at y = 0. Units without a font use `fallbackFont`.
class TextLine {
public:
    TextLine(const AttributedString& text, const Font& fallbackFont);

    double width() const { return width_; }
    double ascent() const { return ascent_; }
    double descent() const { return descent_; }
    double leading() const { return leading_; }
    // The typographic bounds with the baseline at y = 0 (flipped: the top is at -ascent).
    Rect bounds() const { return {0, -ascent_, width_, ascent_ + descent_}; }

    // The unit boundary nearest to x (0 to the text's length).
    std::int64_t indexAt(double x) const;
    // The x of the boundary before unit `index` (clamped).
    double xOf(std::int64_t index) const;

    // The glyph runs, one per font and colour, at baseline y = 0.
    const std::vector<GlyphRun>& glyphRuns() const { return runs_; }
    // The colour of run `i` in an appearance: its foreground colour, else the text colour.
    Color color(std::size_t i, const Appearance& appearance) const;

private:
    std::vector<double> x_;  // boundary positions, length + 1
    std::vector<GlyphRun> runs_;
    std::vector<std::optional<ColorValue>> colors_;
    double width_ = 0, ascent_ = 0, descent_ = 0, leading_ = 0;
};

}  // namespace tovu::ui
