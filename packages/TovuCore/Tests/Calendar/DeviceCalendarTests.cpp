/*
 * Checks how DeviceCalendar turns .ics files into events, with ical.js run under node as the
 * reference for recurrences. Each test builds a Calendar, which keeps its own settings in a
 * temporary folder and lists the sources there; the calendar takes its sources from those
 * settings, so a test can change them midway. Expected times are built in UTC while the device
 * zone is fixed, so the machine's own zone plays no part. The later tests cover access, matching a
 * recording to a meeting, and oversized or malformed files.
 */
#include "TovuCore/Calendar/DeviceCalendar.h"

#include "TovuPlatform/defaults/UserDefaults.h"
#include "TovuTestSupport/Commands.h"
#include "TovuTestSupport/Slowdown.h"
#include "TovuTestSupport/TemporaryDirectory.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <algorithm>
#include <ctime>
#include <fstream>
#include <limits>

namespace tovu {
namespace {

using testing::TemporaryDirectory;
namespace fs = std::filesystem;

// Given both to the calendar under test and, as TZ, to the node script, so that floating times and
// whole days mean the same instants on both sides.
const std::string zone = "America/New_York";

fs::path fixtures() { return testing::sourceRoot() / "testdata/calendar"; }

Date utc(int year, int month, int day, int hour = 0, int minute = 0) {
    std::tm parts{};
    // std::tm counts years from 1900 and months from 0, so March 2026 is stored as 126 and 2.
    parts.tm_year = year - 1900;
    parts.tm_mon = month - 1;
    parts.tm_mday = day;
    parts.tm_hour = hour;
    parts.tm_min = minute;
    // timegm reads the parts as UTC; mktime would apply the zone of the machine running the test.
    return Date::fromUnix(static_cast<double>(timegm(&parts)));
}

struct Calendar {
    // The three members are built in this order and each needs the one before it: the settings
    // live in the folder, and the calendar reads the settings.
    TemporaryDirectory folder;
    platform::UserDefaults defaults{folder.path(), "calendar.tests"};
    DeviceCalendar calendar{defaults, platform::TimeZone::named(zone)};

    // The default sources mix two files with a folder, whose files are read as well.
    explicit Calendar(const std::vector<fs::path>& sources = {fixtures() / "work.ics", fixtures() / "home.ics",
                                                              fixtures() / "shared"}) {
        setSources(sources);
        defaults.set(DeviceCalendar::ownAddressesKey, nlohmann::json::array({"mailto:Me@example.org"}));
    }

    void setSources(const std::vector<fs::path>& sources) {
        auto list = nlohmann::json::array();
        for (const auto& source : sources) list.push_back(source.string());
        defaults.set(DeviceCalendar::sourcesKey, list);
    }
};

// One comparable line per occurrence, as the ical.js script prints them.
std::vector<std::string> lines(const std::vector<CalendarEvent>& events) {
    std::vector<std::string> result;
    for (const auto& event : events) {
        // A person without an address adds a null, so the number and order of participants are
        // compared too.
        auto addresses = nlohmann::json::array();
        for (const auto& person : event.participants)
            addresses.push_back(person.email ? nlohmann::json(*person.email) : nlohmann::json());
        // The JSON object keeps its keys sorted, so equal events give equal strings whatever order
        // the fields are listed in.
        result.push_back(nlohmann::json({{"uid", event.identifier.value_or("")},
                                         {"start", static_cast<long long>(event.start.unixSeconds())},
                                         {"end", static_cast<long long>(event.end.unixSeconds())},
                                         {"title", event.title},
                                         {"addresses", addresses}})
                             .dump());
    }
    // Sorting removes differences in order between the two sides. Duplicates stay, so an
    // occurrence reported twice is noticed.
    std::sort(result.begin(), result.end());
    return result;
}

std::vector<std::string> icaljs(Date from, Date to, const std::vector<fs::path>& files) {
    // Paths go between single quotes in a shell command, so a path that itself contains a single
    // quote would break it.
    std::string command = "TZ=" + zone + " node '" +
                          (testing::sourceRoot() / "packages/TovuCore/Tests/Calendar/icaljs_events.mjs").string() +
                          "' '" + (testing::sourceRoot() / "third_party/node_modules/ical.js/dist/ical.js").string() +
                          "' " + std::to_string(static_cast<long long>(from.unixSeconds())) + " " +
                          std::to_string(static_cast<long long>(to.unixSeconds()));
    for (const auto& file : files) command += " '" + file.string() + "'";
    const auto output = testing::runCommand(command);
    // EXPECT and not ASSERT, because ASSERT returns without a value and this function has to
    // return one.
    EXPECT_TRUE(output.succeeded) << command << "\n" << output.output;
    std::vector<std::string> result;
    std::istringstream stream(output.output);
    for (std::string line; std::getline(stream, line);) {
        // Parsing and dumping again gives the script's lines the key order and spacing that
        // lines() produces, so the strings can be compared directly.
        if (!line.empty()) result.push_back(nlohmann::json::parse(line).dump());
    }
    std::sort(result.begin(), result.end());
    return result;
}

TEST(DeviceCalendar, OccurrencesEqualThoseOfIcalJs) {
    Calendar calendar;
    // The script gets the files of the shared folder by name, while the calendar is given the
    // folder, so a new file in that folder has to be added here as well.
    const std::vector<fs::path> files{fixtures() / "work.ics", fixtures() / "home.ics", fixtures() / "shared/call.ics",
                                      fixtures() / "shared/lunch.ics"};
    const struct {
        const char* label;
        Date from;
        Date to;
    } intervals[] = {
        {"two months across the clock change", utc(2026, 3, 1), utc(2026, 5, 1)},
        {"one day", utc(2026, 3, 11), utc(2026, 3, 12)},
        {"the moved standup's old slot", utc(2026, 3, 23, 8, 30), utc(2026, 3, 23, 9)},
        {"the moved standup's new slot", utc(2026, 3, 24, 10), utc(2026, 3, 24, 10, 15)},
        {"years after the first occurrence", utc(2030, 1, 1), utc(2030, 2, 1)},
    };
    for (const auto& interval : intervals) {
        const auto ours = lines(calendar.calendar.events({interval.from, interval.to}));
        EXPECT_EQ(ours, icaljs(interval.from, interval.to, files)) << interval.label;
        // Two empty lists would be equal and prove nothing. Only the slot that the standup moved
        // away from may be empty.
        EXPECT_FALSE(ours.empty() && std::string(interval.label) != "the moved standup's old slot") << interval.label;
    }
}

// Dates an event adds to its rule (zoned, UTC and floating) are occurrences as ical.js finds them.
TEST(DeviceCalendar, AddedDatesAreOccurrencesAsIcalJsFindsThem) {
    // The added dates use three forms: 11:00 in Berlin, 09:00 in UTC, and 15:00 without a zone,
    // which is 19:00 UTC in the device's zone.
    TemporaryDirectory extra;
    testing::writeFile(
        extra / "added.ics",
        "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Tovu tests//EN\r\nBEGIN:VEVENT\r\nUID:added-9@example.org\r\n"
        "DTSTAMP:20260201T000000Z\r\nDTSTART;TZID=Europe/Berlin:20260303T110000\r\n"
        "DTEND;TZID=Europe/Berlin:20260303T120000\r\nRRULE:FREQ=WEEKLY;INTERVAL=2;BYDAY=TU,TH;COUNT=12\r\n"
        "RDATE;TZID=Europe/Berlin:20260404T110000\r\nRDATE:20260406T090000Z\r\nRDATE:20260407T150000\r\n"
        "SUMMARY:Planning\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n");
    const std::vector<fs::path> files{fixtures() / "work.ics", fixtures() / "home.ics", fixtures() / "shared/call.ics",
                                      fixtures() / "shared/lunch.ics", extra / "added.ics"};
    Calendar calendar({fixtures() / "work.ics", fixtures() / "home.ics", fixtures() / "shared", extra / "added.ics"});
    const auto ours = lines(calendar.calendar.events({utc(2026, 3, 1), utc(2026, 5, 1)}));
    EXPECT_EQ(ours, icaljs(utc(2026, 3, 1), utc(2026, 5, 1), files));
    // The rule gives 12 occurrences, on Tuesday and Thursday of every second week from 3 March.
    // Ten fall before 1 May and two in mid-May, outside the interval; with the three added dates
    // that makes 13.
    EXPECT_EQ(std::count_if(ours.begin(), ours.end(),
                            [](const std::string& line) { return line.find("added-9@") != std::string::npos; }),
              13);
}

TEST(DeviceCalendar, EventsCarryTheirPeopleAndCalendar) {
    Calendar calendar;
    const auto events = calendar.calendar.events({utc(2026, 3, 2), utc(2026, 3, 3)});
    const auto standup =
        std::find_if(events.begin(), events.end(), [](const CalendarEvent& e) { return e.title == "Standup"; });
    // An ASSERT, since the lines below dereference the iterator.
    ASSERT_NE(standup, events.end());
    EXPECT_EQ(standup->identifier, "standup-1@example.org");
    EXPECT_EQ(standup->calendarTitle, "Work");
    EXPECT_EQ(standup->notes, "Daily sync, short");
    EXPECT_EQ(standup->location, "Room 4");
    EXPECT_EQ(standup->url, "https://example.org/standup");
    EXPECT_EQ(standup->start, utc(2026, 3, 2, 8, 30));  // 09:30 in Berlin in winter
    // The size has to be settled before the indexing below.
    ASSERT_EQ(standup->participants.size(), 4u);
    EXPECT_EQ(standup->participants[0], (CalendarParticipant{"River Lee", "river@example.org", false}));
    // The flag is true for this person alone, whose address equals the configured one once the
    // scheme and the capital are set aside.
    EXPECT_EQ(standup->participants[1], (CalendarParticipant{"Me Myself", "me@example.org", true}));
    EXPECT_EQ(standup->participants[2],
              (CalendarParticipant{"Phone Only", std::nullopt, false}));  // not a mail address
    EXPECT_EQ(standup->participants[3],
              (CalendarParticipant{"Maple Stone", "maple.stone@example.org", false}));  // organiser last

    // After the clock change the standup stays at 09:30 in Berlin.
    const auto april = calendar.calendar.events({utc(2026, 4, 6), utc(2026, 4, 7)});
    ASSERT_EQ(april.size(), 1u);
    // Berlin is at UTC+2 by then, so 09:30 is 07:30 UTC, one hour earlier than on 2 March.
    EXPECT_EQ(april[0].start, utc(2026, 4, 6, 7, 30));

    const auto day = calendar.calendar.events({utc(2026, 3, 11), utc(2026, 3, 12)});
    const auto untitled = std::find_if(day.begin(), day.end(),
                                       [](const CalendarEvent& e) { return e.identifier == "untitled-5@example.org"; });
    ASSERT_NE(untitled, day.end());
    EXPECT_EQ(untitled->title, "Untitled event");
    // The title equals the file's name without its extension, as it also does further down for
    // storm.ics, which declares no name.
    EXPECT_EQ(untitled->calendarTitle, "home");
    const auto holiday = std::find_if(day.begin(), day.end(), [](const CalendarEvent& e) { return e.isAllDay; });
    ASSERT_NE(holiday, day.end());
    EXPECT_EQ(holiday->start, utc(2026, 3, 10, 4));  // midnight in New York
    // The end is the midnight after the last day, so the event covers 10 and 11 March. It is found
    // although it starts before the interval does.
    EXPECT_EQ(holiday->end, utc(2026, 3, 12, 4));
    const auto floating = std::find_if(day.begin(), day.end(),
                                       [](const CalendarEvent& e) { return e.identifier == "floating-6@example.org"; });
    ASSERT_NE(floating, day.end());
    EXPECT_EQ(floating->start, utc(2026, 3, 11, 19));  // 15:00 in the device's zone

    const auto lunch = calendar.calendar.event("lunch-8@example.org");
    ASSERT_TRUE(lunch);
    EXPECT_EQ(lunch->calendarTitle, "shared");
    const auto recurring = calendar.calendar.event("standup-1@example.org");
    ASSERT_TRUE(recurring);
    EXPECT_EQ(recurring->title, "Standup");
    // Looked up by identifier, without an interval, a recurring event is answered with its first
    // occurrence.
    EXPECT_EQ(recurring->start, utc(2026, 3, 2, 8, 30));
    EXPECT_FALSE(calendar.calendar.event("nobody@example.org"));
}

TEST(DeviceCalendar, CalendarNamesInCodePointOrder) {
    TemporaryDirectory extra;
    // This file declares a name and has no events; its name must still be listed.
    testing::writeFile(extra / "upper.ics",
                       "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nX-WR-CALNAME:Shared\r\nEND:VCALENDAR\r\n");
    Calendar calendar({fixtures() / "work.ics", fixtures() / "shared", fixtures() / "home.ics", extra / "upper.ics",
                       fixtures() / "work.ics", extra / "missing.ics"});
    // The source listed twice gives its name twice, and the missing file gives none. Capitals sort
    // first because S (53) and W (57) come before h (68) in code points.
    EXPECT_EQ(calendar.calendar.calendarNames(),
              (std::vector<std::string>{"Shared", "Work", "Work", "home", "shared"}));
}

TEST(DeviceCalendar, AccessFollowsSourcesAndTheUsersAnswer) {
    // The vector type is spelled out to pass an empty list of sources instead of falling back on
    // the default fixtures.
    Calendar calendar(std::vector<fs::path>{});
    const std::pair week{utc(2026, 3, 1), utc(2026, 3, 8)};
    // A stored but empty list of sources counts as no decision yet, not as a refusal.
    EXPECT_EQ(DeviceCalendar::access(calendar.defaults), DeviceCalendar::Access::undecided);
    EXPECT_TRUE(calendar.calendar.events(week).empty());
    EXPECT_TRUE(calendar.calendar.calendarNames().empty());
    EXPECT_FALSE(calendar.calendar.requestAccess());  // no prompt to ask with

    int asked = 0;
    calendar.calendar.setPrompt([&] {
        ++asked;
        return false;
    });
    EXPECT_EQ(calendar.calendar.agentEvents(week), AgentCalendarReading::accessDenied());
    EXPECT_EQ(asked, 1);
    // The refusal is read back from the settings, so it outlives the question that led to it.
    EXPECT_EQ(DeviceCalendar::access(calendar.defaults), DeviceCalendar::Access::denied);
    // Once answered, the agent never asks again.
    EXPECT_EQ(calendar.calendar.agentEvent("standup-1@example.org"), AgentCalendarReading::accessDenied());
    EXPECT_EQ(asked, 1);

    // Listing a source grants access.
    calendar.setSources({fixtures() / "work.ics"});
    // Access is granted although the stored answer was a refusal: a listed source outweighs it.
    EXPECT_EQ(DeviceCalendar::access(calendar.defaults), DeviceCalendar::Access::granted);
    // With access, an unknown identifier gives an empty result, which the agent can tell from a
    // denied one.
    EXPECT_EQ(calendar.calendar.agentEvent("nobody@example.org"), AgentCalendarReading::found({}));
    EXPECT_EQ(calendar.calendar.agentEvent("standup-1@example.org").events.size(), 1u);
    EXPECT_FALSE(calendar.calendar.agentEvents(week).events.empty());
    EXPECT_EQ(asked, 1);

    // A prompt that lets the user pick the calendars answers the first agent question.
    Calendar fresh(std::vector<fs::path>{});
    // The prompt changes the sources while the agent's question is still being answered, so the
    // list has to be read after the prompt returns; otherwise the first question would find
    // nothing.
    fresh.calendar.setPrompt([&] {
        fresh.setSources({fixtures() / "home.ics"});
        return true;
    });
    const auto reading = fresh.calendar.agentEvents({utc(2026, 3, 11), utc(2026, 3, 12)});
    EXPECT_EQ(reading.kind, AgentCalendarReading::Kind::events);
    EXPECT_EQ(reading.events.size(), 3u);
    EXPECT_TRUE(fresh.calendar.requestAccess());
}

TEST(DeviceCalendar, InvitesAndTheLikeliestMeeting) {
    Calendar calendar;
    // A recording of the first standup.
    const std::pair recording{utc(2026, 3, 2, 8, 35), utc(2026, 3, 2, 9)};
    // The recording starts at 08:35, five minutes into the standup of 08:30, and is still matched
    // to it.
    const auto snapshot = calendar.calendar.snapshot(recording, {{"river@example.org", "River"}});
    ASSERT_TRUE(snapshot);
    EXPECT_EQ(snapshot->title, "Standup");
    EXPECT_EQ(snapshot->eventIdentifier, "standup-1@example.org");
    EXPECT_EQ(snapshot->calendarTitle, "Work");
    const auto invites = calendar.calendar.invites(recording, {});
    ASSERT_EQ(invites.size(), 1u);
    EXPECT_EQ(invites[0].title, "Standup");
    // At the same hour a day later nothing fits, and the result must be empty rather than the
    // nearest meeting.
    EXPECT_FALSE(calendar.calendar.snapshot({utc(2026, 3, 3, 8, 35), utc(2026, 3, 3, 9)}, {}));
}

// Recurrences without end, absurd counts and huge or odd files are bounded; the rest is read.
TEST(DeviceCalendar, HostileFilesAreBounded) {
    TemporaryDirectory folder;
    // Each event lasts one second from the start of 2000, and its identifier doubles as its title,
    // so occurrences can be counted by title.
    const auto event = [](const std::string& uid, const std::string& rule) {
        return "BEGIN:VEVENT\r\nUID:" + uid +
               "\r\nDTSTART:20000101T000000Z\r\nDTEND:20000101T000001Z\r\nRRULE:" + rule + "\r\nSUMMARY:" + uid +
               "\r\nEND:VEVENT\r\n";
    };
    testing::writeFile(folder / "storm.ics", "BEGIN:VCALENDAR\r\nVERSION:2.0\r\n" + event("secondly", "FREQ=SECONDLY") +
                                                 event("counted", "FREQ=SECONDLY;COUNT=1000000000") +
                                                 event("minutely", "FREQ=MINUTELY;INTERVAL=1") + "END:VCALENDAR\r\n");
    {
        std::ofstream big(folder / "big.ics", std::ios::binary);
        big << "BEGIN:VCALENDAR\r\nVERSION:2.0\r\n";
        // Each line is 1,001 bytes, and 51,200 of them make about 51 MB. The file is well formed,
        // so its size is what keeps it out of the names expected below.
        const std::string filler = "X-FILLER:" + std::string(990, 'x') + "\r\n";
        for (int i = 0; i < 50 * 1024; ++i) big << filler;
        big << "END:VCALENDAR\r\n";
    }
    // The length of 17 is given because the text starts with a NUL, at which a C string would
    // already end.
    testing::writeFile(folder / "garbage.ics", std::string("\0\xff not a calendar", 17));
    // Opening a named pipe for reading normally blocks until someone writes to it, and nobody does
    // here, so reading it like a regular file would hang the test.
    ASSERT_EQ(::mkfifo((folder / "pipe.ics").c_str(), 0600), 0);
    Calendar calendar({folder / "storm.ics", folder / "big.ics", folder / "garbage.ics", folder / "pipe.ics",
                       fixtures() / "home.ics"});

    // Processor time is measured rather than elapsed time, so other work on the machine does not
    // count against the limit.
    const auto cpuBefore = std::clock();
    const auto events = calendar.calendar.events({utc(2026, 3, 11), utc(2026, 3, 11, 0, 1)});
    const double cpuSeconds = static_cast<double>(std::clock() - cpuBefore) / CLOCKS_PER_SEC;
    EXPECT_LT(cpuSeconds, testing::scaled(10.0));
    std::map<std::string, int> counts;
    // The interval is one minute and leaves out its end, so the one-second event starts 60 times
    // in it. The occurrence that ends exactly at the interval's start is not counted.
    for (const auto& found : events) counts[found.title] += 1;
    // Without a count the expansion starts near the interval; a count is honoured from the start
    // only up to the per-event limit, which ends decades before the interval.
    EXPECT_EQ(counts["secondly"], 60);
    EXPECT_EQ(counts["minutely"], 1);
    // Ten thousand occurrences one second apart end at 02:46:40 on the first day of 2000, so none
    // reaches 2026. Looking up a missing title gives 0.
    EXPECT_EQ(counts["counted"], 0);
    EXPECT_EQ(counts["Two days off"], 1);  // the good file is still read
    // The large file, the garbage and the pipe contribute no name, so they do not count as
    // calendars.
    EXPECT_EQ(calendar.calendar.calendarNames(), (std::vector<std::string>{"home", "storm"}));
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // NaN compares false with everything, so such an interval has to be caught, and it gives no
    // events.
    EXPECT_TRUE(calendar.calendar.events({Date::fromUnix(nan), utc(2026, 3, 12)}).empty());
    // An open start reaches back to the first occurrence, and then stops at the per-event limit.
    std::map<std::string, int> allBefore;
    for (const auto& found :
         calendar.calendar.events({Date::fromUnix(-std::numeric_limits<double>::infinity()), utc(2026, 3, 11, 0, 1)})) {
        allBefore[found.title] += 1;
    }
    EXPECT_EQ(allBefore["secondly"], 10000);
    EXPECT_EQ(allBefore["counted"], 10000);
    // That is 12 + 12 + 2 occurrences; the one on 15 March 2026 lies beyond the interval's end.
    EXPECT_EQ(allBefore["Rent"], 26);  // the 15th of each month from January 2024 to February 2026
}

TEST(DeviceCalendar, EndLinesClosingNothingAreReadPastWithoutAWord) {
    const auto calendarOf = [](const std::string& uid, const std::string& title) {
        return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VEVENT\r\nUID:" + uid +
               "\r\nDTSTART:20260311T120000Z\r\nDTEND:20260311T130000Z\r\nSUMMARY:" + title +
               "\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
    };
    const std::string lunch = calendarOf("lunch@example.org", "Lunch");
    // Opens with an END that closes nothing, so this row tests the stray line and the unusual line
    // breaks together.
    std::string carriageReturns = "END:VTODO\r\n" + lunch;
    // Each pass removes the line feed of one pair and keeps its carriage return, so the search
    // finds fewer pairs each time and ends when none is left.
    for (std::size_t at = 0; (at = carriageReturns.find("\r\n", at)) != std::string::npos;)
        carriageReturns.erase(at + 1, 1);
    const struct {
        const char* label;
        std::string text;
        // List these in sorted order, because the titles found are sorted before the comparison.
        std::vector<std::string> titles;
    } cases[] = {
        {"before the calendar", "END:VEVENT\r\n" + lunch, {"Lunch"}},
        {"after it, in lower case with a parameter", lunch + "end ;X-A=1:VCALENDAR\r\n", {"Lunch"}},
        {"between two calendars",
         lunch + "END:VEVENT\r\nEND:VCALENDAR\r\n" + calendarOf("dinner@example.org", "Dinner"),
         {"Dinner", "Lunch"}},
        {"in a file of carriage returns only", carriageReturns, {"Lunch"}},
    };
    for (const auto& c : cases) {
        TemporaryDirectory folder;
        testing::writeFile(folder / "calendar.ics", c.text);
        Calendar calendar({folder / "calendar.ics"});
        ::testing::internal::CaptureStderr();
        const auto events = calendar.calendar.events({utc(2026, 3, 11), utc(2026, 3, 12)});
        // Looked up while standard error is still captured, so both ways of reading the file have
        // to stay silent.
        const auto found = calendar.calendar.event("lunch@example.org");
        // This call also ends the capture, so it has to run once in each round of the loop.
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << c.label;
        std::vector<std::string> titles;
        for (const auto& event : events) titles.push_back(event.title);
        std::sort(titles.begin(), titles.end());
        EXPECT_EQ(titles, c.titles) << c.label;
        EXPECT_TRUE(found && found->title == "Lunch") << c.label;
    }
}

}  // namespace
}  // namespace tovu
