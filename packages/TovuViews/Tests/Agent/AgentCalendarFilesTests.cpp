// The calendar tools over iCalendar files read through the device calendar, in a zone with a
// daylight-saving change: every window lists what ical.js expands from the same file.
#include "TovuCore/AgentTools/AgentCalendarTool.h"
#include "TovuCore/Calendar/DeviceCalendar.h"

#include "../../../TovuCore/Tests/AgentTools/AgentToolboxFixture.h"

#include "TovuPlatform/defaults/UserDefaults.h"
#include "TovuTestSupport/Commands.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <set>
#include <sstream>

namespace tovu {
namespace {

namespace fs = std::filesystem;

const platform::Calendar berlin(platform::TimeZone::named("Europe/Berlin"), "en_US");

// A late call across midnight with its organizer and the user invited, an all-day offsite over
// three days, two events that start together, and a weekly review that crosses the clock change.
const char* const calendarFile =
    "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//tests//EN\r\n"
    "BEGIN:VTIMEZONE\r\nTZID:Europe/Berlin\r\n"
    "BEGIN:DAYLIGHT\r\nTZOFFSETFROM:+0100\r\nTZOFFSETTO:+0200\r\nTZNAME:CEST\r\nDTSTART:19700329T020000\r\n"
    "RRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=-1SU\r\nEND:DAYLIGHT\r\n"
    "BEGIN:STANDARD\r\nTZOFFSETFROM:+0200\r\nTZOFFSETTO:+0100\r\nTZNAME:CET\r\nDTSTART:19701025T030000\r\n"
    "RRULE:FREQ=YEARLY;BYMONTH=10;BYDAY=-1SU\r\nEND:STANDARD\r\nEND:VTIMEZONE\r\n"
    "BEGIN:VEVENT\r\nUID:late\r\nSUMMARY:Late call\r\nDTSTART;TZID=Europe/Berlin:20260310T230000\r\n"
    "DTEND;TZID=Europe/Berlin:20260311T010000\r\nORGANIZER;CN=Sam Lee:mailto:sam@example.com\r\n"
    "ATTENDEE;CN=Me:mailto:me@example.com\r\nEND:VEVENT\r\n"
    "BEGIN:VEVENT\r\nUID:offsite\r\nSUMMARY:Offsite\r\nDTSTART;VALUE=DATE:20260310\r\n"
    "DTEND;VALUE=DATE:20260313\r\nEND:VEVENT\r\n"
    "BEGIN:VEVENT\r\nUID:lunch\r\nSUMMARY:Caf\xC3\xA9 Lunch\r\nDTSTART;TZID=Europe/Berlin:20260310T120000\r\n"
    "DTEND;TZID=Europe/Berlin:20260310T130000\r\nEND:VEVENT\r\n"
    "BEGIN:VEVENT\r\nUID:alpha\r\nSUMMARY:Alpha\r\nDTSTART;TZID=Europe/Berlin:20260310T120000\r\n"
    "DTEND;TZID=Europe/Berlin:20260310T123000\r\nEND:VEVENT\r\n"
    "BEGIN:VEVENT\r\nUID:review\r\nSUMMARY:Weekly review\r\nDTSTART;TZID=Europe/Berlin:20260306T090000\r\n"
    "DTEND;TZID=Europe/Berlin:20260306T093000\r\nRRULE:FREQ=WEEKLY;BYDAY=FR\r\nEND:VEVENT\r\n"
    "END:VCALENDAR\r\n";

// (title, start, end) in Unix seconds, sorted, from the tool's listing: a timed event's "when"
// stamps, or an all-day event's first and last days (midnight to the midnight after).
std::multiset<std::string> listed(const std::string& answer) {
    std::multiset<std::string> events;
    std::istringstream lines(answer);
    std::string title;
    const auto seconds = [](const std::string& text) {
        return std::to_string(static_cast<long long>(AgentCalendarTool::parse(text, berlin)->date.unixSeconds()));
    };
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("  when: ", 0) == 0) {
            const std::string when = line.substr(8);
            const auto to = when.find(" to ");
            const std::string first = when.substr(0, to);
            std::string last = when.substr(to + 4, when.find(" (") - to - 4);
            if (when.find("(all day)") != std::string::npos) {
                const Date day = AgentCalendarTool::parse(last, berlin)->date;
                last = AgentCalendarTool::dayOnly(*berlin.addingDays(1, day), berlin);
            }
            events.insert(title + " " + seconds(first) + " " + seconds(last));
        } else if (!line.empty() && line[0] != ' ') {
            title = line;
        }
    }
    return events;
}

// The same from ical.js, for the window [from, to).
std::multiset<std::string> icaljs(std::pair<Date, Date> window, const fs::path& file) {
    const auto out = testing::runCommand(
        "TZ=Europe/Berlin node '" +
        (testing::sourceRoot() / "packages/TovuCore/Tests/Calendar/icaljs_events.mjs").string() + "' '" +
        (testing::sourceRoot() / "third_party/node_modules/ical.js/dist/ical.js").string() + "' " +
        std::to_string(static_cast<long long>(window.first.unixSeconds())) + " " +
        std::to_string(static_cast<long long>(window.second.unixSeconds())) + " '" + file.string() + "'");
    EXPECT_TRUE(out.succeeded) << out.output;
    std::multiset<std::string> events;
    std::istringstream lines(out.output);
    for (std::string line; std::getline(lines, line);) {
        if (line.empty()) continue;
        const auto event = nlohmann::json::parse(line);
        events.insert(event["title"].get<std::string>() + " " + std::to_string(event["start"].get<long long>()) + " " +
                      std::to_string(event["end"].get<long long>()));
    }
    return events;
}

TEST(AgentCalendarFiles, EveryWindowListsWhatIcalJsExpands) {
    testing::TemporaryDirectory folder;
    const fs::path file = folder / "work.ics";
    testing::writeFile(file, calendarFile);
    platform::UserDefaults defaults(folder / "defaults", "calendar.tests");
    defaults.set(DeviceCalendar::sourcesKey, nlohmann::json::array({file.string()}));
    defaults.set(DeviceCalendar::ownAddressesKey, nlohmann::json::array({"mailto:me@example.com"}));
    DeviceCalendar device(defaults, platform::TimeZone::named("Europe/Berlin"));
    const Date now = AgentCalendarTool::parse("2026-03-10T08:00", berlin)->date;
    AgentToolbox::Services services;
    services.calendar = &device;
    services.now = [now] { return now; };
    services.userCalendar = [] { return berlin; };
    testing::ToolboxVault vault({}, services);

    const std::pair<const char*, const char*> windows[] = {
        {"2026-03-10", "2026-03-10"},              // the day of the equal starts
        {"2026-03-10T23:30", "2026-03-11T00:30"},  // inside the late call
        {"2026-03-11", "2026-03-12"},              // the offsite's other days and the call's end
        {"2026-03-27", "2026-04-03"},              // the week of the clock change
        {"2026-03-01", "2026-03-31"},
        {"2026-01-01", "2027-01-01"},  // 366 days, the longest window
    };
    for (const auto& [start, end] : windows) {
        SCOPED_TRACE(std::string(start) + " to " + end);
        const std::string answer = vault.text(
            "list_calendar_events", std::string(R"({"start":")") + start + R"(","end":")" + end + R"(","limit":100})");
        const auto ours = listed(answer);
        EXPECT_FALSE(ours.empty()) << answer;
        EXPECT_EQ(ours, icaljs(AgentCalendarTool::window(std::string(start), std::string(end), now, berlin), file))
            << answer;
    }
}

}  // namespace
}  // namespace tovu
