/*
 * Checks what a recording's folder and metadata turn into for display: the status words, title,
 * date line and waveform bars, and which folders count as recordings at all. Most tests build a
 * Session, a temporary folder with real audio made by ffmpeg, which must be installed; with()
 * writes the metadata there and returns the value given to load(). The bars pass through a cache
 * file in that folder, so one load can affect the next, and checks that nothing was written must
 * come before the first load that computes bars.
 */
#include "TovuCore/Playback/RecordingEmbedDetails.h"

#include "TovuCore/Recording/RecordingWaveform.h"
#include "TovuTestSupport/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

namespace tovu {
namespace {

using testing::TemporaryDirectory;
namespace fs = std::filesystem;

// A fixed zone and locale keep the expected date strings the same on any machine.
const platform::Calendar utcCalendar(platform::TimeZone::named("UTC"), "en_US");

// The root is declared before the folder because the folder's path is built from it.
struct Session {
    TemporaryDirectory root;
    fs::path folder = root / "Recordings" / "2026-01-02T09-04-00.000Z";

    // A one-second burst at 0.5 s in 2 s of silence, as the microphone track.
    Session() {
        fs::create_directories(folder);
        // The backslashes keep ffmpeg from reading the commas inside between() as separators
        // between filters.
        const std::string command =
            "ffmpeg -nostdin -loglevel error -y -f lavfi -i "
            "\"aevalsrc=between(t\\,0.5\\,1.5)*0.5*sin(2*PI*440*t):s=48000:d=2\" -c:a pcm_s16le '" +
            (folder / "mic.wav").string() + "'";
        // ASSERT_EQ can't be used in a constructor because it returns from the function, so a
        // failed ffmpeg is recorded and the test goes on.
        EXPECT_EQ(std::system(command.c_str()), 0);
    }

    // Each call overwrites the metadata in the same folder under a new id and leaves a cached
    // waveform where it is.
    VoiceMemoSession with(VoiceMemo::Status status, std::optional<double> duration) const {
        VoiceMemo memo;
        memo.id = platform::Uuid::random();
        memo.createdAt = Date::fromUnix(1767344640);
        memo.kind = VoiceMemo::Kind::voiceMemo;
        memo.status = status;
        memo.duration = duration;
        memo.audioPath = "mic.wav";
        testing::writeFile(folder / MemoFile::metadata, encodeVoiceMemo(memo));
        return VoiceMemoSession(folder, memo);
    }

    fs::path waveform() const { return RecordingWaveform::cacheURL(folder); }
};

TEST(RecordingEmbedDetails, StatusWordsAndWhenBarsAreRead) {
    Session session;
    // Still recording: no bars and nothing written, whatever lies in the folder.
    const auto recording = RecordingEmbedDetails::load(session.with(VoiceMemo::Status::recording, 2), utcCalendar);
    EXPECT_TRUE(recording.peaks.empty());
    EXPECT_EQ(recording.status, "Recording\u2026");
    EXPECT_FALSE(fs::exists(session.waveform()));

    // An absent length and a length of zero both mean no bars, but each comes back unchanged. This
    // runs before the first load that writes the cache, or the file check would fail.
    for (const std::optional<double> duration : {std::optional<double>(), std::optional<double>(0)}) {
        const auto lengthless =
            RecordingEmbedDetails::load(session.with(VoiceMemo::Status::completed, duration), utcCalendar);
        EXPECT_TRUE(lengthless.peaks.empty());
        EXPECT_EQ(lengthless.duration, duration);
        EXPECT_FALSE(fs::exists(session.waveform()));
    }

    const auto transcribing =
        RecordingEmbedDetails::load(session.with(VoiceMemo::Status::transcribing, 2), utcCalendar);
    EXPECT_EQ(transcribing.status, "Transcribing\u2026");
    EXPECT_EQ(transcribing.peaks.size(), static_cast<std::size_t>(RecordingWaveform::defaultBuckets));
    EXPECT_TRUE(fs::exists(session.waveform()));
    EXPECT_EQ(RecordingEmbedDetails::load(session.with(VoiceMemo::Status::failed, 2), utcCalendar).status,
              "Not transcribed");

    const auto done = RecordingEmbedDetails::load(session.with(VoiceMemo::Status::completed, 2), utcCalendar);
    EXPECT_EQ(done.status, std::nullopt);
    EXPECT_EQ(done.fallbackTitle, "Voice memo");
    // The creation time is 09:04 UTC, and the space before AM is a narrow no-break one, so a plain
    // space wouldn't match.
    EXPECT_EQ(done.detail, "Jan 2, 2026, 9:04\u202FAM");
    EXPECT_FALSE(done.isMeeting);
    // The burst fills the middle half of the bars, silence the rest.
    EXPECT_EQ(done.peaks.front(), 0);
    EXPECT_GT(done.peaks[110], 0.5f);
    // The tone was made at half amplitude, yet the highest bar is exactly 1, so the bars are
    // scaled to the loudest.
    EXPECT_EQ(*std::max_element(done.peaks.begin(), done.peaks.end()), 1.0f);
    EXPECT_EQ(done.peaks.back(), 0);
}

TEST(RecordingEmbedDetails, AStoredWaveformIsUsedOnlyWhenItIsCurrent) {
    Session session;
    const auto memo = session.with(VoiceMemo::Status::completed, 2);
    // Three bars differ from the default count, so the result shows whether the file was used or
    // the audio was read.
    const RecordingWaveform stored{{0.25f, 1.0f, 0.5f}, 2, 1};
    stored.cache(session.folder);
    const auto before = testing::readFile(session.waveform());
    EXPECT_EQ(RecordingEmbedDetails::load(memo, utcCalendar).peaks, stored.peaks);
    EXPECT_EQ(testing::readFile(session.waveform()), before);  // nothing written

    // Another version is computed afresh and replaced.
    testing::writeFile(session.waveform(), R"({"duration":2,"peaks":[0.25,1,0.5],"version":2})");
    const auto fresh = RecordingEmbedDetails::load(memo, utcCalendar);
    EXPECT_EQ(fresh.peaks.size(), static_cast<std::size_t>(RecordingWaveform::defaultBuckets));
    const auto rewritten = RecordingWaveform::cached(session.folder);
    ASSERT_TRUE(rewritten);
    EXPECT_EQ(rewritten->peaks, fresh.peaks);
    EXPECT_EQ(rewritten->version, 1);
}

TEST(RecordingEmbedDetails, MeetingsShowTheirTimeButNotTheirCalendar) {
    Session session;
    VoiceMemo memo = session.with(VoiceMemo::Status::completed, 2).memo;
    memo.kind = VoiceMemo::Kind::meeting;
    MeetingEvent event;
    event.title = "Planning";
    event.calendarTitle = "Work";
    event.startedAt = Date::fromUnix(1767344400);
    event.endedAt = Date::fromUnix(1767348000);
    memo.calendarEvent = event;
    // The changed memo exists just in memory, while the file still says voice memo, so the details
    // must come from the value passed in. The times are the event's, 9:00 to 10:00, not the memo's
    // 9:04.
    const auto details = RecordingEmbedDetails::load(VoiceMemoSession(session.folder, memo), utcCalendar);
    EXPECT_EQ(details.fallbackTitle, "Planning");
    EXPECT_EQ(details.detail, "Jan 2, 2026, 9:00\u202FAM \u2013 10:00\u202FAM");
    EXPECT_TRUE(details.isMeeting);
}

TEST(RecordingEmbedDetails, OnlyFoldersWithARecordAreSessions) {
    TemporaryDirectory root;
    const auto folder = root / "S";
    fs::create_directories(folder);
    // The audio file is never created; the answer depends on what lies beside its path.
    EXPECT_EQ(RecordingEmbedDetails::recordingDirectory(folder / "mic.aac"), std::nullopt);
    testing::writeFile(folder / ".transcript.json.icloud", "");  // only in the cloud
    EXPECT_EQ(RecordingEmbedDetails::recordingDirectory(folder / "mic.aac"), folder);
    // Removed so that the next check rests on the real file alone.
    fs::remove(folder / ".transcript.json.icloud");
    testing::writeFile(folder / "transcript.json", "{}");
    EXPECT_EQ(RecordingEmbedDetails::recordingDirectory(folder / "mic.aac"), folder);
    fs::create_directories(folder / "nested");
    // The parent has a record but the nested folder has none, so the search doesn't climb.
    EXPECT_EQ(RecordingEmbedDetails::recordingDirectory(folder / "nested" / "mic.aac"), std::nullopt);
}

}  // namespace
}  // namespace tovu
