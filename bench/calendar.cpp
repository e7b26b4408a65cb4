// The device calendar reading a week out of a calendar of 5,000 recurring events (weekly,
// every other day, monthly by weekday, with excluded dates and moved instances; Berlin, UTC and
// floating times; attendees), beside ical.js doing the same on Node: read the file, parse,
// expand, keep what overlaps. Both read the file afresh on every pass, as the calendar does.
// ratio = ours / ical.js; both counts are printed and must agree.
#include "PeerCommand.h"
#include "PeerRatio.h"
#include "ScratchFolder.h"

#include "TovuPlatform/calendar/ICalendar.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <fstream>
#include <string>

namespace {

// Events fall into four kinds by i % 4, so this makes 1,250 masters of each kind; the moved
// instances come on top as extra VEVENTs.
constexpr int eventCount = 5000;
// Monday 14 December 2026 to the next Monday, UTC.
constexpr double weekStart = 1797206400;
// Plain days of 86,400 seconds do here because the bounds are UTC. In Berlin, an hour ahead in
// December, the week runs from Monday 01:00 to Monday 01:00, and the generated events, all between
// 07:00 and 18:00, stay clear of both edges.
constexpr double weekEnd = weekStart + 7 * 86400;

// Pads to the two digits that iCalendar dates and times need, for values from 0 to 99: 7 gives
// "07", 14 gives "14".
std::string two(int value) { return (value < 10 ? "0" : "") + std::to_string(value); }

// A start between January 2025 and November 2026, so every rule has occurrences to walk before
// the week.
std::string startDay(int i) {
    // Counts months from January 2025, 0 to 22. The day stops at 28 so that it exists in February
    // too. For i = 50 the month is 4 and the day 50 % 28 + 1 = 23, giving "20250523".
    const int month = i % 23;
    return std::to_string(2025 + month / 12) + two(month % 12 + 1) + two(i % 28 + 1);
}

// Everything derives from i with no random source, so each run parses the same text. Lines end in
// CRLF, as iCalendar requires.
std::string calendarText() {
    std::string text =
        "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//bench//EN\r\nX-WR-CALNAME:Bench\r\n"
        "BEGIN:VTIMEZONE\r\nTZID:Europe/Berlin\r\n"
        "BEGIN:DAYLIGHT\r\nTZOFFSETFROM:+0100\r\nTZOFFSETTO:+0200\r\nTZNAME:CEST\r\nDTSTART:19700329T020000\r\n"
        "RRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=-1SU\r\nEND:DAYLIGHT\r\n"
        "BEGIN:STANDARD\r\nTZOFFSETFROM:+0200\r\nTZOFFSETTO:+0100\r\nTZNAME:CET\r\nDTSTART:19701025T030000\r\n"
        "RRULE:FREQ=YEARLY;BYMONTH=10;BYDAY=-1SU\r\nEND:STANDARD\r\nEND:VTIMEZONE\r\n";
    for (int i = 0; i < eventCount; ++i) {
        const std::string uid = "event-" + std::to_string(i) + "@example.org";
        const std::string day = startDay(i);
        // From 07 to 17, so even the one-hour events, which end at 8 + i % 11, finish on the day
        // they start.
        const std::string hour = two(7 + i % 11);
        std::string start;
        std::string end;
        std::string rule;
        std::string extra;
        switch (i % 4) {
            case 0:
                start = "DTSTART;TZID=Europe/Berlin:" + day + "T" + hour + "0000";
                end = "DTEND;TZID=Europe/Berlin:" + day + "T" + hour + "3000";
                rule = "FREQ=WEEKLY;BYDAY=MO,WE,FR";
                break;
            case 1:
                start = "DTSTART:" + day + "T" + hour + "1500Z";
                end = "DURATION:PT45M";
                rule = "FREQ=DAILY;INTERVAL=2;UNTIL=20271231T235959Z";
                break;
            // No TZID and no Z makes this a floating time, which takes the reader's zone. The
            // third Thursday and third Friday of December 2026 are the 17th and 18th, so both fall
            // in the week.
            case 2:
                start = "DTSTART:" + day + "T" + hour + "0000";
                end = "DTEND:" + day + "T" + two(8 + i % 11) + "0000";
                rule = "FREQ=MONTHLY;BYDAY=3TH,3FR";
                break;
            default:
                start = "DTSTART;TZID=Europe/Berlin:20260105T" + hour + "3000";
                end = "DTEND;TZID=Europe/Berlin:20260105T" + hour + "5500";
                rule = "FREQ=WEEKLY;BYDAY=MO,TH";
                // An EXDATE removes an occurrence only if it names its exact start, hence the same
                // zone, hour and half past. It drops Monday the 14th and leaves Thursday the 17th.
                // The string carries its own line break, so the kinds without one add no blank
                // line.
                extra = "EXDATE;TZID=Europe/Berlin:20261214T" + hour + "3000\r\n";
                break;
        }
        text += "BEGIN:VEVENT\r\nUID:" + uid + "\r\nDTSTAMP:20260101T000000Z\r\n" + start + "\r\n" + end +
                "\r\nRRULE:" + rule + "\r\n" + extra + "SUMMARY:Meeting " + std::to_string(i) +
                "\r\nORGANIZER;CN=Maple Stone:mailto:maple@example.org\r\n"
                "ATTENDEE;CN=River Lee;PARTSTAT=ACCEPTED:mailto:river@example.org\r\n"
                "ATTENDEE;CN=Me:MAILTO:ME@example.org\r\nEND:VEVENT\r\n";
        // Picks every second event of the fourth kind: i = 3, 11, 19 and so on. The shared UID and
        // the RECURRENCE-ID, which holds the original start, make this VEVENT replace that
        // occurrence instead of adding one. The new time is still inside the week.
        if (i % 4 == 3 && i % 8 == 3) {
            // Thursday's instance of the week moved to the Friday afternoon.
            text += "BEGIN:VEVENT\r\nUID:" + uid +
                    "\r\nDTSTAMP:20260101T000000Z\r\nRECURRENCE-ID;TZID=Europe/Berlin:20261217T" + hour +
                    "3000\r\nDTSTART;TZID=Europe/Berlin:20261218T150000\r\nDTEND;TZID=Europe/Berlin:20261218T153000\r\n"
                    "SUMMARY:Meeting " +
                    std::to_string(i) + " (moved)\r\nEND:VEVENT\r\n";
        }
    }
    return text + "END:VCALENDAR\r\n";
}

// TZ gives Node the zone that the store is given, so floating times mean the same on both sides.
// The bounds are cast to whole numbers because to_string on a double would append six decimals.
nlohmann::json runPeer(const std::string& file, int passes) {
    const std::string command = "TZ=Europe/Berlin node '" TOVU_BENCH_DIR "/calendar_peer.mjs' '" TOVU_THIRD_PARTY_DIR
                                "/node_modules/ical.js/dist/ical.js' " +
                                std::to_string(static_cast<long long>(weekStart)) + " " +
                                std::to_string(static_cast<long long>(weekEnd)) + " '" + file + "' " +
                                std::to_string(passes);
    return tovu::bench::commandJson(command);
}

void weekOfRecurringEvents(benchmark::State& state) {
    tovu::bench::ScratchFolder folder("tovu-bench-calendar");
    const auto file = folder.path() / "bench.ics";
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // store or the peer reads it.
    std::ofstream(file, std::ios::binary) << calendarText();
    const tovu::platform::ICalendarStore store({file}, {"mailto:me@example.org"},
                                               tovu::platform::TimeZone::named("Europe/Berlin"));

    std::size_t count = 0;
    // Started after the calendar is written, and read before the peer runs, so neither counts
    // towards our time.
    const auto started = std::chrono::steady_clock::now();
    for (auto _ : state) {
        const auto events = store.events(tovu::Date::fromUnix(weekStart), tovu::Date::fromUnix(weekEnd));
        count = events.size();
        benchmark::DoNotOptimize(events.data());
    }
    const double ours = tovu::bench::secondsPerIteration(started, state);
    state.counters["events"] = static_cast<double>(count);
    state.counters["ours_ms"] = ours * 1000;

    const auto peer = runPeer(file.string(), 1);
    // Anything but a JSON object counts as no peer; our own counters are already set by then.
    if (!peer.is_object()) {
        state.SkipWithError("node or ical.js is missing (cd third_party && npm ci)");
        return;
    }
    // The peer's time is the one it reports itself, not the wall time of the command.
    const double theirs = peer.at("seconds").get<double>();
    state.counters["icaljs_events"] = peer.at("count").get<double>();
    state.counters["icaljs_ms"] = theirs * 1000;
    // Below 1 means ours is faster.
    state.counters["ratio"] = ours / theirs;
}
// With no fixed iteration count the library may call the function several times while it settles
// on one, and each call writes the calendar and runs the peer again.
BENCHMARK(weekOfRecurringEvents)->Unit(benchmark::kMillisecond);

}  // namespace
