#pragma once

#include "TovuUI/Layout/LayoutManager.h"

namespace tovu {

// The layout manager of a chat composer (and of mention text): draws the text as the base class
// does, then a document icon over every run marked ChatComposerStyle::mentionIcon, left-aligned
// on the run and centred on its line: in the mention colour for the value true, in the colour a
// value gives otherwise. A run without a font draws no icon. Stores nothing of its own.
class ChatComposerLayoutManager : public ui::LayoutManager {
public:
    void drawGlyphs(ui::Utf16Range glyphRange, ui::Point origin, ui::GraphicsContext& context) override;
};

}  // namespace tovu
