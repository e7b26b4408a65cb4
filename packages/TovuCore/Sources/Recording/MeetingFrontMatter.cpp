/*
 * Turns a meeting into note properties and reads such properties back into a meeting. Writing goes
 * through applying, which flattens free text to one line and drops properties that have nothing to
 * say, so an earlier meeting leaves no stale values behind. Reading goes through event, which uses
 * date and invitee to parse what may have been typed by hand and gives up only when the title or
 * start is unusable. The round trip is lossy: seconds, event notes, the capture time and the
 * detached and written marks are not stored in the properties.
 */
#include "TovuCore/Recording/MeetingFrontMatter.h"

#include "TovuPlatform/dates/DateFormatter.h"
#include "TovuPlatform/text/CharacterClasses.h"

#include <vector>

namespace tovu::MeetingFrontMatter {
namespace {

using platform::CharacterClass;
using Kind = NoteFrontMatter::ValueKind;

std::string_view trimBlanks(std::string_view text) { return platform::trimming(text, CharacterClass::whitespace); }

// Line breaks of every kind become one space; blanks around the pieces and empty pieces go.
std::string singleLine(std::string_view text) {
    // The multi-byte UTF-8 separators are turned into "\n" first, because the scan below looks at
    // single bytes and recognises only those from "\n" to "\r".
    std::string unified(text);
    for (const std::string_view separator : {"\u0085", "\u2028", "\u2029"}) {
        for (std::size_t at = unified.find(separator); at != std::string::npos; at = unified.find(separator, at)) {
            unified.replace(at, separator.size(), "\n");
        }
    }
    std::string result;
    std::size_t start = 0;
    // The bound is inclusive so that text without a final break still yields its last piece; start
    // then becomes size + 1 and the loop ends. For "a\r\n b" the pieces are "a", "" and " b", and
    // the result is "a b".
    while (start <= unified.size()) {
        std::size_t end = start;
        while (end < unified.size() && !(unified[end] >= '\n' && unified[end] <= '\r')) ++end;
        const std::string_view piece = trimBlanks(std::string_view(unified).substr(start, end - start));
        if (!piece.empty()) {
            if (!result.empty()) result += ' ';
            result += piece;
        }
        start = end + 1;
    }
    return result;
}

// Seconds are cut off, so 10:15:42 is written as 10:15 and read back as 10:15:00. The fixed locale
// keeps the output independent of the user's regional settings, which date relies on when parsing.
std::string dateTime(Date date, const platform::TimeZone& timeZone) {
    return platform::DateFormatter("yyyy-MM-dd'T'HH:mmxxx", "en_US_POSIX", timeZone).string(date);
}

// A property that is present but blank counts as absent, so callers need only one test.
std::optional<std::string> trimmedValue(const NoteFrontMatter& frontMatter, std::string_view key) {
    const auto value = frontMatter.value(key);
    if (!value) return std::nullopt;
    const std::string_view trimmed = trimBlanks(*value);
    if (trimmed.empty()) return std::nullopt;
    return std::string(trimmed);
}

// What a link parser takes: no controls, spaces or characters links must escape.
bool isURLText(std::string_view text) {
    constexpr std::string_view refused = "\"<>\\^`{|}";
    for (const char c : text) {
        // Without the cast, bytes of non-ASCII characters would be negative where char is signed
        // and would be refused as controls.
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f || refused.find(c) != std::string_view::npos)
            return false;
    }
    return true;
}

}  // namespace

// Each step works on the copy returned by the one before, so the result must be reassigned every
// time. The title is set even when it is empty, in which case event finds no meeting in the note.
NoteFrontMatter applying(const MeetingEvent& event, const NoteFrontMatter& frontMatter,
                         const platform::TimeZone& timeZone) {
    NoteFrontMatter result = frontMatter.setting("meeting", singleLine(event.title), Kind::text);
    result = result.setting("meeting_start", dateTime(event.startedAt, timeZone), Kind::dateTime);
    result = result.setting("meeting_end", dateTime(event.endedAt, timeZone), Kind::dateTime);
    const std::pair<std::string_view, const std::optional<std::string>*> optionalTexts[] = {
        {"calendar", &event.calendarTitle}, {"location", &event.location}, {"meeting_url", &event.url}};
    for (const auto& [key, value] : optionalTexts) {
        // A missing text and one made only of blanks or line breaks both become "", which removes
        // the property.
        const std::string line = *value ? singleLine(**value) : std::string();
        result = line.empty() ? result.removing(key) : result.setting(key, line, Kind::text);
    }
    std::vector<std::string> items;
    for (const MeetingInvitee& invitee : event.invitees) {
        std::string item;
        if (invitee.name) {
            item = singleLine(*invitee.name);
            if (invitee.email && item.empty()) {
                item = *invitee.email;
            } else if (invitee.email) {
                item.append(" <").append(*invitee.email).append(">");
            }
        } else if (invitee.email) {
            item = *invitee.email;
        }
        // An invitee with neither a visible name nor an address leaves no list item.
        if (!item.empty()) items.push_back(std::move(item));
    }
    result = items.empty() ? result.removing("invitees") : result.settingList("invitees", items);
    if (event.eventIdentifier && !event.eventIdentifier->empty()) {
        result = result.setting("calendar_event_id", *event.eventIdentifier, Kind::text);
    } else {
        result = result.removing("calendar_event_id");
    }
    return result;
}

NoteFrontMatter removing(const NoteFrontMatter& frontMatter) {
    NoteFrontMatter result = frontMatter;
    // Goes by the shared key list, so a property newly written by applying must be added there too
    // or it would stay in the note.
    for (const std::string_view key : keys) result = result.removing(key);
    return result;
}

// Tests the title property alone; event can still return nothing when that title is blank or the
// start is unreadable.
bool hasMeeting(const NoteFrontMatter& frontMatter) { return frontMatter.containsProperty("meeting"); }

std::optional<Date> date(std::string_view text) {
    static constexpr std::string_view withOffset[] = {"yyyy-MM-dd'T'HH:mmXXX", "yyyy-MM-dd'T'HH:mm:ssXXX",
                                                      "yyyy-MM-dd'T'HH:mm:ss.SSSXXX"};
    static constexpr std::string_view local[] = {"yyyy-MM-dd'T'HH:mm", "yyyy-MM-dd'T'HH:mm:ss", "yyyy-MM-dd HH:mm"};
    const platform::TimeZone zone = platform::TimeZone::current();
    for (const auto patterns : {std::begin(withOffset), std::begin(local)}) {
        // The bound of 3 is the length of both pattern arrays and must change with them. Patterns
        // with an offset come first; the current zone gives meaning only to text that names none.
        // The first pattern that parses wins.
        for (auto pattern = patterns; pattern != patterns + 3; ++pattern) {
            if (auto parsed = platform::DateFormatter(*pattern, "en_US_POSIX", zone).date(text)) return parsed;
        }
    }
    return std::nullopt;
}

std::optional<MeetingInvitee> invitee(std::string_view item) {
    const std::string_view trimmed = trimBlanks(item);
    if (trimmed.empty()) return std::nullopt;
    if (trimmed.ends_with('>')) {
        if (const std::size_t open = trimmed.rfind('<'); open != std::string_view::npos) {
            if (auto address = MeetingInvites::normalized(trimmed.substr(open + 1, trimmed.size() - open - 2))) {
                const std::string_view name = trimBlanks(trimmed.substr(0, open));
                return MeetingInvitee{name.empty() ? std::nullopt : std::optional<std::string>(name),
                                      std::move(address)};
            }
        }
    }
    if (auto address = MeetingInvites::normalized(trimmed)) return MeetingInvitee{std::nullopt, std::move(address)};
    return MeetingInvitee{std::string(trimmed), std::nullopt};
}

std::optional<MeetingEvent> event(const NoteFrontMatter& frontMatter) {
    const auto title = trimmedValue(frontMatter, "meeting");
    if (!title) return std::nullopt;
    const auto startText = trimmedValue(frontMatter, "meeting_start");
    const auto start = startText ? date(*startText) : std::nullopt;
    if (!start) return std::nullopt;
    const auto endText = trimmedValue(frontMatter, "meeting_end");
    // A missing or unreadable end does not reject the meeting; it becomes one of zero length at
    // its start.
    const Date end = (endText ? date(*endText) : std::nullopt).value_or(*start);
    std::vector<MeetingInvitee> invitees;
    for (const std::string& item : frontMatter.values("invitees")) {
        if (auto parsed = invitee(item)) invitees.push_back(std::move(*parsed));
    }
    MeetingEvent event;
    event.title = *title;
    event.startedAt = *start;
    event.endedAt = end;
    event.eventIdentifier = trimmedValue(frontMatter, "calendar_event_id");
    event.calendarTitle = trimmedValue(frontMatter, "calendar");
    event.location = trimmedValue(frontMatter, "location");
    // An unusable link is dropped alone, and the rest of the meeting is kept.
    if (auto link = trimmedValue(frontMatter, "meeting_url"); link && isURLText(*link)) event.url = std::move(link);
    event.invitees = std::move(invitees);
    // The properties hold no capture time, so the start stands in for it.
    event.capturedAt = *start;
    return event;
}

}  // namespace tovu::MeetingFrontMatter
