/*
 * Parses small iCalendar texts and checks which occurrences `ICalendarDocument` lists for an
 * interval. The tests write event bodies, which `calendarText` wraps into a document with CRLF
 * line ends, and ask for its events with New York as the device's zone. Most results are compared
 * as the strings of `spans`, which check order, start, end and title at once. For clock changes
 * the expected starts come from a Python script that uses zoneinfo and runs as a separate process.
 */
#include "TovuPlatform/calendar/ICalendar.h"

#include "TovuTestSupport/Commands.h"
#include "TovuTestSupport/TemporaryDirectory.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <ctime>
#include <string>
#include <vector>

namespace tovu::platform {
namespace {

namespace fs = std::filesystem;
using tovu::testing::TemporaryDirectory;

// Floating times and all-day dates are read here.
const char* const deviceZone = "America/New_York";

// Counts seconds from 1 January 1970 in UTC: `utc(1970, 1, 2, 1)` is 86,400 + 3600 = 90,000.
std::int64_t utc(int year, int month, int day, int hour = 0, int minute = 0) {
    using namespace std::chrono;
    const sys_days date{std::chrono::year{year} / month / day};
    return duration_cast<seconds>(date.time_since_epoch() + hours{hour} + minutes{minute}).count();
}

// `body` has to end in a newline, or END:VCALENDAR would run into its last line.
std::string calendarText(const std::string& body) {
    std::string text = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Tovu tests//EN\r\n" + body + "END:VCALENDAR\r\n";
    // The bodies below are written with "\n"; the files they stand for end lines with CRLF.
    std::string crlf;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A line that already ends in CRLF, as the wrapper's own do, must not get a second CR.
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) crlf += '\r';
        crlf += text[i];
    }
    return crlf;
}

std::vector<ICalendarEvent> occurrences(const std::string& body, std::int64_t from, std::int64_t to) {
    const auto document = ICalendarDocument::parse(calendarText(body));
    // This is `EXPECT` because gtest's `ASSERT` macros return without a value and do not compile
    // in a function that returns one. The empty list then keeps a failed parse from being
    // dereferenced.
    EXPECT_TRUE(document);
    if (!document) return {};
    return document->events(Date::fromUnix(static_cast<double>(from)), Date::fromUnix(static_cast<double>(to)),
                            TimeZone::named(deviceZone), {}, std::nullopt);
}

// "start-end title" per occurrence, in Unix seconds, in the order given.
std::vector<std::string> spans(const std::vector<ICalendarEvent>& events) {
    std::vector<std::string> result;
    for (const auto& event : events) {
        result.push_back(std::to_string(static_cast<std::int64_t>(event.start->unixSeconds())) + "-" +
                         std::to_string(static_cast<std::int64_t>(event.end->unixSeconds())) + " " +
                         event.title.value_or(""));
    }
    return result;
}

// Has to write the same form as `spans`, because the two are compared as text.
std::string span(std::int64_t start, std::int64_t end, const std::string& title) {
    return std::to_string(start) + "-" + std::to_string(end) + " " + title;
}

// RDATEs of every form join the rule's starts; a start named twice is one occurrence, and EXDATE
// removes RDATEs as it removes the rule's starts.
TEST(ICalendarDocument, RDatesOfEveryFormJoinTheOccurrences) {
    // The rule gives 3, 10 and 17 March at 10:00 in Berlin. The EXDATE of 09:00 UTC names the same
    // moment as 10:00 CET and takes out the 17th; the RDATE of 11 April is taken out by an EXDATE
    // in its own zone. An RDATE that is no period lasts as long as the series' event, one hour.
    const std::string body =
        "BEGIN:VEVENT\n"
        "UID:series@example.org\n"
        "SUMMARY:Series\n"
        "DTSTART;TZID=Europe/Berlin:20260303T100000\n"
        "DTEND;TZID=Europe/Berlin:20260303T110000\n"
        "RRULE:FREQ=WEEKLY;COUNT=3\n"
        "RDATE;TZID=Europe/Berlin:20260404T110000,20260310T100000\n"
        "RDATE:20260405T120000Z\n"
        "RDATE:20260406T150000\n"
        "RDATE;VALUE=DATE:20260407\n"
        "RDATE;VALUE=PERIOD:20260408T090000Z/20260408T093000Z,20260409T090000Z/PT2H\n"
        "RDATE;TZID=Europe/Berlin;VALUE=PERIOD:20260410T100000/20260410T120000\n"
        "RDATE;TZID=Europe/Berlin:20260411T100000\n"
        "RDATE;TZID=Europe/Berlin:20260303T100000\n"
        "EXDATE;TZID=Europe/Berlin:20260411T100000\n"
        "EXDATE:20260317T090000Z\n"
        "END:VEVENT\n"
        "BEGIN:VEVENT\n"
        "UID:single@example.org\n"
        "SUMMARY:Single\n"
        "DTSTART:20260501T100000Z\n"
        "DURATION:PT1H\n"
        "RDATE:20260502T100000Z\n"
        "END:VEVENT\n"
        "BEGIN:VEVENT\n"
        "UID:days@example.org\n"
        "SUMMARY:Days\n"
        "DTSTART;VALUE=DATE:20260601\n"
        "RDATE;VALUE=DATE:20260603\n"
        "END:VEVENT\n";
    const std::int64_t hour = 3600;
    // The list goes event by event in the order of the file, and by time within each. An all-day
    // event without an end lasts one day, from midnight to midnight in New York, which is 04:00
    // UTC in summer.
    const std::vector<std::string> expected{
        span(utc(2026, 3, 3, 9), utc(2026, 3, 3, 10), "Series"),        // 10:00 CET, named by DTSTART and an RDATE
        span(utc(2026, 3, 10, 9), utc(2026, 3, 10, 10), "Series"),      // by the rule and an RDATE
        span(utc(2026, 4, 4, 9), utc(2026, 4, 4, 10), "Series"),        // 11:00 CEST
        span(utc(2026, 4, 5, 12), utc(2026, 4, 5, 13), "Series"),       // UTC
        span(utc(2026, 4, 6, 19), utc(2026, 4, 6, 20), "Series"),       // floating: 15:00 in New York
        span(utc(2026, 4, 7, 4), utc(2026, 4, 7, 4) + hour, "Series"),  // a date: its midnight in New York
        span(utc(2026, 4, 8, 9), utc(2026, 4, 8, 9, 30), "Series"),     // a period to its end
        span(utc(2026, 4, 9, 9), utc(2026, 4, 9, 11), "Series"),        // a period of a duration
        span(utc(2026, 4, 10, 8), utc(2026, 4, 10, 10), "Series"),      // a zoned period
        span(utc(2026, 5, 1, 10), utc(2026, 5, 1, 11), "Single"),
        span(utc(2026, 5, 2, 10), utc(2026, 5, 2, 11), "Single"),
        span(utc(2026, 6, 1, 4), utc(2026, 6, 2, 4), "Days"),
        span(utc(2026, 6, 3, 4), utc(2026, 6, 4, 4), "Days"),
    };
    EXPECT_EQ(spans(occurrences(body, utc(2026, 1, 1), utc(2027, 1, 1))), expected);
    // An interval holds the RDATEs that overlap it.
    EXPECT_EQ(spans(occurrences(body, utc(2026, 4, 5), utc(2026, 4, 8, 9, 15))),
              std::vector<std::string>(expected.begin() + 3, expected.begin() + 7));
}

// A series in a zone with clock changes: every start is its wall time in that zone, read with
// the offset in force before a change where the clock skips or repeats that time, as Python's
// zoneinfo reads it (fold=0).
TEST(ICalendarDocument, SeriesKeepTheirWallTimeAcrossClockChangesAsZoneinfoPlacesThem) {
    if (!testing::runCommand("python3 -c 'import zoneinfo'").succeeded)
        GTEST_SKIP() << "python3 with zoneinfo is needed";
    // A VTIMEZONE of the file's own, as calendar programs write them.
    const std::string ownBerlin =
        "BEGIN:VTIMEZONE\nTZID:Europe/Berlin\n"
        "BEGIN:DAYLIGHT\nTZOFFSETFROM:+0100\nTZOFFSETTO:+0200\nTZNAME:CEST\nDTSTART:19700329T020000\n"
        "RRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=-1SU\nEND:DAYLIGHT\n"
        "BEGIN:STANDARD\nTZOFFSETFROM:+0200\nTZOFFSETTO:+0100\nTZNAME:CET\nDTSTART:19701025T030000\n"
        "RRULE:FREQ=YEARLY;BYMONTH=10;BYDAY=-1SU\nEND:STANDARD\nEND:VTIMEZONE\n";
    // A zero `count` selects `until`, and a zero `from` stands for the start of 2018. Two readings
    // of 02:30 in Berlin: on 29 March 2026 the clock skips it, and the earlier offset +01:00 gives
    // 01:30 UTC; on 25 October it comes twice, and the earlier offset +02:00 gives 00:30 UTC.
    const struct Case {
        const char* label;
        const char* zone;  // none: floating, read in the device's zone
        const char* start;
        int step;  // days
        int count;
        // UNTIL includes the moment it names: 07:30 UTC on 1 April is 09:30 in Berlin, a start
        // that must still be listed.
        std::int64_t until;  // when there is no count
        std::int64_t from;   // the interval's start
        bool ownZone;
    } cases[] = {
        {"Berlin, daily over the gap", "Europe/Berlin", "2026-03-27T02:30:00", 1, 5, 0, 0, false},
        {"Berlin, Sundays over the gap", "Europe/Berlin", "2026-03-22T02:30:00", 7, 4, 0, 0, false},
        {"Berlin, daily over the repeated hour", "Europe/Berlin", "2026-10-23T02:30:00", 1, 5, 0, 0, false},
        {"Berlin of the file's VTIMEZONE, daily over the gap", "Europe/Berlin", "2026-03-27T02:30:00", 1, 5, 0, 0,
         true},
        {"Berlin, until a UTC moment, asked from within", "Europe/Berlin", "2026-03-01T02:30:00", 1, 0,
         utc(2026, 4, 10, 0, 30), utc(2026, 3, 28), false},
        {"Berlin, until the UTC moment of the last start", "Europe/Berlin", "2026-03-25T09:30:00", 1, 0,
         utc(2026, 4, 1, 7, 30), 0, false},
        {"New York, daily over the gap", "America/New_York", "2026-03-06T02:30:00", 1, 5, 0, 0, false},
        {"New York, daily over the repeated hour", "America/New_York", "2026-10-30T01:30:00", 1, 4, 0, 0, false},
        {"floating in New York, daily over the gap", nullptr, "2026-03-06T02:30:00", 1, 5, 0, 0, false},
        {"Sao Paulo, daily over the midnight gap", "America/Sao_Paulo", "2018-11-02T00:30:00", 1, 5, 0, 0, false},
        {"Sao Paulo, Sundays over the midnight gap", "America/Sao_Paulo", "2018-10-28T00:15:00", 7, 4, 0, 0, false},
        {"Sao Paulo, daily over the repeated hour", "America/Sao_Paulo", "2019-02-14T23:30:00", 1, 5, 0, 0, false},
        {"Lord Howe, daily over the half-hour gap", "Australia/Lord_Howe", "2026-10-02T02:15:00", 1, 5, 0, 0, false},
        {"Lord Howe, daily over the repeated half hour", "Australia/Lord_Howe", "2026-04-03T01:45:00", 1, 5, 0, 0,
         false},
    };
    TemporaryDirectory folder;
    auto list = nlohmann::json::array();
    for (const auto& c : cases) {
        // The script is given a zone by name, so a floating case is sent with the device's.
        nlohmann::json entry{{"zone", c.zone ? c.zone : deviceZone}, {"start", c.start}, {"step", c.step}};
        if (c.count > 0)
            entry["count"] = c.count;
        else
            entry["until"] = c.until;
        list.push_back(entry);
    }
    testing::writeFile(folder / "cases.json", list.dump());
    const auto python = testing::runCommand(
        "python3 '" +
        (testing::sourceRoot() / "packages/TovuPlatform/Tests/calendar/zoneinfo_occurrences.py").string() + "' '" +
        (folder / "cases.json").string() + "' '" + (folder / "table.json").string() + "'");
    ASSERT_TRUE(python.succeeded);
    const auto table = nlohmann::json::parse(testing::readFile(folder / "table.json"));
    // The results are paired with the cases by index below, so a table of another length must stop
    // the test here.
    ASSERT_EQ(table.size(), std::size(cases));

    // Turns "2026-03-27T02:30:00" into the iCalendar form "20260327T023000".
    const auto compact = [](std::string text) {
        std::erase_if(text, [](char c) { return c == '-' || c == ':'; });
        return text;
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        // Only steps of 1 and 7 days have a rule here; another step would be written as DAILY
        // while Python received the real number.
        std::string rule = std::string("RRULE:FREQ=") + (c.step == 7 ? "WEEKLY" : "DAILY");
        if (c.count > 0) {
            rule += ";COUNT=" + std::to_string(c.count);
        } else {
            const std::time_t until = static_cast<std::time_t>(c.until);
            char written[32];
            // UNTIL is written in UTC with a Z, for example 20260401T073000Z; these 16 characters
            // and the terminator fit the buffer.
            std::strftime(written, sizeof written, "%Y%m%dT%H%M%SZ", std::gmtime(&until));
            rule += std::string(";UNTIL=") + written;
        }
        const std::string body = (c.ownZone ? ownBerlin : "") + "BEGIN:VEVENT\nUID:case@example.org\nSUMMARY:Case\n" +
                                 (c.zone ? std::string("DTSTART;TZID=") + c.zone + ":" : std::string("DTSTART:")) +
                                 compact(c.start) + "\nDURATION:PT30M\n" + rule + "\nEND:VEVENT\n";
        const std::int64_t from = c.from > 0 ? c.from : utc(2018, 1, 1);
        std::vector<std::int64_t> expected;
        for (const auto& start : table[i]) {
            // 1800 is the event's 30 minutes, so a start is kept when its event ends after `from`.
            // For an interval from 28 March 00:00 UTC, the event of 27 March, over at 02:00 UTC
            // that day, is left out, and the one starting at 01:30 UTC on the 28th stays.
            if (start.get<std::int64_t>() + 1800 > from) expected.push_back(start.get<std::int64_t>());
        }
        std::vector<std::int64_t> ours;
        for (const auto& event : occurrences(body, from, utc(2028, 1, 1))) {
            ours.push_back(static_cast<std::int64_t>(event.start->unixSeconds()));
            EXPECT_EQ(event.end->unixSeconds() - event.start->unixSeconds(), 1800) << c.label;
        }
        // Two empty lists would compare equal and prove nothing.
        EXPECT_FALSE(expected.empty()) << c.label;
        EXPECT_EQ(ours, expected) << c.label;
    }
}

// An instance of its own (RECURRENCE-ID) is listed among its series' occurrences in time order,
// wherever it stands in the file.
TEST(ICalendarDocument, AnInstanceOfItsOwnIsListedInItsSeriesInTimeOrder) {
    const std::string series =
        "BEGIN:VEVENT\nUID:weekly@example.org\nSUMMARY:Weekly\nDTSTART:20260302T090000Z\nDURATION:PT1H\n"
        "RRULE:FREQ=WEEKLY;COUNT=4\nEND:VEVENT\n";
    // RECURRENCE-ID names the start this instance replaces. The rule gives 2, 9, 16 and 23 March;
    // the 16th disappears, and the DTSTART of 5 March sorts the instance between the 2nd and the
    // 9th.
    const std::string moved =
        "BEGIN:VEVENT\nUID:weekly@example.org\nSUMMARY:Moved\nRECURRENCE-ID:20260316T090000Z\nDTSTART:"
        "20260305T090000Z\n"
        "DURATION:PT1H\nEND:VEVENT\n";
    const std::string other =
        "BEGIN:VEVENT\nUID:other@example.org\nSUMMARY:Other\nDTSTART:20260301T090000Z\nDURATION:PT1H\nEND:VEVENT\n";
    // No series with this UID stands in the file. The instance is listed all the same, at its
    // DTSTART of 10:00 and not at the 09:00 it names.
    const std::string orphan =
        "BEGIN:VEVENT\nUID:orphan@example.org\nSUMMARY:Orphan\nRECURRENCE-ID:20260310T090000Z\nDTSTART:"
        "20260310T100000Z\n"
        "DURATION:PT1H\nEND:VEVENT\n";
    const std::int64_t hour = 3600;
    const auto at = [&](int day, const std::string& title) {
        return span(utc(2026, 3, day, 9), utc(2026, 3, day, 9) + hour, title);
    };
    const std::vector<std::string> weekly{at(2, "Weekly"), at(5, "Moved"), at(9, "Weekly"), at(23, "Weekly")};
    std::vector<std::string> expected = weekly;
    expected.push_back(at(1, "Other"));
    expected.push_back(span(utc(2026, 3, 10, 10), utc(2026, 3, 10, 11), "Orphan"));
    EXPECT_EQ(spans(occurrences(series + other + moved + orphan, utc(2026, 1, 1), utc(2027, 1, 1))), expected);
    // The moved instance now stands first in the file, yet "Other" is expected before the whole
    // series: the series' own event sets the place, not its instance.
    expected = {at(1, "Other")};
    expected.insert(expected.end(), weekly.begin(), weekly.end());
    EXPECT_EQ(spans(occurrences(moved + other + series, utc(2026, 1, 1), utc(2027, 1, 1))), expected);
}

// Text values keep the white space they end with, also across a folded line; other lines with
// trailing white space still read.
TEST(ICalendarDocument, TextValuesKeepTheirTrailingWhiteSpace) {
    // A line break followed by a space is a fold, and reading removes just these two. The line
    // holding a single space therefore adds nothing and leaves the space after "4" at the value's
    // end, while "Folded " and "across lines" join with one space. In the description the literal
    // yields two backslashes and a tab, and the pair reads as one backslash.
    const auto document = ICalendarDocument::parse(calendarText(
        "X-WR-CALNAME:Team \n"
        "BEGIN:VEVENT  \n"
        "UID:spaces@example.org \n"
        "SUMMARY:Standup  \n"
        "DESCRIPTION:Ends in a tab and an escaped backslash\\\\\t\n"
        "LOCATION;LANGUAGE=en:Room\\, 4 \n"
        " \n"
        "DTSTART:20260302T090000Z \n"
        "DURATION:PT1H\n"
        "END:VEVENT \n"
        "BEGIN:VEVENT\nUID:plain@example.org\nSUMMARY:Folded \n across lines\nDTSTART:20260303T090000Z\nEND:VEVENT\n"));
    ASSERT_TRUE(document);
    EXPECT_EQ(document->calendarName(), "Team ");
    const auto events = document->events(Date::fromUnix(static_cast<double>(utc(2026, 3, 1))),
                                         Date::fromUnix(static_cast<double>(utc(2026, 3, 4))),
                                         TimeZone::named(deviceZone), {}, std::nullopt);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].title, "Standup  ");
    EXPECT_EQ(events[0].notes, "Ends in a tab and an escaped backslash\\\t");
    EXPECT_EQ(events[0].location, "Room, 4 ");
    // Unlike the title and the location, the UID is expected without the space that ended its
    // line.
    EXPECT_EQ(events[0].identifier, "spaces@example.org");
    EXPECT_EQ(events[0].start->unixSeconds(), static_cast<double>(utc(2026, 3, 2, 9)));
    EXPECT_EQ(events[1].title, "Folded across lines");
}

}  // namespace
}  // namespace tovu::platform
