#pragma once

#include "TovuUI/Layout/Typesetter.h"

namespace tovu {

// Shows a folded HTML line break (the hidden tag the styler marks with markdownLineBreak) as a real
// line break: the text before the tag and the text after it are laid out as two paragraph pieces,
// with no paragraph spacing at the seam, so they sit like lines of one paragraph. A break that
// ends its paragraph splits nothing.
//
// Contract: it looks for breaks only under a MarkdownLayoutManager whose mayHoldLineBreaks is true;
// under any other layout manager, or before a break was ever styled, it lays out paragraphs exactly
// as the base typesetter does. Main thread, like the layout it serves.
class MarkdownTypesetter final : public ui::Typesetter {
public:
    void beginParagraph() override;
    double paragraphSpacingBeforeGlyph(std::int64_t glyphIndex, const ui::Rect& proposedLineFragment) const override;
    double paragraphSpacingAfterGlyph(std::int64_t glyphIndex, const ui::Rect& proposedLineFragment) const override;

private:
    // The piece being laid out ends at a folded break, or begins right after one.
    bool endsAtBreak_ = false;
    bool startsAfterBreak_ = false;
};

}  // namespace tovu
