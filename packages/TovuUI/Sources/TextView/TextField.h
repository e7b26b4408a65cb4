#pragma once

#include "TovuUI/Fonts/Font.h"
#include "TovuUI/TextView/TextView.h"

#include <string>

namespace tovu::ui {

// A one-line editable text field: a text view on a bezel, with a placeholder shown while it is
// empty and a focus ring while it has the keyboard. Its text never holds a line break: typed,
// pasted or composed breaks become spaces, and Return and Enter are left to the window (its default
// button takes them as key equivalents). Tab and Shift-Tab move the keyboard to the next and the
// previous field of the same host, in the order of the view tree, wrapping around. A long text
// scrolls sideways so that the caret stays in sight.
//
// Contract: main thread only. Becoming first responder other than by a click selects the whole
// text, as moving into a field does; a click places the caret where it falls.
class TextField : public TextView {
public:
    static constexpr double defaultHeight = 26;

    explicit TextField(Rect frame = {});

    std::u16string stringValue() const { return std::u16string(string()); }
    // Replaces the text outside undo (breaks become spaces) and puts the caret at its end.
    void setStringValue(const std::u16string& value);
    const std::u16string& placeholder() const { return placeholder_; }
    void setPlaceholder(std::u16string placeholder);
    const Font& font() const { return font_; }
    void setFont(Font font);

    // The part of the text shown: how far it is scrolled sideways, in points.
    double horizontalOffset() const { return bounds().origin.x; }

    void insertText(std::u16string_view text, Utf16Range replacementRange = {Utf16Range::notFound, 0}) override;
    bool doCommand(const std::string& selector) override;
    void setSelectedRange(Utf16Range range) override;
    void didChangeText() override;
    void setFrame(const Rect& frame) override;
    bool becomeFirstResponder() override;
    void draw(GraphicsContext& context, const Rect& dirty) override;

private:
    void keepCaretInSight();
    bool moveKeyboard(int step);

    std::u16string placeholder_;
    Font font_ = Font::system(Font::defaultSize);
};

}  // namespace tovu::ui
