#include "TovuPlatform/calendar/ICalendar.h"

#include "TovuPlatform/log/Logger.h"
#include "TovuPlatform/text/CaseMapping.h"
#include "TovuPlatform/text/Utf.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <libical/ical.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>
#include <set>

namespace tovu::platform {

namespace {

const Logger& calendarLog() {
    static const Logger& logger = *new Logger("app.tovu", "calendar");
    return logger;
}

// libical keeps process-wide state (the zone cache, the error state, each component's own
// iterators), so every use of it goes through this lock.
std::mutex& libicalLock() {
    static std::mutex lock;
    return lock;
}

struct ComponentDeleter {
    void operator()(icalcomponent* component) const { icalcomponent_free(component); }
};
using ComponentHandle = std::unique_ptr<icalcomponent, ComponentDeleter>;

// Text as it may travel on: ill-formed UTF-8 becomes U+FFFD.
std::optional<std::string> text(const char* value) {
    if (!value) return std::nullopt;
    std::string result(value);
    if (!isWellFormedUTF8(result)) result = toUTF8(toUTF16(result));
    return result;
}

// "mailto:Ann@X.org " as the address compared with the owner's: trimmed, without the scheme,
// lower-cased.
std::string comparableAddress(std::string_view address) {
    const auto first = address.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) return {};
    address = address.substr(first, address.find_last_not_of(" \t\r\n") - first + 1);
    auto lowered = lowercasedASCII(address);
    if (lowered.starts_with("mailto:")) lowered.erase(0, 7);
    return lowered;
}

// Hands libical the text the way its own string parser does: up to and including the next line
// feed; where none is left, up to a carriage return, which is passed on as a line feed. Never
// more than `size` - 1 bytes at a time (libical joins the pieces of a longer line).
struct LineSource {
    const char* next;
};

char* nextLine(char* out, std::size_t size, void* data) {
    auto* source = static_cast<LineSource*>(data);
    if (*source->next == '\0') return nullptr;
    const char* end = std::strchr(source->next, '\n');
    const bool carriageReturn = end == nullptr;
    if (carriageReturn) end = std::strchr(source->next, '\r');
    std::size_t length = end ? static_cast<std::size_t>(end - source->next) + 1 : std::strlen(source->next);
    length = std::min(length, size - 1);
    std::memcpy(out, source->next, length);
    out[length] = '\0';
    if (carriageReturn && end) out[length - 1] = '\n';
    source->next += length;
    return out;
}

// The text with the white space that ends a text value kept through libical, whose parser trims
// every content line at its end: such a line gets a backslash after that white space, which the
// parser leaves and the value's unescaping then drops. Lines are cut as `nextLine` cuts them; a
// line that begins with a space or tab continues the one before it.
std::string keepingTrailingSpace(std::string_view text) {
    static constexpr std::string_view textValued[] = {"SUMMARY", "DESCRIPTION", "LOCATION",
                                                      "COMMENT", "CONTACT",     "X-WR-CALNAME"};
    struct Line {
        std::size_t begin;
        std::size_t contentEnd;  // before its line break
    };
    std::vector<Line> lines;
    for (std::size_t at = 0; at < text.size();) {
        auto end = text.find('\n', at);
        if (end == std::string_view::npos) end = text.find('\r', at);
        const std::size_t next = end == std::string_view::npos ? text.size() : end + 1;
        std::size_t contentEnd = end == std::string_view::npos ? text.size() : end;
        if (contentEnd > at && text[contentEnd - 1] == '\r') --contentEnd;
        lines.push_back({at, contentEnd});
        at = next;
    }
    std::string result;
    result.reserve(text.size() + 64);
    std::size_t copied = 0;
    for (std::size_t i = 0; i < lines.size();) {
        // One content line: this physical line and the ones that continue it.
        std::size_t last = i;
        while (last + 1 < lines.size() && lines[last + 1].begin < text.size() &&
               (text[lines[last + 1].begin] == ' ' || text[lines[last + 1].begin] == '\t')) {
            ++last;
        }
        const auto first = text.substr(lines[i].begin, lines[i].contentEnd - lines[i].begin);
        const auto nameEnd = first.find_first_of(":;");
        const auto name = first.substr(0, nameEnd == std::string_view::npos ? first.size() : nameEnd);
        const bool isText = std::any_of(std::begin(textValued), std::end(textValued), [&](std::string_view candidate) {
            return name.size() == candidate.size() && strncasecmp(name.data(), candidate.data(), name.size()) == 0;
        });
        // The white space at the content line's end, once unfolded (a continuation gives up its
        // leading space or tab).
        bool endsInSpace = false;
        for (std::size_t k = last + 1; k-- > i;) {
            const std::size_t from = lines[k].begin + (k > i ? 1 : 0);
            if (lines[k].contentEnd <= from) continue;
            const char c = text[lines[k].contentEnd - 1];
            endsInSpace = c == ' ' || c == '\t';
            break;
        }
        if (isText && nameEnd != std::string_view::npos && endsInSpace) {
            result.append(text.substr(copied, lines[last].contentEnd - copied));
            result.push_back('\\');
            copied = lines[last].contentEnd;
        }
        i = last + 1;
    }
    result.append(text.substr(copied));
    return result;
}

// Whether a content line (as libical's line reader unfolds it) begins or ends a component: its
// name, up to the first ":" or ";" with white space after it dropped, is `name` in any case.
bool isMarker(const char* line, std::string_view name) {
    if (strncasecmp(line, name.data(), name.size()) != 0) return false;
    const char* rest = line + name.size();
    while (*rest == ' ' || *rest == '\t' || *rest == '\n' || *rest == '\v' || *rest == '\f' || *rest == '\r') ++rest;
    return *rest == ':' || *rest == ';';
}

// The components of the text, read as icalparser_parse_string reads them (several become one
// XROOT), except that an END closing no component is passed by: libical would ignore it too, but
// only after printing a warning on the process's standard error. Holds the libical lock.
icalcomponent* parseComponents(const char* text) {
    LineSource source{text};
    icalparser* parser = icalparser_new();
    if (!parser) return nullptr;
    icalparser_set_gen_data(parser, &source);
    const auto malformed = icalerror_get_error_state(ICAL_MALFORMEDDATA_ERROR);
    icalerror_set_error_state(ICAL_MALFORMEDDATA_ERROR, ICAL_ERROR_NONFATAL);
    icalcomponent* root = nullptr;
    std::int64_t depth = 0;
    std::int64_t strayEnds = 0;
    for (bool more = true; more;) {
        char* line = icalparser_get_line(parser, nextLine);
        more = line != nullptr;
        bool stray = false;
        if (line && isMarker(line, "BEGIN")) {
            ++depth;
        } else if (line && isMarker(line, "END")) {
            stray = depth == 0;
            if (!stray) --depth;
        }
        // A null line tells the parser the text is over, which may close what is still open.
        icalcomponent* component = stray ? nullptr : icalparser_add_line(parser, line);
        if (line) icalmemory_free_buffer(line);
        strayEnds += stray ? 1 : 0;
        if (!component) continue;
        if (!root) {
            root = component;
        } else if (icalcomponent_isa(root) != ICAL_XROOT_COMPONENT) {
            icalcomponent* both = icalcomponent_new(ICAL_XROOT_COMPONENT);
            icalcomponent_add_component(both, root);
            icalcomponent_add_component(both, component);
            root = both;
        } else {
            icalcomponent_add_component(root, component);
        }
    }
    icalerror_set_error_state(ICAL_MALFORMEDDATA_ERROR, malformed);
    icalparser_free(parser);
    if (strayEnds > 0) calendarLog().debug("Passed by {} END lines that close no component", strayEnds);
    return root;
}

// A time as written, with the zone it is written in; no zone is floating (or UTC when the time
// says so itself).
struct Moment {
    icaltimetype time = icaltime_null_time();
    icaltimezone* zone = nullptr;

    bool isNull() const { return icaltime_is_null_time(time); }
    bool isDate() const { return time.is_date != 0; }
};

// An RDATE value: a start, with the end of its own period when it is one.
struct AddedDate {
    Moment start;
    std::optional<Moment> end;
    std::optional<icaldurationtype> duration;
};

struct Participant {
    std::optional<std::string> url;
    std::optional<std::string> name;
};

struct EventData {
    std::optional<std::string> uid;
    std::optional<std::string> summary;
    std::optional<std::string> description;
    std::optional<std::string> location;
    std::optional<std::string> url;
    Moment start;
    Moment end;
    std::optional<icaldurationtype> duration;
    std::optional<icalrecurrencetype> rule;
    std::vector<AddedDate> additions;
    std::vector<Moment> exceptions;
    std::optional<Moment> recurrenceID;
    std::vector<Participant> attendees;
    std::optional<Participant> organizer;
};

}  // namespace

struct ICalendarDocument::State {
    ComponentHandle root;
    std::optional<std::string> calendarName;
    std::vector<EventData> events;
};

namespace {

icaltimezone* zoneNamed(const char* tzid, icalcomponent* calendar) {
    if (!tzid || !*tzid) return nullptr;
    if (calendar) {
        if (auto* own = icalcomponent_get_timezone(calendar, tzid)) return own;
    }
    if (auto* known = icaltimezone_get_builtin_timezone_from_tzid(tzid)) return known;
    return icaltimezone_get_builtin_timezone(tzid);
}

// The time a property holds, with its TZID resolved against the file's zones, then the zone
// database. An unknown TZID reads as floating.
Moment moment(icalproperty* property, icaltimetype value, icalcomponent* calendar) {
    Moment result;
    result.time = value;
    if (value.is_date || icaltime_is_utc(value)) return result;
    if (auto* parameter = icalproperty_get_first_parameter(property, ICAL_TZID_PARAMETER)) {
        result.zone = zoneNamed(icalparameter_get_tzid(parameter), calendar);
    }
    return result;
}

Participant participant(icalproperty* property, const char* address) {
    Participant result;
    if (address && *address) result.url = text(address);
    if (auto* cn = icalproperty_get_first_parameter(property, ICAL_CN_PARAMETER))
        result.name = text(icalparameter_get_cn(cn));
    return result;
}

EventData eventData(icalcomponent* event, icalcomponent* calendar) {
    // Collected in one pass: libical's getters restart the component's single property iterator,
    // so nothing else may read the component while it is walked.
    std::vector<icalproperty*> properties;
    for (auto* p = icalcomponent_get_first_property(event, ICAL_ANY_PROPERTY); p;
         p = icalcomponent_get_next_property(event, ICAL_ANY_PROPERTY)) {
        properties.push_back(p);
    }
    EventData data;
    for (auto* p : properties) {
        switch (icalproperty_isa(p)) {
            case ICAL_UID_PROPERTY:
                if (!data.uid) data.uid = text(icalproperty_get_uid(p));
                break;
            case ICAL_SUMMARY_PROPERTY:
                if (!data.summary) data.summary = text(icalproperty_get_summary(p));
                break;
            case ICAL_DESCRIPTION_PROPERTY:
                if (!data.description) data.description = text(icalproperty_get_description(p));
                break;
            case ICAL_LOCATION_PROPERTY:
                if (!data.location) data.location = text(icalproperty_get_location(p));
                break;
            case ICAL_URL_PROPERTY:
                if (!data.url) data.url = text(icalproperty_get_url(p));
                break;
            case ICAL_DTSTART_PROPERTY:
                if (data.start.isNull()) data.start = moment(p, icalproperty_get_dtstart(p), calendar);
                break;
            case ICAL_DTEND_PROPERTY:
                if (data.end.isNull()) data.end = moment(p, icalproperty_get_dtend(p), calendar);
                break;
            case ICAL_DURATION_PROPERTY:
                if (!data.duration) data.duration = icalproperty_get_duration(p);
                break;
            case ICAL_RRULE_PROPERTY:
                if (!data.rule) {
                    const auto rule = icalproperty_get_rrule(p);
                    if (rule.freq != ICAL_NO_RECURRENCE) data.rule = rule;
                }
                break;
            case ICAL_RDATE_PROPERTY: {
                const auto value = icalproperty_get_rdate(p);
                AddedDate added;
                if (!icaltime_is_null_time(value.time)) {
                    added.start = moment(p, value.time, calendar);
                } else if (!icaltime_is_null_time(value.period.start)) {
                    added.start = moment(p, value.period.start, calendar);
                    if (!icaltime_is_null_time(value.period.end)) {
                        added.end = moment(p, value.period.end, calendar);
                    } else {
                        added.duration = value.period.duration;
                    }
                }
                if (!added.start.isNull()) data.additions.push_back(added);
                break;
            }
            case ICAL_EXDATE_PROPERTY:
                data.exceptions.push_back(moment(p, icalproperty_get_exdate(p), calendar));
                break;
            case ICAL_RECURRENCEID_PROPERTY:
                if (!data.recurrenceID) data.recurrenceID = moment(p, icalproperty_get_recurrenceid(p), calendar);
                break;
            case ICAL_ATTENDEE_PROPERTY:
                data.attendees.push_back(participant(p, icalproperty_get_attendee(p)));
                break;
            case ICAL_ORGANIZER_PROPERTY:
                if (!data.organizer) data.organizer = participant(p, icalproperty_get_organizer(p));
                break;
            default:
                break;
        }
    }
    return data;
}

std::optional<std::string> calendarNameOf(icalcomponent* calendar) {
    for (auto* p = icalcomponent_get_first_property(calendar, ICAL_X_PROPERTY); p;
         p = icalcomponent_get_next_property(calendar, ICAL_X_PROPERTY)) {
        const char* name = icalproperty_get_x_name(p);
        if (name && lowercasedASCII(name) == "x-wr-calname") {
            auto value = text(icalproperty_get_x(p));
            if (value && !value->empty()) return value;
        }
    }
    return std::nullopt;
}

icaltimezone* deviceZone(const TimeZone& zone) {
    if (auto* named = icaltimezone_get_builtin_timezone(zone.identifier().c_str())) return named;
    return icaltimezone_get_utc_timezone();
}

// Seconds since 1970 of the wall time read as if it were UTC (a date at its midnight).
std::int64_t wallSeconds(const icaltimetype& time) {
    // Days from the civil date (proleptic Gregorian calendar).
    const std::int64_t year = time.year - (time.month <= 2 ? 1 : 0);
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const std::int64_t yearOfEra = year - era * 400;
    const std::int64_t dayOfYear = (153 * (time.month + (time.month > 2 ? -3 : 9)) + 2) / 5 + time.day - 1;
    const std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    const std::int64_t days = era * 146097 + dayOfEra - 719468;
    if (time.is_date) return days * 86400;
    return days * 86400 + time.hour * 3600 + time.minute * 60 + time.second;
}

// The zone's offset from UTC, in seconds, at a moment.
std::int64_t offsetAt(icaltimezone* zone, std::int64_t utcSeconds) {
    auto moment = icaltime_from_timet_with_zone(static_cast<time_t>(utcSeconds), 0, icaltimezone_get_utc_timezone());
    int daylight = 0;
    return icaltimezone_get_utc_offset_of_utc_time(zone, &moment, &daylight);
}

// The moment a wall time of a zone names. A wall time the clock skips (spring forward) or shows
// twice (fall back) is read with the offset in force before the change, as RFC 5545 reads it;
// libical's own conversion takes the offset after the change in both cases.
std::int64_t zonedSeconds(const icaltimetype& time, icaltimezone* zone) {
    const std::int64_t wall = wallSeconds(time);
    // Clocks change at most once within a day on either side of any moment.
    const std::int64_t before = offsetAt(zone, wall - 86400);
    const std::int64_t after = offsetAt(zone, wall + 86400);
    const std::int64_t early = wall - before;
    if (offsetAt(zone, early) == before) return early;
    const std::int64_t late = wall - after;
    if (offsetAt(zone, late) == after) return late;
    return early;
}

// Seconds since 1970 of a written time: UTC as it says, a zoned time in its zone, floating times
// and dates in the device's zone.
std::int64_t seconds(const icaltimetype& time, icaltimezone* zone, icaltimezone* device) {
    if (icaltime_is_utc(time)) return wallSeconds(time);
    return zonedSeconds(time, zone ? zone : device);
}

std::int64_t seconds(const Moment& moment, icaltimezone* device) { return seconds(moment.time, moment.zone, device); }

std::int64_t durationSeconds(const icaldurationtype& duration) {
    return static_cast<std::int64_t>(icaldurationtype_as_int(duration));
}

struct Context {
    icaltimezone* device;
    std::set<std::string> ownAddresses;
    const std::optional<std::string>& calendarTitle;
};

ICalendarParticipant converted(const Participant& participant, const Context& context) {
    ICalendarParticipant result{participant.url, participant.name, false};
    if (participant.url) {
        const auto address = comparableAddress(*participant.url);
        result.isCurrentUser = !address.empty() && context.ownAddresses.contains(address);
    }
    return result;
}

// The event as one occurrence from `start` to `end`.
ICalendarEvent occurrence(const EventData& data, std::optional<Date> start, std::optional<Date> end,
                          const Context& context) {
    ICalendarEvent event;
    event.title = data.summary;
    event.start = start;
    event.end = end;
    event.isAllDay = data.start.isDate();
    for (const auto& attendee : data.attendees) event.attendees.push_back(converted(attendee, context));
    if (data.organizer) event.organizer = converted(*data.organizer, context);
    event.identifier = data.uid;
    event.calendarTitle = context.calendarTitle;
    event.notes = data.description;
    event.location = data.location;
    event.url = data.url;
    return event;
}

// How an occurrence starting at a written time ends: an all-day event spans whole days of the
// device's zone, a timed one a fixed number of seconds.
struct Span {
    bool wholeDays = false;
    std::int64_t length = 0;  // days or seconds

    static Span of(const EventData& data, icaltimezone* device) {
        Span span;
        span.wholeDays = data.start.isDate();
        if (span.wholeDays) {
            if (!data.end.isNull()) {
                const auto from = icaltime_as_timet_with_zone(data.start.time, icaltimezone_get_utc_timezone());
                const auto to = icaltime_as_timet_with_zone(data.end.time, icaltimezone_get_utc_timezone());
                span.length = std::max<std::int64_t>(0, (static_cast<std::int64_t>(to) - from) / 86400);
            } else if (data.duration) {
                span.length = std::max<std::int64_t>(0, durationSeconds(*data.duration) / 86400);
            } else {
                span.length = 1;
            }
        } else if (!data.end.isNull()) {
            span.length = std::max<std::int64_t>(0, seconds(data.end, device) - seconds(data.start, device));
        } else if (data.duration) {
            span.length = std::max<std::int64_t>(0, durationSeconds(*data.duration));
        }
        return span;
    }

    std::int64_t end(const icaltimetype& start, std::int64_t startSeconds, icaltimezone* zone,
                     icaltimezone* device) const {
        if (!wholeDays) return startSeconds + length;
        auto last = start;
        icaltime_adjust(&last, static_cast<int>(std::min<std::int64_t>(length, 1'000'000)), 0, 0, 0);
        return seconds(last, zone, device);
    }
};

bool overlaps(std::int64_t start, std::int64_t end, std::int64_t from, std::int64_t to) {
    if (start >= to) return false;
    return end > from || (end == start && start >= from);
}

bool sameDay(const icaltimetype& a, const icaltimetype& b) {
    return a.year == b.year && a.month == b.month && a.day == b.day;
}

// Whether an EXDATE removes the occurrence written at `time` that starts at `startSeconds`.
bool excluded(const EventData& data, const icaltimetype& time, std::int64_t startSeconds, icaltimezone* device) {
    for (const auto& exception : data.exceptions) {
        if (exception.isNull()) continue;
        if (exception.isDate() ? sameDay(exception.time, time) : seconds(exception, device) == startSeconds)
            return true;
    }
    return false;
}

Date dateOf(std::int64_t seconds) { return Date::fromUnix(static_cast<double>(seconds)); }

// A wall time as the recurrence iterator walks it: a zoned or floating time as floating wall time
// (so a clock change moves no later instance), UTC as UTC, a date as a date.
icaltimetype asWallTime(icaltimetype time) {
    if (!icaltime_is_utc(time)) time.zone = nullptr;
    return time;
}

// The rule as it applies to wall times: an UNTIL given in UTC becomes the wall time it names in
// the zone the event's times are written in.
icalrecurrencetype wallRule(icalrecurrencetype rule, const EventData& data, icaltimezone* device) {
    if (icaltime_is_null_time(rule.until) || !icaltime_is_utc(rule.until) || data.start.isDate() ||
        icaltime_is_utc(data.start.time)) {
        return rule;
    }
    rule.until = icaltime_from_timet_with_zone(static_cast<time_t>(wallSeconds(rule.until)), 0,
                                               data.start.zone ? data.start.zone : device);
    rule.until.zone = nullptr;
    return rule;
}

// One start of an event: written at `time` in `zone`, from `start` seconds, to `end` when its own
// period says.
struct Instance {
    icaltimetype time;
    icaltimezone* zone;
    std::int64_t start;
    std::optional<std::int64_t> end;
};

// The starts the rule makes (the first start alone without one), in time order, up to `to` and
// never more than the instance limit.
void ruleInstances(const EventData& data, std::int64_t from, std::int64_t to, std::int64_t reach,
                   const Context& context, std::vector<Instance>& into) {
    const auto zone = data.start.zone;
    if (!data.rule) {
        into.push_back({data.start.time, zone, seconds(data.start, context.device), std::nullopt});
        return;
    }
    const auto first = asWallTime(data.start.time);
    icalrecur_iterator* iterator = icalrecur_iterator_new(wallRule(*data.rule, data, context.device), first);
    if (!iterator) return;
    // Occurrences that end before the interval cannot matter: without a COUNT to honour, the
    // iterator starts one span before it (as a wall time of the event's own zone).
    const std::int64_t skipTo = from - reach - 1;
    if (data.rule->count == 0 && skipTo > seconds(data.start, context.device)) {
        auto jump = icaltime_from_timet_with_zone(
            static_cast<time_t>(skipTo), data.start.isDate() ? 1 : 0,
            icaltime_is_utc(first) ? icaltimezone_get_utc_timezone() : (zone ? zone : context.device));
        icalrecur_iterator_set_start(iterator, asWallTime(jump));
    }
    for (int made = 0; made < ICalendarDocument::instanceLimit; ++made) {
        const auto time = icalrecur_iterator_next(iterator);
        if (icaltime_is_null_time(time)) break;
        const auto start = seconds(time, zone, context.device);
        if (start >= to) break;
        into.push_back({time, zone, start, std::nullopt});
    }
    icalrecur_iterator_free(iterator);
}

// The occurrences of one event that overlap [from, to): the rule's starts and the RDATEs, a start
// that both name once, less those an EXDATE removes or an instance of their own replaces; in time
// order.
void expand(const EventData& data, std::int64_t from, std::int64_t to, const std::set<std::int64_t>& replaced,
            const Context& context, std::vector<ICalendarEvent>& into) {
    const auto span = Span::of(data, context.device);
    const std::int64_t reach = span.wholeDays ? (span.length + 1) * 86400 : span.length;
    std::vector<Instance> instances;
    ruleInstances(data, from, to, reach, context, instances);
    const std::size_t ruled = instances.size();
    for (const auto& added : data.additions) {
        if (instances.size() - ruled >= static_cast<std::size_t>(ICalendarDocument::instanceLimit)) break;
        Instance instance{added.start.time, added.start.zone, seconds(added.start, context.device), std::nullopt};
        if (added.end && !added.end->isNull()) {
            instance.end = std::max(instance.start, seconds(*added.end, context.device));
        } else if (added.duration) {
            instance.end = instance.start + std::max<std::int64_t>(0, durationSeconds(*added.duration));
        }
        instances.push_back(instance);
    }
    // Stable, so that where a rule and an RDATE name the same start the rule's is kept.
    std::stable_sort(instances.begin(), instances.end(),
                     [](const Instance& a, const Instance& b) { return a.start < b.start; });
    std::optional<std::int64_t> previous;
    for (const auto& instance : instances) {
        if (previous == instance.start) continue;
        previous = instance.start;
        if (replaced.contains(instance.start) || excluded(data, instance.time, instance.start, context.device))
            continue;
        const auto end =
            instance.end ? *instance.end : span.end(instance.time, instance.start, instance.zone, context.device);
        if (overlaps(instance.start, end, from, to))
            into.push_back(occurrence(data, dateOf(instance.start), dateOf(end), context));
    }
}

}  // namespace

ICalendarDocument::ICalendarDocument(std::unique_ptr<State> state) : state_(std::move(state)) {}
ICalendarDocument::~ICalendarDocument() {
    if (!state_) return;
    std::lock_guard lock(libicalLock());
    state_->root.reset();
}
ICalendarDocument::ICalendarDocument(ICalendarDocument&&) noexcept = default;
ICalendarDocument& ICalendarDocument::operator=(ICalendarDocument&& other) noexcept {
    if (this != &other) {
        {
            std::lock_guard lock(libicalLock());
            if (state_) state_->root.reset();
        }
        state_ = std::move(other.state_);
    }
    return *this;
}

std::optional<ICalendarDocument> ICalendarDocument::parse(std::string_view input) {
    const std::string terminated = keepingTrailingSpace(input);
    std::lock_guard lock(libicalLock());
    ComponentHandle root(parseComponents(terminated.c_str()));
    icalerror_clear_errno();
    if (!root) return std::nullopt;
    std::vector<icalcomponent*> calendars;
    const auto kind = icalcomponent_isa(root.get());
    if (kind == ICAL_VCALENDAR_COMPONENT) {
        calendars.push_back(root.get());
    } else if (kind == ICAL_XROOT_COMPONENT) {
        for (auto* c = icalcomponent_get_first_component(root.get(), ICAL_VCALENDAR_COMPONENT); c;
             c = icalcomponent_get_next_component(root.get(), ICAL_VCALENDAR_COMPONENT)) {
            calendars.push_back(c);
        }
    }
    if (calendars.empty()) return std::nullopt;

    auto state = std::make_unique<State>();
    for (auto* calendar : calendars) {
        if (!state->calendarName) state->calendarName = calendarNameOf(calendar);
        std::vector<icalcomponent*> events;
        for (auto* e = icalcomponent_get_first_component(calendar, ICAL_VEVENT_COMPONENT); e;
             e = icalcomponent_get_next_component(calendar, ICAL_VEVENT_COMPONENT)) {
            events.push_back(e);
        }
        for (auto* e : events) state->events.push_back(eventData(e, calendar));
    }
    icalerror_clear_errno();
    state->root = std::move(root);
    return ICalendarDocument(std::move(state));
}

std::optional<std::string> ICalendarDocument::calendarName() const { return state_->calendarName; }

std::vector<ICalendarEvent> ICalendarDocument::events(Date start, Date end, const TimeZone& zone,
                                                      const std::vector<std::string>& ownAddresses,
                                                      const std::optional<std::string>& calendarTitle) const {
    // An interval that is not a number holds nothing.
    if (std::isnan(start.unixSeconds()) || std::isnan(end.unixSeconds())) return {};
    std::lock_guard lock(libicalLock());
    Context context{deviceZone(zone), {}, calendarTitle};
    for (const auto& address : ownAddresses) context.ownAddresses.insert(comparableAddress(address));
    const auto from = static_cast<std::int64_t>(std::floor(std::clamp(start.unixSeconds(), -1e15, 1e15)));
    const auto to = static_cast<std::int64_t>(std::ceil(std::clamp(end.unixSeconds(), -1e15, 1e15)));

    // Instances moved or changed on their own replace the occurrence they name.
    std::map<std::string, std::set<std::int64_t>> replaced;
    for (const auto& data : state_->events) {
        if (data.uid && data.recurrenceID && !data.recurrenceID->isNull()) {
            replaced[*data.uid].insert(seconds(*data.recurrenceID, context.device));
        }
    }
    // An instance of its own belongs with its series, where one is in the file.
    std::map<std::string, std::vector<const EventData*>> ownInstances;
    std::set<std::string> series;
    for (const auto& data : state_->events) {
        if (data.uid && !data.recurrenceID) series.insert(*data.uid);
    }
    for (const auto& data : state_->events) {
        if (data.uid && data.recurrenceID && series.contains(*data.uid)) ownInstances[*data.uid].push_back(&data);
    }
    static const std::set<std::int64_t>& none = *new std::set<std::int64_t>();
    const auto expandSingle = [&](const EventData& data, std::vector<ICalendarEvent>& into) {
        if (data.start.isNull()) return;
        EventData single = data;
        single.rule.reset();
        single.additions.clear();
        expand(single, from, to, none, context, into);
    };
    std::vector<ICalendarEvent> found;
    for (const auto& data : state_->events) {
        if (data.recurrenceID) {
            if (!data.uid || !series.contains(*data.uid)) expandSingle(data, found);
            continue;
        }
        const std::size_t first = found.size();
        if (!data.start.isNull()) {
            const auto named = data.uid ? replaced.find(*data.uid) : replaced.end();
            expand(data, from, to, named == replaced.end() ? none : named->second, context, found);
        }
        const auto own = data.uid ? ownInstances.find(*data.uid) : ownInstances.end();
        if (own == ownInstances.end()) continue;
        for (const auto* instance : own->second) expandSingle(*instance, found);
        // Taken once, by the first series of the UID.
        ownInstances.erase(own);
        std::stable_sort(found.begin() + static_cast<std::ptrdiff_t>(first), found.end(),
                         [](const ICalendarEvent& a, const ICalendarEvent& b) {
                             return a.start->unixSeconds() < b.start->unixSeconds();
                         });
    }
    icalerror_clear_errno();
    return found;
}

std::optional<ICalendarEvent> ICalendarDocument::event(std::string_view identifier, const TimeZone& zone,
                                                       const std::vector<std::string>& ownAddresses,
                                                       const std::optional<std::string>& calendarTitle) const {
    std::lock_guard lock(libicalLock());
    Context context{deviceZone(zone), {}, calendarTitle};
    for (const auto& address : ownAddresses) context.ownAddresses.insert(comparableAddress(address));
    const EventData* chosen = nullptr;
    for (const auto& data : state_->events) {
        if (data.uid != identifier) continue;
        if (!data.recurrenceID) {
            chosen = &data;
            break;
        }
        if (!chosen) chosen = &data;
    }
    if (!chosen) return std::nullopt;
    std::optional<Date> start;
    std::optional<Date> end;
    if (!chosen->start.isNull()) {
        const auto span = Span::of(*chosen, context.device);
        const auto begins = seconds(chosen->start, context.device);
        start = dateOf(begins);
        end = dateOf(span.end(chosen->start.time, begins, chosen->start.zone, context.device));
    }
    auto result = occurrence(*chosen, start, end, context);
    icalerror_clear_errno();
    return result;
}

// ---------------------------------------------------------------------------------------------

struct ICalendarStore::Calendar {
    std::string title;
    std::vector<ICalendarDocument> documents;
};

namespace {

enum class ReadOutcome { read, missing, skipped };

// The file's bytes when it is a regular file within the size bound. A FIFO or device is refused
// without blocking on it.
ReadOutcome readCalendarFile(const std::filesystem::path& path, std::string& bytes) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return ReadOutcome::missing;
    struct stat info {};
    ReadOutcome outcome = ReadOutcome::read;
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        outcome = ReadOutcome::missing;
    } else if (static_cast<std::uint64_t>(info.st_size) > ICalendarStore::largestFileBytes) {
        calendarLog().error("Skipped a calendar file over {} bytes: {}", ICalendarStore::largestFileBytes,
                            privateValue(path.string()));
        outcome = ReadOutcome::skipped;
    } else {
        bytes.clear();
        char buffer[65536];
        for (;;) {
            const auto got = ::read(fd, buffer, sizeof buffer);
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) {
                outcome = ReadOutcome::missing;
                break;
            }
            if (got == 0) break;
            bytes.append(buffer, static_cast<std::size_t>(got));
            if (bytes.size() > ICalendarStore::largestFileBytes) {
                calendarLog().error("Skipped a calendar file over {} bytes: {}", ICalendarStore::largestFileBytes,
                                    privateValue(path.string()));
                outcome = ReadOutcome::skipped;
                break;
            }
        }
    }
    ::close(fd);
    return outcome;
}

std::optional<ICalendarDocument> readDocument(const std::filesystem::path& path) {
    std::string bytes;
    if (readCalendarFile(path, bytes) != ReadOutcome::read) return std::nullopt;
    auto document = ICalendarDocument::parse(bytes);
    if (!document) calendarLog().error("Skipped a calendar file the parser refused: {}", privateValue(path.string()));
    return document;
}

bool hasICSExtension(const std::filesystem::path& path) { return lowercasedASCII(path.extension().string()) == ".ics"; }

}  // namespace

ICalendarStore::ICalendarStore(std::vector<std::filesystem::path> sources, std::vector<std::string> ownAddresses,
                               TimeZone zone)
    : sources_(std::move(sources)), ownAddresses_(std::move(ownAddresses)), zone_(std::move(zone)) {}

std::vector<ICalendarStore::Calendar> ICalendarStore::calendars() const {
    std::vector<Calendar> result;
    for (const auto& source : sources_) {
        std::error_code error;
        const auto status = std::filesystem::status(source, error);
        if (error) continue;
        if (std::filesystem::is_directory(status)) {
            std::vector<std::filesystem::path> files;
            std::filesystem::directory_iterator entries(source, error);
            if (error) continue;
            for (const auto& entry : entries) {
                if (hasICSExtension(entry.path()) && entry.path().filename().string().front() != '.')
                    files.push_back(entry.path());
            }
            std::sort(files.begin(), files.end());
            Calendar calendar{
                source.filename().empty() ? source.parent_path().filename().string() : source.filename().string(), {}};
            for (const auto& file : files) {
                if (auto document = readDocument(file)) calendar.documents.push_back(std::move(*document));
            }
            result.push_back(std::move(calendar));
        } else if (std::filesystem::is_regular_file(status)) {
            auto document = readDocument(source);
            if (!document) continue;
            Calendar calendar{document->calendarName().value_or(source.stem().string()), {}};
            calendar.documents.push_back(std::move(*document));
            result.push_back(std::move(calendar));
        }
    }
    return result;
}

bool ICalendarStore::hasReadableSource() const {
    for (const auto& source : sources_) {
        std::error_code error;
        const auto status = std::filesystem::status(source, error);
        if (error) continue;
        if (std::filesystem::is_directory(status)) {
            std::filesystem::directory_iterator entries(source, error);
            if (!error) return true;
        } else if (std::filesystem::is_regular_file(status) && ::access(source.c_str(), R_OK) == 0) {
            return true;
        }
    }
    return false;
}

std::vector<std::string> ICalendarStore::calendarTitles() const {
    std::vector<std::string> titles;
    for (const auto& calendar : calendars()) titles.push_back(calendar.title);
    return titles;
}

std::vector<ICalendarEvent> ICalendarStore::events(Date start, Date end) const {
    std::vector<ICalendarEvent> found;
    for (const auto& calendar : calendars()) {
        for (const auto& document : calendar.documents) {
            auto events = document.events(start, end, zone_, ownAddresses_, calendar.title);
            found.insert(found.end(), std::make_move_iterator(events.begin()), std::make_move_iterator(events.end()));
        }
    }
    return found;
}

std::optional<ICalendarEvent> ICalendarStore::event(std::string_view identifier) const {
    for (const auto& calendar : calendars()) {
        for (const auto& document : calendar.documents) {
            if (auto event = document.event(identifier, zone_, ownAddresses_, calendar.title)) return event;
        }
    }
    return std::nullopt;
}

}  // namespace tovu::platform
