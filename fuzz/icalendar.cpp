// libFuzzer target: iCalendar text from hostile bytes, parsed and expanded over a few intervals
// (recurrences, exceptions, zones), and looked up by the UIDs it holds.
#include "TovuPlatform/calendar/ICalendar.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const auto document = tovu::platform::ICalendarDocument::parse(input);
    // Input the parser refuses is a normal outcome, not a failure.
    if (!document) return 0;
    static const auto berlin = tovu::platform::TimeZone::named("Europe/Berlin");
    static const auto utc = tovu::platform::TimeZone::named("UTC");
    const std::vector<std::string> own{"mailto:me@example.org"};
    (void)document->calendarName();
    // Bounds in Unix seconds: one day, 31 days (2,678,400 s), a span of some 31,700 years either
    // side of 1970 that makes open-ended recurrences costly, and an empty interval whose ends are
    // equal.
    const struct {
        double from;
        double to;
    } intervals[] = {{0, 86400}, {1767225600, 1769904000}, {-1e12, 1e12}, {4102444800, 4102444800}};
    for (const auto& interval : intervals) {
        for (const auto* zone : {&berlin, &utc}) {
            const auto events = document->events(tovu::Date::fromUnix(interval.from), tovu::Date::fromUnix(interval.to),
                                                 *zone, own, std::string("Fuzz"));
            for (const auto& event : events) {
                // Looks each found event up again by its own identifier, in the zone it was
                // expanded in. The result is dropped: only a crash, a hang or a sanitizer report
                // counts.
                if (event.identifier) (void)document->event(*event.identifier, *zone, own, std::nullopt);
            }
        }
    }
    return 0;
}
