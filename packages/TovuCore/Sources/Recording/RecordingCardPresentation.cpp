/*
 * Gathers what a recording's card shows from the session and an optional calendar event. Speakers
 * come from the roster and invitees from the event, and both lists become the same kind of chip,
 * cut to a limit with the remainder counted. An event supplies the title, times and invitees only
 * while it is not detached; otherwise the memo's own data is used. A separate version value
 * captures selected memo fields with a hash over them.
 */
#include "TovuCore/Recording/RecordingCardPresentation.h"

#include "TovuCore/Recording/SpeakerRoster.h"
#include "TovuPlatform/dates/DateFormatter.h"
#include "TovuPlatform/text/CaseMapping.h"

#include <algorithm>
#include <functional>
#include <set>

namespace tovu {

namespace {

using Attendees = std::pair<std::vector<RecordingCardAttendee>, std::size_t>;

// Five people with a limit of 3 give the first three and an overflow of 2; a limit of 0 gives an
// empty list and counts everyone.
Attendees limited(std::vector<RecordingCardAttendee> people, std::size_t limit) {
    if (limit >= people.size()) return {std::move(people), 0};
    const auto overflow = people.size() - limit;
    people.resize(limit);
    return {std::move(people), overflow};
}

// An invitee's chip, none when it would have no label.
std::optional<RecordingCardAttendee> inviteeChip(const MeetingInvitee& invitee) {
    const auto label = invitee.name ? *invitee.name : invitee.email.value_or(std::string());
    if (label.empty()) return std::nullopt;
    // The email is the chip's ID when there is one; otherwise the lowercased name stands in, so
    // two invitees with the same name and no email share an ID.
    const auto id = invitee.email ? *invitee.email : platform::lowercased(invitee.name.value_or(std::string()));
    return RecordingCardAttendee{id, label, invitee.name.has_value(), false, false};
}

// The "j" in the skeleton takes the 12 or 24 hour clock from the locale, so the hour format is not
// fixed here.
std::string dateAndTime(Date date, const platform::Calendar& calendar) {
    return platform::DateFormatter::fromSkeleton("yMMMdjm", calendar.localeIdentifier(), calendar.timeZone())
        .string(date);
}

std::string timeOnly(Date date, const platform::Calendar& calendar) {
    return platform::DateFormatter::fromSkeleton("jm", calendar.localeIdentifier(), calendar.timeZone()).string(date);
}

// Mixes the running seed into each step, so the same values in another order generally give
// another hash.
void combine(std::size_t& seed, std::size_t value) {
    seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}

// Speakers heard come first, then the invitees not already matched to one by name, ignoring case.
// An invitee known only by email is never matched. The owner test also holds for an empty list,
// and it runs before the cut so that the limit cannot hide other people from it.
Attendees attendeesOf(const VoiceMemo& memo, const std::vector<MeetingInvitee>& invitees, std::size_t limit) {
    std::vector<RecordingCardAttendee> people;
    std::set<std::string> heardNames;
    for (const auto& row : SpeakerRoster::entries(memo)) {
        if (row.name) heardNames.insert(platform::lowercased(*row.name));
        people.push_back({row.id, row.displayName(), row.isNamed(), true, row.isOwner});
    }
    for (const auto& invitee : invitees) {
        // Someone heard under the invitee's name is already on the card.
        if (invitee.name && heardNames.contains(platform::lowercased(*invitee.name))) continue;
        if (auto chip = inviteeChip(invitee)) people.push_back(std::move(*chip));
    }
    // A recording of the owner alone shows no people.
    if (std::all_of(people.begin(), people.end(), [](const RecordingCardAttendee& a) { return a.isOwner; })) return {};
    return limited(std::move(people), limit);
}

// Unlike attendeesOf, this keeps invitees who were also heard, so one person can appear in both
// lists.
Attendees invitedOf(const std::vector<MeetingInvitee>& invitees, std::size_t limit) {
    std::vector<RecordingCardAttendee> people;
    for (const auto& invitee : invitees) {
        if (auto chip = inviteeChip(invitee)) people.push_back(std::move(*chip));
    }
    return limited(std::move(people), limit);
}

// Counts every roster row, the owner included, once someone else is heard, and 0 otherwise. The
// count is taken before any limit: an owner and two others give 3.
std::size_t heardSpeakers(const VoiceMemo& memo) {
    const auto rows = SpeakerRoster::entries(memo);
    const bool someoneElse =
        std::any_of(rows.begin(), rows.end(), [](const SpeakerRosterEntry& row) { return !row.isOwner; });
    return someoneElse ? rows.size() : 0;
}

}  // namespace

RecordingCardPresentation RecordingCardPresentation::make(const VoiceMemoSession& session,
                                                          const std::optional<MeetingEvent>& event,
                                                          std::size_t attendeeLimit,
                                                          const platform::Calendar& calendar) {
    const auto& memo = session.memo;
    const auto kind = memo.effectiveKind();
    // A detached event is still stored on the card, but this pointer stays null and so the title,
    // times and invitees are not taken from it.
    const MeetingEvent* active = event && !event->isDetached ? &*event : nullptr;

    RecordingCardPresentation card;
    card.event = event;
    card.isMeeting = kind == VoiceMemo::Kind::meeting;
    if (card.isMeeting) {
        // Both branches below must be lvalues of one type for the reference to bind without
        // copying the list. The empty vector is deliberately never destroyed, so it stays valid
        // through program exit.
        static const std::vector<MeetingInvitee>& nobody = *new std::vector<MeetingInvitee>();
        const auto& invitees = active ? active->invitees : nobody;
        std::tie(card.attendees, card.overflow) = attendeesOf(memo, invitees, attendeeLimit);
        std::tie(card.invited, card.invitedOverflow) = invitedOf(invitees, attendeeLimit);
        card.recordedSpeakers = heardSpeakers(memo);
    }

    // An event with an empty title falls through to the generic wording, while its times are still
    // used below.
    if (active && !active->title.empty()) {
        card.headline = active->title;
    } else if (card.isMeeting) {
        card.headline = "Meeting";
    } else {
        card.headline = memo.request ? "Voice request" : "Voice memo";
    }

    if (active) {
        // Only the start carries the date; the end is a time alone, even when it falls on a later
        // day.
        card.metadata.push_back(dateAndTime(active->startedAt, calendar) + " \u2013 " +
                                timeOnly(active->endedAt, calendar));
        if (active->calendarTitle && !active->calendarTitle->empty()) card.metadata.push_back(*active->calendarTitle);
    } else {
        card.metadata.push_back(dateAndTime(memo.createdAt, calendar));
    }

    card.canPlay = memo.status == VoiceMemo::Status::completed || memo.status == VoiceMemo::Status::failed;
    card.duration = memo.duration;
    return card;
}

// Copies the values out of the session, so later changes to the session do not alter it. Absent
// speaker labels and an empty label map are stored alike.
RecordingCardVersion::RecordingCardVersion(const VoiceMemoSession& session)
    : memoID(session.memo.id),
      status(session.memo.status),
      duration(session.memo.duration),
      labels(session.memo.speakerLabels.value_or(std::map<std::string, std::string>())) {
    if (session.memo.segments) {
        segmentCount = session.memo.segments->size();
        // Holds one speaker per segment in order, so giving a segment to another speaker shows up
        // even when the count stays the same. The segments' text is not captured.
        for (const auto& segment : *session.memo.segments) speakerRun.push_back(segment.speaker);
    }
}

std::size_t RecordingCardVersion::hash() const {
    std::size_t seed = std::hash<platform::Uuid>()(memoID);
    combine(seed, std::hash<std::string_view>()(VoiceMemo::rawValue(status)));
    // An absent duration still mixes in a fixed value, so each field takes its step in the
    // sequence.
    combine(seed, duration ? std::hash<double>()(*duration) : 0x51ed);
    combine(seed, segmentCount);
    // The map iterates in key order, so equal label sets feed the hash in the same order.
    for (const auto& [label, name] : labels) {
        combine(seed, std::hash<std::string>()(label));
        combine(seed, std::hash<std::string>()(name));
    }
    for (const auto& speaker : speakerRun) combine(seed, std::hash<std::string>()(speaker));
    return seed;
}

}  // namespace tovu
