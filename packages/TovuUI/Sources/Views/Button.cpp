/*
 * Draws a push button from its stored state and turns mouse and key input into calls of `action`.
 * The setters here store a value and ask for a redraw, and draw() later derives the look from it:
 * the border if showsBorder() allows one, then the title or else the symbol. The mouse handlers
 * share two flags: pressed_ ties a mouse-up to an earlier mouse-down, and hovering_ feeds
 * showsBorder() and symbolColor().
 */
#include "TovuUI/Views/Button.h"

#include "TovuUI/Graphics/SystemColors.h"
#include "TovuUI/Graphics/TextLine.h"
#include "TovuUI/Symbols/SymbolImages.h"

#include <algorithm>
#include <cmath>

namespace tovu::ui {

Button::Button(Rect frame) : View(frame) { setAccessibilityRole(AccessibilityRole::button); }

void Button::setTitle(std::optional<std::u16string> title, Font font, std::optional<ColorValue> color) {
    title_ = std::move(title);
    titleFont_ = std::move(font);
    titleColor_ = std::move(color);
    setNeedsDisplay();
}

void Button::setSymbol(std::string name, double pointSize) {
    symbol_ = std::move(name);
    symbolSize_ = pointSize;
    setNeedsDisplay();
}

void Button::setTint(std::optional<ColorValue> tint) {
    tint_ = std::move(tint);
    setNeedsDisplay();
}

void Button::setHoverTint(std::optional<ColorValue> tint) {
    hoverTint_ = std::move(tint);
    setNeedsDisplay();
}

// draw() also uses this for a title set without a colour of its own, so the tints reach such a
// title too.
ColorValue Button::symbolColor() const {
    if (hovering_ && hoverTint_) return *hoverTint_;
    if (tint_) return *tint_;
    return SystemColors::secondaryLabel();
}

void Button::setBorderShape(BorderShape shape) {
    borderShape_ = shape;
    setNeedsDisplay();
}

void Button::setShowsBorderOnlyWhileHovering(bool only) {
    borderOnlyWhileHovering_ = only;
    setNeedsDisplay();
}

bool Button::showsBorder() const {
    return borderShape_ != BorderShape::none && (!borderOnlyWhileHovering_ || hovering_);
}

void Button::setImageLift(double lift) {
    imageLift_ = lift;
    setNeedsDisplay();
}

// Written as !(size > 0), the test rejects a NaN size as well as zero and negative ones. With
// bounds of 24 by 24, a size of 16 and a lift of 1, the result is x = 4, y = 3: y grows downwards,
// so the lift is subtracted.
Rect Button::symbolRect() const {
    if (title_ || symbol_.empty() || !(symbolSize_ > 0)) return {};
    const Rect b = bounds();
    return {b.midX() - symbolSize_ / 2, b.midY() - symbolSize_ / 2 - imageLift_, symbolSize_, symbolSize_};
}

void Button::draw(GraphicsContext& context, const Rect&) {
    const Rect b = bounds();
    if (showsBorder()) {
        const double radius = b.height() / 2;
        Path shape;
        // The outline is stroked 1 point wide, centred on its path, so the half-point inset keeps
        // the outer half of the stroke within the bounds. The ellipse is a true circle when the
        // bounds are square.
        if (borderShape_ == BorderShape::circle)
            shape.addEllipse(b.insetBy(0.5, 0.5));
        else
            shape.addRoundedRect(b.insetBy(0.5, 0.5), radius, radius);
        context.saveState();
        context.setFillColor(isDefault ? ColorValue(SystemColors::controlAccent())
                                       : ColorValue(SystemColors::quaternaryFill()));
        context.fill(shape);
        context.setStrokeColor(SystemColors::separator());
        context.setLineWidth(1);
        context.stroke(shape);
        context.restoreState();
    }
    if (title_) {
        const ColorValue color = titleColor_ ? *titleColor_ : symbolColor();
        const TextLine line(
            AttributedString(*title_, {{AttributeKey::font(), titleFont_}, {AttributeKey::foregroundColor(), color}}),
            titleFont_);
        // Centres the line's height, then moves down by the ascent to reach the baseline. Ascent
        // 12 and descent 4 in a height of 24 give 12 - 8 + 12 = 16.
        const double height = line.ascent() + line.descent();
        context.drawTextLine(line, {b.midX() - line.width() / 2, b.midY() - height / 2 + line.ascent()});
        return;
    }
    const Rect symbol = symbolRect();
    if (symbol.isEmpty()) return;
    // Drawn at twice the pixels, so it stays sharp on a dense screen.
    const Image image =
        SymbolImages::pixels(symbol_, static_cast<int>(std::ceil(symbolSize_ * 2)), context.resolve(symbolColor()));
    if (!image.rgba.empty()) context.drawImage(image, symbol);
}

// Caps Lock is masked out, so Return still presses with it on, while Shift+Return goes to the base
// class. So does the key when the button is hidden or has no action, rather than being swallowed
// here.
bool Button::performKeyEquivalent(const KeyEvent& event) {
    if (isDefault && !isHidden() && action && (event.key == Key::returnKey || event.key == Key::enter) &&
        (event.modifiers & deviceIndependentModifiers & ~capsLockKey) == 0) {
        action(*this);
        return true;
    }
    return View::performKeyEquivalent(event);
}

void Button::mouseDown(const MouseEvent&) { pressed_ = true; }

void Button::mouseUp(const MouseEvent& event) {
    const bool inside = bounds().contains(convertFromRoot(event.location));
    const bool wasPressed = pressed_;
    // Cleared wherever the release lands, so a press that was dragged outside and let go can't
    // count towards a later mouse-up.
    pressed_ = false;
    if (wasPressed && inside && action) action(*this);
}

void Button::mouseEntered(const MouseEvent&) {
    hovering_ = true;
    setNeedsDisplay();
}

void Button::mouseExited(const MouseEvent&) {
    hovering_ = false;
    setNeedsDisplay();
}

}  // namespace tovu::ui
