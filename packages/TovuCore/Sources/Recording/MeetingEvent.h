#pragma once

#include "TovuPlatform/base/Date.h"

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tovu {

// A person as the device calendar lists them for an event.
struct CalendarParticipant {
    std::optional<std::string> rawName;
    // Already normalised (MeetingInvites::normalized), present only for a mail address.
    std::optional<std::string> email;
    bool isSelf = false;
    friend bool operator==(const CalendarParticipant&, const CalendarParticipant&) = default;
};

// An event as the device calendar gives it. Participants: attendees in the calendar's order,
// then the organiser.
struct CalendarEvent {
    std::string title;
    Date start;
    Date end;
    bool isAllDay = false;
    std::vector<CalendarParticipant> participants;
    std::optional<std::string> identifier;
    std::optional<std::string> calendarTitle;
    std::optional<std::string> notes;
    std::optional<std::string> location;
    std::optional<std::string> url;

    // Seconds during which the event and the interval [start, end] overlap, never negative.
    double overlap(std::pair<Date, Date> interval) const;

    friend bool operator==(const CalendarEvent&, const CalendarEvent&) = default;
};

// Someone invited to a meeting: a cleaned name and a normalised address, either may be absent.
// JSON: {"name": ..., "email": ...}, each key only when present.
struct MeetingInvitee {
    std::optional<std::string> name;
    std::optional<std::string> email;

    // The address, else the lower-cased name, else "".
    std::string id() const;
    // The name, else the address, else "".
    std::string label() const;
    bool isNamed() const { return name.has_value(); }

    friend bool operator==(const MeetingInvitee&, const MeetingInvitee&) = default;
};

struct MeetingInvite {
    std::string title;
    std::vector<MeetingInvitee> invitees;
    const std::string& id() const { return title; }
    friend bool operator==(const MeetingInvite&, const MeetingInvite&) = default;
};

// The calendar meeting attached to a recording: a snapshot of one event, stored in the session
// record under "calendarEvent". Optional fields are written only when present; title, dates,
// invitees and isDetached are always written and required on reading.
struct MeetingEvent {
    MeetingEvent() = default;
    MeetingEvent(std::optional<std::string> eventIdentifier, std::optional<std::string> calendarTitle,
                 std::string title, std::optional<std::string> notes, std::optional<std::string> location,
                 std::optional<std::string> url, Date startedAt, Date endedAt, std::vector<MeetingInvitee> invitees,
                 Date capturedAt, bool isDetached, bool isWrittenToNote);

    std::optional<std::string> eventIdentifier;
    std::optional<std::string> calendarTitle;
    std::string title;
    std::optional<std::string> notes;
    std::optional<std::string> location;
    std::optional<std::string> url;
    Date startedAt;
    Date endedAt;
    std::vector<MeetingInvitee> invitees;
    Date capturedAt;
    // A meeting kept in the record that no longer counts as the recording's.
    bool isDetached = false;
    // Absent until set; an explicit false is kept, so it is written back as false.
    std::optional<bool> writtenToNote;

    bool isAttached() const { return !isDetached; }
    bool isWrittenToNote() const { return writtenToNote.value_or(false); }
    void setWrittenToNote(bool written) { writtenToNote = written; }

    // "ical://ekevent/<identifier>?method=show&options=more", the identifier inserted as it is;
    // none without an identifier or when the text is no URL.
    std::optional<std::string> calendarURL() const;

    static MeetingEvent snapshot(const CalendarEvent& event, const std::map<std::string, std::string>& knownNames,
                                 Date capturedAt);

    friend bool operator==(const MeetingEvent&, const MeetingEvent&) = default;
};

// Matching calendar events to a recording and turning participants into invitees.
namespace MeetingInvites {

inline constexpr int perEventLimit = 12;

// The non-all-day event overlapping the interval most; ties go to the earlier one in the list.
std::optional<CalendarEvent> likeliestEvent(const std::vector<CalendarEvent>& events, std::pair<Date, Date> interval);

// Who was invited to the events overlapping the interval, best overlap first, each person once
// over the whole call, at most `limit` per event; events left with nobody are left out.
std::vector<MeetingInvite> invites(const std::vector<CalendarEvent>& events, std::pair<Date, Date> interval,
                                   const std::map<std::string, std::string>& knownNames, int limit);

std::vector<MeetingInvitee> invitees(const std::vector<MeetingInvite>& invites);

// None for the device's own user and for someone with neither a usable name nor an address.
std::optional<MeetingInvitee> invitee(const CalendarParticipant& participant,
                                      const std::map<std::string, std::string>& knownNames);

// Trimmed, without a leading "mailto:", lower-cased; none unless it is one "@" between a
// non-empty local part and a domain with a ".", without spaces.
std::optional<std::string> normalized(std::string_view address);

}  // namespace MeetingInvites

}  // namespace tovu
