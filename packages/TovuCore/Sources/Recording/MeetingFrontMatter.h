#pragma once

#include "TovuCore/Notes/NoteFrontMatter.h"
#include "TovuCore/Recording/MeetingEvent.h"
#include "TovuPlatform/dates/TimeZone.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace tovu {

// A recording's calendar meeting as properties of its note's front matter, so the meeting is
// visible and searchable in the note. Pure: every operation returns a changed copy.
namespace MeetingFrontMatter {

// The property keys in the order they are written and removed.
inline constexpr std::array<std::string_view, 8> keys{"meeting",  "meeting_start", "meeting_end", "calendar",
                                                      "location", "meeting_url",   "invitees",    "calendar_event_id"};

// The meeting written: title, start and end ("yyyy-MM-dd'T'HH:mmxxx" in `timeZone`), calendar,
// location and link when they have text (removed otherwise), invitees as a block list and the
// event identifier (each removed when there is none).
NoteFrontMatter applying(const MeetingEvent& event, const NoteFrontMatter& frontMatter,
                         const platform::TimeZone& timeZone);
// Without any of the keys.
NoteFrontMatter removing(const NoteFrontMatter& frontMatter);
// The meeting read back; none without a title or a readable start.
std::optional<MeetingEvent> event(const NoteFrontMatter& frontMatter);
bool hasMeeting(const NoteFrontMatter& frontMatter);
// A written or hand-typed date-time: with an offset or "Z" to the minute, second or millisecond,
// or without one (in the current time zone) with "T" or one space.
std::optional<Date> date(std::string_view text);
// "Name <address>", an address alone, or a name alone.
std::optional<MeetingInvitee> invitee(std::string_view item);

}  // namespace MeetingFrontMatter

}  // namespace tovu
