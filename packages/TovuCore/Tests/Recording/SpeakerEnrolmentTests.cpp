/*
 * Takes an in-memory SpeakerDirectory through enrolment, address linking, recolouring, renaming
 * and forgetting, then checks how stored audio tracks become a playback plan. State builds up
 * inside a test: later expectations rest on earlier calls, and indexes into speakers follow
 * enrolment order, so statements can't be reordered freely. Prints come from one helper that sets
 * an exact distance, and the two fixed dates show whether a call touched updatedAt. Some tests
 * write to speakers directly to set up a state that the next call must resolve.
 */
#include "TovuCore/Recording/RecordingPlaybackPlan.h"
#include "TovuCore/Recording/SpeakerDirectory.h"
#include "TovuCore/Recording/VoiceMemo.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tovu {
namespace {

using platform::Uuid;

const Date earlier = Date::fromUnix(1700000000);
const Date later = Date::fromUnix(1700001000);

// A unit print at `distance` from the axis print of `axis` (tilted towards axis 255).
SpeakerVoiceprint enrolmentPrint(std::size_t axis, float distance = 0) {
    std::vector<float> values(256, 0.0f);
    // The result has length 1, so its distance from the axis print is exact: 0.2 gives 0.8 here
    // and sqrt(1 - 0.64) = 0.6 at 255, and 1 - 0.8 is 0.2 again.
    values[axis] = 1 - distance;
    // The max keeps a rounding error from reaching sqrt as a negative number. Keep axis below 255:
    // this line would overwrite it, leaving all zeros at distance 0, and the dereference below
    // would have no print to read.
    values[255] = std::sqrt(std::max(0.0f, 1 - values[axis] * values[axis]));
    return *SpeakerVoiceprint::make(values);
}

TEST(SpeakerEnrolment, EnrollingCreatesOrUpdatesBySameName) {
    SpeakerDirectory directory;
    EXPECT_FALSE(directory.enroll("   ", enrolmentPrint(0), std::nullopt, earlier));
    EXPECT_TRUE(directory.isEmpty());

    const auto maple = directory.enroll(" Maple\n", enrolmentPrint(0), "MAILTO:Maple@Example.com", earlier);
    ASSERT_TRUE(maple);
    EXPECT_EQ(maple->name, "Maple");
    EXPECT_EQ(maple->colorIndex, 1);
    EXPECT_EQ(maple->emails, std::vector<std::string>{"maple@example.com"});
    EXPECT_EQ(maple->sampleCount, 1);

    // Far from the profile: renamed and dated, profile kept.
    const auto far = directory.enroll("maple", enrolmentPrint(0, 0.5f), std::nullopt, later);
    // A distance of 0.5 still counts as recognized by SpeakerRecognition::verdict, yet it is too
    // far to blend. Enrolment's own limit is tighter, somewhere between the 0.2 and 0.5 used here.
    EXPECT_EQ(directory.speakers.size(), 1u);
    EXPECT_EQ(far->name, "maple");
    EXPECT_EQ(far->updatedAt, later);
    EXPECT_EQ(far->voiceprint, enrolmentPrint(0));
    EXPECT_EQ(far->sampleCount, 1);

    // Near: blended at weight 1/2, then 1/3.
    const auto near = enrolmentPrint(0, 0.2f);
    const auto blended = directory.enroll("MAPLE", near, std::nullopt, later);
    EXPECT_EQ(blended->sampleCount, 2);
    EXPECT_EQ(blended->voiceprint, *enrolmentPrint(0).averaged(near, 0.5f));
    // The new print weighs 1 / (sampleCount + 1): a count of 1 gave 0.5 above, and 3 gives 0.25
    // below.
    directory.speakers[0].sampleCount = 3;
    const auto before = directory.speakers[0].voiceprint;
    directory.enroll("maple", near, std::nullopt, later);
    EXPECT_EQ(directory.speakers[0].voiceprint, *before.averaged(near, 0.25f));
}

TEST(SpeakerEnrolment, AddressesMoveToTheSpeakerTheyAreGivenTo) {
    SpeakerDirectory directory;
    directory.enroll("Maple", enrolmentPrint(0), "shared@example.com", earlier);
    const auto river = directory.enroll("River", enrolmentPrint(1), "shared@example.com", later);
    EXPECT_TRUE(directory.speakers[0].emails.empty());
    EXPECT_EQ(river->emails, std::vector<std::string>{"shared@example.com"});
    EXPECT_TRUE(directory.speakers[1].answersTo(" Shared@Example.com "));
    EXPECT_FALSE(directory.speakers[1].answersTo("not an address"));

    // Already there and nobody else has it: nothing changes.
    EXPECT_FALSE(directory.link("shared@example.com", "river", later));
    // Someone else also has it: they lose it, the target keeps its date.
    directory.speakers[0].emails.push_back("shared@example.com");
    // Enrolment left this at later, the date passed to link below, so without the reset an
    // unwanted update would go unnoticed.
    directory.speakers[1].updatedAt = earlier;
    EXPECT_TRUE(directory.link("shared@example.com", "River", later));
    EXPECT_TRUE(directory.speakers[0].emails.empty());
    EXPECT_EQ(directory.speakers[1].updatedAt, earlier);
    EXPECT_FALSE(directory.link("nobody", "River", later));
    EXPECT_FALSE(directory.link("a@b.example", "Stone", later));
    EXPECT_TRUE(directory.link("maple@example.com", "maple", later));
    EXPECT_EQ(directory.speakers[0].updatedAt, later);

    // Two speakers now hold one address; the name of the one stored first wins.
    directory.speakers[1].emails.push_back("maple@example.com");
    EXPECT_EQ(directory.namesByEmail().at("maple@example.com"), "Maple");
    EXPECT_EQ(directory.namesByEmail().at("shared@example.com"), "River");
}

TEST(SpeakerEnrolment, ColoursRenamesAndForgetting) {
    SpeakerDirectory directory;
    const auto first = *directory.enroll("Ann", enrolmentPrint(0), std::nullopt, earlier);
    EXPECT_EQ(first.colorIndex, 1);
    EXPECT_EQ(directory.enroll("Bo", enrolmentPrint(1), std::nullopt, earlier)->colorIndex, 2);
    EXPECT_EQ(directory.enroll("Cy", enrolmentPrint(2), std::nullopt, earlier)->colorIndex, 3);
    // Six more speakers take slots 4 to 9, which makes nine in all, so the tenth starts again at
    // 1.
    for (int i = 3; i < 9; ++i)
        directory.enroll("P" + std::to_string(i), enrolmentPrint(static_cast<std::size_t>(i)), std::nullopt, earlier);
    EXPECT_EQ(directory.enroll("Tenth", enrolmentPrint(20), std::nullopt, earlier)->colorIndex,
              1);  // every slot used once

    const struct {
        std::int64_t slot;
        bool accepted;
    } slots[] = {{0, false}, {10, false}, {-1, false}, {9, true}, {1, true}};
    for (const auto& c : slots) EXPECT_EQ(directory.setColor(first.id, c.slot, later), c.accepted) << c.slot;
    EXPECT_FALSE(directory.setColor(Uuid::random(), 5, later));

    EXPECT_FALSE(directory.rename(first.id, " \t", later));
    // Unlike enroll, rename doesn't merge with an existing speaker of the same name; ids keep the
    // two apart.
    EXPECT_TRUE(directory.rename(first.id, " Bo ", later));
    EXPECT_EQ(directory.speakers[0].name, "Bo");  // two speakers may share a name
    EXPECT_FALSE(directory.rename(Uuid::random(), "X", later));
    const auto count = directory.speakers.size();
    directory.forget(Uuid::random());
    EXPECT_EQ(directory.speakers.size(), count);
    directory.forget(first.id);
    EXPECT_EQ(directory.speakers.size(), count - 1);
}

TEST(SpeakerEnrolment, RecordingCountCountsEachRecordingOnce) {
    SpeakerDirectory directory;
    const auto maple = *directory.enroll("Maple", enrolmentPrint(0), std::nullopt, earlier);
    VoiceMemo both;
    // This memo points to Maple twice, by matched id and by label, but adds one. The next adds one
    // by label alone, ignoring case, and a match to a stranger's id adds none, so the total is 2.
    both.speakerRecognition = SpeakerDirectory::Recognition{{{"speaker-1", maple.id}}, {}};
    both.speakerLabels = std::map<std::string, std::string>{{"speaker-1", "maple"}};
    VoiceMemo named;
    named.speakerLabels = std::map<std::string, std::string>{{"speaker-2", "MAPLE"}};
    VoiceMemo other;
    other.speakerRecognition = SpeakerDirectory::Recognition{{{"speaker-1", Uuid::random()}}, {}};
    EXPECT_EQ(directory.recordingCount(maple, {both, named, other, VoiceMemo()}), 2);
}

TEST(RecordingPlaybackPlan, TracksFromTheRecord) {
    VoiceMemo memo;
    memo.id = Uuid::random();
    VoiceMemo::AudioTrack mic;
    mic.path = "mic.aac";
    mic.derivedPath = "mic-cleaned.aac";
    mic.startOffsetMilliseconds = -250;
    VoiceMemo::AudioTrack system;
    system.source = VoiceMemo::AudioTrack::Source::system;
    system.path = "system.aac";
    system.startOffsetMilliseconds = 1500;
    memo.audioTracks = std::vector{mic, system};
    const VoiceMemoSession session("/v/Recordings/S", memo);
    const auto plan = RecordingPlaybackPlan::make(session);
    EXPECT_EQ(plan.recordingID, memo.id);
    ASSERT_EQ(plan.tracks.size(), 2u);
    // The derived file is played and the original is kept beside it. A start of -250 ms is raised
    // to 0, while the second track's 1500 ms becomes 1.5 s.
    EXPECT_EQ(plan.tracks[0],
              (RecordingPlaybackPlan::Track{"/v/Recordings/S/mic-cleaned.aac", "/v/Recordings/S/mic.aac", 0}));
    EXPECT_EQ(plan.tracks[1], (RecordingPlaybackPlan::Track{"/v/Recordings/S/system.aac", std::nullopt, 1.5}));

    // A missing track list and an empty one must both fall back to the session's single audio
    // file.
    for (const auto& tracks :
         {std::optional<std::vector<VoiceMemo::AudioTrack>>{}, std::optional(std::vector<VoiceMemo::AudioTrack>{})}) {
        memo.audioTracks = tracks;
        const VoiceMemoSession plain("/v/Recordings/T", memo);
        EXPECT_EQ(RecordingPlaybackPlan::make(plain).tracks,
                  (std::vector<RecordingPlaybackPlan::Track>{{plain.audioURL, std::nullopt, 0}}));
    }
}

}  // namespace
}  // namespace tovu
