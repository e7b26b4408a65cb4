/*
 * Tests the date picker in its graphical and compact styles through a host, with a Berlin calendar
 * so that results don't depend on the machine's time zone. Clicks and keys go in as events, and
 * the callback collects the dates reported. Points to click are taken from the picker's own
 * rectangles, so its frame must be set first.
 */
#include "TovuUI/Views/DatePicker.h"

#include "TovuUI/Views/TimePicker.h"

#include <gtest/gtest.h>

namespace tovu::ui {
namespace {

platform::Calendar berlin() { return platform::Calendar(platform::TimeZone::named("Europe/Berlin"), "en_US"); }
// The result is dereferenced unchecked, so the arguments must name a date the calendar can build.
Date at(int y, int m, int d, int h = 0, int min = 0) { return *berlin().gregorianDate(y, m, d, h, min); }

struct DatePickerFixture {
    ViewHost host;
    DatePicker* picker = nullptr;
    std::vector<Date> told;
    explicit DatePickerFixture(DatePicker::Style style) {
        auto root = std::make_unique<View>(Rect{0, 0, 400, 400});
        picker = static_cast<DatePicker*>(root->addSubview(std::make_unique<DatePicker>(style, berlin())));
        host.setRootView(std::move(root));
        // The callback holds the fixture's address, so a fixture must stay where it was
        // constructed.
        picker->onChange = [this](Date d) { told.push_back(d); };
    }
    void click(Point p) {
        host.dispatchMouse({MouseEvent::Type::down, MouseEvent::Button::left, p});
        host.dispatchMouse({MouseEvent::Type::up, MouseEvent::Button::left, p});
    }
};

TEST(DatePicker, AMonthGridOfSixWeeksFromSunday) {
    DatePickerFixture f(DatePicker::Style::graphical);
    f.picker->setDate(at(2026, 3, 4, 9, 30));
    f.picker->setFrame({0, 0, f.picker->fittingSize().width, f.picker->fittingSize().height});
    EXPECT_EQ(f.picker->monthTitle(), "March 2026");
    EXPECT_EQ(f.picker->shownMonth(), (PickerDay{2026, 3, 1}));
    // March 1st, 2026 is a Sunday: the first cell. February 2026 begins on a Sunday as well and
    // ends on Saturday the 28th; October 2026 begins on a Thursday.
    const struct {
        int year, month;
        // These are the corners of a grid of 42 days, so last is first plus 41. October 2026
        // begins on a Thursday, which leaves four September days, from the 27th, in front.
        PickerDay first, last;
    } months[] = {
        {2026, 3, {2026, 3, 1}, {2026, 4, 11}},
        {2026, 2, {2026, 2, 1}, {2026, 3, 14}},
        {2026, 10, {2026, 9, 27}, {2026, 11, 7}},
        {2024, 2, {2024, 1, 28}, {2024, 3, 9}},
    };
    for (const auto& m : months) {
        f.picker->showMonth(m.year, m.month);
        const double top = DatePicker::headerHeight + DatePicker::weekdayHeight;
        EXPECT_EQ(f.picker->dayAt({DatePicker::inset + 1, top + 1}), m.first) << m.month;
        // One point inside the far corner of the seventh column and sixth row must still hit the
        // last cell.
        EXPECT_EQ(
            f.picker->dayAt({DatePicker::inset + 7 * DatePicker::cellSize - 1, top + 6 * DatePicker::cellSize - 1}),
            m.last);
        EXPECT_FALSE(f.picker->dayAt({DatePicker::inset - 1, top + 1}));
        EXPECT_FALSE(f.picker->dayAt({DatePicker::inset + 1, top - 1}));
    }
    // Months roll over the year both ways.
    f.picker->showMonth(2026, 13);
    EXPECT_EQ(f.picker->shownMonth(), (PickerDay{2027, 1, 1}));
    f.picker->showMonth(2027, 0);
    EXPECT_EQ(f.picker->shownMonth(), (PickerDay{2026, 12, 1}));
    // Neither setting the date nor turning months from code calls the callback.
    EXPECT_TRUE(f.told.empty());
}

TEST(DatePicker, ClicksAndKeysPickDaysAndTheArrowsOnlyTurnMonths) {
    DatePickerFixture f(DatePicker::Style::graphical);
    f.picker->setDate(at(2026, 3, 4, 9, 30));
    f.picker->setFrame({0, 0, f.picker->fittingSize().width, f.picker->fittingSize().height});
    const Rect the20th = f.picker->rectOf({2026, 3, 20});
    f.click({the20th.midX(), the20th.midY()});
    ASSERT_EQ(f.told.size(), 1u);
    EXPECT_EQ(f.told[0], at(2026, 3, 20));  // the start of the day
    const Rect next = f.picker->nextMonthRect();
    f.click({next.midX(), next.midY()});
    EXPECT_EQ(f.picker->shownMonth(), (PickerDay{2026, 4, 1}));
    EXPECT_EQ(f.told.size(), 1u);
    // A day of the next month shown in the grid picks it; keys step from the day picked.
    f.host.dispatchKey(KeyEvent{Key::down, {}, {}});
    // From the 20th, down adds a week to reach the 27th and right adds a day. The grid, turned to
    // April by the arrow, goes back to March with the selection.
    f.host.dispatchKey(KeyEvent{Key::right, {}, {}});
    EXPECT_EQ(f.told.back(), at(2026, 3, 28));
    EXPECT_EQ(f.picker->shownMonth(), (PickerDay{2026, 3, 1}));
    // Days before the earliest are refused.
    f.picker->setMinimumDate(at(2026, 3, 27, 15, 0));
    f.host.dispatchKey(KeyEvent{Key::left, {}, {}});
    // The minimum is at 15:00 on the 27th, yet that day can be picked: the grid compares whole
    // days.
    EXPECT_EQ(f.picker->selectedDay(), (PickerDay{2026, 3, 27}));
    f.host.dispatchKey(KeyEvent{Key::left, {}, {}});
    EXPECT_EQ(f.picker->selectedDay(), (PickerDay{2026, 3, 27}));
    EXPECT_FALSE(f.picker->isSelectable({2026, 3, 26}));
}

TEST(DatePicker, TheCompactFormPicksAMomentNoEarlierThanTheMinimum) {
    DatePickerFixture f(DatePicker::Style::compact);
    f.picker->setDate(at(2026, 3, 28, 23, 20));
    f.picker->setMinimumDate(at(2026, 3, 28, 22, 0));
    // The height of 22 makes the y of 10 clicked below fall inside the date field.
    f.picker->setFrame({0, 0, f.picker->fittingSize().width, 22});
    EXPECT_EQ(f.picker->dateText(), "Mar 28, 2026");
    TimePicker* time = f.picker->timePicker();
    ASSERT_TRUE(time);
    EXPECT_EQ(time->hour(), 23);
    EXPECT_GE(time->frame().minX(), f.picker->dateFieldRect().maxX());
    // Up on the date field steps over the spring-forward night, keeping the time of day.
    f.click({f.picker->dateFieldRect().midX(), 10});
    f.host.dispatchKey(KeyEvent{Key::up, {}, {}});
    // Berlin's clocks skip an hour on 29 March 2026, so adding 24 hours would give 00:20 on the
    // 30th. The step has to go by calendar day.
    EXPECT_EQ(f.told.back(), at(2026, 3, 29, 23, 20));
    f.host.dispatchKey(KeyEvent{Key::down, {}, {}});
    EXPECT_EQ(f.told.back(), at(2026, 3, 28, 23, 20));
    // The day before the minimum's is refused.
    f.host.dispatchKey(KeyEvent{Key::down, {}, {}});
    // A refused step leaves the date alone and isn't reported: the count stays at the two steps
    // before it.
    EXPECT_EQ(f.told.size(), 2u);
    EXPECT_EQ(f.picker->date(), at(2026, 3, 28, 23, 20));
    // The time field: a moment below the minimum becomes the minimum.
    f.host.makeFirstResponder(time);
    f.host.dispatchKey(KeyEvent{Key::down, {}, {}});
    // Down on the time field takes off an hour, and 22:20 is still above the minimum of 22:00.
    EXPECT_EQ(f.told.back(), at(2026, 3, 28, 22, 20));
    f.host.dispatchKey(KeyEvent{Key::down, {}, {}});
    // Another hour less would be 21:20, so the date stops at 22:00 and that moment is what gets
    // reported.
    EXPECT_EQ(f.told.back(), at(2026, 3, 28, 22, 0));
    // The time field must take over the corrected moment too. If it kept its 20 minutes, the next
    // step up would give 23:20 instead of 23:00.
    EXPECT_EQ(time->minute(), 0);
    f.host.dispatchKey(KeyEvent{Key::up, {}, {}});
    EXPECT_EQ(f.told.back(), at(2026, 3, 28, 23, 0));
    EXPECT_EQ(time->hour(), 23);
}

}  // namespace
}  // namespace tovu::ui
