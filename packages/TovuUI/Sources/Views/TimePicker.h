#pragma once

#include "TovuUI/Fonts/Font.h"
#include "TovuUI/Views/View.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tovu::ui {

// An hour-and-minute field, "09:41" on the 24-hour clock or "9:41 AM" on the twelve-hour one.
// A click picks the field under it and makes the picker the first responder; Up and Down step
// the picked field (wrapping; on the period they switch AM and PM), Left, Right, Tab and
// Shift-Tab move between fields, digits type the picked field (two digits, or one that no second
// digit could extend, fill it and move on), "a" and "p" set the period. Every change of the value
// from the keys tells onChange; setTime() from code does not. Main thread only.
class TimePicker : public View {
public:
    enum class Field { hour, minute, period };

    explicit TimePicker(Rect frame = {});

    int hour() const { return hour_; }      // 0 to 23
    int minute() const { return minute_; }  // 0 to 59
    // Clamped into 0-23 and 0-59.
    void setTime(int hour, int minute);
    bool twelveHour() const { return twelveHour_; }
    void setTwelveHour(bool twelveHour);
    std::function<void(int hour, int minute)> onChange;

    Field selectedField() const { return field_; }
    void setSelectedField(Field field);
    // The fields as shown, in order ("09", ":", "41" or "9", ":", "41", " ", "AM" without the
    // separators), and where each is drawn in the picker's bounds.
    std::vector<Field> fields() const;
    std::u16string text(Field field) const;
    Rect rectOf(Field field) const;
    // The whole value as shown.
    std::u16string displayText() const;
    double fittingWidth() const;

    void draw(GraphicsContext& context, const Rect& dirty) override;
    void mouseDown(const MouseEvent& event) override;
    bool keyDown(const KeyEvent& event) override;
    bool acceptsFirstResponder() const override { return true; }
    bool becomeFirstResponder() override;
    bool resignFirstResponder() override;

private:
    void change(int hour, int minute);
    void step(int delta);
    void type(int digit);
    void move(int delta);
    std::vector<std::pair<Field, Rect>> layout() const;

    int hour_ = 0;
    int minute_ = 0;
    bool twelveHour_ = false;
    Field field_ = Field::hour;
    std::optional<int> typed_;  // the first digit typed into the field
    Font font_ = Font::system(Font::defaultSize);
};

}  // namespace tovu::ui
