/*
 * Turns the date arguments of the calendar tools into a time window, and calendar events into the
 * text that answers them. Arguments pass through parse() into window(), which fills in defaults
 * and refuses windows it cannot use. For a list, the events are filtered with matches(), sorted,
 * cut to the limit and printed one by one by the describe() for a single event. Nothing is kept
 * between calls, and days and clock times follow the zone of the calendar passed in.
 */
#include "TovuCore/AgentTools/AgentCalendarTool.h"

#include "TovuPlatform/dates/DateFormatter.h"
#include "TovuPlatform/text/CaseMapping.h"
#include "TovuPlatform/text/Graphemes.h"
#include "TovuPlatform/text/Normalization.h"

#include <algorithm>

namespace tovu::AgentCalendarTool {

namespace {

constexpr double longestWindow = 31622400;  // 366 days of 86,400 seconds
// Counted in graphemes, so an accented letter or an emoji counts as one and is not cut in half.
constexpr std::size_t listedNoteCharacters = 300;

// The fixed locale keeps digits, weekday names and AM/PM the same whatever the user's settings,
// and the zone gives a meaning to texts without an offset.
platform::DateFormatter formatter(std::string_view pattern, const platform::Calendar& calendar) {
    return platform::DateFormatter(pattern, "en_US_POSIX", calendar.timeZone());
}

// Tabs and the Unicode space separators; with `lineBreaks`, also the line and paragraph breaks.
bool isBlank(char32_t c, bool lineBreaks) {
    if (c == '\t' || c == ' ' || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x202F ||
        c == 0x205F || c == 0x3000) {
        return true;
    }
    return lineBreaks && (c == '\n' || c == '\v' || c == '\f' || c == '\r' || c == 0x85 || c == 0x2028 || c == 0x2029);
}

// The UTF-8 length of the character starting at `text[index]` and its scalar value.
std::pair<std::size_t, char32_t> scalarAt(std::string_view text, std::size_t index) {
    const auto lead = static_cast<unsigned char>(text[index]);
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    // A sequence cut short by the end of the text counts as a single byte, so nothing past the end
    // is read and the caller's loop still moves on.
    if (index + length > text.size()) return {1, lead};
    // Keeps the payload bits of the first byte; the loop then adds six bits per following byte.
    // For C2 A0, 0xC2 & 0x1F is 2, and 2 << 6 | 0x20 is 0xA0, the no-break space.
    char32_t value = length == 1 ? lead : length == 2 ? lead & 0x1F : length == 3 ? lead & 0x0F : lead & 0x07;
    for (std::size_t offset = 1; offset < length; ++offset)
        value = (value << 6) | (static_cast<unsigned char>(text[index + offset]) & 0x3F);
    return {length, value};
}

// Removes blanks at both ends and keeps those inside. It runs forwards twice because a UTF-8
// character is decoded from its first byte. For "  a b ", start becomes 2, end moves to 3 and then
// to 5, and "a b" remains.
std::string trimmed(std::string_view text, bool lineBreaks) {
    std::size_t start = 0;
    while (start < text.size()) {
        const auto [length, value] = scalarAt(text, start);
        if (!isBlank(value, lineBreaks)) break;
        start += length;
    }
    // Starting at `start` makes a text of nothing but blanks come out empty.
    std::size_t end = start;
    for (std::size_t index = start; index < text.size();) {
        const auto [length, value] = scalarAt(text, index);
        index += length;
        if (!isBlank(value, lineBreaks)) end = index;
    }
    return std::string(text.substr(start, end - start));
}

// Going byte by byte is sound in UTF-8, where a line feed byte is never part of a longer
// character.
std::string replacedFeeds(std::string_view text, std::string_view replacement) {
    std::string result;
    for (const char c : text) {
        if (c == '\n') {
            result += replacement;
        } else {
            result += c;
        }
    }
    return result;
}

std::string joined(const std::vector<std::string>& lines, std::string_view separator) {
    std::string text;
    for (std::size_t index = 0; index < lines.size(); ++index) {
        if (index) text += separator;
        text += lines[index];
    }
    return text;
}

// Passes a copy with just the title, the times and the participants to MeetingInvites, so the
// event's other fields stay at their defaults and have no say in the result.
std::vector<std::string> invitees(const CalendarEvent& event) {
    CalendarEvent alone;
    alone.title = event.title;
    alone.start = event.start;
    alone.end = event.end;
    alone.participants = event.participants;
    // The range lasts at least one second, so that an event ending when it starts still has a
    // range that is not empty.
    const std::pair<Date, Date> overlap{event.start, std::max(event.end, event.start.addingSeconds(1))};
    std::vector<std::string> texts;
    for (const auto& invitee : MeetingInvites::invitees(MeetingInvites::invites({alone}, overlap, {}, 12))) {
        // Someone with neither a name nor an address adds no text.
        if (invitee.name && invitee.email) {
            texts.push_back(*invitee.name + " <" + *invitee.email + ">");
        } else if (invitee.name) {
            texts.push_back(*invitee.name);
        } else if (invitee.email) {
            texts.push_back(*invitee.email);
        }
    }
    return texts;
}

}  // namespace

WindowError WindowError::unreadableDate(const std::string& text) {
    return WindowError(
        AgentCalendarWindowErrorCode::unreadableDate,
        "could not read the date " + text + "; write YYYY-MM-DD, or YYYY-MM-DDTHH:MM with an optional UTC offset");
}
WindowError WindowError::endBeforeStart() {
    return WindowError(AgentCalendarWindowErrorCode::endBeforeStart, "end is before start");
}
WindowError WindowError::tooLong() {
    return WindowError(AgentCalendarWindowErrorCode::tooLong,
                       "the window is longer than a year; ask for a shorter one");
}

const std::string& deniedAnswer() {
    // The string is allocated once and never freed, so the reference stays valid even while other
    // static objects are destroyed at exit.
    static const std::string& answer = *new std::string(
        "tool_error: Tovu is not allowed to read the calendar on this device. Tell the user to open System Settings "
        "\xE2\x96\xB8 Privacy & Security \xE2\x96\xB8 Calendars, and turn on Tovu, then ask again. Do not guess at "
        "events.");
    return answer;
}

std::optional<ParsedDate> parse(std::string_view text, const platform::Calendar& calendar) {
    // Line breaks are not trimmed here, unlike in matches() and describe().
    const auto value = trimmed(text, false);
    // The bare date comes first because it alone marks a whole day, which window() treats
    // differently when it is the end.
    if (const auto day = formatter("yyyy-MM-dd", calendar).date(value))
        return ParsedDate{calendar.startOfDay(*day), true};
    // Tried in order, and the first pattern that reads the text wins. XXX stands for an offset
    // like +02:00 and XX for one like +0200; a pattern without an offset uses the calendar's zone.
    static constexpr std::string_view moments[] = {
        "yyyy-MM-dd'T'HH:mm:ssXXX", "yyyy-MM-dd'T'HH:mm:ss.SSSXXX", "yyyy-MM-dd'T'HH:mm:ss",
        "yyyy-MM-dd'T'HH:mm:ssXX",  "yyyy-MM-dd'T'HH:mm",           "yyyy-MM-dd HH:mm",
        "yyyy-MM-dd'T'HH:mmXXXXX",
    };
    for (const auto pattern : moments) {
        if (const auto moment = formatter(pattern, calendar).date(value)) return ParsedDate{*moment, false};
    }
    return std::nullopt;
}

std::pair<Date, Date> window(const std::optional<std::string>& start, const std::optional<std::string>& end, Date now,
                             const platform::Calendar& calendar) {
    Date from = calendar.startOfDay(now);
    // An empty argument counts as a missing one.
    if (start && !start->empty()) {
        const auto parsed = parse(*start, calendar);
        if (!parsed) throw WindowError::unreadableDate(*start);
        from = parsed->date;
    }
    // The default end follows the chosen start, not today: a start of 2024-03-10T09:00 alone ends
    // at 09:00 on 11 March.
    Date to = calendar.addingDays(1, from).value_or(from);
    if (end && !end->empty()) {
        const auto parsed = parse(*end, calendar);
        if (!parsed) throw WindowError::unreadableDate(*end);
        // The end is exclusive, so a bare 2024-03-10 becomes the start of 11 March and the events
        // of the 10th are inside. An end with a time is used as it is.
        to = parsed->isWholeDay ? calendar.addingDays(1, parsed->date).value_or(parsed->date) : parsed->date;
    }
    // Equal ends pass and give an empty window.
    if (to < from) throw WindowError::endBeforeStart();
    // Measured in elapsed seconds; exactly 366 days is still accepted.
    if (to.secondsSince(from) > longestWindow) throw WindowError::tooLong();
    return {from, to};
}

bool matches(const CalendarEvent& event, std::string_view query) {
    // Query and fields must go through the same folding, or "cafe" would not find "Café".
    const auto wanted = platform::caseAndDiacriticFolded(trimmed(query, true));
    if (wanted.empty()) return true;
    // The fields are searched separately, so a match cannot run from one into the next. A missing
    // field becomes an empty text, which cannot contain the query.
    std::vector<std::string> texts{event.title, event.calendarTitle.value_or(""), event.location.value_or(""),
                                   event.notes.value_or("")};
    for (const auto& participant : event.participants) {
        texts.push_back(participant.rawName.value_or(""));
        texts.push_back(participant.email.value_or(""));
    }
    return std::any_of(texts.begin(), texts.end(), [&](const std::string& text) {
        return platform::caseAndDiacriticFolded(text).find(wanted) != std::string::npos;
    });
}

std::string dayOnly(Date date, const platform::Calendar& calendar) {
    return formatter("yyyy-MM-dd", calendar).string(date);
}

// This pattern is also one that parse() reads, so a printed time can come back as an argument.
std::string stamp(Date date, const platform::Calendar& calendar) {
    return formatter("yyyy-MM-dd'T'HH:mmXXXXX", calendar).string(date);
}

// Gives "Tue 9:00 AM–10:30 AM", and repeats the weekday when the event ends on another day: "Tue
// 11:00 PM–Wed 1:00 AM".
std::string weekdayAndClock(const CalendarEvent& event, const platform::Calendar& calendar) {
    const auto weekday = formatter("EEE", calendar);
    const auto clock = formatter("h:mm a", calendar);
    auto text = weekday.string(event.start) + " " + clock.string(event.start) + "\xE2\x80\x93";
    if (!calendar.isSameDay(event.start, event.end)) text += weekday.string(event.end) + " ";
    return text + clock.string(event.end);
}

std::string when(const CalendarEvent& event, const platform::Calendar& calendar) {
    if (event.isAllDay) {
        const auto first = dayOnly(event.start, calendar);
        // An end at midnight belongs to the day before, hence the step back of one second: from 10
        // March 00:00 to 12 March 00:00 reads "2024-03-10 to 2024-03-11 (all day)".
        const auto last = dayOnly(event.end.addingSeconds(-1), calendar);
        return (first == last ? first : first + " to " + last) + " (all day)";
    }
    return stamp(event.start, calendar) + " to " + stamp(event.end, calendar) + " (" +
           weekdayAndClock(event, calendar) + ")";
}

std::optional<std::string> openLink(const CalendarEvent& event) {
    if (!event.identifier || event.identifier->empty()) return std::nullopt;
    // This meeting exists just to be asked for its calendar link and is dropped afterwards.
    const MeetingEvent meeting(event.identifier, std::nullopt, event.title, std::nullopt, std::nullopt, std::nullopt,
                               event.start, event.end, {}, Date::now(), false, false);
    return meeting.calendarURL();
}

// The title stands at the margin and the fields are indented by two spaces, which keeps events
// apart in a list. Fields without content are mostly left out.
std::vector<std::string> describe(const CalendarEvent& event, const platform::Calendar& calendar, bool fullNotes) {
    std::vector<std::string> lines{event.title};
    if (event.identifier && !event.identifier->empty()) lines.push_back("  id: " + *event.identifier);
    lines.push_back("  when: " + when(event, calendar));
    if (event.calendarTitle && !event.calendarTitle->empty()) lines.push_back("  calendar: " + *event.calendarTitle);
    if (const auto location = trimmed(event.location.value_or(""), true); !location.empty()) {
        // Puts an address of several lines on one: "Hall 2\nMain St" becomes "Hall 2, Main St".
        lines.push_back("  location: " + replacedFeeds(location, ", "));
    }
    if (event.url) lines.push_back("  video_or_url: " + *event.url);
    if (const auto people = invitees(event); !people.empty()) lines.push_back("  invitees: " + joined(people, ", "));
    if (const auto link = openLink(event)) lines.push_back("  open_in_calendar: " + *link);
    if (const auto notes = trimmed(event.notes.value_or(""), true); !notes.empty()) {
        const auto count = platform::graphemeCount(notes);
        // 300 characters are still printed whole; from 301 on, the text is cut and followed by the
        // full count. Further lines of the notes get four spaces, so they do not look like fields.
        if (fullNotes || count <= listedNoteCharacters) {
            lines.push_back("  notes: " + replacedFeeds(notes, "\n    "));
        } else {
            lines.push_back(
                "  notes: " + replacedFeeds(platform::graphemePrefix(notes, listedNoteCharacters), "\n    ") +
                "\xE2\x80\xA6 [" + std::to_string(count) + " characters; read_calendar_event gives all of them]");
        }
    }
    return lines;
}

std::string describe(const std::vector<CalendarEvent>& events, std::pair<Date, Date> window,
                     const std::optional<std::string>& query, int limit, const platform::Calendar& calendar) {
    std::vector<CalendarEvent> kept;
    for (const auto& event : events) {
        if (!query || matches(event, *query)) kept.push_back(event);
    }
    // Sorting comes before the cut, so the limit keeps the earliest events. NFC makes the composed
    // and decomposed spelling of a title equal, and events equal in both start and title keep the
    // order they came in.
    std::stable_sort(kept.begin(), kept.end(), [](const CalendarEvent& a, const CalendarEvent& b) {
        if (a.start != b.start) return a.start < b.start;
        return platform::nfc(a.title) < platform::nfc(b.title);
    });
    // The limit is raised to 1 before the cast, because a negative number would turn into a huge
    // unsigned one.
    const auto shownCount = std::min<std::size_t>(kept.size(), static_cast<std::size_t>(std::max(limit, 1)));
    // The window's end is exclusive, so one second is taken off to name the last day it covers.
    const auto range = dayOnly(window.first, calendar) + " to " + dayOnly(window.second.addingSeconds(-1), calendar);
    const auto& zone = calendar.timeZone().identifier();
    // With a limit of at least 1, this happens just when no event was kept.
    if (shownCount == 0) {
        return "No events " + (query ? "matching \"" + *query + "\" " : std::string()) + "from " + range + " (" + zone +
               ").";
    }
    // The heading counts all kept events, not those shown: 30 matches with a limit of 20 give "30
    // events" and then ", first 20".
    auto first = (kept.size() == 1 ? std::string("1 event") : std::to_string(kept.size()) + " events") +
                 (query ? " matching \"" + *query + "\"" : std::string()) + " from " + range + " (" + zone + ")";
    if (shownCount < kept.size()) first += ", first " + std::to_string(shownCount);
    std::vector<std::string> lines{first + ":"};
    for (std::size_t index = 0; index < shownCount; ++index) {
        lines.emplace_back("");
        for (auto& line : describe(kept[index], calendar, false)) lines.push_back(std::move(line));
    }
    return joined(lines, "\n");
}

}  // namespace tovu::AgentCalendarTool
