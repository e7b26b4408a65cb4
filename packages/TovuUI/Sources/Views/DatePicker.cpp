/*
 * Shows and edits one moment, date_, either as a month grid or as a date field beside a time
 * picker. The grid's geometry comes from firstCell(): draw() and rectOf() go from day to cell,
 * dayAt() from point to day. Clicks on days and the day-stepping keys go through pick(), which
 * refuses days before the minimum; in the compact style it hands over to pickMoment(), which the
 * time picker's changes reach directly. shown_ is the month on view and can differ from the month
 * of date_ until the next pick or setDate().
 */
#include "TovuUI/Views/DatePicker.h"

#include "TovuPlatform/dates/CivilDays.h"
#include "TovuPlatform/dates/DateFormatter.h"
#include "TovuPlatform/text/Utf.h"
#include "TovuUI/Graphics/SystemColors.h"
#include "TovuUI/Graphics/TextLine.h"
#include "TovuUI/Views/TimePicker.h"

#include <cmath>

namespace tovu::ui {
namespace {

// Counting days as one running number lets the steps and grid offsets below cross month and year
// ends with plain addition; dayOfNumber() is the way back.
int64_t dayNumber(PickerDay d) { return platform::civilDayNumber(d.year, d.month, d.day); }

PickerDay dayOfNumber(int64_t number) {
    const auto c = platform::civilDate(number);
    return {static_cast<int>(c.year), static_cast<int>(c.month), static_cast<int>(c.day)};
}

// 0 for Sunday.
int weekdayFromSunday(PickerDay d) {
    // The count from Monday has Sunday as 6, so adding 1 and wrapping gives (6 + 1) % 7 = 0 for
    // Sunday and 1 for Monday.
    return static_cast<int>((platform::civilWeekdayFromMonday(dayNumber(d)) + 1) % 7);
}

constexpr double timeGap = 8;
constexpr char16_t weekdayInitials[] = u"SMTWTFS";

}  // namespace

DatePicker::DatePicker(Style style, platform::Calendar calendar, Rect frame)
    : View(frame), style_(style), calendar_(std::move(calendar)), date_(Date::now()) {
    shown_ = selectedDay();
    shown_.day = 1;
    if (style_ == Style::compact) {
        // The view tree takes ownership and time_ is just a pointer into it. It stays null in the
        // graphical style, which is why other methods test it first.
        time_ = static_cast<TimePicker*>(addSubview(std::make_unique<TimePicker>()));
        const auto c = calendar_.gregorianComponents(date_);
        if (c) time_->setTime(static_cast<int>(c->hour), static_cast<int>(c->minute));
        // The day is read when the time changes, not when the handler is set, so a new time
        // applies to the day selected by then.
        time_->onChange = [this](int hour, int minute) { pickMoment(selectedDay(), hour, minute); };
        layoutTime();
    }
}

DatePicker::~DatePicker() = default;

PickerDay DatePicker::selectedDay() const {
    const auto c = calendar_.gregorianComponents(date_);
    // If the calendar can't break the date down, the result is PickerDay's default, 1 January
    // 1970.
    if (!c) return {};
    return {static_cast<int>(c->year), static_cast<int>(c->month), static_cast<int>(c->day)};
}

void DatePicker::setDate(Date date) {
    date_ = date;
    shown_ = selectedDay();
    shown_.day = 1;
    if (time_) {
        if (const auto c = calendar_.gregorianComponents(date_))
            time_->setTime(static_cast<int>(c->hour), static_cast<int>(c->minute));
        // The width of the date field follows its text, so a new date can move the time picker.
        layoutTime();
    }
    setNeedsDisplay();
}

// Affects later picks and the dimming of days; a date_ already below the new minimum is left as it
// is.
void DatePicker::setMinimumDate(std::optional<Date> minimum) {
    minimum_ = minimum;
    setNeedsDisplay();
}

bool DatePicker::twelveHour() const { return time_ && time_->twelveHour(); }

void DatePicker::setTwelveHour(bool twelveHour) {
    if (!time_) return;
    time_->setTwelveHour(twelveHour);
    layoutTime();
}

// Callers may pass month 0 or 13, and counting in months carries the year. For (2026, 0) the index
// is 24311, which gives year 2025 and 11 + 1 = December; (2026, 13) gives January 2027. Outside
// the years 1 to 9999 the shown month stays as it was.
void DatePicker::showMonth(int year, int month) {
    const int64_t index = static_cast<int64_t>(year) * 12 + (month - 1);
    const int y = static_cast<int>(index / 12);
    if (y < 1 || y > 9999) return;
    shown_ = {y, static_cast<int>(index % 12) + 1, 1};
    setNeedsDisplay();
}

// A zone change can skip a wall time or repeat it. This asks for the next valid time in the first
// case and the earlier of the two in the second.
std::optional<Date> DatePicker::dateOf(PickerDay day, int hour, int minute) const {
    return calendar_.gregorianDate(day.year, day.month, day.day, hour, minute, platform::Calendar::WallTime::nextValid,
                                   platform::Calendar::WallTime::first);
}

// Compares days, not moments: a minimum of 10 March 15:00 still allows 10 March. In the compact
// style pickMoment() then deals with the hours before 15:00.
bool DatePicker::isSelectable(PickerDay day) const {
    if (!minimum_) return true;
    const auto c = calendar_.gregorianComponents(*minimum_);
    if (!c) return true;
    return day >= PickerDay{static_cast<int>(c->year), static_cast<int>(c->month), static_cast<int>(c->day)};
}

void DatePicker::pick(PickerDay day) {
    if (!isSelectable(day)) return;
    if (style_ == Style::compact) {
        pickMoment(day, time_->hour(), time_->minute());
        return;
    }
    const auto date = dateOf(day, 0, 0);
    if (!date) return;
    date_ = *date;
    // Makes the grid follow when a key step or a click on a dimmed day leaves the shown month, and
    // asks for the redraw.
    showMonth(day.year, day.month);
    if (onChange) onChange(date_);
}

void DatePicker::pickMoment(PickerDay day, int hour, int minute) {
    auto date = dateOf(day, hour, minute);
    if (!date) return;
    // Must come before setDate(), which copies the result back into the time picker. With a
    // minimum of 15:00, choosing 14:30 on that day stores 15:00 and shows 15:00.
    if (minimum_ && *date < *minimum_) date = *minimum_;
    setDate(*date);
    if (onChange) onChange(date_);
}

// The Sunday on or before the 1st. 1 April 2026 is a Wednesday, weekday 3, so the grid starts on
// 29 March; a month that begins on a Sunday starts with its own 1st.
PickerDay DatePicker::firstCell() const { return dayOfNumber(dayNumber(shown_) - weekdayFromSunday(shown_)); }

// The graphical size is 7 * 28 + 2 * 8 = 212 wide and 28 + 18 + 6 * 28 + 8 = 222 high. It always
// allows for six weeks, so paging through months doesn't change it.
Size DatePicker::fittingSize() const {
    if (style_ == Style::graphical)
        return {7 * cellSize + 2 * inset, headerHeight + weekdayHeight + 6 * cellSize + inset};
    return {dateFieldRect().width() + timeGap + (time_ ? time_->fittingWidth() : 0), 22};
}

// Placed from the right edge of the bounds: at a width of 212 the previous arrow starts at 148 and
// the next one at 176, above the last two columns.
Rect DatePicker::previousMonthRect() const {
    return {bounds().maxX() - inset - 2 * cellSize, 0, cellSize, headerHeight};
}
Rect DatePicker::nextMonthRect() const { return {bounds().maxX() - inset - cellSize, 0, cellSize, headerHeight}; }

// Days outside the 42 cells get an empty rect. With April 2026 shown, 1 April has index 3, so its
// cell is at x = 8 + 3 * 28 = 92, y = 46.
Rect DatePicker::rectOf(PickerDay day) const {
    const int64_t index = dayNumber(day) - dayNumber(firstCell());
    if (index < 0 || index >= 42) return {};
    const int64_t week = index / 7;
    return {inset + static_cast<double>(index % 7) * cellSize,
            headerHeight + weekdayHeight + static_cast<double>(week) * cellSize, cellSize, cellSize};
}

std::optional<PickerDay> DatePicker::dayAt(Point point) const {
    if (style_ != Style::graphical) return std::nullopt;
    const double x = point.x - inset, y = point.y - headerHeight - weekdayHeight;
    // Tested before the casts, which round towards zero and would put a point just left of or
    // above the grid into its first column or row. With April 2026 shown, the point (100, 80)
    // becomes (92, 34), row 1 and column 3, so index 10: 8 April.
    if (x < 0 || y < 0 || x >= 7 * cellSize || y >= 6 * cellSize) return std::nullopt;
    const int64_t index = static_cast<int64_t>(y / cellSize) * 7 + static_cast<int64_t>(x / cellSize);
    return dayOfNumber(dayNumber(firstCell()) + index);
}

std::string DatePicker::monthTitle() const {
    // Noon in mid-month stays well away from the month's edges, so the formatted month is the one
    // shown.
    const auto date = calendar_.gregorianDate(shown_.year, shown_.month, 15, 12, 0);
    if (!date) return {};
    return platform::DateFormatter::fromSkeleton("yMMMM", calendar_.localeIdentifier(), calendar_.timeZone())
        .string(*date);
}

std::string DatePicker::dateText() const {
    return platform::DateFormatter::fromSkeleton("yMMMd", calendar_.localeIdentifier(), calendar_.timeZone())
        .string(date_);
}

Rect DatePicker::dateFieldRect() const {
    const double width =
        TextLine(AttributedString(platform::toUTF16(dateText()), {{AttributeKey::font(), font_}}), font_).width();
    // The extra 12 points are the 6-point margins draw() leaves on each side of the text. The
    // height of 22 stands in until the view has one.
    return {0, 0, std::ceil(width) + 12, bounds().height() > 0 ? bounds().height() : 22};
}

// Both widths depend on content, so this has to run again after a change to the date, the hour
// format or the frame.
void DatePicker::layoutTime() {
    if (!time_) return;
    const Rect field = dateFieldRect();
    time_->setFrame({field.maxX() + timeGap, 0, time_->fittingWidth(), field.height()});
}

void DatePicker::setFrame(const Rect& frame) {
    // Goes first, because layoutTime() takes the field's height from the new bounds.
    View::setFrame(frame);
    layoutTime();
}

void DatePicker::draw(GraphicsContext& context, const Rect&) {
    const auto text = [&](std::u16string_view s, const Font& font, const ColorValue& color, const Rect& in,
                          bool centred) {
        const TextLine line(AttributedString(std::u16string(s),
                                             {{AttributeKey::font(), font}, {AttributeKey::foregroundColor(), color}}),
                            font);
        const double height = line.ascent() + line.descent();
        const double x = centred ? in.midX() - line.width() / 2 : in.minX();
        context.drawTextLine(line, {x, in.midY() - height / 2 + line.ascent()});
    };
    if (style_ == Style::compact) {
        const Rect field = dateFieldRect();
        Path shape;
        shape.addRoundedRect(field.insetBy(0.5, 0.5), 5, 5);
        context.saveState();
        context.setFillColor(isFirstResponder() ? ColorValue(SystemColors::selectedTextBackground())
                                                : ColorValue(SystemColors::textBackground()));
        context.fill(shape);
        context.setStrokeColor(SystemColors::separator());
        context.stroke(shape);
        context.restoreState();
        text(platform::toUTF16(dateText()), font_, SystemColors::label(), field.insetBy(6, 0), false);
        return;
    }
    const Font bold = Font::system(font_.pointSize(), FontWeight::semibold);
    text(platform::toUTF16(monthTitle()), bold, SystemColors::label(), {inset, 0, 5 * cellSize, headerHeight}, false);
    // The month arrows, drawn as chevrons.
    context.saveState();
    context.setStrokeColor(SystemColors::controlAccent());
    context.setLineWidth(1.6);
    context.setLineCap(LineCap::round);
    for (const bool next : {false, true}) {
        const Rect r = next ? nextMonthRect() : previousMonthRect();
        // The sign mirrors the chevron: its tip lies 3 points right of centre for next and 3
        // points left for previous.
        const double dx = next ? 3 : -3;
        Path chevron;
        chevron.moveTo({r.midX() - dx, r.midY() - 5});
        chevron.lineTo({r.midX() + dx, r.midY()});
        chevron.lineTo({r.midX() - dx, r.midY() + 5});
        context.stroke(chevron);
    }
    context.restoreState();
    const Font small = Font::system(font_.pointSize() * 0.85, FontWeight::medium);
    for (int i = 0; i < 7; ++i) {
        text(std::u16string(1, weekdayInitials[i]), small, SystemColors::secondaryLabel(),
             {inset + i * cellSize, headerHeight, cellSize, weekdayHeight}, true);
    }
    const PickerDay selected = selectedDay();
    const int64_t first = dayNumber(firstCell());
    for (int64_t i = 0; i < 42; ++i) {
        const PickerDay day = dayOfNumber(first + i);
        const Rect cell = rectOf(day);
        // Comparing the month without the year is enough, since 42 days can't reach the same month
        // of another year.
        const bool inMonth = day.month == shown_.month;
        ColorValue color = inMonth ? ColorValue(SystemColors::label()) : ColorValue(SystemColors::tertiaryLabel());
        // Later choices win: a refused day is dimmed even within the month, and the selected day
        // ends up white on its dot whatever came before.
        if (!isSelectable(day)) color = SystemColors::quaternaryLabel();
        if (day == selected) {
            Path dot;
            dot.addEllipse(cell.insetBy(2, 2));
            context.saveState();
            context.setFillColor(SystemColors::controlAccent());
            context.fill(dot);
            context.restoreState();
            color = Color::white();
        }
        text(platform::toUTF16(std::to_string(day.day)), font_, color, cell, true);
    }
}

void DatePicker::mouseDown(const MouseEvent& event) {
    const Point p = convertFromRoot(event.location);
    // Done before the style test, so a click on the compact date field takes the focus too.
    if (ViewHost* h = host()) h->makeFirstResponder(this);
    if (style_ == Style::compact) return;
    if (previousMonthRect().contains(p)) return showMonth(shown_.year, shown_.month - 1);
    if (nextMonthRect().contains(p)) return showMonth(shown_.year, shown_.month + 1);
    if (const auto day = dayAt(p)) pick(*day);
}

bool DatePicker::keyDown(const KeyEvent& event) {
    const PickerDay selected = selectedDay();
    // Steps start from the selected day, not the month on view, so an arrow key after paging
    // brings the grid back to the selection. The key counts as handled even when pick() refuses
    // the day.
    const auto stepDays = [&](int64_t days) {
        pick(dayOfNumber(dayNumber(selected) + days));
        return true;
    };
    if (style_ == Style::compact) {
        // Up means a later day here, whereas in the grid below it moves a week back.
        if (event.key == Key::up) return stepDays(1);
        if (event.key == Key::down) return stepDays(-1);
        if (event.key == Key::tab || event.key == Key::right) {
            if (ViewHost* h = host()) h->makeFirstResponder(time_);
            return true;
        }
        return false;
    }
    switch (event.key) {
        case Key::left:
            return stepDays(-1);
        case Key::right:
            return stepDays(1);
        case Key::up:
            return stepDays(-7);
        case Key::down:
            return stepDays(7);
        case Key::pageUp:
            showMonth(shown_.year, shown_.month - 1);
            return true;
        case Key::pageDown:
            showMonth(shown_.year, shown_.month + 1);
            return true;
        default:
            return false;
    }
}

// The compact field's fill depends on isFirstResponder(), so gaining or losing the focus needs a
// redraw.
bool DatePicker::becomeFirstResponder() {
    setNeedsDisplay();
    return true;
}

bool DatePicker::resignFirstResponder() {
    setNeedsDisplay();
    return true;
}

}  // namespace tovu::ui
