/*
 * Draws a check box with its title and flips its state on a click or Space. Both inputs end in
 * toggle(), which is where onChange is called; setOn() changes the same on_ silently. The title
 * doubles as the accessibility label, so the constructor and setTitle() have to keep the two in
 * step.
 */
#include "TovuUI/Views/Checkbox.h"

#include "TovuPlatform/text/Utf.h"
#include "TovuUI/Graphics/SystemColors.h"
#include "TovuUI/Graphics/TextLine.h"

namespace tovu::ui {

Checkbox::Checkbox(std::u16string title, Rect frame) : View(frame), title_(std::move(title)) {
    setAccessibilityRole(AccessibilityRole::button);
    setAccessibilityLabel(platform::toUTF8(title_));
}

void Checkbox::setTitle(std::u16string title) {
    title_ = std::move(title);
    setAccessibilityLabel(platform::toUTF8(title_));
    setNeedsDisplay();
}

void Checkbox::setOn(bool on) {
    if (on == on_) return;
    on_ = on;
    setNeedsDisplay();
}

// The new state is stored before onChange runs, so a handler that calls isOn() sees the same value
// as its argument.
void Checkbox::toggle() {
    on_ = !on_;
    setNeedsDisplay();
    if (onChange) onChange(on_);
}

// Must match the layout in draw(): a title 50 points wide gives 14 + 6 + 50 = 70. Without a title
// the gap is dropped too.
double Checkbox::fittingWidth() const {
    if (title_.empty()) return boxSize;
    return boxSize + titleGap + TextLine(AttributedString(title_, {{AttributeKey::font(), font_}}), font_).width();
}

void Checkbox::draw(GraphicsContext& context, const Rect&) {
    const Rect b = bounds();
    // The 13-point path sits half a point in, so its 1-point outline covers exactly boxSize. In a
    // height of 22 the path runs from y = 4.5 to 17.5 and the stroke from 4 to 18.
    const Rect box{b.minX() + 0.5, b.midY() - boxSize / 2 + 0.5, boxSize - 1, boxSize - 1};
    Path shape;
    shape.addRoundedRect(box, 3, 3);
    context.saveState();
    if (on_) {
        context.setFillColor(SystemColors::controlAccent());
        context.fill(shape);
        Path check;
        // Measured from the corner of the 13-point box, the tick runs through (3, 6.5), (5.5, 9.5)
        // and (10, 3.5). These offsets are fixed, so a change of boxSize needs them checked again.
        check.moveTo({box.minX() + 3, box.midY()});
        check.lineTo({box.minX() + 5.5, box.maxY() - 3.5});
        check.lineTo({box.maxX() - 3, box.minY() + 3.5});
        context.setStrokeColor(Color::white());
        context.setLineWidth(1.8);
        context.setLineCap(LineCap::round);
        context.setLineJoin(LineJoin::round);
        context.stroke(check);
    } else {
        context.setFillColor(SystemColors::textBackground());
        context.fill(shape);
        context.setStrokeColor(SystemColors::secondaryLabel());
        context.setLineWidth(1);
        context.stroke(shape);
    }
    context.restoreState();
    if (title_.empty()) return;
    const TextLine line(AttributedString(title_, {{AttributeKey::font(), font_},
                                                  {AttributeKey::foregroundColor(), SystemColors::label()}}),
                        font_);
    const double height = line.ascent() + line.descent();
    context.drawTextLine(line, {b.minX() + boxSize + titleGap, b.midY() - height / 2 + line.ascent()});
}

void Checkbox::mouseDown(const MouseEvent&) { pressed_ = true; }

void Checkbox::mouseUp(const MouseEvent& event) {
    const bool wasPressed = pressed_;
    pressed_ = false;
    if (wasPressed && bounds().contains(convertFromRoot(event.location))) toggle();
}

// Returning false leaves other keys unhandled, so the caller can tell they weren't consumed.
bool Checkbox::keyDown(const KeyEvent& event) {
    if (event.key != Key::character || event.characters != u" ") return false;
    toggle();
    return true;
}

}  // namespace tovu::ui
