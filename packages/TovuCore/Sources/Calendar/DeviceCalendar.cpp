/*
 * Turns the iCalendar sources named in the defaults into calendar events, and those into invites,
 * a meeting snapshot or an answer for the agent. A direct read takes `calls_`, checks access,
 * builds a fresh store and converts what it finds. `invites` and `snapshot` get their events
 * through `events()` and must not hold `calls_` themselves, since the mutex is not recursive. The
 * agent's methods settle access first, prompting if it is undecided, and then use the same reads.
 */
#include "TovuCore/Calendar/DeviceCalendar.h"

#include "TovuPlatform/calendar/ICalendar.h"
#include "TovuPlatform/defaults/UserDefaults.h"

#include <algorithm>

namespace tovu {

namespace {

// A missing list gives an empty result and items that are not strings are skipped, so ["a", 3,
// "b"] gives "a" and "b".
std::vector<std::string> strings(const platform::UserDefaults& defaults, const char* key) {
    std::vector<std::string> values;
    const auto list = defaults.array(key);
    if (!list) return values;
    for (const auto& item : *list) {
        if (item.is_string()) values.push_back(item.get<std::string>());
    }
    return values;
}

platform::ICalendarStore store(const platform::UserDefaults& defaults, const platform::TimeZone& zone) {
    const auto paths = strings(defaults, DeviceCalendar::sourcesKey);
    return platform::ICalendarStore(std::vector<std::filesystem::path>(paths.begin(), paths.end()),
                                    strings(defaults, DeviceCalendar::ownAddressesKey), zone);
}

CalendarParticipant participant(const platform::ICalendarParticipant& read) {
    CalendarParticipant converted;
    converted.rawName = read.name;
    if (read.url) {
        // Without a colon the scheme is empty and the participant gets no email; "MAILTO:x" gives
        // "mailto" and is accepted.
        const auto colon = read.url->find(':');
        std::string scheme = read.url->substr(0, colon == std::string::npos ? 0 : colon);
        std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        // The whole URL is handed over, scheme included, not just the part after the colon.
        if (scheme == "mailto") converted.email = MeetingInvites::normalized(*read.url);
    }
    converted.isSelf = read.isCurrentUser;
    return converted;
}

CalendarEvent converted(const platform::ICalendarEvent& read) {
    CalendarEvent event;
    for (const auto& attendee : read.attendees) event.participants.push_back(participant(attendee));
    // The organiser comes last, even when the attendees list them too.
    if (read.organizer) event.participants.push_back(participant(*read.organizer));
    event.title = read.title.value_or("Untitled event");
    // A missing start or end becomes the distant past, so code that compares dates has a value to
    // work with.
    event.start = read.start.value_or(Date::distantPast());
    event.end = read.end.value_or(Date::distantPast());
    event.isAllDay = read.isAllDay;
    event.identifier = read.identifier;
    event.calendarTitle = read.calendarTitle;
    event.notes = read.notes;
    event.location = read.location;
    event.url = read.url;
    return event;
}

}  // namespace

DeviceCalendar& DeviceCalendar::shared() {
    // The instance is allocated once and not destroyed, so a reference to it stays valid while
    // static objects go away at exit.
    static DeviceCalendar& calendar = *new DeviceCalendar(platform::UserDefaults::standard());
    return calendar;
}

// The defaults are held by reference and must outlive this object.
DeviceCalendar::DeviceCalendar(platform::UserDefaults& defaults, platform::TimeZone zone)
    : defaults_(defaults), zone_(std::move(zone)) {}

DeviceCalendar::Access DeviceCalendar::access() { return access(platform::UserDefaults::standard()); }

// A readable source outranks a remembered refusal: a user who declined and later lists a readable
// file has access again. The refusal counts only while no source can be read.
DeviceCalendar::Access DeviceCalendar::access(const platform::UserDefaults& defaults) {
    if (store(defaults, platform::TimeZone::named("UTC")).hasReadableSource()) return Access::granted;
    if (defaults.boolValue(declinedKey)) return Access::denied;
    return Access::undecided;
}

void DeviceCalendar::setPrompt(Prompt prompt) {
    std::lock_guard lock(promptLock_);
    prompt_ = std::move(prompt);
}

bool DeviceCalendar::requestAccess() {
    Prompt prompt;
    {
        // The prompt is copied under its lock and run outside it, so `setPrompt` does not wait for
        // the user's answer.
        std::lock_guard lock(promptLock_);
        prompt = prompt_;
    }
    if (!prompt) return false;
    bool allowed = false;
    try {
        allowed = prompt();
        if (allowed) {
            // A yes clears an earlier refusal; if it stayed, `access` would go on answering denied
            // until a source became readable.
            defaults_.remove(declinedKey);
        } else {
            defaults_.set(declinedKey, true);
        }
    } catch (const std::exception&) {
        return false;  // a failed request grants nothing and changes nothing else
    }
    // A yes alone is not enough. If no listed source can be read afterwards, access is undecided
    // and the result is false.
    return allowed && access(defaults_) == Access::granted;
}

std::vector<CalendarEvent> DeviceCalendar::events(std::pair<Date, Date> interval) {
    std::lock_guard lock(calls_);
    if (access(defaults_) != Access::granted) return {};
    std::vector<CalendarEvent> events;
    for (const auto& read : store(defaults_, zone_).events(interval.first, interval.second))
        events.push_back(converted(read));
    return events;
}

std::optional<CalendarEvent> DeviceCalendar::event(const std::string& identifier) {
    std::lock_guard lock(calls_);
    if (access(defaults_) != Access::granted) return std::nullopt;
    const auto read = store(defaults_, zone_).event(identifier);
    if (!read) return std::nullopt;
    return converted(*read);
}

std::vector<MeetingInvite> DeviceCalendar::invites(std::pair<Date, Date> interval,
                                                   const std::map<std::string, std::string>& knownNames) {
    // `events` has released `calls_` by the time the invites are worked out, so other reads can go
    // on meanwhile.
    return MeetingInvites::invites(events(interval), interval, knownNames, MeetingInvites::perEventLimit);
}

std::optional<MeetingEvent> DeviceCalendar::snapshot(std::pair<Date, Date> interval,
                                                     const std::map<std::string, std::string>& knownNames) {
    const auto likeliest = MeetingInvites::likeliestEvent(events(interval), interval);
    if (!likeliest) return std::nullopt;
    return MeetingEvent::snapshot(*likeliest, knownNames, Date::now());
}

std::vector<std::string> DeviceCalendar::calendarNames() {
    std::lock_guard lock(calls_);
    if (access(defaults_) != Access::granted) return {};
    auto names = store(defaults_, zone_).calendarTitles();
    // Byte order of UTF-8 is code-point order.
    std::sort(names.begin(), names.end());
    return names;
}

// Runs without `calls_`, because the prompt may stay open for as long as the user likes. The
// result of the request is ignored and access is read again, which tells a refusal (denied) from a
// missing or failed prompt (still undecided).
DeviceCalendar::Access DeviceCalendar::accessForAgent() {
    const auto current = access(defaults_);
    if (current != Access::undecided) return current;
    requestAccess();
    return access(defaults_);
}

AgentCalendarReading DeviceCalendar::agentEvents(std::pair<Date, Date> interval) {
    if (accessForAgent() != Access::granted) return AgentCalendarReading::accessDenied();
    return AgentCalendarReading::found(events(interval));
}

AgentCalendarReading DeviceCalendar::agentEvent(const std::string& identifier) {
    if (accessForAgent() != Access::granted) return AgentCalendarReading::accessDenied();
    auto found = event(identifier);
    // An unknown identifier is an empty finding, which the agent can tell from having no access.
    if (!found) return AgentCalendarReading::found({});
    return AgentCalendarReading::found({std::move(*found)});
}

}  // namespace tovu
