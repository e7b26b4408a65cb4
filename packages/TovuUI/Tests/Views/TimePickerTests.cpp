/*
 * Feeds keys and clicks to a TimePicker through its host and checks the time shown, the field
 * picked and the changes reported. The fixture starts at 9:00 with the picker as first responder,
 * so dispatched keys reach it. Arrows step or switch fields, digits fill the picked field and may
 * move on to the next, and letters set the period on a twelve-hour clock.
 */
#include "TovuUI/Views/TimePicker.h"

#include <gtest/gtest.h>

namespace tovu::ui {
namespace {

KeyEvent key(Key k) { return {k, {}, {}}; }
KeyEvent typed(char16_t c) { return {Key::character, std::u16string(1, c), std::u16string(1, c)}; }

struct TimePickerFixture {
    ViewHost host;
    TimePicker* picker = nullptr;
    std::vector<std::pair<int, int>> told;
    explicit TimePickerFixture(bool twelveHour) {
        auto root = std::make_unique<View>(Rect{0, 0, 200, 40});
        picker = static_cast<TimePicker*>(root->addSubview(std::make_unique<TimePicker>(Rect{0, 0, 100, 22})));
        host.setRootView(std::move(root));
        picker->setTwelveHour(twelveHour);
        picker->setTime(9, 0);
        // Connected after the starting time is set, so told holds just what happens from here on.
        picker->onChange = [this](int h, int m) { told.emplace_back(h, m); };
        host.makeFirstResponder(picker);
    }
    void keys(const std::vector<KeyEvent>& events) {
        for (const auto& e : events) host.dispatchKey(e);
    }
};

TEST(TimePicker, ArrowsStepAndWrapTheFieldPicked) {
    TimePickerFixture f(false);
    EXPECT_EQ(f.picker->displayText(), u"09:00");
    // The second Right finds no further field and stays on the minutes, so Up takes 59 to 00
    // without carrying into the hour. The second Left likewise stays on the hours.
    f.keys({key(Key::down), key(Key::right), key(Key::down), key(Key::right), key(Key::up), key(Key::left),
            key(Key::left), key(Key::up)});
    // 09:00 → 08:00 → 08:59 → (no third field) 08:00 → 09:00
    EXPECT_EQ(f.told, (std::vector<std::pair<int, int>>{{8, 0}, {8, 59}, {8, 0}, {9, 0}}));
    f.picker->setTime(23, 59);
    // The hours are still picked from the keys above, so 23 wraps to 0 and the minutes stay at 59.
    f.keys({key(Key::up)});
    EXPECT_EQ(f.picker->hour(), 0);
    EXPECT_EQ(f.picker->displayText(), u"00:59");
}

TEST(TimePicker, DigitsFillTheFieldAndMoveOn) {
    // With "1530", 1 waits for a second digit, 5 completes 15 and moves on, and 30 fills the
    // minutes. With "12a" the period is set while the minutes are picked, so a letter does not
    // need the period field: 9 PM becomes midnight.
    const struct {
        bool twelveHour;
        int hour, minute;
        std::u16string keys;
        std::u16string shown;
    } cases[] = {
        {false, 9, 0, u"1530", u"15:30"},
        {false, 9, 0, u"7", u"07:00"},  // 7 cannot take a second digit: on to the minutes
        {false, 9, 0, u"75", u"07:05"},
        {false, 9, 0, u"39", u"03:09"},  // 3 then 9: 39 is no hour
        {true, 9, 0, u"1145p", u"11:45 PM"},
        {true, 21, 0, u"12a", u"12:00 AM"},
        {true, 14, 0, u"2", u"2:00 PM"},  // the period stays
        {true, 9, 30, u"a", u"9:30 AM"},
    };
    for (const auto& c : cases) {
        TimePickerFixture f(c.twelveHour);
        // Replaces the fixture's 9:00, so that a case can begin in the afternoon or with other
        // minutes.
        f.picker->setTime(c.hour, c.minute);
        for (const char16_t k : c.keys) f.host.dispatchKey(typed(k));
        EXPECT_EQ(f.picker->displayText(), c.shown) << std::string(c.keys.begin(), c.keys.end());
    }
}

TEST(TimePicker, APeriodFieldOnlyOnTheTwelveHourClockAndClicksPickFields) {
    TimePickerFixture f(true);
    EXPECT_EQ(f.picker->fields().size(), 3u);
    f.picker->setSelectedField(TimePicker::Field::period);
    // Up on the period turns AM into PM and leaves the hour as shown.
    f.keys({key(Key::up)});
    EXPECT_EQ(f.picker->displayText(), u"9:00 PM");
    const Rect minute = f.picker->rectOf(TimePicker::Field::minute);
    // The picker sits at the root's origin, so its own rectangle can be used directly as a root
    // point.
    f.host.dispatchMouse({MouseEvent::Type::down, MouseEvent::Button::left, {minute.midX(), 10}});
    EXPECT_EQ(f.picker->selectedField(), TimePicker::Field::minute);
    f.picker->setTwelveHour(false);
    EXPECT_EQ(f.picker->fields().size(), 2u);
    // The 24-hour clock has no period field, so the request is ignored and the minutes stay
    // picked.
    f.picker->setSelectedField(TimePicker::Field::period);
    EXPECT_EQ(f.picker->selectedField(), TimePicker::Field::minute);
    // For the same reason the letter is not taken, and the host reports the key as unhandled.
    EXPECT_FALSE(f.host.dispatchKey(typed(u'p')));
}

}  // namespace
}  // namespace tovu::ui
