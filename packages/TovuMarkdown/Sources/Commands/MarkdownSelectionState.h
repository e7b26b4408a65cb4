#pragma once

#include "TovuMarkdown/Document/MarkdownSpan.h"

#include <optional>

namespace tovu {

// The formatting at a selection, as toolbars and menus show it. Equal field by field, so a
// publisher can tell a changed state from a repeated one.
struct MarkdownSelectionState {
    bool isStrong = false;
    bool isEmphasis = false;
    bool isInlineCode = false;
    bool isStrikethrough = false;
    // Highlight applied, or a coloured highlight covering the selection.
    bool isHighlight = false;
    std::optional<MarkdownHighlightColor> highlightColor;
    bool isInlineMath = false;
    bool isComment = false;
    // The heading level the selected lines share: 0 for body text, none when they differ.
    std::optional<int> headingLevel = 0;
    // Every considered line is a bullet item without checkbox.
    bool isBullet = false;
    bool isNumbered = false;
    // Every considered line has a checkbox, whatever its state.
    bool isTask = false;
    // Every considered line has at least one quote marker.
    bool isQuote = false;

    friend bool operator==(const MarkdownSelectionState&, const MarkdownSelectionState&) = default;
};

}  // namespace tovu
