/*
 * Checks how a reminder chip words a recurrence, sizes itself around its label and caches finished
 * labels. Titles and widths come from fixed inputs, while labels use the machine's current
 * calendar and time, so they are compared with one another or by prefix, not with whole date
 * strings. The label cache outlives a single test: label() fills it and cachedLabelCount() reports
 * its size, so the cache test has to work from whatever count it finds.
 */
#include "TovuMarkdownEditor/Reminders/MarkdownReminderChip.h"

#include "TovuPlatform/dates/Calendar.h"
#include "TovuUI/Fonts/TestFont.h"

#include <gtest/gtest.h>

namespace tovu {
namespace {

using R = MarkdownReminder::Recurrence;
using W = MarkdownReminder::Weekday;

TEST(MarkdownReminderChip, ShortTitles) {
    // The ordinal suffix cannot come from the last digit alone: 11 and 12 take "th", yet 21 takes
    // "st". A weekday ordinal of -1 reads as "last".
    const struct {
        R recurrence;
        std::string expected;
    } cases[] = {
        {R{R::Daily{1}}, "Daily"},
        {R{R::Weekly{1, {}}}, "Weekly"},
        {R{R::Weekly{1, {W::monday, W::wednesday, W::friday}}}, "Mon, Wed, Fri"},
        {R{R::Monthly{1, std::nullopt}}, "Monthly"},
        {R{R::Monthly{1, 11}}, "Monthly, 11th"},
        {R{R::Monthly{1, 12}}, "Monthly, 12th"},
        {R{R::Monthly{1, 21}}, "Monthly, 21st"},
        {R{R::MonthlyWeekday{1, 2, W::tuesday}}, "Monthly, 2nd Tue"},
        {R{R::MonthlyWeekday{1, -1, W::friday}}, "Monthly, last Fri"},
        {R{R::Yearly{1}}, "Yearly"},
        {R{R::Weekdays{}}, "Weekdays"},
    };
    for (const auto& c : cases) EXPECT_EQ(MarkdownReminderChip::shortTitle(c.recurrence), c.expected);
    // Any other step: the phrase, capitalised.
    const R fortnightly{R::Weekly{2, {W::monday, W::wednesday}}};
    std::string phrase = fortnightly.description();
    // The cast comes first because std::toupper is undefined for a negative char.
    phrase[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(phrase[0])));
    EXPECT_EQ(MarkdownReminderChip::shortTitle(fortnightly), phrase);
    // The expected phrase is built from description() itself, so this prefix check is what ties
    // the wording to a literal.
    EXPECT_EQ(phrase.rfind("Every 2 weeks", 0), 0u);
}

TEST(MarkdownReminderChip, WidthIsTheRoundedLabelInTheSmallerMediumFontPlusSixteen) {
    auto backend = std::make_shared<ui::TestFont>();
    const ui::Font font = ui::Font::system(10, ui::FontWeight::regular, false, backend);
    // 13 units at 0.5 × 8.8 points: 57.2.
    const MarkdownReminderChip chip(MarkdownReminder{}, "abcdefghijklm", font);
    EXPECT_EQ(chip.labelFont(), ui::Font::system(8.8, ui::FontWeight::medium, false, backend));
    // The label's width is rounded up, not to the nearest point: 57.2 becomes 58, and 58 + 16 =
    // 74, where nearest would give 73.
    EXPECT_DOUBLE_EQ(chip.width(), 74);
    // Chips are equal only to themselves.
    const ui::AttributeValue a = std::make_shared<MarkdownReminderChip>(MarkdownReminder{}, "x", font);
    const ui::AttributeValue b = std::make_shared<MarkdownReminderChip>(MarkdownReminder{}, "x", font);
    EXPECT_FALSE(a == b);
}

TEST(MarkdownReminderChip, LabelsByShape) {
    const platform::Calendar calendar = platform::Calendar::current();
    const Date now = Date::now();
    const auto today = MarkdownReminder::Day::from(now, calendar);
    MarkdownReminder oneOff;
    oneOff.day = today;
    const std::string plain = MarkdownReminderChip::label(oneOff, std::nullopt, now, calendar);
    EXPECT_FALSE(plain.empty());
    MarkdownReminder snoozed = oneOff;
    snoozed.snooze = MarkdownReminder::Moment{*today.adding(2), std::nullopt};
    EXPECT_EQ(MarkdownReminderChip::label(snoozed, std::nullopt, now, calendar).rfind("Snoozed to ", 0), 0u);
    MarkdownReminder daily = snoozed;
    daily.recurrence = R{R::Daily{1}};
    // The reminder still carries its snooze, but passing today as the checked day wins over it:
    // the tick and the plain day replace "Snoozed to".
    const std::string checked = MarkdownReminderChip::label(daily, today, now, calendar);
    EXPECT_EQ(checked, "\u2713 " + plain + "  \u21BB Daily");
    // A one-off done after its day still shows its own day.
    MarkdownReminder doneLate = oneOff;
    doneLate.done = today.adding(3);
    EXPECT_EQ(MarkdownReminderChip::label(doneLate, std::nullopt, now, calendar), plain);
}

TEST(MarkdownReminderChip, CacheIsEmptiedWholeBeyond512) {
    const platform::Calendar calendar = platform::Calendar::current();
    // One instant serves every call, so the reminder's day is the only input that changes between
    // them.
    const Date now = Date::now();
    MarkdownReminder reminder;
    reminder.day = *MarkdownReminder::Day::make(2000, 1, 1);
    // Distinct keys until the cache holds 513 (at least one, so the last is cached whatever other
    // tests left), then one more.
    size_t added = 0;
    do {
        reminder.day = *reminder.day.adding(1);
        MarkdownReminderChip::label(reminder, std::nullopt, now, calendar);
        ASSERT_LT(++added, 2000u);
    } while (MarkdownReminderChip::cachedLabelCount() < 513);
    // The reminder still holds the last day the loop added. A miss here would empty the full cache
    // and leave a count of 1.
    const std::string again = MarkdownReminderChip::label(reminder, std::nullopt, now, calendar);
    EXPECT_EQ(MarkdownReminderChip::cachedLabelCount(), 513u);  // a hit stores nothing
    // The next key not held yet (an earlier round of this test leaves its last key behind)
    // empties the cache and is then its only label.
    do {
        reminder.day = *reminder.day.adding(1);
        MarkdownReminderChip::label(reminder, std::nullopt, now, calendar);
        // The counter runs on from the first loop, so the test fails instead of spinning if the
        // count never leaves 513.
        ASSERT_LT(++added, 4000u);
    } while (MarkdownReminderChip::cachedLabelCount() == 513);
    // The count is 1, not 0, because the cache is emptied before the new label is stored.
    EXPECT_EQ(MarkdownReminderChip::cachedLabelCount(), 1u);
    EXPECT_FALSE(again.empty());
}

}  // namespace
}  // namespace tovu
