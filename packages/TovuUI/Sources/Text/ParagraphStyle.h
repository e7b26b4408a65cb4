#pragma once

namespace tovu::ui {

enum class TextAlignment { natural, left, right, center, justified };

// How the lines of a paragraph are placed. Indents are from the container's leading edge (after
// its line-fragment padding); a tail indent above 0 is from the leading edge too, at or below 0
// it is taken off the trailing edge. Heights and spacings are points; 0 leaves a limit unset.
struct ParagraphStyle {
    TextAlignment alignment = TextAlignment::natural;
    double firstLineHeadIndent = 0;
    double headIndent = 0;
    double tailIndent = 0;
    // Added below every line.
    double lineSpacing = 0;
    // Added after the paragraph's last line and before its first; part of the line fragment, not
    // of its used rect.
    double paragraphSpacing = 0;
    double paragraphSpacingBefore = 0;
    double minimumLineHeight = 0;
    double maximumLineHeight = 0;
    // Tabs advance to the next multiple of this from the leading edge.
    double defaultTabInterval = 28;

    friend constexpr bool operator==(const ParagraphStyle&, const ParagraphStyle&) = default;
};

}  // namespace tovu::ui
