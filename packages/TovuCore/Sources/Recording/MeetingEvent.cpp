/*
 * Matches a time interval, such as that of a recording, with calendar events and turns their
 * participants into invitees. Events are filtered and ranked by how long they overlap the
 * interval, and each participant passes through one cleaning step that settles name and address.
 * The result is either a snapshot of one event or invitee lists grouped by event, in which a
 * person appears once.
 */
#include "TovuCore/Recording/MeetingEvent.h"

#include "TovuPlatform/text/CaseMapping.h"
#include "TovuPlatform/text/CharacterClasses.h"
#include "TovuPlatform/text/Graphemes.h"

#include <algorithm>

namespace tovu {
namespace {

// A calendar name this long or longer is a description, not a name.
constexpr std::size_t longestName = 60;

std::string trimmed(std::string_view text) {
    return std::string(platform::trimming(text, platform::CharacterClass::whitespaceAndNewlines));
}

// Negative when the two are apart: an event from 10:00 to 10:30 against an interval from 10:45 to
// 11:00 gives minus 15 minutes. Ranges that only touch give 0.
double rawOverlap(const CalendarEvent& event, std::pair<Date, Date> interval) {
    const Date end = std::min(interval.second, event.end);
    const Date start = std::max(interval.first, event.start);
    return end.secondsSince(start);
}

// All-day events are left out, since they could cover the whole interval and outrank the real
// meeting. An event that ends just as the interval starts does not count either.
bool qualifies(const CalendarEvent& event, std::pair<Date, Date> interval) {
    return !event.isAllDay && rawOverlap(event, interval) > 0;
}

// A URL needs a scheme and no characters that can never appear in one.
bool parsesAsURL(std::string_view text) {
    return std::none_of(text.begin(), text.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte <= 0x20 || byte == 0x7f || c == '"' || c == '<' || c == '>' || c == '\\' || c == '^' || c == '`' ||
               c == '{' || c == '|' || c == '}';
    });
}

}  // namespace

double CalendarEvent::overlap(std::pair<Date, Date> interval) const {
    return std::max(0.0, rawOverlap(*this, interval));
}

// The key by which `invites` spots repeats. Names are lowercased so that two spellings differing
// only in case are one person; with neither name nor address it is empty.
std::string MeetingInvitee::id() const {
    if (email) return *email;
    return name ? platform::lowercased(*name) : std::string();
}

std::string MeetingInvitee::label() const {
    if (name) return *name;
    return email.value_or(std::string());
}

MeetingEvent::MeetingEvent(std::optional<std::string> eventIdentifier, std::optional<std::string> calendarTitle,
                           std::string title, std::optional<std::string> notes, std::optional<std::string> location,
                           std::optional<std::string> url, Date startedAt, Date endedAt,
                           std::vector<MeetingInvitee> invitees, Date capturedAt, bool isDetached, bool isWrittenToNote)
    : eventIdentifier(std::move(eventIdentifier)),
      calendarTitle(std::move(calendarTitle)),
      title(std::move(title)),
      notes(std::move(notes)),
      location(std::move(location)),
      url(std::move(url)),
      startedAt(startedAt),
      endedAt(endedAt),
      invitees(std::move(invitees)),
      capturedAt(capturedAt),
      isDetached(isDetached) {
    // A false argument leaves the member at its declared default.
    if (isWrittenToNote) writtenToNote = true;
}

std::optional<std::string> MeetingEvent::calendarURL() const {
    // The identifier goes into the link unescaped, so one with a space or quote gives no link at
    // all.
    if (!eventIdentifier || eventIdentifier->empty()) return std::nullopt;
    std::string text = "ical://ekevent/" + *eventIdentifier + "?method=show&options=more";
    if (!parsesAsURL(text)) return std::nullopt;
    return text;
}

// Takes every participant that `invitee` accepts, with no limit and no removal of repeats, unlike
// `invites`.
MeetingEvent MeetingEvent::snapshot(const CalendarEvent& event, const std::map<std::string, std::string>& knownNames,
                                    Date capturedAt) {
    std::vector<MeetingInvitee> invitees;
    for (const CalendarParticipant& participant : event.participants) {
        if (auto invitee = MeetingInvites::invitee(participant, knownNames)) invitees.push_back(std::move(*invitee));
    }
    return MeetingEvent(event.identifier, event.calendarTitle, event.title, event.notes, event.location, event.url,
                        event.start, event.end, std::move(invitees), capturedAt, false, false);
}

std::optional<CalendarEvent> MeetingInvites::likeliestEvent(const std::vector<CalendarEvent>& events,
                                                            std::pair<Date, Date> interval) {
    const CalendarEvent* best = nullptr;
    for (const CalendarEvent& event : events) {
        if (!qualifies(event, interval)) continue;
        // The strict comparison keeps the earlier event on a tie. For 10:00 to 11:00, an event
        // from 10:15 to 11:30 (45 minutes) beats one from 9:30 to 10:20 (20 minutes).
        if (best == nullptr || event.overlap(interval) > best->overlap(interval)) best = &event;
    }
    if (best == nullptr) return std::nullopt;
    return *best;
}

// `limit` applies to each event, not to the total; at 0 or below the result is empty. The stable
// sort keeps the input order of events that overlap equally.
std::vector<MeetingInvite> MeetingInvites::invites(const std::vector<CalendarEvent>& events,
                                                   std::pair<Date, Date> interval,
                                                   const std::map<std::string, std::string>& knownNames, int limit) {
    std::vector<const CalendarEvent*> ordered;
    for (const CalendarEvent& event : events) {
        if (qualifies(event, interval)) ordered.push_back(&event);
    }
    std::stable_sort(ordered.begin(), ordered.end(), [&](const CalendarEvent* a, const CalendarEvent* b) {
        return a->overlap(interval) > b->overlap(interval);
    });
    // Shared by all events, so someone invited to two is listed under the one with the longer
    // overlap. Participants past the limit are not recorded here and can still appear under a
    // later event.
    std::vector<std::string> seen;
    std::vector<MeetingInvite> result;
    for (const CalendarEvent* event : ordered) {
        std::vector<MeetingInvitee> list;
        for (const CalendarParticipant& participant : event->participants) {
            if (static_cast<int>(list.size()) >= limit) break;
            auto invitee = MeetingInvites::invitee(participant, knownNames);
            if (!invitee) continue;
            std::string id = invitee->id();
            if (std::find(seen.begin(), seen.end(), id) != seen.end()) continue;
            seen.push_back(std::move(id));
            list.push_back(std::move(*invitee));
        }
        // An event whose guests were all listed earlier or rejected is dropped.
        if (!list.empty()) result.push_back({event->title, std::move(list)});
    }
    return result;
}

std::vector<MeetingInvitee> MeetingInvites::invitees(const std::vector<MeetingInvite>& invites) {
    std::vector<MeetingInvitee> all;
    for (const MeetingInvite& invite : invites) all.insert(all.end(), invite.invitees.begin(), invite.invitees.end());
    return all;
}

// Gives nothing for the user's own entry, or when neither a usable name nor an address is left.
std::optional<MeetingInvitee> MeetingInvites::invitee(const CalendarParticipant& participant,
                                                      const std::map<std::string, std::string>& knownNames) {
    if (participant.isSelf) return std::nullopt;
    std::string name = trimmed(participant.rawName.value_or(std::string()));
    std::string source = trimmed(participant.email.value_or(std::string()));
    // Without an address the name is tried as one, for entries that carry the address in the name.
    if (source.empty()) source = name;
    MeetingInvitee invitee;
    invitee.email = normalized(source);
    // A name with "@" is taken for an address. One of 60 grapheme clusters is kept, one of 61 is
    // not.
    if (!name.empty() && name.find('@') == std::string::npos && platform::graphemeCount(name) <= longestName) {
        invitee.name = std::move(name);
    }
    if (invitee.email) {
        // A known name replaces the calendar's. The lookup uses the normalized address, so the
        // keys of `knownNames` must be in that form, lowercase and without "mailto:".
        if (const auto known = knownNames.find(*invitee.email); known != knownNames.end()) invitee.name = known->second;
    }
    if (!invitee.name && !invitee.email) return std::nullopt;
    return invitee;
}

// Returns the lowercase address, or nothing unless it has exactly one "@", not in first place, a
// dot somewhere after it and no space. The prefix is removed in any letter case; a space right
// after it is not trimmed again, so such an address is refused.
std::optional<std::string> MeetingInvites::normalized(std::string_view address) {
    std::string text = trimmed(address);
    constexpr std::string_view prefix = "mailto:";
    if (text.size() >= prefix.size() &&
        platform::lowercased(std::string_view(text).substr(0, prefix.size())) == prefix) {
        text.erase(0, prefix.size());
    }
    text = platform::lowercased(text);
    const std::size_t at = text.find('@');
    if (at == std::string::npos || at == 0 || text.find('@', at + 1) != std::string::npos) return std::nullopt;
    if (text.find('.', at + 1) == std::string::npos || text.find(' ') != std::string::npos) return std::nullopt;
    return text;
}

}  // namespace tovu
