#pragma once

#include "TovuUI/Fonts/Font.h"
#include "TovuUI/Text/Attributes.h"

#include <string>

namespace tovu {

// The number drawn in place of a folded footnote, the value of markdownFootnote. Made only with
// its number and the font of the text at the footnote; immutable. The styler kerns the folded
// footnote to exactly `width()` and the layout manager draws the number into it. Two marks are
// equal when number and font are, so a repeated styling pass writes an equal value.
class MarkdownFootnoteMark : public ui::AttributeObject {
public:
    MarkdownFootnoteMark(std::string number, ui::Font font);

    // Decimal digits.
    const std::string& number() const { return number_; }
    const ui::Font& font() const { return font_; }
    // The mark's own font: the system font at 0.75 of font()'s size, medium weight, on the same
    // backend.
    ui::Font markFont() const;
    // The number's width in markFont() plus 2 points.
    double width() const { return width_; }

    bool isEqual(const ui::AttributeObject& other) const override;

private:
    std::string number_;
    ui::Font font_;
    double width_;
};

}  // namespace tovu
