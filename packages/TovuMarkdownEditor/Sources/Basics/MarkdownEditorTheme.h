#pragma once

namespace tovu {

// The colour scheme of highlighted code.
enum class MarkdownCodeTheme { cursor };

// The editor's metrics, one value copied into the styler, the layout manager and the text view.
// Every field is a plain value; the default-constructed theme is (16, 0, 1.5, 16, 1.2, cursor,
// 0.79, 0), the theme a layout manager starts with.
struct MarkdownEditorTheme {
    static constexpr double defaultCheckboxScale = 0.79;
    static constexpr double defaultCheckboxHitWidth = 0;

    // Point size of the body text; heading, code and mark sizes derive from it.
    double baseFontSize = 16;
    // Spacing after each body paragraph.
    double paragraphSpacing = 0;
    // Target line height as a multiple of baseFontSize.
    double lineHeightMultiplier = 1.5;
    // Spacing before a heading (none for a heading at the start of the text).
    double headingSpacingBefore = 16;
    // Spacing before and after each list-item paragraph.
    double listSpacing = 1.2;
    MarkdownCodeTheme codeTheme = MarkdownCodeTheme::cursor;
    // Side of a drawn task box as a fraction of baseFontSize.
    double checkboxScale = defaultCheckboxScale;
    // Least width of a task box's click target, widened to the left; 0: no widening.
    double checkboxHitWidth = defaultCheckboxHitWidth;

    MarkdownEditorTheme() = default;
    MarkdownEditorTheme(double baseFontSize, double paragraphSpacing, double lineHeightMultiplier,
                        double headingSpacingBefore, double listSpacing, MarkdownCodeTheme codeTheme,
                        double checkboxScale, double checkboxHitWidth)
        : baseFontSize(baseFontSize),
          paragraphSpacing(paragraphSpacing),
          lineHeightMultiplier(lineHeightMultiplier),
          headingSpacingBefore(headingSpacingBefore),
          listSpacing(listSpacing),
          codeTheme(codeTheme),
          checkboxScale(checkboxScale),
          checkboxHitWidth(checkboxHitWidth) {}

    // Side of the drawn task box.
    double checkboxSide() const { return checkboxScale * baseFontSize; }
    // The width the three box characters of a task are padded to in the text.
    double checkboxTokenWidth() const { return checkboxScale * baseFontSize * 1.25; }

    friend bool operator==(const MarkdownEditorTheme&, const MarkdownEditorTheme&) = default;
};

}  // namespace tovu
