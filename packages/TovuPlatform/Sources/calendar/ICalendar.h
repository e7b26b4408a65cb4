#pragma once

#include "TovuPlatform/base/Date.h"
#include "TovuPlatform/dates/TimeZone.h"

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Calendars read from iCalendar files, the stand-in for the platform's calendar store. A calendar
// is one .ics file, or one folder of .ics files (as sync tools keep a collection, one event per
// file). Recurring events are expanded (RRULE and RDATE, a start both name once, less EXDATE; a
// RECURRENCE-ID instance replaces the one it names); every occurrence carries the event's UID as
// its identifier. Times with a TZID use the file's VTIMEZONE or the zone database; floating times
// and all-day dates are read in the zone the store is given. A rule keeps its wall time across
// clock changes, and a wall time the clock skips or shows twice is read with the offset in force
// before the change (RFC 5545). Text values are kept as written, white space at their end too.
//
// Hostile files are bounded: a file over `largestFileBytes` or one the parser refuses is skipped
// and logged (by path, never by content), the rest are read; a recurrence is expanded to the end
// of the asked interval and never past `instanceLimit` instances per event. Only regular files are
// opened. Every operation reads the files afresh.
//
// Thread safety: any thread; the parser's shared state is guarded inside.
namespace tovu::platform {

struct ICalendarParticipant {
    // The participant's address as written ("mailto:ann@example.org"); none when empty.
    std::optional<std::string> url;
    // The CN parameter.
    std::optional<std::string> name;
    // Its mail address is one of the store's own addresses.
    bool isCurrentUser = false;

    friend bool operator==(const ICalendarParticipant&, const ICalendarParticipant&) = default;
};

// One occurrence of an event.
struct ICalendarEvent {
    // SUMMARY; none when the event has none.
    std::optional<std::string> title;
    // None only when the event has no DTSTART (never for occurrences found by interval).
    std::optional<Date> start;
    std::optional<Date> end;
    bool isAllDay = false;
    std::vector<ICalendarParticipant> attendees;
    std::optional<ICalendarParticipant> organizer;
    // The UID.
    std::optional<std::string> identifier;
    std::optional<std::string> calendarTitle;
    std::optional<std::string> notes;
    std::optional<std::string> location;
    std::optional<std::string> url;

    friend bool operator==(const ICalendarEvent&, const ICalendarEvent&) = default;
};

// The parsed text of one iCalendar file.
class ICalendarDocument {
public:
    static constexpr int instanceLimit = 10000;

    // None when the parser refuses the text or it holds no VCALENDAR.
    static std::optional<ICalendarDocument> parse(std::string_view text);

    ~ICalendarDocument();
    ICalendarDocument(ICalendarDocument&&) noexcept;
    ICalendarDocument& operator=(ICalendarDocument&&) noexcept;

    // X-WR-CALNAME, when present and not empty.
    std::optional<std::string> calendarName() const;

    // The occurrences overlapping [start, end) (an occurrence of no length counts at its start),
    // in file order, each event's in time order. `zone` places floating times and all-day dates;
    // `ownAddresses` are compared without "mailto:" and letter case.
    std::vector<ICalendarEvent> events(Date start, Date end, const TimeZone& zone,
                                       const std::vector<std::string>& ownAddresses,
                                       const std::optional<std::string>& calendarTitle) const;

    // The event of that UID at its own start (the recurring event itself, else its first
    // instance in the file); none when no event has it.
    std::optional<ICalendarEvent> event(std::string_view identifier, const TimeZone& zone,
                                        const std::vector<std::string>& ownAddresses,
                                        const std::optional<std::string>& calendarTitle) const;

private:
    struct State;
    explicit ICalendarDocument(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

// The calendars named by a list of .ics files and folders.
class ICalendarStore {
public:
    static constexpr std::size_t largestFileBytes = 20 * 1024 * 1024;

    ICalendarStore(std::vector<std::filesystem::path> sources, std::vector<std::string> ownAddresses,
                   TimeZone zone = TimeZone::current());

    // Whether some source exists and can be read (a readable file, or a folder that can be listed).
    bool hasReadableSource() const;
    // One title per readable source in source order: X-WR-CALNAME, else the file's name without
    // ".ics" or the folder's name.
    std::vector<std::string> calendarTitles() const;
    std::vector<ICalendarEvent> events(Date start, Date end) const;
    std::optional<ICalendarEvent> event(std::string_view identifier) const;

private:
    struct Calendar;
    std::vector<Calendar> calendars() const;

    std::vector<std::filesystem::path> sources_;
    std::vector<std::string> ownAddresses_;
    TimeZone zone_;
};

}  // namespace tovu::platform
