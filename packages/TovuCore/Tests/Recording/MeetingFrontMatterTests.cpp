/*
 * Checks how a meeting event is written into a note's front matter, read back and removed again.
 * Writing replaces the meeting's own keys and keeps the others, with times given to the minute and
 * an explicit offset for the zone passed in. Reading is more lenient, since people edit these
 * lines by hand: it takes several date forms and falls back to the local zone when no offset is
 * given. The tests pin the local zone so that this fallback gives the same result on any machine.
 */
#include "TovuCore/Recording/MeetingFrontMatter.h"

#include "TovuTestSupport/PinnedTimeZone.h"

#include <gtest/gtest.h>

namespace tovu {
namespace {

using testing::PinnedTimeZone;

// 2025-03-14T09:30:45Z
const Date start = Date::fromUnix(1741944645);

// The awkward parts are deliberate inputs: a title with a line break and extra spaces, times with
// 45 seconds, an invitee with neither name nor address, and no location.
MeetingEvent standup() {
    MeetingEvent event;
    event.title = "Weekly\n  sync ";
    event.startedAt = start;
    event.endedAt = start.addingSeconds(1800);
    event.calendarTitle = "Work";
    event.url = "https://meet.example.com/abc";
    event.eventIdentifier = "EV-1";
    event.invitees = {{"Ann Lee", "ann@example.com"},
                      {"Bob", std::nullopt},
                      {std::nullopt, "cy@example.com"},
                      {std::nullopt, std::nullopt}};
    return event;
}

TEST(MeetingFrontMatter, WritesTheMeetingInTheGivenZoneToTheMinuteAndReadsItBack) {
    PinnedTimeZone zone("Europe/Paris");
    // The event has no location, so the old location line must go and not linger as if it belonged
    // to this meeting. The title key is not a meeting key and stays.
    const NoteFrontMatter original("title: Notes\nlocation: Old room");
    const NoteFrontMatter written =
        MeetingFrontMatter::applying(standup(), original, platform::TimeZone::named("Europe/Paris"));
    // 09:30:45 UTC becomes 10:30+01:00, as Paris is one hour ahead on that day. Whitespace in the
    // title collapses to single spaces, and the nameless invitee gets no item.
    EXPECT_EQ(written.rawContent(),
              "title: Notes\n"
              "meeting: \"Weekly sync\"\n"
              "meeting_start: 2025-03-14T10:30+01:00\n"
              "meeting_end: 2025-03-14T11:00+01:00\n"
              "calendar: Work\n"
              "meeting_url: \"https://meet.example.com/abc\"\n"
              "invitees:\n"
              "  - \"Ann Lee <ann@example.com>\"\n"
              "  - Bob\n"
              "  - cy@example.com\n"
              "calendar_event_id: EV-1\n");
    const auto read = MeetingFrontMatter::event(written);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->title, "Weekly sync");
    // Seconds are not kept.
    EXPECT_EQ(read->startedAt, Date::fromUnix(1741944600));
    // The end was 1741946445 and loses its 45 seconds too, so the length stays 1800 seconds.
    EXPECT_EQ(read->endedAt, Date::fromUnix(1741946400));
    EXPECT_EQ(read->invitees,
              (std::vector<MeetingInvitee>{
                  {"Ann Lee", "ann@example.com"}, {"Bob", std::nullopt}, {std::nullopt, "cy@example.com"}}));
    EXPECT_EQ(read->url, "https://meet.example.com/abc");
    EXPECT_EQ(read->eventIdentifier, "EV-1");
    EXPECT_FALSE(read->location);

    // Removal takes out the meeting keys but does not bring back the location that writing
    // replaced.
    EXPECT_EQ(MeetingFrontMatter::removing(written).rawContent(), "title: Notes\n");
}

TEST(MeetingFrontMatter, UtcIsWrittenAsAnOffsetAndHandTypedDatesAreRead) {
    PinnedTimeZone zone("America/New_York");
    // The local zone is New York here, so the +00:00 shows that the zone argument decides what is
    // written, and that UTC is not shortened to Z.
    const auto written = MeetingFrontMatter::applying(standup(), NoteFrontMatter(), platform::TimeZone::named("UTC"));
    EXPECT_EQ(written.value("meeting_start"), "2025-03-14T09:30+00:00");
    struct Case {
        const char* text;
        std::optional<double> unix;
    };
    // An offset in the text wins: 09:30:45+01:00 is 08:30:45 UTC. Without one, the pinned zone
    // applies, adding four hours to give 13:30 UTC. Fractions of a second are kept, and trailing
    // words make the whole text invalid.
    const Case cases[] = {
        {"2025-03-14T09:30Z", 1741944600},
        {"2025-03-14T09:30:45+01:00", 1741941045},
        {"2025-03-14T09:30:45.250Z", 1741944645.25},
        {"2025-03-14T09:30", 1741959000},  // New York, UTC-4 in March after the switch
        {"2025-03-14 09:30", 1741959000},
        {"14 March 2025", std::nullopt},
        {"2025-03-14T09:30 tomorrow", std::nullopt},
    };
    for (const Case& c : cases) {
        const auto parsed = MeetingFrontMatter::date(c.text);
        ASSERT_EQ(parsed.has_value(), c.unix.has_value()) << c.text;
        if (parsed) {
            EXPECT_DOUBLE_EQ(parsed->unixSeconds(), *c.unix) << c.text;
        }
    }
}

TEST(MeetingFrontMatter, ReadsOnlyAMeetingWithATitleAndAStart) {
    // A title of nothing but spaces counts as missing, just as a start that cannot be parsed does.
    EXPECT_FALSE(MeetingFrontMatter::event(NoteFrontMatter("meeting: \"  \"\nmeeting_start: 2025-03-14T09:30Z")));
    EXPECT_FALSE(MeetingFrontMatter::event(NoteFrontMatter("meeting: Sync\nmeeting_start: soon")));
    const auto noEnd = MeetingFrontMatter::event(NoteFrontMatter("meeting: Sync\nmeeting_start: 2025-03-14T09:30Z"));
    ASSERT_TRUE(noEnd);
    // A missing end is no reason to refuse the meeting; it takes the start's value, giving a
    // length of zero.
    EXPECT_EQ(noEnd->endedAt, noEnd->startedAt);
    // This looks just for the key, so it can be true for a note from which no event can be read.
    EXPECT_TRUE(MeetingFrontMatter::hasMeeting(NoteFrontMatter("meeting:")));
}

TEST(MeetingFrontMatter, ReadsInviteeItems) {
    struct Case {
        const char* item;
        std::optional<MeetingInvitee> invitee;
    };
    // An item is split into name and address when the part in angle brackets is a valid address,
    // which is then normalized. Otherwise the whole item is kept as the name, so hand-typed text
    // is not lost.
    const Case cases[] = {
        {"Ann Lee <Ann@Example.com>", MeetingInvitee{"Ann Lee", "ann@example.com"}},
        {"<ann@example.com>", MeetingInvitee{std::nullopt, "ann@example.com"}},
        {" mailto:bo@example.org ", MeetingInvitee{std::nullopt, "bo@example.org"}},
        {"Chris <not an address>", MeetingInvitee{"Chris <not an address>", std::nullopt}},
        {"Dana", MeetingInvitee{"Dana", std::nullopt}},
        {"   ", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(MeetingFrontMatter::invitee(c.item), c.invitee) << c.item;
}

}  // namespace
}  // namespace tovu
