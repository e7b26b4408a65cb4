/*
 * Draws one styled line of text. The setters store a value and ask for a redraw; nothing laid out
 * is cached, so draw() and fittingWidth() each rebuild the string through styled() and cannot
 * disagree on attributes.
 */
#include "TovuUI/Views/Label.h"

#include "TovuPlatform/text/Utf.h"
#include "TovuUI/Graphics/SystemColors.h"
#include "TovuUI/Graphics/TextInRect.h"
#include "TovuUI/Graphics/TextLine.h"

namespace tovu::ui {

Label::Label(Rect frame) : View(frame), color_(SystemColors::label()) {
    setAccessibilityRole(AccessibilityRole::staticText);
}

void Label::setText(const std::u16string& text) { setAttributedText(AttributedString(text)); }

void Label::setAttributedText(AttributedString text) {
    text_ = std::move(text);
    setAccessibilityLabel(platform::toUTF8(text_.string()));
    setNeedsDisplay();
}

void Label::setFont(Font font) {
    font_ = std::move(font);
    setNeedsDisplay();
}

void Label::setTextColor(ColorValue color) {
    color_ = std::move(color);
    setNeedsDisplay();
}

void Label::setStrikethrough(bool strikethrough) {
    strikethrough_ = strikethrough;
    setNeedsDisplay();
}

// Run lengths count UTF-16 units, so `at` walks the string run by run to find each slice.
AttributedString Label::styled() const {
    // The label's font and colour under the text's own attributes.
    AttributedString out;
    int64_t at = 0;
    for (const auto& run : text_.runs()) {
        Attributes attributes{{AttributeKey::font(), font_}, {AttributeKey::foregroundColor(), color_}};
        // Merged last, so that the run's own values replace the label's defaults.
        if (run.attributes) attributes.merge(*run.attributes);
        out.append(std::u16string_view(text_.string()).substr(static_cast<size_t>(at), static_cast<size_t>(run.length)),
                   attributes);
        at += run.length;
    }
    return out;
}

double Label::fittingWidth() const { return TextLine(styled(), font_).width(); }

void Label::draw(GraphicsContext& context, const Rect&) {
    const Rect b = bounds();
    const auto lines = layoutTextInRect(styled(), b.size, TextRectBreaking::truncateTail, font_);
    if (lines.empty()) return;
    const TextLine& line = lines.front().line;
    const double height = line.ascent() + line.descent();
    // The origin lies on the baseline. In bounds 20 high, with ascent 11 and descent 3, it is 10 -
    // 7 + 11 = 14.
    const Point origin{b.minX(), b.midY() - height / 2 + line.ascent()};
    context.drawTextLine(line, origin);
    if (!strikethrough_) return;
    context.saveState();
    context.setFillColor(color_);
    // Sits 0.3 of the ascent above the baseline and spans the line as laid out, so a truncated
    // text is struck only as far as it shows.
    context.fill(Rect{origin.x, origin.y - line.ascent() * 0.3, line.width(), 1});
    context.restoreState();
}

}  // namespace tovu::ui
