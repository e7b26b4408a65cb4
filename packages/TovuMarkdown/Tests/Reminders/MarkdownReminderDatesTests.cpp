/*
 * Checks the date arithmetic of reminders: day numbers, occurrences of repeating rules, fire dates
 * in a time zone, and the edits made by ticking, unticking and putting off. Most tests parse a
 * reminder from its text form, apply one operation for a fixed moment and compare the result as
 * ISO days or as text written back. Python and GNU date serve as independent references for day
 * numbers and clock changes, so both commands have to be present where the tests run. The
 * supported days run from 0001-01-01 to 9999-12-31, and many rows sit on those edges.
 */
#include "TovuMarkdown/Document/MarkdownReminder.h"

#include "TovuPlatform/dates/Calendar.h"
#include "TovuPlatform/text/Utf.h"
#include "TovuTestSupport/Commands.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

namespace tovu {
namespace {

using R = MarkdownReminder;
using Rec = R::Recurrence;
using W = R::Weekday;
using platform::Calendar;
using platform::TimeZone;

// The parse result is dereferenced unchecked, so only well-formed ISO days may be passed.
R::Day day(const char* iso) { return R::Moment::parse(iso)->day; }

// A token that does not parse fails the test with its text but still yields a default reminder, so
// the remaining rows get their turn.
R reminder(const char* token) {
    auto value = R::parse(token);
    EXPECT_TRUE(value) << token;
    return value.value_or(R{});
}

// The first `count` occurrences from the start day.
std::vector<std::string> occurrences(const R& value, R::Day from, int count) {
    std::vector<std::string> out;
    // Each further search starts on the day after the last hit, since a search from the hit itself
    // would find it again. The walk ends at the count, when the rule has no more days, or at
    // 9999-12-31, which has no following day.
    std::optional<R::Day> next = value.occurrenceOnOrAfter(from);
    while (next && static_cast<int>(out.size()) < count) {
        out.push_back(next->iso());
        const auto after = next->adding(1);
        next = after ? value.occurrenceOnOrAfter(*after) : std::nullopt;
    }
    return out;
}

Calendar calendar(const char* zone, const char* locale = "en_US") { return Calendar(TimeZone::named(zone), locale); }

// The moment a wall-clock time names in a zone, by GNU date.
std::optional<Date> dateCommand(const std::string& zone, const std::string& wallClock) {
    // GNU date fails for a wall-clock time that the zone skips. The caller gets an empty result
    // then, and the clock-change test relies on that.
    const auto result = testing::runCommand("TZ=" + zone + " date -d '" + wallClock + "' +%s 2>/dev/null");
    if (!result.succeeded) return std::nullopt;
    return Date::fromUnix(std::stod(result.output));
}

TEST(MarkdownReminderDates, DayNumbers) {
    // Day 0 is 1970-01-01, and days before it are negative, as -1 for 1969-12-31.
    const std::pair<const char*, int64_t> rows[] = {
        {"1970-01-01", 0},       {"2000-03-01", 11017}, {"0001-01-01", -719162}, {"2025-01-01", 20089},
        {"9999-12-31", 2932896}, {"1969-12-31", -1},    {"2024-02-29", 19782},
    };
    for (const auto& [iso, number] : rows) {
        EXPECT_EQ(day(iso).daysSinceEpoch(), number) << iso;
        EXPECT_EQ(R::Day::fromDaysSinceEpoch(number), day(iso)) << iso;
    }
    EXPECT_EQ(day("1970-01-01").weekday(), W::thursday);
    // Three days before the epoch, so the weekday is derived from a negative day number.
    EXPECT_EQ(day("1969-12-29").weekday(), W::monday);
    // 1900 is divisible by 100 but not by 400 and has no February 29, whereas 2000 below has one.
    // The other rows break the month, day and year ranges.
    for (const auto& [y, m, d] : {std::tuple{1900, 2, 29}, {2023, 2, 29}, {2026, 13, 1}, {2026, 1, 0}, {10000, 1, 1}}) {
        EXPECT_FALSE(R::Day::make(y, m, d)) << y << "-" << m << "-" << d;
    }
    EXPECT_TRUE(R::Day::make(2000, 2, 29));
    // Fields no calendar has, from coded data, convert without overflow.
    const R::Day wild{INT64_MAX, INT64_MIN, INT64_MAX};
    (void)wild.daysSinceEpoch();
    // A number far outside the range still converts, but to a day that reports itself invalid.
    EXPECT_FALSE(R::Day::fromDaysSinceEpoch(INT64_MIN).isValid());
    // Stepping over either end of the range gives no day instead of one in year 10000 or year 0.
    EXPECT_FALSE(day("9999-12-31").adding(1));
    EXPECT_FALSE(day("0001-01-01").adding(-1));
}

// Every day of years 1-9999 against python3's proleptic Gregorian ordinals and weekdays.
TEST(MarkdownReminderDates, DayNumbersMatchPython) {
    // Each output line holds year, month, day, day number and weekday. Python counts 0001-01-01 as
    // 1, so taking off 719163 puts 1970-01-01 at 0 and the first day at -719162, as in the table
    // above. The script leaves its loop before stepping past the last date, because Python raises
    // an error there.
    const auto result = testing::runCommand(
        "python3 -c 'import datetime,sys\n"
        "d=datetime.date(1,1,1); one=datetime.timedelta(days=1); out=[]\n"
        "while True:\n"
        "  out.append(\"%d %d %d %d %d\" % (d.year, d.month, d.day, d.toordinal()-719163, d.weekday()))\n"
        "  if d == datetime.date.max: break\n"
        "  d += one\n"
        "sys.stdout.write(\"\\n\".join(out))'");
    ASSERT_TRUE(result.succeeded);
    // strtoll, not sscanf: sscanf measures the whole rest of the 70 MB text on every call.
    const char* cursor = result.output.c_str();
    int64_t count = 0, mismatches = 0;
    while (*cursor) {
        int64_t fields[5];
        for (auto& field : fields) {
            char* end = nullptr;
            // strtoll skips the blanks before a number and reports where it stopped, which is
            // where the next field begins.
            field = std::strtoll(cursor, &end, 10);
            cursor = end;
        }
        while (*cursor == '\n') ++cursor;
        const auto [y, m, d, n, w] = fields;
        const R::Day civil{y, m, d};
        // Each day is checked in both directions, for its weekday with Monday as 0, and for being
        // valid.
        if (civil.daysSinceEpoch() != n || R::Day::fromDaysSinceEpoch(n) != civil ||
            MarkdownWeekdays::rawValue(civil.weekday()) != w || !civil.isValid()) {
            // Only the first four mismatches are printed; the rest are just counted, so a broken
            // formula does not flood the log with millions of lines.
            if (++mismatches < 5) ADD_FAILURE() << y << "-" << m << "-" << d;
        }
        ++count;
    }
    // 719162 days lie before the epoch and 2932897 from day 0 to day 2932896. The total shows that
    // the output was complete, which zero mismatches alone would not.
    EXPECT_EQ(count, 2932897 + 719162);
    EXPECT_EQ(mismatches, 0);
}

TEST(MarkdownReminderDates, Occurrences) {
    struct Row {
        const char* token;
        const char* from;
        std::vector<std::string> expected;
        bool ends = false;  // no more occurrences after the expected ones
    };
    // A day the month lacks falls back to the month's last day without sticking: the 31st gives
    // 02-28 and then 03-31 again. Days before the start are dropped, so a rule for the 5th that
    // starts on 01-10 begins on 02-05. Intervals count from the start, not from the searched day:
    // every 3 days from 01-01 gives 01-07 when searched from 01-05. With two weeks between, the
    // start's own week counts as the first, so Friday 01-03 is followed by Monday 01-13.
    const Row rows[] = {
        {"(@2025-01-31, every month on the 31st)",
         "2025-01-31",
         {"2025-01-31", "2025-02-28", "2025-03-31", "2025-04-30", "2025-05-31", "2025-06-30"}},
        {"(@2025-01-31, every 2 months on the 31st)", "2025-02-01", {"2025-03-31", "2025-05-31", "2025-07-31"}},
        {"(@2025-01-10, every month on the 5th)", "2025-01-01", {"2025-02-05", "2025-03-05"}},
        {"(@2024-02-29, every year)", "2024-03-01", {"2025-02-28", "2026-02-28", "2027-02-28", "2028-02-29"}},
        {"(@2024-02-29, every 2 years)", "2024-03-01", {"2026-02-28", "2028-02-29"}},
        {"(@2025-01-01, every 2 weeks on Mon, Fri)",
         "2024-12-01",
         {"2025-01-03", "2025-01-13", "2025-01-17", "2025-01-27", "2025-01-31"}},
        {"(@2025-01-01, every week on Mon)", "2025-01-01", {"2025-01-06", "2025-01-13"}},
        {"(@2025-01-01, every month on the last Friday)",
         "2025-01-01",
         {"2025-01-31", "2025-02-28", "2025-03-28", "2025-04-25"}},
        {"(@2025-01-01, every month on the second Tuesday)", "2025-01-01", {"2025-01-14", "2025-02-11", "2025-03-11"}},
        {"(@2025-01-04, every weekday)", "2025-01-04", {"2025-01-06", "2025-01-07"}},
        {"(@2025-01-01, every 3 days)", "2025-01-05", {"2025-01-07", "2025-01-10"}},
        {"(@2025-01-01, every 2 weeks)", "2025-01-02", {"2025-01-15", "2025-01-29"}},
        {"(@2025-03-01)", "2025-03-02", {}, true},
        {"(@2025-03-01)", "2025-01-01", {"2025-03-01"}, true},
        // Nothing lies past 9999-12-31.
        {"(@9999-12-30, every 2 days)", "9999-12-30", {"9999-12-30"}, true},
        {"(@9999-11-30, every month)", "9999-11-30", {"9999-11-30", "9999-12-30"}, true},
        {"(@9999-12-31, every year)", "9999-12-31", {"9999-12-31"}, true},
        {"(@9999-12-27, every weekday)",
         "9999-12-27",
         {"9999-12-27", "9999-12-28", "9999-12-29", "9999-12-30", "9999-12-31"},
         true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.token) + " from " + row.from);
        // For a rule that ends, one occurrence more than expected is asked for, so a surplus one
        // would show up in the comparison.
        const int count = static_cast<int>(row.expected.size()) + (row.ends ? 1 : 0);
        EXPECT_EQ(occurrences(reminder(row.token), day(row.from), count), row.expected);
    }
}

TEST(MarkdownReminderDates, OccurrencesOnOrBefore) {
    // The search never goes back past the start, so 01-30 finds nothing for a rule that starts on
    // 01-31. A one-off is found from any later day. Every 999 years from 2025 reaches 9018 after
    // seven steps; the eighth would be 10017, beyond the last year.
    const std::tuple<const char*, const char*, std::optional<std::string>> rows[] = {
        {"(@2025-01-03, every weekday)", "2025-01-05", "2025-01-03"},
        {"(@2025-01-01, every 3 days)", "2025-01-05", "2025-01-04"},
        {"(@2025-01-31, every month on the 31st)", "2025-04-15", "2025-03-31"},
        {"(@2025-01-31, every month on the 31st)", "2025-01-30", std::nullopt},
        {"(@2025-01-31, every month on the 31st)", "2025-01-31", "2025-01-31"},
        {"(@2025-03-01)", "2030-01-01", "2025-03-01"},
        {"(@2025-01-01, every 999 years)", "9999-12-31", "9018-01-01"},
        {"(@2025-01-01, every day)", "9999-12-31", "9999-12-31"},
    };
    for (const auto& [token, x, expected] : rows) {
        SCOPED_TRACE(std::string(token) + " before " + x);
        const auto found = reminder(token).occurrenceOnOrBefore(day(x));
        EXPECT_EQ(found ? std::optional(found->iso()) : std::nullopt, expected);
    }
}

// Rules only code or JSON can carry: out of the text form's ranges they have no occurrences,
// where they once divided by zero, overflowed or made days that do not exist.
TEST(MarkdownReminderDates, CodedRulesOutOfRangeHaveNoOccurrences) {
    // The rows cover zero, negative and huge intervals, days of the month outside 1 to 31, and
    // weekday positions that no month has. Yearly{1000} is one above the 999 that the row above
    // still accepts.
    const Rec rules[] = {
        Rec{Rec::Daily{0}},
        Rec{Rec::Daily{INT64_MAX}},
        Rec{Rec::Daily{-3}},
        Rec{Rec::Weekly{0, {W::monday}}},
        Rec{Rec::Weekly{INT64_MAX - 1, {}}},
        Rec{Rec::Monthly{1, 0}},
        Rec{Rec::Monthly{1, 40}},
        Rec{Rec::Monthly{0, std::nullopt}},
        Rec{Rec::MonthlyWeekday{1, 7, W::friday}},
        Rec{Rec::MonthlyWeekday{1, 0, W::friday}},
        Rec{Rec::Yearly{1000}},
    };
    for (const auto& rule : rules) {
        SCOPED_TRACE(rule.description());
        const R value{day("2025-01-01"), std::nullopt, rule, day("2025-02-01"), std::nullopt};
        // The rule can tell by itself that it is out of range, and each query below then has to
        // come back empty.
        EXPECT_FALSE(rule.isInRange());
        EXPECT_FALSE(value.occurrenceOnOrAfter(day("2025-01-01")));
        EXPECT_FALSE(value.occurrenceOnOrBefore(day("2026-01-01")));
        EXPECT_FALSE(value.firstOpen());
        const auto cal = calendar("UTC");
        EXPECT_FALSE(value.ticked(Date::fromUnix(1767225600), cal));
        // 1767225600 is midnight UTC on 2026-01-01, day 20454 times 86400 seconds. It lies after
        // the start, so an accepted daily rule would have dates to give.
        EXPECT_TRUE(value.upcomingFireDates(Date::fromUnix(1767225600), 5, {9, 0}, cal).empty());
        // The writer still writes it and the parser rejects what it wrote.
        EXPECT_FALSE(R::parse(value.markdown(false)));
    }
    // A start day that does not exist has no occurrences either.
    const R invalid{R::Day{2025, 2, 30}, std::nullopt, Rec{Rec::Daily{1}}, std::nullopt, std::nullopt};
    EXPECT_FALSE(invalid.occurrenceOnOrAfter(day("2025-01-01")));
    // The same impossible day without a rule, since a one-off must not return its start day
    // unchecked either.
    const R invalidOnce{R::Day{2025, 2, 30}, std::nullopt, std::nullopt, std::nullopt, std::nullopt};
    EXPECT_FALSE(invalidOnce.occurrenceOnOrAfter(day("2025-01-01")));
}

TEST(MarkdownReminderDates, FirstOpen) {
    // The search goes on after the done day: done on 01-03 leaves 01-04 as the first open one.
    // Without a done day it is the first occurrence.
    EXPECT_EQ(reminder("(@2025-01-01, every day, done 2025-01-03)").firstOpen(), day("2025-01-04"));
    EXPECT_EQ(reminder("(@2025-01-01, every week)").firstOpen(), day("2025-01-01"));
    EXPECT_EQ(reminder("(@2025-01-01)").firstOpen(), day("2025-01-01"));
    R once = reminder("(@2025-01-01)");
    once.done = day("2025-01-01");
    // A finished one-off has no later occurrence to offer.
    EXPECT_EQ(once.firstOpen(), std::nullopt);
}

// Days are Gregorian in the user's zone whatever calendar the locale counts years in.
TEST(MarkdownReminderDates, CalendarDaysAreGregorian) {
    const Date moment = Date::fromUnix(1774962000);  // 2026-03-31T13:00:00Z
    // In Bangkok this moment is 20:00 of the same day. The Thai locale counts Buddhist years,
    // which must not leak into the day.
    EXPECT_EQ(R::Day::from(moment, calendar("Asia/Bangkok", "th_TH")), day("2026-03-31"));
    // Fourteen hours ahead of UTC it is already 03:00 on April 1.
    EXPECT_EQ(R::Day::from(moment, calendar("Pacific/Kiritimati", "ja_JP@calendar=japanese")), day("2026-04-01"));
    EXPECT_EQ(R::Day::from(moment, calendar("America/Los_Angeles")), day("2026-03-31"));
    // The way back: 20:00 in Bangkok is the moment from above. The default of 09:00 plays no part,
    // as the moment has its own time.
    const auto fire = R::Moment{day("2026-03-31"), R::Time{20, 0}}.fireDate({9, 0}, calendar("Asia/Bangkok", "th_TH"));
    EXPECT_EQ(fire, moment);
    // Before the Julian cut-over of 1582 too.
    const auto early = calendar("UTC").gregorianDate(1000, 1, 1, 0, 0);
    ASSERT_TRUE(early);
    // The day number times 86400 seconds is midnight UTC only if the calendar applies Gregorian
    // rules that far back; with Julian dates the two would lie days apart.
    EXPECT_EQ(early->unixSeconds(), day("1000-01-01").daysSinceEpoch() * 86400.0);
    EXPECT_EQ(R::Day::from(*early, calendar("UTC")), day("1000-01-01"));
}

// Fire dates on the days clocks change, against GNU date; a skipped time moves on by the gap.
TEST(MarkdownReminderDates, FireDatesOnClockChanges) {
    struct Row {
        const char* zone;
        const char* day;
        R::Time time;
        const char* skippedAs;  // for a time the zone skips, the wall clock it becomes
    };
    // The rows sit on both sides of each change: the last minute before it, a time inside the gap
    // and the first one after it. New York skips from 02:00 to 03:00, so 02:30 becomes 03:30.
    const Row rows[] = {
        {"America/New_York", "2026-03-08", {1, 59}, nullptr}, {"America/New_York", "2026-03-08", {2, 30}, "03:30"},
        {"America/New_York", "2026-03-08", {3, 0}, nullptr},  {"America/New_York", "2026-11-01", {0, 30}, nullptr},
        {"America/New_York", "2026-11-01", {2, 0}, nullptr},  {"America/New_York", "2026-11-01", {9, 0}, nullptr},
        {"Europe/Berlin", "2026-03-29", {2, 15}, "03:15"},    {"Europe/Berlin", "2026-03-29", {3, 0}, nullptr},
        {"Europe/Berlin", "2026-10-25", {1, 59}, nullptr},    {"Europe/Berlin", "2026-10-25", {3, 0}, nullptr},
        {"Europe/Berlin", "2026-10-25", {23, 59}, nullptr},
    };
    for (const auto& row : rows) {
        const std::string wall = std::string(row.day) + " " + R::Time(row.time).iso();
        SCOPED_TRACE(std::string(row.zone) + " " + wall);
        const auto cal = calendar(row.zone);
        const R value{day(row.day), row.time, Rec{Rec::Daily{1}}, std::nullopt, std::nullopt};
        const auto fire = value.fireDate(day(row.day), {9, 0}, cal);
        ASSERT_TRUE(fire);
        // The reference is asked for the shifted time in a skipped row, because it has no answer
        // for the skipped one.
        const auto expected = dateCommand(
            row.zone, std::string(row.day) + " " + (row.skippedAs ? row.skippedAs : R::Time(row.time).iso()));
        ASSERT_TRUE(expected);
        EXPECT_EQ(*fire, *expected);
        if (row.skippedAs) {
            // Confirms that the row really names a skipped time, so that the shift is what gets
            // tested.
            EXPECT_FALSE(dateCommand(row.zone, wall));
        }
        // The occurrence is due from the exact second it fires, not one second earlier.
        EXPECT_FALSE(value.isDue(day(row.day), fire->addingSeconds(-1), cal));
        EXPECT_TRUE(value.isDue(day(row.day), *fire, cal));
    }
    // The 01:30 that New York shows twice is its later instance, as in ICU's lenient reading.
    const auto twice = R::Moment{day("2026-11-01"), R::Time{1, 30}}.fireDate({9, 0}, calendar("America/New_York"));
    // The abbreviation picks one of the two: 01:30 EST is 06:30 UTC, an hour after 01:30 EDT.
    EXPECT_EQ(twice, dateCommand("America/New_York", "2026-11-01 01:30 EST"));
}

TEST(MarkdownReminderDates, DueWithoutATimeAllDay) {
    const auto cal = calendar("Europe/Berlin");
    const R value = reminder("(@2026-10-25)");
    const auto start = *cal.gregorianDate(2026, 10, 25, 0, 0);
    const auto next = *cal.gregorianDate(2026, 10, 26, 0, 0);
    // Without a time the entry is due from local midnight on, not from a default hour; isDue() is
    // not even given one.
    EXPECT_FALSE(value.isDue(day("2026-10-25"), start.addingSeconds(-1), cal));
    EXPECT_TRUE(value.isDue(day("2026-10-25"), start, cal));
    // One second before the next midnight is 24:59:59 after the start on this day, so a fixed
    // length of 24 hours would be wrong here.
    EXPECT_TRUE(value.isDue(day("2026-10-25"), next.addingSeconds(-1), cal));
    EXPECT_EQ(next.secondsSince(start), 25 * 3600);  // the day the clocks go back is 25 hours long
}

TEST(MarkdownReminderDates, UpcomingFireDates) {
    const auto cal = calendar("America/New_York");
    const auto at = [&](const char* iso, int hour, int minute) {
        const auto d = day(iso);
        return *cal.gregorianDate(d.year, d.month, d.day, hour, minute);
    };
    const auto dates = [&](const R& value, Date after, int64_t limit) {
        std::vector<std::string> out;
        for (const auto& moment : value.upcomingFireDates(after, limit, {9, 0}, cal)) {
            // Each date must equal the wall-clock time it is listed with. The spring change on
            // 2026-03-08 lies within the listed days, so adding multiples of 24 hours would be off
            // by one hour from then on.
            EXPECT_EQ(moment.date, at(moment.day.iso().c_str(), static_cast<int>(moment.time.hour),
                                      static_cast<int>(moment.time.minute)));
            out.push_back(moment.day.iso() + " " + moment.time.iso());
        }
        return out;
    };
    const Date now = at("2026-03-07", 8, 0);
    // The snooze comes first, and regular times before it are left out: 03-07 09:00 and 03-08
    // 09:00 are both later than now, yet the list goes on with 03-09.
    EXPECT_EQ(dates(reminder("(@2026-03-01 09:00, every day, snoozed to 2026-03-08 10:00)"), now, 3),
              (std::vector<std::string>{"2026-03-08 10:00", "2026-03-09 09:00", "2026-03-10 09:00"}));
    // A snooze that is not later than `after` is ignored.
    EXPECT_EQ(dates(reminder("(@2026-03-01 09:00, every day, snoozed to 2026-03-06 10:00)"), now, 2),
              (std::vector<std::string>{"2026-03-07 09:00", "2026-03-08 09:00"}));
    // Without a time the default time fires; a done day moves the scan on.
    EXPECT_EQ(dates(reminder("(@2026-03-01, every week, done 2026-03-08)"), now, 2),
              (std::vector<std::string>{"2026-03-15 09:00", "2026-03-22 09:00"}));
    // A one-off gives a single date however high the limit is, and none once its time has passed,
    // as 07:00 has at 08:00.
    EXPECT_EQ(dates(reminder("(@2026-03-10 07:00)"), now, 5), (std::vector<std::string>{"2026-03-10 07:00"}));
    EXPECT_TRUE(dates(reminder("(@2026-03-07 07:00)"), now, 5).empty());
    EXPECT_TRUE(dates(reminder("(@2026-03-01, every day)"), now, 0).empty());
    // A coded time outside the clock never fires and does not walk to the year 9999.
    R badTime = reminder("(@2026-03-01, every day)");
    badTime.time = R::Time{25, 0};
    // The time has to be checked before the scan: a daily rule offers a new day each time, and
    // none of them would ever yield a date.
    EXPECT_TRUE(badTime.upcomingFireDates(now, 3, {9, 0}, cal).empty());
}

TEST(MarkdownReminderDates, Ticking) {
    const auto cal = calendar("Europe/Berlin");
    const auto at = [&](const char* iso, int hour, int minute) {
        const auto d = day(iso);
        return *cal.gregorianDate(d.year, d.month, d.day, hour, minute);
    };
    struct Row {
        const char* token;
        Date now;
        std::optional<std::string> ticked;
    };
    // A tick records the latest occurrence that is due and not yet done, or the next one if there
    // is none. At 08:00 the entry for 09:00 records 03-09 first and 03-10 on the second tick. An
    // entry without a time is due all day, so it records 03-10 at once. There is no result for a
    // one-off, nor for a rule whose last possible day is done.
    const Row rows[] = {
        // Today's 09:00 is not due at 08:00: yesterday is checked off; once it is, today in advance.
        {"(@2026-03-01 09:00, every day)", at("2026-03-10", 8, 0), "(@2026-03-01 09:00, every day, done 2026-03-09)"},
        {"(@2026-03-01 09:00, every day, done 2026-03-09)", at("2026-03-10", 8, 1),
         "(@2026-03-01 09:00, every day, done 2026-03-10)"},
        {"(@2026-03-01, every day)", at("2026-03-10", 8, 0), "(@2026-03-01, every day, done 2026-03-10)"},
        // Wednesday with last Monday unchecked.
        {"(@2026-03-02, every week on Mon)", at("2026-03-11", 12, 0),
         "(@2026-03-02, every week on Mon, done 2026-03-09)"},
        // Ticking ends a snooze.
        {"(@2026-03-01, every day, snoozed to 2026-03-12)", at("2026-03-10", 12, 0),
         "(@2026-03-01, every day, done 2026-03-10)"},
        // Before the first occurrence: the first one is checked in advance.
        {"(@2026-04-01, every month)", at("2026-03-10", 12, 0), "(@2026-04-01, every month, done 2026-04-01)"},
        {"(@2026-03-01)", at("2026-03-10", 12, 0), std::nullopt},
        {"(@9999-12-31, every day, done 9999-12-31)", at("2026-03-10", 12, 0), std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.token);
        const auto ticked = reminder(row.token).ticked(row.now, cal);
        // Comparing the written text also shows that the time, the rule and the start day come
        // through a tick unchanged.
        EXPECT_EQ(ticked ? std::optional(ticked->markdown(false)) : std::nullopt, row.ticked);
    }
    const R daily = reminder("(@2026-03-01, every day, done 2026-03-10)");
    // The tick lasts for the calendar day of the occurrence, up to its last minute.
    EXPECT_TRUE(daily.isChecked(at("2026-03-10", 23, 59), cal));
    EXPECT_FALSE(daily.isChecked(at("2026-03-11", 0, 0), cal));
    // This is the local midnight at which the check above turns false.
    EXPECT_EQ(daily.uncheckDate(at("2026-03-10", 12, 0), cal), at("2026-03-11", 0, 0));
    // On Wednesday Monday's tick no longer shows, although the next open occurrence is not before
    // 03-16. Being unchecked therefore does not mean that something is due.
    EXPECT_EQ(
        reminder("(@2026-03-02, every week on Mon, done 2026-03-09)").checkedOccurrence(at("2026-03-11", 12, 0), cal),
        std::nullopt);
    EXPECT_EQ(reminder("(@2026-03-02, every week on Mon, done 2026-03-09)").firstOpen(), day("2026-03-16"));

    // Unticking moves the done day back by one occurrence and, unlike ticking, keeps a snooze. If
    // no occurrence lies before it, because it is the start day or even earlier, the done part
    // goes away. Without a done day there is nothing to undo.
    const std::pair<const char*, std::optional<std::string>> unticks[] = {
        {"(@2026-03-01, every day, done 2026-03-10, snoozed to 2026-03-12)",
         "(@2026-03-01, every day, done 2026-03-09, snoozed to 2026-03-12)"},
        {"(@2026-03-01, every day, done 2026-03-01)", "(@2026-03-01, every day)"},
        {"(@2026-03-01, every day, done 2026-02-01)", "(@2026-03-01, every day)"},
        {"(@2026-03-01, every day)", std::nullopt},
        {"(@2026-03-01)", std::nullopt},
    };
    for (const auto& [token, expected] : unticks) {
        const auto unticked = reminder(token).unticked();
        EXPECT_EQ(unticked ? std::optional(unticked->markdown(false)) : std::nullopt, expected) << token;
    }
}

TEST(MarkdownReminderDates, AdvanceEdit) {
    const auto cal = calendar("Europe/Berlin");
    const Date now = *cal.gregorianDate(2026, 3, 10, 12, 0);
    // The text is taken by value, so the edit is applied to a copy and each check starts from its
    // own line.
    const auto edited = [&](std::u16string text, bool toggling) -> std::optional<std::string> {
        const auto edit = R::advanceEdit(platform::wholeRange(text), text, toggling, now, cal);
        if (!edit) return std::nullopt;
        text.replace(static_cast<std::size_t>(edit->range.location), static_cast<std::size_t>(edit->range.length),
                     edit->replacement);
        return platform::toUTF8(text);
    };
    // Only the done part is put in; the user's spelling of the time, 9:00 AM, stays as it was
    // typed.
    EXPECT_EQ(edited(u"- [ ] walk (@2026-03-01 9:00 AM, every day)", true),
              "- [ ] walk (@2026-03-01 9:00 AM, every day, done 2026-03-10)");
    EXPECT_EQ(edited(u"- [x] walk (@2026-03-01, every day, done 2026-03-10)", true),
              "- [x] walk (@2026-03-01, every day, done 2026-03-09)");
    // The done day decides the direction, not the box: this box is ticked, but its done day is
    // yesterday, so the toggle ticks today. The line before it has today as done day and is
    // unticked. The box itself is not touched by this edit in any of the cases.
    EXPECT_EQ(edited(u"- [x] walk (@2026-03-01, every day, done 2026-03-09)", true),
              "- [x] walk (@2026-03-01, every day, done 2026-03-10)");
    // With two repeating reminders in the range it is unclear which one is meant, so no edit is
    // made. A one-off has no done day to move and gets none either.
    EXPECT_EQ(edited(u"- [ ] walk (@2026-03-01, every day) (@2026-03-02, every day)", true), std::nullopt);
    EXPECT_EQ(edited(u"- [ ] walk (@2026-03-01)", true), std::nullopt);
}

TEST(MarkdownReminderDates, RemindingLater) {
    const auto cal = calendar("America/New_York");
    const auto at = [&](const char* iso, int hour, int minute) {
        const auto d = day(iso);
        return *cal.gregorianDate(d.year, d.month, d.day, hour, minute);
    };
    const Date now = at("2026-03-04", 12, 0);  // a Wednesday
    // The occurrence is the moment being put off, which for a repeating reminder need not be its
    // start day.
    const auto later = [&](const char* token, R::Later choice,
                           const R::Moment& occurrence) -> std::optional<std::string> {
        const auto result = reminder(token).remindingLater(choice, occurrence, {9, 0}, now, cal);
        return result ? std::optional(result->markdown(false)) : std::nullopt;
    };
    const R::Moment friday{day("2026-03-06"), R::Time{10, 0}};
    // A one-off is moved by changing its own date. The delay counts from the occurrence if that is
    // still ahead, so Friday becomes Saturday although today is Wednesday.
    EXPECT_EQ(later("(@2026-03-06 10:00)", R::Later::oneDay(), friday), "(@2026-03-07 10:00)");
    // For an occurrence in the past the delay counts from today instead: 03-01 becomes 03-05, not
    // 03-02, which would be over already. The time of day is kept.
    EXPECT_EQ(later("(@2026-03-01 10:00)", R::Later::oneDay(), {day("2026-03-01"), R::Time{10, 0}}),
              "(@2026-03-05 10:00)");
    EXPECT_EQ(later("(@2026-03-04 08:00)", R::Later::oneWeek(), {day("2026-03-04"), R::Time{8, 0}}),
              "(@2026-03-11 08:00)");
    // 11:59 is one minute before now, and a moment that has passed is refused.
    EXPECT_EQ(later("(@2026-03-04)", R::Later::at({day("2026-03-04"), R::Time{11, 59}}), {day("2026-03-04"), {}}),
              std::nullopt);
    // A repeating reminder keeps its start and rule and gets a snooze, as moving the start would
    // shift the whole series. Without a time the snooze has none either.
    EXPECT_EQ(later("(@2026-03-04, every week)", R::Later::oneDay(), {day("2026-03-04"), {}}),
              "(@2026-03-04, every week, snoozed to 2026-03-05)");
    // Put off to exactly the next regular moment: the snooze goes instead.
    EXPECT_EQ(later("(@2026-03-04 09:00, every day, snoozed to 2026-03-04 18:00)",
                    R::Later::at({day("2026-03-05"), R::Time{9, 0}}), {day("2026-03-04"), R::Time{9, 0}}),
              "(@2026-03-04 09:00, every day)");
    // The moment 02:30 on the spring-forward day names (03:30) is still a moment.
    EXPECT_EQ(later("(@2026-03-04)", R::Later::at({day("2026-03-08"), R::Time{2, 30}}), {day("2026-03-04"), {}}),
              "(@2026-03-08 02:30)");
}

}  // namespace
}  // namespace tovu
