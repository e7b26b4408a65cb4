/*
 * Checks what a recording card shows for a memo and an optional calendar meeting: headline, time
 * line, playability and people. The helpers build a memo and a meeting, and `card` wraps the memo
 * in a session and asks for the presentation with a fixed calendar. A second group covers the
 * version value that tells whether a card's visible content has changed, and the stages that count
 * as busy.
 */
#include "TovuCore/Recording/RecordingCardPresentation.h"

#include <gtest/gtest.h>

#include <unordered_set>

namespace tovu {
namespace {

using Kind = VoiceMemo::Kind;
using Status = VoiceMemo::Status;

// Fixed zone and locale keep the expected strings independent of the machine the tests run on.
const platform::Calendar berlin(platform::TimeZone::named("Europe/Berlin"), "en_US");

// 2026-01-02 09:04:00 UTC, 10:04 in Berlin.
const Date created = Date::fromUnix(1767344640);

VoiceMemo::AudioTrack track(VoiceMemo::AudioTrack::Source source) {
    VoiceMemo::AudioTrack made;
    made.source = source;
    made.path = source == VoiceMemo::AudioTrack::Source::system ? "system.aac" : "mic.aac";
    return made;
}

// Status, segments and speaker labels keep their defaults, so a test sets just what it is about.
// An empty track list leaves `audioTracks` unset instead of storing an empty list.
VoiceMemo memoOf(std::optional<Kind> kind, std::vector<VoiceMemo::AudioTrack> tracks = {}) {
    VoiceMemo memo;
    memo.id = platform::Uuid::random();
    memo.createdAt = created;
    memo.kind = kind;
    if (!tracks.empty()) memo.audioTracks = std::move(tracks);
    memo.duration = 90;
    return memo;
}

MeetingEvent meeting(std::string title, std::optional<std::string> calendar,
                     std::vector<MeetingInvitee> invitees = {}) {
    MeetingEvent event;
    event.title = std::move(title);
    event.calendarTitle = std::move(calendar);
    event.startedAt = Date::fromUnix(1767344400);  // 10:00 in Berlin
    event.endedAt = Date::fromUnix(1767348000);    // 11:00
    event.invitees = std::move(invitees);
    return event;
}

// A limit of 10 is above the number of people in these tests, so nothing overflows unless a test
// passes a smaller one.
RecordingCardPresentation card(const VoiceMemo& memo, const std::optional<MeetingEvent>& event = std::nullopt,
                               std::size_t limit = 10) {
    return RecordingCardPresentation::make(VoiceMemoSession("/v/Recordings/S", memo), event, limit, berlin);
}

std::vector<std::string> labels(const std::vector<RecordingCardAttendee>& people) {
    std::vector<std::string> result;
    for (const auto& person : people) result.push_back(person.label);
    return result;
}

TEST(RecordingCardPresentation, HeadlinesAndTimeLines) {
    const auto memo = memoOf(Kind::voiceMemo);
    const auto plain = card(memo);
    EXPECT_EQ(plain.headline, "Voice memo");
    // Without a meeting the line shows the creation time alone, with no end. The space before AM
    // is the narrow no-break space U+202F, so an ordinary space would not match.
    EXPECT_EQ(plain.metadata, std::vector<std::string>{"Jan 2, 2026, 10:04\u202FAM"});
    EXPECT_FALSE(plain.isMeeting);
    EXPECT_TRUE(plain.attendees.empty());
    EXPECT_EQ(plain.duration, 90);

    auto request = memoOf(Kind::dictation);
    // A pending request alone changes the headline, even though the stored kind is dictation.
    request.request = SpokenRequest{SpokenRequest::State::waiting, std::nullopt, std::nullopt};
    EXPECT_EQ(card(request).headline, "Voice request");

    // An old record without a kind but with system audio is a meeting.
    const auto old = memoOf(
        std::nullopt, {track(VoiceMemo::AudioTrack::Source::microphone), track(VoiceMemo::AudioTrack::Source::system)});
    const auto oldCard = card(old);
    EXPECT_EQ(oldCard.headline, "Meeting");
    EXPECT_TRUE(oldCard.isMeeting);
    // A stored kind wins over the tracks.
    EXPECT_EQ(card(memoOf(Kind::voiceMemo, {track(VoiceMemo::AudioTrack::Source::system)})).headline, "Voice memo");

    const auto standup = card(memoOf(Kind::meeting), meeting("Standup", "Work"));
    EXPECT_EQ(standup.headline, "Standup");
    // With a meeting the event's own times replace the creation time, 10:04, and the calendar
    // title follows as a second entry.
    EXPECT_EQ(standup.metadata, (std::vector<std::string>{"Jan 2, 2026, 10:00\u202FAM \u2013 11:00\u202FAM", "Work"}));
    // An empty title falls back to the kind's name, and an empty calendar title adds no entry,
    // which leaves the time line as the single one.
    EXPECT_EQ(card(memoOf(Kind::meeting), meeting("", "")).headline, "Meeting");
    EXPECT_EQ(card(memoOf(Kind::meeting), meeting("", "")).metadata.size(), 1u);

    // A detached meeting counts for nothing but is handed back.
    auto detached = meeting("Standup", "Work", {{"Ann", "ann@x.org"}});
    detached.isDetached = true;
    const auto detachedCard = card(memoOf(Kind::meeting), detached);
    EXPECT_EQ(detachedCard.headline, "Meeting");
    // The time falls back to the memo's creation, just as on the card without a meeting.
    EXPECT_EQ(detachedCard.metadata, plain.metadata);
    EXPECT_TRUE(detachedCard.invited.empty());
    EXPECT_EQ(detachedCard.event, detached);
}

TEST(RecordingCardPresentation, OnlyFinishedRecordingsPlay) {
    const struct {
        Status status;
        bool canPlay;
    } cases[] = {
        {Status::recording, false}, {Status::transcribing, false}, {Status::completed, true}, {Status::failed, true}};
    for (const auto& c : cases) {
        auto memo = memoOf(Kind::voiceMemo);
        memo.status = c.status;
        EXPECT_EQ(card(memo).canPlay, c.canPlay) << VoiceMemo::rawValue(c.status);
    }
}

TEST(RecordingCardPresentation, PeopleHeardThenInvited) {
    auto memo = memoOf(Kind::meeting);
    // Three different speakers are heard, and one of the two others gets a name below. The
    // invitees are chosen so that one matches that name apart from case and others lack a name, an
    // address or both.
    memo.segments = std::vector<VoiceMemo::TranscriptSegment>{
        {"me", 0, 1000, "hello"}, {"speaker-1", 1000, 2000, "hi"}, {"speaker-2", 2000, 3000, "hey"}};
    memo.speakerLabels = std::map<std::string, std::string>{{"speaker-1", "Ann Lee"}};
    const auto event = meeting("Sync", std::nullopt,
                               {{"ann lee", "ann@x.org"},
                                {"Bo", "bo@x.org"},
                                {std::nullopt, "cy@x.org"},
                                {"", "dee@x.org"},
                                {std::nullopt, std::nullopt},
                                {"Eve", std::nullopt},
                                {"Eve", std::nullopt}});
    const auto full = card(memo, event);
    // Heard people come first, then the invitees not already heard. The first invitee matches the
    // label of speaker-1 and is not repeated. A missing name falls back to the address, but an
    // empty name drops the invitee, as does having neither. The two equal names without an address
    // both stay, so 3 + 4 = 7.
    EXPECT_EQ(labels(full.attendees),
              (std::vector<std::string>{"Me", "Ann Lee", "Speaker 2", "Bo", "cy@x.org", "Eve", "Eve"}));
    // A heard person is identified by the speaker key, an invitee by the address. The first flag
    // is true where the label is a real name and not a generated label or an address; the second
    // is true for people who were heard.
    EXPECT_EQ(full.attendees[1], (RecordingCardAttendee{"speaker-1", "Ann Lee", true, true, false}));
    EXPECT_EQ(full.attendees[2], (RecordingCardAttendee{"speaker-2", "Speaker 2", false, true, false}));
    EXPECT_EQ(full.attendees[3], (RecordingCardAttendee{"bo@x.org", "Bo", true, false, false}));
    EXPECT_EQ(full.attendees[4], (RecordingCardAttendee{"cy@x.org", "cy@x.org", false, false, false}));
    // With no address to use, the lowercased name becomes the id, so two people may share one.
    EXPECT_EQ(full.attendees[5].id, "eve");
    EXPECT_TRUE(full.attendees[0].isOwner);
    EXPECT_EQ(full.overflow, 0u);
    // The invited list is independent of who was heard, so the person matched above appears here
    // with the calendar's spelling.
    EXPECT_EQ(labels(full.invited), (std::vector<std::string>{"ann lee", "Bo", "cy@x.org", "Eve", "Eve"}));
    EXPECT_EQ(full.recordedSpeakers, 3u);

    const auto three = card(memo, event, 3);
    EXPECT_EQ(three.attendees.size(), 3u);
    // The limit cuts both lists, and the overflows count what was left out: 7 - 3 = 4 attendees
    // and 5 - 3 = 2 invitees.
    EXPECT_EQ(three.overflow, 4u);
    EXPECT_EQ(three.invitedOverflow, 2u);
    // A limit of 0 empties the list, yet the overflow still reports all 7 and 5.
    const auto none = card(memo, event, 0);
    EXPECT_TRUE(none.attendees.empty());
    EXPECT_EQ(none.overflow, 7u);
    EXPECT_EQ(none.invitedOverflow, 5u);

    // Only the owner heard and nobody invited: no people at all.
    memo.segments = std::vector<VoiceMemo::TranscriptSegment>{{"me", 0, 1000, "notes to self"}};
    const auto alone = card(memo, meeting("Focus", std::nullopt));
    EXPECT_TRUE(alone.attendees.empty());
    EXPECT_EQ(alone.overflow, 0u);
    // The owner counted as one of three speakers above, but alone counts as none.
    EXPECT_EQ(alone.recordedSpeakers, 0u);
}

TEST(RecordingCardVersion, ChangesWithWhatTheCardShows) {
    auto memo = memoOf(Kind::meeting);
    memo.segments = std::vector<VoiceMemo::TranscriptSegment>{{"me", 0, 1000, "a"}, {"speaker-1", 1000, 2000, "b"}};
    const VoiceMemoSession session("/v/Recordings/S", memo);
    const RecordingCardVersion base(session);
    EXPECT_EQ(base.segmentCount, 2u);
    EXPECT_EQ(base.speakerRun, (std::vector<std::string>{"me", "speaker-1"}));
    // Using a hash set checks that the hash agrees with equality, not just the comparison itself.
    std::unordered_set<RecordingCardVersion> versions{base};

    // A copy keeps the id and dates, so any difference in the version can come only from the
    // fields changed here. Text is not shown on the card and must not change the version.
    auto sameShown = memo;
    sameShown.transcript = "changed text only";
    sameShown.segments->at(0).text = "other words";
    EXPECT_EQ(RecordingCardVersion(VoiceMemoSession("/v/Recordings/S", sameShown)), base);
    EXPECT_TRUE(versions.contains(RecordingCardVersion(VoiceMemoSession("/v/Recordings/S", sameShown))));

    std::vector<VoiceMemo> changed(4, memo);
    changed[0].status = Status::failed;
    changed[1].duration = 91;
    changed[2].speakerLabels = std::map<std::string, std::string>{{"speaker-1", "Ann"}};
    // The number of segments stays at 2 here, so the version has to notice who speaks, not just
    // how many segments there are.
    changed[3].segments->at(1).speaker = "speaker-2";
    for (const auto& other : changed) {
        const RecordingCardVersion version(VoiceMemoSession("/v/Recordings/S", other));
        EXPECT_NE(version, base);
        // Insertion succeeds only for a value not yet in the set, so the four changed versions
        // must also differ from one another.
        EXPECT_TRUE(versions.insert(version).second);
    }

    // Waiting for the user to name speakers counts as busy, while needing intelligence, listed
    // below, does not.
    const RecordingCardStage busy[] = {{RecordingCardStage::Recording{created}},
                                       {RecordingCardStage::Working{"Transcribing", std::nullopt}},
                                       {RecordingCardStage::AwaitingSpeakers{2}}};
    const RecordingCardStage idle[] = {
        {RecordingCardStage::Failed{"x"}}, {RecordingCardStage::Settled{}}, {RecordingCardStage::NeedsIntelligence{}}};
    for (const auto& stage : busy) EXPECT_TRUE(stage.isBusy());
    for (const auto& stage : idle) EXPECT_FALSE(stage.isBusy());
}

}  // namespace
}  // namespace tovu
