// Reminder arithmetic and text forms against outside judges: libical's RRULE iterator for
// occurrences, python3's json for the JSON form, and random round trips of the token text.
#include "TovuMarkdown/Document/MarkdownReminder.h"

#include "TovuPlatform/text/Utf.h"
#include "TovuTestSupport/Commands.h"
#include "TovuTestSupport/TemporaryDirectory.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <libical/ical.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <random>

namespace tovu {
namespace {

using R = MarkdownReminder;
using Rec = R::Recurrence;
using W = R::Weekday;

// Holds one series in two notations: the reminder is asked by our code and the rrule by libical.
// randomRule() fills both halves from the same random values, so any difference between the
// answers comes from the arithmetic and not from the input.
struct Judged {
    R reminder;
    std::string rrule;
};

// A random rule that RRULE states the same way, starting on a day that is itself an occurrence
// (RRULE counts DTSTART as the first instance whether or not it matches).
Judged randomRule(std::mt19937_64& random) {
    // Both ends are included, so pick(0, 6) reaches all seven weekdays and pick(0, 4) all five
    // branches below.
    const auto pick = [&](int64_t low, int64_t high) {
        return std::uniform_int_distribution<int64_t>(low, high)(random);
    };
    const int64_t every = pick(1, 12);
    // The start is drawn as a day number, not as year, month and day apart, so it is a real
    // calendar date.
    R::Day start =
        R::Day::fromDaysSinceEpoch(pick(R::Day{1990, 1, 1}.daysSinceEpoch(), R::Day{2040, 12, 31}.daysSinceEpoch()));
    // Indexed by a weekday's raw value. The order must follow that numbering, or the two notations
    // would name different days.
    static const char* const days[] = {"MO", "TU", "WE", "TH", "FR", "SA", "SU"};
    switch (pick(0, 4)) {
        case 0:
            return {R{start, {}, Rec{Rec::Daily{every}}, {}, {}}, fmt::format("FREQ=DAILY;INTERVAL={}", every)};
        case 1: {
            // The start's own weekday goes in first, which makes the start an occurrence. Up to
            // three more are added and repeats are skipped, so the list holds one to four distinct
            // days.
            std::vector<W> on{start.weekday()};
            for (int i = 0; i < 3; ++i) {
                const auto extra = static_cast<W>(pick(0, 6));
                if (std::find(on.begin(), on.end(), extra) == on.end()) on.push_back(extra);
            }
            std::sort(on.begin(), on.end());
            std::string byDay;
            for (const W day : on)
                byDay += std::string(byDay.empty() ? "" : ",") + days[MarkdownWeekdays::rawValue(day)];
            return {R{start, {}, Rec{Rec::Weekly{every, on}}, {}, {}},
                    fmt::format("FREQ=WEEKLY;INTERVAL={};BYDAY={}", every, byDay)};
        }
        case 2: {
            // Every month has days 1 to 28, so no month of the series lacks its day and the two
            // sides cannot differ over how to treat a short month.
            start.day = pick(1, 28);
            return {R{start, {}, Rec{Rec::Monthly{every, start.day}}, {}, {}},
                    fmt::format("FREQ=MONTHLY;INTERVAL={};BYMONTHDAY={}", every, start.day)};
        }
        case 3: {
            // One time in five this is -1, the last such weekday of the month, and otherwise the
            // first to fourth. A fifth is not drawn, because many months have none.
            const int64_t ordinal = pick(0, 4) == 4 ? -1 : pick(1, 4);
            const auto weekday = static_cast<W>(pick(0, 6));
            // Start on that weekday of the start month.
            const R probe{
                R::Day{start.year, start.month, 1}, {}, Rec{Rec::MonthlyWeekday{1, ordinal, weekday}}, {}, {}};
            // The probe repeats every month, so its first match from day 1 lies in the start month
            // itself: the first to fourth and the last of a weekday exist in every month. For the
            // second Sunday and a start of 2026-03-17 this moves the start to 2026-03-08.
            start = *probe.occurrenceOnOrAfter(probe.day);
            return {R{start, {}, Rec{Rec::MonthlyWeekday{every, ordinal, weekday}}, {}, {}},
                    fmt::format("FREQ=MONTHLY;INTERVAL={};BYDAY={}{}", every, ordinal,
                                days[MarkdownWeekdays::rawValue(weekday)])};
        }
        default:
            // February 29 is missing from common years, so a yearly rule starting there is kept
            // out of the comparison.
            if (start.month == 2 && start.day == 29) start.day = 28;
            return {R{start, {}, Rec{Rec::Yearly{every}}, {}, {}}, fmt::format("FREQ=YEARLY;INTERVAL={}", every)};
    }
}

// Turns a libical date into our day count, so that both series compare as plain integers.
int64_t dayNumber(const icaltimetype& time) { return R::Day{time.year, time.month, time.day}.daysSinceEpoch(); }

TEST(MarkdownReminderJudge, OccurrencesMatchLibical) {
    // The fixed seed gives the same rules on each run with the same standard library, so a failure
    // can be repeated.
    std::mt19937_64 random(20260308);
    int mismatches = 0;
    for (int rule = 0; rule < 2000; ++rule) {
        const Judged judged = randomRule(random);
        SCOPED_TRACE(judged.reminder.markdown(false) + " / " + judged.rrule);
        icalrecurrencetype recurrence = icalrecurrencetype_from_string(judged.rrule.c_str());
        // A DATE value read from text: a null date with its fields set by hand steps wrongly.
        const auto& day = judged.reminder.day;
        // The padding matters: 2026-03-08 must become 20260308, eight digits, to be read as a
        // DATE.
        const icaltimetype start =
            icaltime_from_string(fmt::format("{:04d}{:02d}{:02d}", day.year, day.month, day.day).c_str());
        icalrecur_iterator* iterator = icalrecur_iterator_new(recurrence, start);
        ASSERT_NE(iterator, nullptr);
        std::vector<int64_t> theirs;
        // A null time marks the end of libical's series; otherwise 50 occurrences are enough.
        for (icaltimetype next = icalrecur_iterator_next(iterator); !icaltime_is_null_time(next) && theirs.size() < 50;
             next = icalrecur_iterator_next(iterator)) {
            theirs.push_back(dayNumber(next));
        }
        // Freed before the next ASSERT, since a failing ASSERT returns from the test at once.
        icalrecur_iterator_free(iterator);
        // libical stops short of the year 2600; compare what it gives.
        ASSERT_GE(theirs.size(), 20u);

        std::vector<int64_t> ours;
        auto next = judged.reminder.occurrenceOnOrAfter(judged.reminder.day);
        while (next && ours.size() < theirs.size()) {
            ours.push_back(next->daysSinceEpoch());
            // The search includes the day it is given, so it must go on from the day after. Asking
            // again from the same day would return the same occurrence without end.
            next = judged.reminder.occurrenceOnOrAfter(*next->adding(1));
        }
        // Every differing rule is counted, but only the first three are reported in place, to keep
        // the output readable.
        if (ours != theirs && ++mismatches <= 3) ADD_FAILURE() << "first occurrences differ";

        // On or after and on or before random days inside the first 50 occurrences.
        for (int probe = 0; probe < 5; ++probe) {
            // x never passes the last known occurrence, so the lower bound below can be
            // dereferenced. The ten days before the first occurrence reach the case where nothing
            // lies on or before x.
            const int64_t x = std::uniform_int_distribution<int64_t>(theirs.front() - 10, theirs.back())(random);
            const auto after = std::lower_bound(theirs.begin(), theirs.end(), x);
            const auto ourAfter = judged.reminder.occurrenceOnOrAfter(R::Day::fromDaysSinceEpoch(x));
            // INT64_MIN stands for no answer, so a missing occurrence shows up as a failed
            // comparison and an empty optional is not dereferenced.
            EXPECT_EQ(ourAfter ? ourAfter->daysSinceEpoch() : INT64_MIN, *after) << x;
            // The upper bound is the first occurrence after x, so the one before it is the answer.
            // With occurrences 10, 17 and 24 and x = 17 it points at 24, and the expected day is
            // 17.
            const auto before = std::upper_bound(theirs.begin(), theirs.end(), x);
            const auto ourBefore = judged.reminder.occurrenceOnOrBefore(R::Day::fromDaysSinceEpoch(x));
            if (before == theirs.begin()) {
                EXPECT_FALSE(ourBefore) << x;
            } else {
                EXPECT_EQ(ourBefore ? ourBefore->daysSinceEpoch() : INT64_MIN, *(before - 1)) << x;
            }
        }
    }
    EXPECT_EQ(mismatches, 0);
}

// Random reminders within the text form's ranges.
R randomReminder(std::mt19937_64& random) {
    const auto pick = [&](int64_t low, int64_t high) {
        return std::uniform_int_distribution<int64_t>(low, high)(random);
    };
    const auto day = [&] {
        return R::Day::fromDaysSinceEpoch(
            pick(R::Day{1, 1, 1}.daysSinceEpoch(), R::Day{9999, 12, 31}.daysSinceEpoch()));
    };
    const auto time = [&]() -> std::optional<R::Time> {
        if (pick(0, 2) == 0) return std::nullopt;
        return R::Time{pick(0, 23), pick(0, 59)};
    };
    R reminder{day(), time(), std::nullopt, std::nullopt, std::nullopt};
    // Three times in four the interval is 1 to 3, so that an interval of one comes up often beside
    // the long ones.
    const int64_t every = pick(0, 3) == 0 ? pick(1, 999) : pick(1, 3);
    switch (pick(0, 6)) {
        case 0:
            break;
        case 1:
            reminder.recurrence = Rec{Rec::Daily{every}};
            break;
        case 2:
            reminder.recurrence = Rec{Rec::Weekdays{}};
            break;
        case 3: {
            // Each weekday is kept one time in three, so the list can also be empty, which is a
            // weekly rule that names no days. It follows the order of allCases, and the round trip
            // compares it in order.
            std::vector<W> on;
            for (const W weekday : MarkdownWeekdays::allCases) {
                if (pick(0, 2) == 0) on.push_back(weekday);
            }
            reminder.recurrence = Rec{Rec::Weekly{every, on}};
            break;
        }
        case 4:
            reminder.recurrence =
                Rec{Rec::Monthly{every, pick(0, 1) ? std::optional<int64_t>(pick(1, 31)) : std::nullopt}};
            break;
        case 5:
            reminder.recurrence =
                Rec{Rec::MonthlyWeekday{every, pick(0, 4) == 4 ? -1 : pick(1, 4), static_cast<W>(pick(0, 6))}};
            break;
        default:
            reminder.recurrence = Rec{Rec::Yearly{every}};
            break;
    }
    // A done day is drawn only beside a recurrence, a snooze with or without one. Both days are
    // independent of the reminder's own day and may lie before it; the text must carry them all
    // the same.
    if (reminder.recurrence && pick(0, 1)) reminder.done = day();
    if (pick(0, 2) == 0) reminder.snooze = R::Moment{day(), time()};
    return reminder;
}

TEST(MarkdownReminderJudge, RandomRoundTrips) {
    std::mt19937_64 random(29101);
    nlohmann::json all = nlohmann::json::array();
    for (int i = 0; i < 100000; ++i) {
        const R reminder = randomReminder(random);
        // The same reminder must come back from both the 12-hour and the 24-hour text.
        for (const bool twelve : {false, true}) {
            const auto again = R::parse(reminder.markdown(twelve));
            ASSERT_TRUE(again) << reminder.markdown(twelve);
            ASSERT_EQ(*again, reminder) << reminder.markdown(twelve);
        }
        const nlohmann::json json = reminder;
        ASSERT_EQ(json.get<R>(), reminder) << json.dump();
        if (reminder.recurrence) {
            ASSERT_EQ(Rec::parse(reminder.recurrence->description()), reminder.recurrence)
                << reminder.recurrence->description();
        }
        // The reminder's JSON is stored as a string inside the outer array, so python3 parses our
        // exact output by itself in a second step.
        if (i < 2000) all.push_back({{"token", reminder.markdown(false)}, {"json", json.dump()}});
    }
    // python3's json reads the JSON form field for field as our reader of the token does.
    testing::TemporaryDirectory folder;
    const auto file = folder.path() / "reminders.json";
    // The unnamed stream is closed at the end of this statement, so the file is complete before
    // python3 opens it.
    std::ofstream(file) << all.dump();
    // The script stands in single quotes on the command line, so it may contain none itself. It
    // looks inside each optional key it finds, so an absent value must be left out of the JSON and
    // not written as null.
    const auto result = testing::runCommand(
        "python3 -c 'import json,sys\n"
        "rows = json.load(open(sys.argv[1]))\n"
        "for row in rows:\n"
        "    value = json.loads(row[\"json\"])\n"
        "    day = value[\"day\"]\n"
        "    assert row[\"token\"].startswith(\"(@%04d-%02d-%02d\" % (day[\"year\"], day[\"month\"], day[\"day\"])), "
        "row\n"
        "    if \"time\" in value:\n"
        "        assert (\" %02d:%02d\" % (value[\"time\"][\"hour\"], value[\"time\"][\"minute\"])) in row[\"token\"], "
        "row\n"
        "    assert set(value) <= {\"day\", \"time\", \"recurrence\", \"snooze\", \"done\"}, row\n"
        "    if \"recurrence\" in value:\n"
        "        assert len(value[\"recurrence\"]) == 1, row\n"
        "    if \"done\" in value:\n"
        "        d = value[\"done\"]\n"
        "        assert (\", done %04d-%02d-%02d\" % (d[\"year\"], d[\"month\"], d[\"day\"])) in row[\"token\"], row\n"
        "    if \"snooze\" in value:\n"
        "        d = value[\"snooze\"][\"day\"]\n"
        "        assert (\", snoozed to %04d-%02d-%02d\" % (d[\"year\"], d[\"month\"], d[\"day\"])) in row[\"token\"], "
        "row\n"
        "print(len(rows))' " +
        file.string());
    EXPECT_TRUE(result.succeeded) << result.output;
    // The printed count shows that the loop went through all the rows and not an empty list.
    EXPECT_EQ(result.output, "2000\n");
}

}  // namespace
}  // namespace tovu
