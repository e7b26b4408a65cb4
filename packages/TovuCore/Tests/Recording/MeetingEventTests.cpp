/*
 * Checks how calendar events become the people and meeting data attached to a recording. Events
 * are ranked by how long they overlap the recording, their participants are reduced to invitees
 * with trimmed names and normalized addresses, and a person listed under one event is dropped from
 * those ranked below it. A chosen event is then frozen into a snapshot, which is stored inside a
 * voice memo as JSON and has to survive encoding and decoding. The helpers below build times on
 * one fixed day and events with just the fields a case needs.
 */
#include "TovuCore/Recording/MeetingEvent.h"

#include "TovuCore/Recording/VoiceMemo.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace tovu {
namespace {

// The base is a midnight in UTC, so at(10, 15) is 36900 seconds after it and results do not depend
// on the machine's time zone.
Date at(int hour, int minute) { return Date::fromUnix(1767225600 + hour * 3600 + minute * 60); }

CalendarParticipant person(std::optional<std::string> name, std::optional<std::string> email, bool self = false) {
    return {std::move(name), std::move(email), self};
}

CalendarEvent event(std::string title, Date start, Date end, std::vector<CalendarParticipant> people = {}) {
    CalendarEvent made;
    made.title = std::move(title);
    made.start = start;
    made.end = end;
    made.participants = std::move(people);
    return made;
}

TEST(MeetingInvites, TheLikeliestEventOverlapsMostAndTiesGoToTheFirst) {
    // The recording runs 10:15 to 11:15. A shares 10:15 to 11:00 with it and B shares 10:30 to
    // 11:15, 45 minutes each, so input order decides.
    const std::pair recording{at(10, 15), at(11, 15)};
    const auto a = event("A", at(10, 0), at(11, 0), {person("Ann", "ann@x.org")});
    const auto b = event("B", at(10, 30), at(11, 30), {person("Bo", "bo@x.org")});
    EXPECT_EQ(a.overlap(recording), 45 * 60);
    EXPECT_EQ(MeetingInvites::likeliestEvent({a, b}, recording)->title, "A");
    const auto invites = MeetingInvites::invites({a, b}, recording, {}, MeetingInvites::perEventLimit);
    ASSERT_EQ(invites.size(), 2u);
    EXPECT_EQ(invites[0].title, "A");
    EXPECT_EQ(invites[1].title, "B");

    // This event covers the whole recording and would win on overlap, yet all-day events are
    // passed over before ranking.
    auto allDay = event("Holiday", at(0, 0), at(23, 0), {person("Ann", "ann@x.org")});
    allDay.isAllDay = true;
    // It ends at the very minute the recording starts. An overlap of zero is not a match, so the
    // event is neither likeliest nor a source of invitees.
    const auto touching = event("Before", at(9, 0), at(10, 15), {person("Cy", "cy@x.org")});
    EXPECT_FALSE(MeetingInvites::likeliestEvent({allDay, touching}, recording));
    EXPECT_TRUE(MeetingInvites::invites({allDay, touching}, recording, {}, 12).empty());
    EXPECT_EQ(touching.overlap(recording), 0);
    // The event starts 45 minutes after the recording ends; the overlap is held at zero and does
    // not go negative.
    EXPECT_EQ(event("Later", at(12, 0), at(13, 0)).overlap(recording), 0);
}

TEST(MeetingInvites, EachPersonIsListedOnceAndEachEventAtMostLimitTimes) {
    const std::pair recording{at(10, 0), at(11, 0)};
    std::vector<CalendarParticipant> many;
    for (int i = 1; i <= 14; ++i) many.push_back(person("P" + std::to_string(i), "p" + std::to_string(i) + "@x.org"));
    const auto big = event("Big", at(10, 0), at(11, 0), many);
    const auto small = event("Small", at(10, 30), at(11, 0),
                             {person("P13", "p13@x.org"), person("P1", "p1@x.org"), person("p14", std::nullopt)});
    // Small is passed first but shares 30 minutes against 60 for Big, so the result is ordered by
    // overlap and not by input.
    const auto invites = MeetingInvites::invites({small, big}, recording, {}, MeetingInvites::perEventLimit);
    ASSERT_EQ(invites.size(), 2u);
    EXPECT_EQ(invites[0].title, "Big");
    EXPECT_EQ(invites[0].invitees.size(), 12u);
    // P1 is already listed under Big and is dropped here. P13 and p14 fell beyond Big's limit of
    // 12, so they do not count as listed and may still appear under Small: 12 + 2 gives the 14
    // below.
    ASSERT_EQ(invites[1].invitees.size(), 2u);
    EXPECT_EQ(invites[1].invitees[0].email, "p13@x.org");
    EXPECT_EQ(invites[1].invitees[1].name, "p14");
    EXPECT_EQ(MeetingInvites::invitees(invites).size(), 14u);
    // A limit of zero leaves an event with nobody, and such an event is left out altogether.
    EXPECT_TRUE(MeetingInvites::invites({big}, recording, {}, 0).empty());
    // Someone already listed under a better meeting leaves the other with nobody: it is left out.
    const auto again = event("Again", at(10, 0), at(10, 10), {person("P1", "p1@x.org")});
    EXPECT_EQ(MeetingInvites::invites({big, again}, recording, {}, 12).size(), 1u);
}

TEST(MeetingInvites, ParticipantsBecomeInviteesByTheseRules) {
    const std::string sixty(60, 'n');
    struct Case {
        CalendarParticipant participant;
        std::optional<MeetingInvitee> invitee;
    };
    const std::map<std::string, std::string> known{{"known@x.org", "Known Name"}};
    // The user's own entry is refused first. A name that holds an address moves to the email
    // field, and one containing @ that is no valid address is dropped. Names may have up to 60
    // characters: 61 are refused, not cut. A known name for the address wins over the calendar's,
    // and a bad address does not cost a person their good name.
    const Case cases[] = {
        {person("Me", "me@x.org", true), std::nullopt},
        {person(" Ann Lee \n", "ann@x.org"), MeetingInvitee{"Ann Lee", "ann@x.org"}},
        {person("MailTo:Mixed@Example.COM ", std::nullopt), MeetingInvitee{std::nullopt, "mixed@example.com"}},
        {person(sixty + "x", std::nullopt), std::nullopt},
        {person(sixty, std::nullopt), MeetingInvitee{sixty, std::nullopt}},
        {person("", ""), std::nullopt},
        {person(std::nullopt, std::nullopt), std::nullopt},
        {person("Calendar Name", "known@x.org"), MeetingInvitee{"Known Name", "known@x.org"}},
        {person("a@b", "nope"), std::nullopt},
        {person("Zoë", "not an address"), MeetingInvitee{"Zoë", std::nullopt}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MeetingInvites::invitee(c.participant, known), c.invitee)
            << c.participant.rawName.value_or("-") << " " << c.participant.email.value_or("-");
    }
}

TEST(MeetingInvites, AddressesAreNormalizedOrRefused) {
    // Outer whitespace and one mailto: prefix are removed in any letter case, then the rest is
    // lowercased. A second prefix stays as part of the address. What remains needs exactly one @,
    // text on both sides, a dot in the domain and no inner space.
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"  MAILTO:Ann.Lee@Example.Com \n", "ann.lee@example.com"},
        {"ann@example.com", "ann@example.com"},
        {"mailto:mailto:a@b.c", "mailto:a@b.c"},
        {"ann@localhost", std::nullopt},
        {"a@b@c.d", std::nullopt},
        {"@example.com", std::nullopt},
        {"ann lee@example.com", std::nullopt},
        {"", std::nullopt},
        {"ann@", std::nullopt},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(MeetingInvites::normalized(text), expected) << text;
}

TEST(MeetingEvent, SnapshotCalendarLinkAndWrittenFlag) {
    auto calendar = event("Sync", at(9, 0), at(10, 0),
                          {person("Ann", "ann@x.org"), person("Me", "me@x.org", true), person("Ann", "ann@x.org")});
    calendar.identifier = "ab:cd";
    calendar.location = "Room";
    const MeetingEvent snapshot = MeetingEvent::snapshot(calendar, {}, at(9, 1));
    // The user is left out, but Ann stays twice: a snapshot does not merge duplicates as the
    // invites list does.
    EXPECT_EQ(snapshot.invitees.size(), 2u);
    EXPECT_EQ(snapshot.eventIdentifier, "ab:cd");
    // The start comes from the calendar event, while the capture time is the moment passed in,
    // here one minute later.
    EXPECT_EQ(snapshot.startedAt, at(9, 0));
    EXPECT_EQ(snapshot.capturedAt, at(9, 1));
    EXPECT_TRUE(snapshot.isAttached());
    EXPECT_FALSE(snapshot.writtenToNote);
    EXPECT_EQ(snapshot.calendarURL(), "ical://ekevent/ab:cd?method=show&options=more");

    MeetingEvent noIdentifier = snapshot;
    noIdentifier.eventIdentifier = "";
    EXPECT_FALSE(noIdentifier.calendarURL());

    MeetingEvent explicitFalse = snapshot;
    explicitFalse.setWrittenToNote(false);
    EXPECT_FALSE(explicitFalse.isWrittenToNote());
    // The flag has three states. Unset and false both read as not written, yet they compare as
    // different, so code that sets false changes the event.
    EXPECT_NE(explicitFalse, snapshot);

    VoiceMemo memo;
    memo.calendarEvent = snapshot;
    const std::string quiet = encodeVoiceMemo(memo);
    // An unset flag leaves no key in the JSON, while an explicit false is stored and comes back as
    // false.
    EXPECT_EQ(quiet.find("writtenToNote"), std::string::npos);
    memo.calendarEvent = explicitFalse;
    const auto back = decodeVoiceMemo(encodeVoiceMemo(memo));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->calendarEvent->writtenToNote, false);
    const auto invitee = nlohmann::json::parse(encodeVoiceMemo(memo))["calendarEvent"]["invitees"][0];
    // Comparing whole objects also pins the key names and rules out extra keys, which stored memos
    // depend on.
    EXPECT_EQ(invitee, (nlohmann::json{{"name", "Ann"}, {"email", "ann@x.org"}}));
}

}  // namespace
}  // namespace tovu
