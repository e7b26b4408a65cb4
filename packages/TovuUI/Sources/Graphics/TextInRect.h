#pragma once

#include "TovuUI/Graphics/GraphicsContext.h"
#include "TovuUI/Graphics/TextLine.h"
#include "TovuUI/Text/AttributedString.h"

#include <vector>

namespace tovu::ui {

// How text that is drawn inside a rectangle meets the rectangle's edges.
enum class TextRectBreaking {
    // Lines wrap at line-break opportunities within the width (a word wider than the line is cut
    // between characters); line breaks in the text end lines; lines below the rectangle are left out.
    wordWrap,
    // One line: the text up to its first line break; when it does not fit the width, or more text
    // follows the break, it is cut at a character boundary and ends in "…" in the last kept
    // character's attributes.
    truncateTail,
    // One line: the text up to its first line break, cut at the last character that ends within
    // the width, without an ellipsis.
    clip,
    // One line: the text up to its first line break; when it does not fit the width, or more text
    // follows the break, its start and its end are kept around a "…" in the attributes of the
    // last kept character before it, the two parts as even as the characters allow (a file name
    // keeps its extension).
    truncateMiddle,
};

// One line as shown: the units of the text it holds (line breaks and the cut-off tail excluded; for
// a line cut in the middle, from its first kept unit to its last), what is drawn (those units,
// plus "…" when cut) and its top, relative to the rectangle.
struct TextRectLine {
    Utf16Range range;
    TextLine line;
    double top = 0;
    bool truncated = false;
};

// Lays text out for a rectangle of `size`. Only what can show is looked at: the lines whose top lies
// above the rectangle's bottom, and of each line only the units that reach its width, so a very long
// text costs what its visible part does. Units without a font use `fallbackFont`; lines are as high
// as their fonts (ascent + descent + leading). Nothing for an empty size.
std::vector<TextRectLine> layoutTextInRect(const AttributedString& text, Size size, TextRectBreaking breaking,
                                           const Font& fallbackFont);

// Draws the lines of layoutTextInRect at the rectangle's top left, clipped to the rectangle: a last
// line that does not fit the height whole is cut at the bottom. The context's state is unchanged.
void drawTextInRect(GraphicsContext& context, const AttributedString& text, const Rect& rect, TextRectBreaking breaking,
                    const Font& fallbackFont);

}  // namespace tovu::ui
