#pragma once

#include "TovuCore/Recording/MeetingEvent.h"
#include "TovuPlatform/base/Date.h"
#include "TovuPlatform/base/Error.h"
#include "TovuPlatform/dates/Calendar.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tovu {

enum class AgentCalendarWindowErrorCode { unreadableDate, endBeforeStart, tooLong };

// The texts of the agent's two calendar tools, as pure functions of the events, the window and
// the calendar (its zone; every pattern is read and written in "en_US_POSIX").
namespace AgentCalendarTool {

// A window the tools cannot use; the sentence follows "tool_error: ".
class WindowError : public CodedError<AgentCalendarWindowErrorCode> {
public:
    static WindowError unreadableDate(const std::string& text);
    static WindowError endBeforeStart();
    static WindowError tooLong();

private:
    using CodedError::CodedError;
};

// What both tools answer when the user has not let the program read the calendar.
const std::string& deniedAnswer();

struct ParsedDate {
    Date date;
    bool isWholeDay = false;
};

// A date argument: "yyyy-MM-dd" (a whole day), ISO 8601 moments with or without a zone or
// fractions, "yyyy-MM-dd'T'HH:mm", "yyyy-MM-dd HH:mm" and "yyyy-MM-dd'T'HH:mmXXXXX"; blanks around
// it ignored. None when no form reads the whole text.
std::optional<ParsedDate> parse(std::string_view text, const platform::Calendar& calendar);

// [start, end): start of today and one day on by default; a bare end date includes its day. Throws
// WindowError for an unreadable date (the start first), an end before the start, or more than 366
// days.
std::pair<Date, Date> window(const std::optional<std::string>& start, const std::optional<std::string>& end, Date now,
                             const platform::Calendar& calendar);

// The query, trimmed, as one piece of the title, calendar, location, notes or a participant's name
// or address, ignoring case and diacritics; an empty query matches everything.
bool matches(const CalendarEvent& event, std::string_view query);

std::string dayOnly(Date date, const platform::Calendar& calendar);
std::string stamp(Date date, const platform::Calendar& calendar);
std::string weekdayAndClock(const CalendarEvent& event, const platform::Calendar& calendar);
std::string when(const CalendarEvent& event, const platform::Calendar& calendar);
// The link that opens the event in the calendar application; none without an identifier.
std::optional<std::string> openLink(const CalendarEvent& event);

// The lines of one event; notes past 300 characters are cut unless `fullNotes`.
std::vector<std::string> describe(const CalendarEvent& event, const platform::Calendar& calendar, bool fullNotes);
// The whole answer of list_calendar_events; `limit` is at least 1.
std::string describe(const std::vector<CalendarEvent>& events, std::pair<Date, Date> window,
                     const std::optional<std::string>& query, int limit, const platform::Calendar& calendar);

}  // namespace AgentCalendarTool

}  // namespace tovu
