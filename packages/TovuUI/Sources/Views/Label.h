#pragma once

#include "TovuUI/Appearance/Color.h"
#include "TovuUI/Fonts/Font.h"
#include "TovuUI/Text/AttributedString.h"
#include "TovuUI/Views/View.h"

#include <string>

namespace tovu::ui {

// One line of text, left-aligned and centred vertically, cut with "…" when it does not fit. The
// text's own attributes win over the label's font and colour; `strikethrough` draws a line through
// the text in its colour. Main thread only.
class Label : public View {
public:
    explicit Label(Rect frame = {});

    const AttributedString& attributedText() const { return text_; }
    std::u16string text() const { return text_.string(); }
    void setText(const std::u16string& text);
    void setAttributedText(AttributedString text);
    const Font& font() const { return font_; }
    void setFont(Font font);
    const ColorValue& textColor() const { return color_; }
    void setTextColor(ColorValue color);
    bool strikethrough() const { return strikethrough_; }
    void setStrikethrough(bool strikethrough);

    // The width the whole text takes on one line.
    double fittingWidth() const;
    void draw(GraphicsContext& context, const Rect& dirty) override;

private:
    AttributedString styled() const;

    AttributedString text_;
    Font font_ = Font::system(Font::defaultSize);
    ColorValue color_;
    bool strikethrough_ = false;
};

}  // namespace tovu::ui
