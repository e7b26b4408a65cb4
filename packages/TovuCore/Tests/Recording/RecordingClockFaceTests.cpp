/*
 * Checks the text used for recording times, kinds and note titles, and the stored choice of how
 * the recorder opens. Three time formats run over one table so their differences stand side by
 * side. The wording checks build sessions in a temporary folder, and the same folder then holds
 * the defaults that the preference reads and writes.
 */
#include "TovuCore/Recording/RecordingClockFace.h"

#include "TovuPlatform/defaults/UserDefaults.h"
#include "TovuTestSupport/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <limits>

namespace tovu {
namespace {

TEST(RecordingClockFace, Labels) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // `string` and `stopwatch` cut off fractions, while `formattedDuration` rounds: 59.5 gives
    // 0:59 and 00:59 but 1:00, and 3599.5 rolls over into an hour. The stopwatch pads minutes to
    // two digits below one hour. Negative, NaN and infinite input reads as zero. 1e300 is capped:
    // 277777777777 hours, 46 minutes and 40 seconds are exactly 1e15 seconds.
    const struct {
        double seconds;
        const char* string;
        const char* stopwatch;
        const char* duration;
    } cases[] = {
        {0, "0:00", "00:00", "0:00"},
        {59.9, "0:59", "00:59", "1:00"},
        {59.5, "0:59", "00:59", "1:00"},
        {65, "1:05", "01:05", "1:05"},
        {3599, "59:59", "59:59", "59:59"},
        {3599.4, "59:59", "59:59", "59:59"},
        {3599.5, "59:59", "59:59", "1:00:00"},
        {3600, "1:00:00", "1:00:00", "1:00:00"},
        {3725, "1:02:05", "1:02:05", "1:02:05"},
        {-5, "0:00", "00:00", "0:00"},
        {-3, "0:00", "00:00", "0:00"},
        {nan, "0:00", "00:00", "0:00"},
        {inf, "0:00", "00:00", "0:00"},
        {-inf, "0:00", "00:00", "0:00"},
        {360000, "100:00:00", "100:00:00", "100:00:00"},
        {1e300, "277777777777:46:40", "277777777777:46:40", "277777777777:46:40"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(RecordingClockFace::string(c.seconds), c.string) << c.seconds;
        EXPECT_EQ(RecordingClockFace::stopwatch(c.seconds), c.stopwatch) << c.seconds;
        EXPECT_EQ(formattedDuration(c.seconds), c.duration) << c.seconds;
    }
}

TEST(RecordingWording, NewNoteTitlesAndTheRecorderMode) {
    EXPECT_EQ(RecordingWording::newNoteTitle(VoiceMemo::Kind::meeting), "New Note from Summary");
    for (const auto kind : {VoiceMemo::Kind::note, VoiceMemo::Kind::dictation, VoiceMemo::Kind::voiceMemo}) {
        EXPECT_EQ(RecordingWording::newNoteTitle(kind), "New Note from Transcript");
    }
    testing::TemporaryDirectory folder;

    // Kind names follow the effective kind; a spoken request changes only the name.
    const struct {
        std::optional<VoiceMemo::Kind> kind;
        bool systemTrack;
        bool request;
        const char* kindName;
        const char* audioNoun;
    } recordings[] = {
        {VoiceMemo::Kind::meeting, false, false, "Meeting", "meeting audio"},
        {std::nullopt, true, false, "Meeting", "meeting audio"},
        {std::nullopt, false, false, "Voice memo", "voice memo audio"},
        {VoiceMemo::Kind::voiceMemo, true, true, "Voice request", "voice memo audio"},
        {VoiceMemo::Kind::dictation, false, true, "Voice request", "voice memo audio"},
        {VoiceMemo::Kind::meeting, false, true, "Meeting", "meeting audio"},
    };
    for (const auto& r : recordings) {
        VoiceMemo memo;
        memo.kind = r.kind;
        if (r.systemTrack)
            memo.audioTracks = std::vector{
                VoiceMemo::AudioTrack{VoiceMemo::AudioTrack::Source::system, "them", "system.aac", 0, {}, {}}};
        if (r.request) memo.request = SpokenRequest{};
        const VoiceMemoSession session(folder.path() / "S", memo);
        EXPECT_EQ(RecordingWording::kindName(session), r.kindName);
        EXPECT_EQ(RecordingWording::audioNoun(session), r.audioNoun);
    }

    platform::UserDefaults defaults(folder.path(), "test.recorder");
    RecorderModePreference preference(defaults);
    // Nothing is stored yet, so this is the default.
    EXPECT_TRUE(preference.opensInAskAI());
    preference.setOpensInAskAI(false);
    EXPECT_FALSE(preference.opensInAskAI());
    // Text is not a boolean, so the stored value is ignored and the default of true returns. The
    // write goes straight to the defaults, and the existing preference sees it without being
    // rebuilt.
    defaults.set("recorderOpensInAskAI", "no");
    EXPECT_TRUE(preference.opensInAskAI());
}

}  // namespace
}  // namespace tovu
