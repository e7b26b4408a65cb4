#pragma once

#include "TovuPlatform/base/Date.h"
#include "TovuPlatform/dates/Calendar.h"
#include "TovuUI/Fonts/Font.h"
#include "TovuUI/Views/View.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tovu::ui {

class TimePicker;

// A day of the proleptic Gregorian calendar, as the picker shows it.
struct PickerDay {
    int year = 1970, month = 1, day = 1;
    friend bool operator==(const PickerDay&, const PickerDay&) = default;
    friend auto operator<=>(const PickerDay&, const PickerDay&) = default;
};

// A date picker in a calendar (its zone and locale): `graphical` is a month of days (title with
// the previous and next month arrows, weekday initials, six weeks starting on Sunday) that picks a
// day; `compact` is a date field beside a TimePicker that picks a moment to the minute.
//
// Graphical: a click on a day, or Left, Right (a day), Up, Down (a week) while it is the first
// responder, picks that day (its start in the calendar); the arrows and Page Up/Down show another
// month without picking. Compact: a click on the date field makes it the first responder, and Up
// and Down step the day; the time picker's changes set the hour and minute. A moment before
// `minimumDate` is never picked: days before its day are drawn dimmed and refused, and a compact
// value below it becomes it. Every pick tells onChange; setDate() from code does not. Main thread.
class DatePicker : public View {
public:
    enum class Style { graphical, compact };

    static constexpr double cellSize = 28;
    static constexpr double headerHeight = 28;
    static constexpr double weekdayHeight = 18;
    static constexpr double inset = 8;

    DatePicker(Style style, platform::Calendar calendar, Rect frame = {});
    ~DatePicker() override;

    Style style() const { return style_; }
    Date date() const { return date_; }
    void setDate(Date date);
    const std::optional<Date>& minimumDate() const { return minimum_; }
    void setMinimumDate(std::optional<Date> minimum);
    bool twelveHour() const;
    void setTwelveHour(bool twelveHour);
    std::function<void(Date)> onChange;

    // The day of date() and the month shown.
    PickerDay selectedDay() const;
    PickerDay shownMonth() const { return shown_; }  // day 1
    void showMonth(int year, int month);
    // Graphical: the day under a point of the bounds (none off the grid), where a day is drawn,
    // the month arrows, and the size that holds six weeks.
    std::optional<PickerDay> dayAt(Point point) const;
    Rect rectOf(PickerDay day) const;
    Rect previousMonthRect() const;
    Rect nextMonthRect() const;
    bool isSelectable(PickerDay day) const;
    // "March 2026" in the calendar's locale.
    std::string monthTitle() const;
    // Compact: the date field's text and place, and the time picker.
    std::string dateText() const;
    Rect dateFieldRect() const;
    TimePicker* timePicker() const { return time_; }

    Size fittingSize() const;

    void setFrame(const Rect& frame) override;
    void draw(GraphicsContext& context, const Rect& dirty) override;
    void mouseDown(const MouseEvent& event) override;
    bool keyDown(const KeyEvent& event) override;
    bool acceptsFirstResponder() const override { return true; }
    bool becomeFirstResponder() override;
    bool resignFirstResponder() override;

private:
    void pick(PickerDay day);
    void pickMoment(PickerDay day, int hour, int minute);
    void layoutTime();
    std::optional<Date> dateOf(PickerDay day, int hour, int minute) const;
    PickerDay firstCell() const;

    Style style_;
    platform::Calendar calendar_;
    Date date_;
    std::optional<Date> minimum_;
    PickerDay shown_;
    TimePicker* time_ = nullptr;
    Font font_ = Font::system(Font::defaultSize);
};

}  // namespace tovu::ui
