// The calendar tools' texts: windows and their refusals, the list's order, cuts and counts, and
// one event in full, in a zone with a daylight-saving change.
#include "TovuCore/AgentTools/AgentCalendarTool.h"

#include "AgentToolboxFixture.h"

#include "TovuPlatform/dates/DateFormatter.h"
#include "TovuTestSupport/Commands.h"

#include <gtest/gtest.h>

namespace tovu {
namespace {

namespace Tool = AgentCalendarTool;

// Berlin moves from +01:00 to +02:00 on 2026-03-29 and back on 2026-10-25; several cases below sit
// on or beside those days.
const platform::Calendar berlin(platform::TimeZone::named("Europe/Berlin"), "en_US");

// The parse result is dereferenced unchecked, so pass a form it reads, such as 2026-03-10 or
// 2026-03-10T15:00, taken as Berlin time.
Date at(const char* text) { return Tool::parse(text, berlin)->date; }

// A calendar source the tests fill by hand. `denied` turns both calls into the refused answer,
// whatever `events` holds.
class FixedCalendar : public AgentCalendarSource {
public:
    std::vector<CalendarEvent> events;
    bool denied = false;
    // The window is ignored and the whole of `events` comes back, so a test should add just events
    // that lie in the window it asks for.
    AgentCalendarReading agentEvents(std::pair<Date, Date>) override {
        return denied ? AgentCalendarReading::accessDenied() : AgentCalendarReading::found(events);
    }
    AgentCalendarReading agentEvent(const std::string& identifier) override {
        if (denied) return AgentCalendarReading::accessDenied();
        // An unknown identifier gives an empty found list, not a refusal, which lets the tool
        // answer that there is no such event. Events without an identifier never match.
        std::vector<CalendarEvent> found;
        for (const auto& event : events) {
            if (event.identifier == identifier) found.push_back(event);
        }
        return AgentCalendarReading::found(found);
    }
};

// Without a start the window begins at today's midnight, not at `now`. An end given as a day is
// included, so 2026-03-10 to 2026-03-10 runs to midnight of the 11th. Without an end, a start with
// a time runs to the same time on the next day. Days are calendar days, not 24 hours: the one
// starting 2026-03-29 ends at +02:00 and lasts 23 hours.
TEST(AgentCalendarTool, WindowsAndTheirRefusals) {
    const auto now = at("2026-03-10T15:00");
    struct Case {
        std::optional<std::string> start, end;
        const char* from;
        const char* to;
        const char* error;
    };
    // Edges: an end one day before the start still gives an empty window, since its closing
    // midnight is the start itself; two days before is refused. 2026-01-01 through 2027-01-01
    // passes, one day more is too long. An empty start counts as absent, but blanks are refused as
    // an unreadable date.
    const Case cases[] = {
        {std::nullopt, std::nullopt, "2026-03-10T00:00:00+01:00", "2026-03-11T00:00:00+01:00", nullptr},
        {"2026-03-10", "2026-03-10", "2026-03-10T00:00:00+01:00", "2026-03-11T00:00:00+01:00", nullptr},
        {"2026-03-10T09:30", std::nullopt, "2026-03-10T09:30:00+01:00", "2026-03-11T09:30:00+01:00", nullptr},
        {"2026-03-28", std::nullopt, "2026-03-28T00:00:00+01:00", "2026-03-29T00:00:00+01:00", nullptr},
        {"2026-03-29", std::nullopt, "2026-03-29T00:00:00+01:00", "2026-03-30T00:00:00+02:00", nullptr},
        {"2026-03-10T09:30:00.250Z", std::nullopt, "2026-03-10T10:30:00+01:00", "2026-03-11T10:30:00+01:00", nullptr},
        {"2026-01-01", "2027-01-01", "2026-01-01T00:00:00+01:00", "2027-01-02T00:00:00+01:00", nullptr},
        {"2026-01-01", "2027-01-02", "", "", "the window is longer than a year; ask for a shorter one"},
        {"2026-03-10", "2026-03-08", "", "", "end is before start"},
        {"2026-03-10", "2026-03-09", "2026-03-10T00:00:00+01:00", "2026-03-10T00:00:00+01:00", nullptr},
        {"next week", "soon", "", "",
         "could not read the date next week; write YYYY-MM-DD, or YYYY-MM-DDTHH:MM with an optional UTC offset"},
        {"", std::nullopt, "2026-03-10T00:00:00+01:00", "2026-03-11T00:00:00+01:00", nullptr},
        {"   ", std::nullopt, "", "",
         "could not read the date    ; write YYYY-MM-DD, or YYYY-MM-DDTHH:MM with an optional UTC offset"},
    };
    for (const auto& each : cases) {
        try {
            const auto window = Tool::window(each.start, each.end, now, berlin);
            EXPECT_EQ(each.error, nullptr) << each.start.value_or("-");
            EXPECT_EQ(AgentToolbox::timestamp(window.first, berlin.timeZone()), each.from) << each.start.value_or("-");
            EXPECT_EQ(AgentToolbox::timestamp(window.second, berlin.timeZone()), each.to) << each.start.value_or("-");
        } catch (const Tool::WindowError& error) {
            // Stops here when an accepted case throws, because the comparison below needs an
            // expected text.
            ASSERT_NE(each.error, nullptr) << error.what();
            EXPECT_STREQ(error.what(), each.error);
        }
    }
}

// Plain days become midnight in Berlin. Without an id the event's text has no id line, as Offsite
// and Alpha show below.
CalendarEvent event(const char* title, const char* start, const char* end,
                    std::optional<std::string> id = std::nullopt) {
    CalendarEvent made;
    made.title = title;
    made.start = at(start);
    made.end = at(end);
    made.identifier = std::move(id);
    return made;
}

TEST(AgentCalendarTool, ListsAndEventsReadAsGolden) {
    FixedCalendar calendar;
    auto late = event("Late call", "2026-03-10T23:00", "2026-03-11T01:00", "E1");
    // The participant flagged true is left out of the invitees line, and one without a name
    // appears as the bare address.
    late.participants = {{std::string("Me"), std::string("me@example.com"), true},
                         {std::string("Sam Lee"), std::string("sam@example.com"), false},
                         {std::nullopt, std::string("ops@example.com"), false}};
    // Read back as "Room 1, Floor 2": the outer blanks go and the line break becomes a comma.
    late.location = " Room 1\nFloor 2 ";
    // One character over the 300 that the list shows, so the list cuts it while
    // read_calendar_event gives it whole.
    late.notes = std::string(301, 'n');
    // The end is exclusive: midnight of the 13th prints as an all-day event to 2026-03-12.
    auto offsite = event("Offsite", "2026-03-10", "2026-03-13");
    offsite.isAllDay = true;
    auto cafe = event("Caf\xC3\xA9 Lunch", "2026-03-10T12:00", "2026-03-10T13:00");
    auto alpha = event("Alpha", "2026-03-10T12:00", "2026-03-10T12:30");
    // Deliberately not in order of start: the list must put Offsite (midnight) first, then Alpha
    // before the lunch that also starts at 12:00.
    calendar.events = {late, offsite, cafe, alpha};

    AgentToolbox::Services services;
    // The toolbox reaches the calendar through this pointer, so the calendar is declared before
    // the vault and outlives it, and setting `denied` later takes effect.
    services.calendar = &calendar;
    services.now = [] { return at("2026-03-10T08:00"); };
    services.userCalendar = [] { return berlin; };
    testing::ToolboxVault vault({}, services);
    // The heading counts all 4 events although the limit shows 2, and names the window's last day
    // rather than its closing midnight. The literal is split after \x93 because a hex escape
    // swallows the hex digits that follow, here the 12 of 12:30.
    EXPECT_EQ(vault.text("list_calendar_events", R"({"limit":2})"),
              "4 events from 2026-03-10 to 2026-03-10 (Europe/Berlin), first 2:\n"
              "\n"
              "Offsite\n"
              "  when: 2026-03-10 to 2026-03-12 (all day)\n"
              "\n"
              "Alpha\n"
              "  when: 2026-03-10T12:00+01:00 to 2026-03-10T12:30+01:00 (Tue 12:00 PM\xE2\x80\x93"
              "12:30 PM)");
    // The query matches without regard to case or accents: cafe finds Café.
    EXPECT_EQ(vault.text("list_calendar_events", R"({"query":"cafe"})"),
              "1 event matching \"cafe\" from 2026-03-10 to 2026-03-10 (Europe/Berlin):\n\nCaf\xC3\xA9 Lunch\n"
              "  when: 2026-03-10T12:00+01:00 to 2026-03-10T13:00+01:00 (Tue 12:00 PM\xE2\x80\x93"
              "1:00 PM)");
    EXPECT_EQ(vault.text("list_calendar_events", R"({"query":"zzz"})"),
              "No events matching \"zzz\" from 2026-03-10 to 2026-03-10 (Europe/Berlin).");
    // "sam" occurs in neither title, location nor notes, so this match comes from a participant.
    const auto listed = vault.text("list_calendar_events", R"({"query":"sam"})");
    EXPECT_NE(listed.find("  notes: " + std::string(300, 'n') +
                          "\xE2\x80\xA6 [301 characters; read_calendar_event gives all of them]"),
              std::string::npos)
        << listed;
    EXPECT_EQ(vault.text("read_calendar_event", R"({"id":"E1"})"),
              "Late call\n"
              "  id: E1\n"
              "  when: 2026-03-10T23:00+01:00 to 2026-03-11T01:00+01:00 (Tue 11:00 PM\xE2\x80\x93Wed 1:00 AM)\n"
              "  location: Room 1, Floor 2\n"
              "  invitees: Sam Lee <sam@example.com>, ops@example.com\n"
              "  open_in_calendar: ical://ekevent/E1?method=show&options=more\n"
              "  notes: " +
                  std::string(301, 'n'));
    EXPECT_EQ(vault.text("read_calendar_event", R"({"id":"E9"})"),
              "tool_error: there is no event with the id E9; it may have been deleted, or list_calendar_events may "
              "give a new id");
    EXPECT_EQ(vault.text("list_calendar_events", R"({"start":"tomorrow"})"),
              "tool_error: could not read the date tomorrow; write YYYY-MM-DD, or YYYY-MM-DDTHH:MM with an optional "
              "UTC offset");
    // The id E1 was found above; with access denied the same call must give the refusal instead.
    calendar.denied = true;
    EXPECT_EQ(vault.text("read_calendar_event", R"({"id":"E1"})"), AgentCalendarTool::deniedAnswer());
    EXPECT_TRUE(AgentCalendarTool::deniedAnswer().starts_with("tool_error: Tovu is not allowed"));
}

// The weekday, clock and stamp pieces equal GNU date's in the same zone.
TEST(AgentCalendarTool, PiecesEqualGNUDate) {
    // The first two moments lie on either side of the skipped hour in March, and 02:30 on
    // 2026-10-25 happens twice. 00:05 checks that midnight reads as 12 on the clock.
    for (const char* moment : {"2026-03-29T01:30", "2026-03-29T03:30", "2026-10-25T02:30", "2026-07-04T00:05"}) {
        const auto date = at(moment);
        // GNU date gets the instant, not the text, so for the repeated hour both sides format the
        // same one, whichever the parser chose.
        const auto seconds = static_cast<long long>(date.unixSeconds());
        // LC_ALL=C fixes English names and AM/PM; %:z writes the offset with a colon, and %-I
        // drops the leading zero as "h" does.
        const auto gnu = testing::runCommand("TZ=Europe/Berlin LC_ALL=C date -d @" + std::to_string(seconds) +
                                             " '+%Y-%m-%dT%H:%M%:z|%a|%-I:%M %p'");
        auto expected = gnu.output.substr(0, gnu.output.find('\n'));
        auto mine = Tool::stamp(date, berlin) + "|" +
                    platform::DateFormatter("EEE", "en_US_POSIX", berlin.timeZone()).string(date) + "|" +
                    platform::DateFormatter("h:mm a", "en_US_POSIX", berlin.timeZone()).string(date);
        EXPECT_EQ(mine, expected) << moment;
    }
}

}  // namespace
}  // namespace tovu
