/*
 * Plays generated clips through `MediaPlayer` on two clocks moved by hand: the main queue's manual
 * clock, and the device clock, which runs only as frames are pulled from a null sink. A clip with
 * sound takes its time from the pulled frames, a silent video from the main clock. Decoded video
 * frames arrive through the main queue from another thread, so a test has to run that queue until
 * the expected picture is there. Further tests compare a rotated video with ffmpeg's own picture
 * and destroy players while they work.
 */
#include "TovuPlatform/audio/MediaPlayer.h"

#include "TovuPlatform/audio/AudioMixer.h"
#include "TovuPlatform/audio/MediaInspection.h"
#include "TovuTestSupport/Commands.h"
#include "TovuTestSupport/PoolDraining.h"
#include "TovuTestSupport/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <thread>

namespace tovu::platform {
namespace {

using tovu::testing::ffmpeg;
using tovu::testing::TemporaryDirectory;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A main queue on a clock the test moves, as the editor's main thread would run it.
struct Main {
    // The clock is declared before the queue because members are initialised in that order and the
    // queue takes the clock.
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    MainQueue queue{clock};

    // Runs the queue until `done` holds, letting the player's decoding thread answer.
    bool drainUntil(const std::function<bool()>& done) {
        // The deadline is in real time, since the manual clock stands still here; a frame that
        // never arrives fails the test after 20 seconds instead of hanging it.
        const auto until = std::chrono::steady_clock::now() + 20s;
        while (std::chrono::steady_clock::now() < until) {
            queue.runDue();
            if (done()) return true;
            std::this_thread::sleep_for(1ms);
        }
        return false;
    }
    void advance(double seconds) {
        clock->advance(std::chrono::duration_cast<Clock::Duration>(std::chrono::duration<double>(seconds)));
        queue.runDue();
    }
};

// A mixer on a null sink: the test plays the device clock forward by pulling frames.
struct SilentMixer {
    NullSink* sink = nullptr;
    std::shared_ptr<AudioMixer> mixer;
    SilentMixer() {
        auto owned = std::make_unique<NullSink>();
        sink = owned.get();
        mixer = AudioMixer::make(std::move(owned));
    }
    void play(double seconds) {
        auto frames = static_cast<std::size_t>(std::lround(seconds * audioOutputRate));
        while (frames > 0) {
            // A pull is capped at 4800 frames: 12,000 go as 4800, 4800 and 2400.
            const std::size_t piece = std::min<std::size_t>(frames, 4800);
            sink->pull(piece);
            frames -= piece;
        }
    }
};

TEST(MediaPlayer, SoundIsTheClockObserversTickWhilePlayingAndTheEndStopsIt) {
    TemporaryDirectory folder;
    ffmpeg("-f lavfi -i sine=frequency=440:duration=125 -c:a aac -f adts", folder / "talk.aac");
    // A container recordings never use: embeds open it too.
    ffmpeg("-f lavfi -i sine=frequency=440:duration=3 -c:a libvorbis", folder / "clip.ogg");
    // The queue and the mixer are declared before the players so that they outlive them; a player
    // is handed a plain pointer to the queue.
    Main main;
    SilentMixer null;
    MediaPlayer player(folder / "talk.aac", {null.mixer, &main.queue});
    ASSERT_TRUE(player.duration());
    EXPECT_NEAR(*player.duration(), 125.0, 0.05);
    EXPECT_FALSE(player.hasVideo());
    std::vector<double> heard;
    player.addPeriodicTimeObserver(0.25, [&](double t) { heard.push_back(t); });

    player.play();
    EXPECT_TRUE(player.isPlaying());
    // The clock has not moved, so the one notice comes from starting and not from a period that
    // passed.
    main.queue.runDue();
    ASSERT_EQ(heard.size(), 1u) << "starting tells the observer once";
    null.play(1.0);
    EXPECT_NEAR(player.currentTime(), 1.0, 0.1);
    // One observer period passes on the main clock, yet the tick carries about 1.0, not 0.25: the
    // main clock decides when to tick, the sound which time is told.
    main.advance(0.25);
    ASSERT_EQ(heard.size(), 2u);
    EXPECT_NEAR(heard.back(), 1.0, 0.1);

    player.pause();
    null.play(1.0);
    EXPECT_FALSE(player.isPlaying());
    EXPECT_NEAR(player.currentTime(), 1.0, 0.1) << "paused, the sound's frames do not move it";
    // A second is four periods of 0.25, so a timer left running would show. The three notices are
    // the start, the tick and the pause.
    main.advance(1.0);
    EXPECT_EQ(heard.size(), 3u) << "pausing tells once, then no ticks";

    player.seek(124.9);
    EXPECT_NEAR(player.currentTime(), 124.9, 1e-6) << "exact";
    player.play();
    // Only 0.1 s of sound is left, so this runs past the end; the position must stop at 125 and
    // not reach 125.4.
    null.play(0.5);
    main.advance(0.25);
    EXPECT_FALSE(player.isPlaying()) << "the end stops playback by itself";
    EXPECT_NEAR(player.currentTime(), 125.0, 0.05);
    const std::size_t afterEnd = heard.size();
    main.advance(1.0);
    EXPECT_EQ(heard.size(), afterEnd) << "no ticks after the end";

    MediaPlayer ogg(folder / "clip.ogg", {null.mixer, &main.queue});
    ogg.play();
    null.play(0.5);
    EXPECT_NEAR(ogg.currentTime(), 0.5, 0.1);
    EXPECT_NEAR(*ogg.duration(), 3.0, 0.05);

    // Without a sound server a file with sound does not play.
    MediaPlayer unheard(folder / "talk.aac", {std::shared_ptr<AudioMixer>(), &main.queue});
    unheard.play();
    main.advance(1.0);
    EXPECT_FALSE(unheard.isPlaying());
    EXPECT_EQ(unheard.currentTime(), 0);
}

// The colour at the middle of a frame.
std::array<int, 3> middle(const Image& frame) {
    const std::uint8_t* p = frame.pixel(frame.width / 2, frame.height / 2);
    return {p[0], p[1], p[2]};
}

// Lossy encoding and the YUV conversion shift colours, so each channel may be off by 40: {225, 20,
// 10} still counts as red. The colours compared here differ by 255 in at least one channel, so
// they cannot be confused.
bool near(const std::array<int, 3>& a, const std::array<int, 3>& b) {
    for (int i = 0; i < 3; ++i) {
        if (std::abs(a[i] - b[i]) > 40) return false;
    }
    return true;
}

TEST(MediaPlayer, ASilentVideoRunsOnTheMainClockAndShowsTheFrameOfTheTimeSeekedTo) {
    TemporaryDirectory folder;
    // One colour per second: red, green, blue, white.
    ffmpeg(
        "-f lavfi -i color=c=red:s=160x90:r=10:d=1 -f lavfi -i color=c=lime:s=160x90:r=10:d=1 "
        "-f lavfi -i color=c=blue:s=160x90:r=10:d=1 -f lavfi -i color=c=white:s=160x90:r=10:d=1 "
        "-filter_complex '[0][1][2][3]concat=n=4:v=1:a=0' -c:v libx264 -pix_fmt yuv420p -g 30",
        folder / "colours.mp4");
    const std::array<int, 3> red{255, 0, 0}, green{0, 255, 0}, blue{0, 0, 255}, white{255, 255, 255};
    Main main;
    SilentMixer null;
    MediaPlayer player(folder / "colours.mp4", {null.mixer, &main.queue});
    int frames = 0;
    player.onVideoFrame = [&] { ++frames; };
    ASSERT_TRUE(player.hasVideo());
    EXPECT_NEAR(*player.duration(), 4.0, 0.05);
    player.setVideoPixelSize(80, 80);

    // `-g 30` at 10 frames a second allows three seconds between key frames, so a seek may have to
    // decode forward from an earlier one. The 9 lies past the end and must get the last frame.
    struct Seek {
        double to;
        std::array<int, 3> colour;
    };
    // Forward, backward and to the very end; each answer is the frame whose second holds the time.
    for (const Seek& seek : {Seek{2.0, blue}, Seek{0.5, red}, Seek{1.95, green}, Seek{3.0, white}, Seek{9, white}}) {
        // The count tells a new answer from the picture the previous seek left in `videoFrame`.
        const int before = frames;
        player.seek(seek.to);
        ASSERT_TRUE(main.drainUntil([&] { return frames > before; })) << seek.to;
        EXPECT_TRUE(near(middle(*player.videoFrame()), seek.colour)) << seek.to;
    }
    // Fitting 160x90 into 80x80 scales by 80 / 160 = 0.5, which gives 80x45.
    EXPECT_EQ(player.videoFrame()->width, 80) << "fitted into the pixel size, aspect kept";
    EXPECT_EQ(player.videoFrame()->height, 45);

    player.seek(0);
    ASSERT_TRUE(main.drainUntil([&] { return near(middle(*player.videoFrame()), red); }));
    player.play();
    EXPECT_TRUE(player.isPlaying());
    main.advance(1.5);
    ASSERT_TRUE(main.drainUntil([&] { return near(middle(*player.videoFrame()), green); }));
    EXPECT_NEAR(player.currentTime(), 1.5, 1e-6);
    null.play(3.0);
    EXPECT_NEAR(player.currentTime(), 1.5, 1e-6) << "no sound: the main clock, not the device, times it";
    // 1.5 + 5.0 lies past the end, so the player stops and its time is held at 4.0.
    main.advance(5.0);
    EXPECT_FALSE(player.isPlaying());
    EXPECT_NEAR(player.currentTime(), 4.0, 0.05);
}

TEST(MediaPlayer, AVideoWithSoundShowsTheFrameOfTheSoundsTime) {
    TemporaryDirectory folder;
    ffmpeg(
        "-f lavfi -i color=c=red:s=160x90:r=10:d=1 -f lavfi -i color=c=lime:s=160x90:r=10:d=1 "
        "-f lavfi -i color=c=blue:s=160x90:r=10:d=1 -f lavfi -i sine=frequency=440:duration=3 "
        "-filter_complex '[0][1][2]concat=n=3:v=1:a=0[v]' -map '[v]' -map 3:a -c:v libx264 -pix_fmt yuv420p "
        "-c:a aac -shortest",
        folder / "talk.mp4");
    Main main;
    SilentMixer null;
    MediaPlayer player(folder / "talk.mp4", {null.mixer, &main.queue});
    ASSERT_TRUE(player.hasVideo());
    player.play();
    null.play(2.5);
    // The sound stands at 2.5 s while the main clock has moved by 0.1 s. By the main clock the
    // picture would be red, so blue shows that frames follow the sound.
    main.advance(0.1);
    ASSERT_TRUE(main.drainUntil([&] {
        return player.videoFrame() && near(middle(*player.videoFrame()), {0, 0, 255});
    }));
    EXPECT_NEAR(player.currentTime(), 2.5, 0.1);
}

TEST(MediaPlayer, ATurnedVideoIsShownUprightAsFFmpegShowsIt) {
    TemporaryDirectory folder;
    // Red above blue, stored turned by a quarter (FFmpeg writes the turn only when copying).
    ffmpeg(
        "-f lavfi -i color=c=blue:s=320x180:r=10:d=1 -vf 'drawbox=x=0:y=0:w=iw:h=ih/2:color=red:t=fill' "
        "-c:v libx264 -pix_fmt yuv420p",
        folder / "flat.mp4");
    ffmpeg("-i '" + (folder / "flat.mp4").string() + "' -c copy -metadata:s:v:0 rotate=90", folder / "turned.mp4");
    const auto inspection = inspectMedia(folder / "turned.mp4");
    ASSERT_TRUE(inspection.video);
    ASSERT_EQ(std::fabs(inspection.video->rotation), 90);
    const std::string reference = (folder / "upright.rgba").string();
    // ffmpeg applies the rotation by itself when it decodes, so its raw RGBA output is the upright
    // picture to match.
    ASSERT_EQ(std::system(("ffmpeg -nostdin -loglevel error -y -i '" + (folder / "turned.mp4").string() +
                           "' -frames:v 1 -f rawvideo -pix_fmt rgba '" + reference + "'")
                              .c_str()),
              0);
    std::ifstream in(reference, std::ios::binary);
    const std::string expected((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_EQ(expected.size(), 180u * 320u * 4u) << "ffmpeg shows it 180 wide, 320 high";

    Main main;
    MediaPlayer player(folder / "turned.mp4", {std::shared_ptr<AudioMixer>(), &main.queue});
    bool shown = false;
    player.onVideoFrame = [&] { shown = true; };
    player.seek(0);
    ASSERT_TRUE(main.drainUntil([&] { return shown; }));
    const Image& frame = *player.videoFrame();
    ASSERT_EQ(frame.width, 180);
    ASSERT_EQ(frame.height, 320);
    double difference = 0;
    for (std::size_t i = 0; i < frame.rgba.size(); ++i) {
        // `char` may be signed, in which case the byte 200 reads as -56; the cast brings it back
        // into 0 to 255.
        difference += std::abs(static_cast<int>(frame.rgba[i]) - static_cast<unsigned char>(expected[i]));
    }
    // This is the mean over all bytes, alpha included. Turned the wrong way, red and blue would
    // trade places: two of four channels off by about 255, a mean near 127.
    EXPECT_LT(difference / static_cast<double>(frame.rgba.size()), 4.0);
}

TEST(MediaPlayer, GoingAwayWhileAFrameDecodesDropsItsAnswer) {
    TemporaryDirectory folder;
    ffmpeg("-f lavfi -i testsrc=s=640x360:r=25:d=4 -c:v libx264 -pix_fmt yuv420p", folder / "test.mp4");
    Main main;
    for (int i = 0; i < 5; ++i) {
        auto player = std::make_unique<MediaPlayer>(folder / "test.mp4",
                                                    MediaPlayer::Options{std::shared_ptr<AudioMixer>(), &main.queue});
        player->onVideoFrame = [] { FAIL() << "a frame reached a player that went away"; };
        player->seek(1.0 + i * 0.5);
        // Destroyed right after the seek, the player is likely to go while its frame still
        // decodes. The seek times, 1.0 to 3.0, vary how much there is to decode.
        player.reset();
    }
    // Each player's decoder queue finished its frame as the player went; whatever it posted runs.
    EXPECT_TRUE(testing::drainThreadPool());
    // This has to follow the drain: an answer posted while the pool finished runs here, and would
    // fail the test if it still reached the callback.
    main.queue.runDue();
}

}  // namespace
}  // namespace tovu::platform
