/*
 * Makes small media files with ffmpeg in a temporary folder and checks what `inspectMedia` says of
 * them: the duration and, for a video, its stored size, rotation and shown shape. ffprobe's
 * answers for the same file serve as the reference, so ffmpeg, ffprobe and the named encoders must
 * be installed. What is no accepted media file must give an empty inspection. The closing test
 * decodes whole files through the wider container set and measures their length and loudness.
 */
#include "TovuPlatform/audio/MediaInspection.h"

#include "TovuPlatform/audio/AudioFile.h"
#include "TovuTestSupport/Commands.h"
#include "TovuTestSupport/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <cstdlib>
#include <string>

namespace tovu::platform {
namespace {

using tovu::testing::ffmpeg;
using tovu::testing::runCommand;
using tovu::testing::TemporaryDirectory;
using tovu::testing::writeFile;
namespace fs = std::filesystem;

// ffprobe's container duration in seconds, the reference the inspection must agree with.
double probedDuration(const fs::path& file) {
    // `std::stod` stops at the newline after the number and throws when the output holds no
    // number, so a failed probe fails the test instead of comparing against zero.
    return std::stod(
        runCommand("ffprobe -v error -show_entries format=duration -of csv=p=0 '" + file.string() + "'").output);
}

TEST(MediaInspection, ReadsTheDurationOfEveryEmbeddableContainerAsFFprobeDoes) {
    TemporaryDirectory folder;
    struct Case {
        const char* name;
        const char* encoding;
        bool video;
    };
    const Case cases[] = {
        {"a.mp3", "-c:a libmp3lame", false},       {"a.flac", "-c:a flac", false},
        {"a.ogg", "-c:a libvorbis", false},        {"a.opus", "-c:a libopus -f ogg", false},
        {"a.aiff", "-c:a pcm_s16be", false},       {"a.wav", "-c:a pcm_s16le", false},
        {"a.aac", "-c:a aac -f adts", false},      {"a.m4a", "-c:a aac", false},
        {"a.caf", "-c:a pcm_s16le -f caf", false}, {"v.webm", "-c:v libvpx -b:v 200k -c:a libvorbis", true},
        {"v.mkv", "-c:v mpeg4 -c:a flac", true},   {"v.mp4", "-c:v mpeg4 -c:a aac", true},
        {"v.mov", "-c:v mpeg4 -an", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = folder / c.name;
        if (c.video) {
            // An encoding with `-an` maps the colour input alone, which makes v.mov a video
            // without a sound stream; the other videos carry both inputs.
            ffmpeg(
                std::string("-f lavfi -i color=c=blue:s=320x240:d=2.5:r=10 -f lavfi -i sine=duration=2.5 -shortest ") +
                    (std::string(c.encoding).find("-an") != std::string::npos ? "-map 0:v " : "") + c.encoding,
                file);
        } else {
            ffmpeg(std::string("-f lavfi -i sine=frequency=440:duration=2.5 ") + c.encoding, file);
        }
        const MediaInspection inspection = inspectMedia(file);
        ASSERT_TRUE(inspection.duration.has_value());
        // A millisecond is allowed against ffprobe, but 0.15 s against the requested length,
        // because encoders pad to whole packets: an MP3 frame at 44,100 Hz is 1152 samples, about
        // 26 ms.
        EXPECT_NEAR(*inspection.duration, probedDuration(file), 0.001);
        EXPECT_NEAR(*inspection.duration, 2.5, 0.15);
        EXPECT_EQ(inspection.video.has_value(), c.video);
        if (c.video) {
            EXPECT_EQ(inspection.video->width, 320);
            EXPECT_EQ(inspection.video->height, 240);
            EXPECT_EQ(inspection.video->rotation, 0);
            EXPECT_DOUBLE_EQ(*inspection.video->aspect(), 320.0 / 240.0);
        }
    }
}

TEST(MediaInspection, ARotatedClipReportsTheShapeItIsShownIn) {
    TemporaryDirectory folder;
    const fs::path file = folder / "upright.mp4";
    // FFmpeg writes the turn as a display matrix only when copying a stream.
    ffmpeg("-f lavfi -i color=c=red:s=1920x1080:d=0.3 -c:v mpeg4", folder / "flat.mp4");
    ffmpeg("-i '" + (folder / "flat.mp4").string() + "' -c copy -metadata:s:v:0 rotate=90", file);
    const std::string probed = runCommand("ffprobe -v error -show_streams '" + file.string() + "'").output;
    const auto rotation = probed.find("rotation=");
    ASSERT_NE(rotation, std::string::npos);

    const MediaInspection inspection = inspectMedia(file);
    ASSERT_TRUE(inspection.video.has_value());
    EXPECT_EQ(inspection.video->width, 1920);
    EXPECT_EQ(inspection.video->height, 1080);
    // The 9 skips the characters of "rotation=". The sign must agree with ffprobe's, while the
    // next line accepts a quarter turn in either direction.
    EXPECT_DOUBLE_EQ(inspection.video->rotation, std::stod(probed.substr(rotation + 9)));
    EXPECT_DOUBLE_EQ(std::fabs(inspection.video->rotation), 90);
    // Width and height above stay as stored; only the shown sides swap, and 1080 / 1920 = 0.5625.
    EXPECT_DOUBLE_EQ(inspection.video->displayWidth, 1080);
    EXPECT_DOUBLE_EQ(inspection.video->displayHeight, 1920);
    EXPECT_DOUBLE_EQ(*inspection.video->aspect(), 0.5625);
}

TEST(MediaInspection, CoverArtInASongIsNoVideo) {
    TemporaryDirectory folder;
    ffmpeg("-f lavfi -i color=c=red:s=64x64 -frames:v 1 -c:v png", folder / "cover.png");
    const fs::path file = folder / "song.mp3";
    // The PNG becomes a second stream of the song, flagged `attached_pic`. Holding such a stream
    // must not make the file a video.
    ffmpeg("-f lavfi -i sine=duration=1 -i '" + (folder / "cover.png").string() +
               "' -map 0:a -map 1:v -c:a libmp3lame -c:v copy -disposition:v attached_pic",
           file);
    const MediaInspection inspection = inspectMedia(file);
    EXPECT_TRUE(inspection.duration.has_value());
    EXPECT_FALSE(inspection.video.has_value());
}

TEST(MediaInspection, WhatIsNoAcceptedMediaFileInspectsAsNothing) {
    TemporaryDirectory folder;
    // The explicit `-f` overrides the format the extension would choose, so this is a PNG named
    // .mp4 and the next an AU file named .wav. The name alone must not decide.
    ffmpeg("-f lavfi -i color=c=red:s=16x16 -frames:v 1 -c:v png -f image2", folder / "picture.mp4");
    ffmpeg("-f lavfi -i sine=duration=0.5 -c:a pcm_s16be -f au", folder / "sun.wav");
    writeFile(folder / "notes.mp3", "Just some text, not audio at all.\n");
    writeFile(folder / "empty.mov", "");
    // Opening a FIFO for reading normally waits for a writer, and none comes here, so an
    // inspection that simply opened it would hang the test.
    ASSERT_EQ(::mkfifo((folder / "pipe.mp3").c_str(), 0600), 0);
    fs::create_directory(folder / "folder.mp4");
    for (const char* name :
         {"picture.mp4", "sun.wav", "notes.mp3", "empty.mov", "pipe.mp3", "folder.mp4", "missing.ogg"}) {
        SCOPED_TRACE(name);
        const MediaInspection inspection = inspectMedia(folder / name);
        EXPECT_FALSE(inspection.duration.has_value());
        EXPECT_FALSE(inspection.video.has_value());
    }
}

TEST(AudioFileReader, TheEmbeddedMediaSetReadsWhatRecordingsRefuse) {
    TemporaryDirectory folder;
    const char* const files[][2] = {
        {"a.mp3", "-c:a libmp3lame"}, {"a.flac", "-c:a flac"},    {"a.ogg", "-c:a libvorbis"},
        {"a.aiff", "-c:a pcm_s16be"}, {"a.webm", "-c:a libopus"}, {"a.mkv", "-c:a flac"},
    };
    for (const auto& [name, encoding] : files) {
        SCOPED_TRACE(name);
        const fs::path file = folder / name;
        ffmpeg(std::string("-f lavfi -i sine=frequency=440:duration=1 -ar 48000 ") + encoding, file);
        // The reader's default containers refuse each of these files; the set passed in the next
        // call is what admits them.
        EXPECT_THROW(AudioFileReader{file}, AudioFileError);
        const AudioChunk whole = readWholeAudioFile(file, AudioFormat{48000, 1}, AudioContainers::embeddedMedia);
        // The 8 % is 3840 frames, or 80 ms, which leaves room for the padding codecs add.
        EXPECT_NEAR(static_cast<double>(whole.frameCount), 48000, 48000 * 0.08);
        // The lavfi sine has amplitude 1/8: its mean square is 1/128.
        double energy = 0;
        for (const float sample : whole.samples) energy += double(sample) * sample;
        EXPECT_NEAR(energy / static_cast<double>(whole.samples.size()), 1.0 / 128, 0.001);
    }
}

}  // namespace
}  // namespace tovu::platform
