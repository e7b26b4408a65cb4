/*
 * Records from generated WAV files and examines the resulting AAC file with ffprobe, ffmpeg and
 * the platform's own decoder. A WAV level stands for one buffer of 1024 frames at 48000 Hz, so
 * durations and waveform bars can be worked out by hand. A recording runs from start() to stop(),
 * and it is stop() that gives the duration, the bars and the finished file at the requested place.
 * Two further tests record from and play to a private PulseAudio server that their fixture starts,
 * and are skipped where it is not installed.
 */
#include "ToneFiles.h"
#include "TovuShare/Voice/ShareRecorder.h"
#include "TovuShare/Voice/VoiceNotePlayer.h"

#include "TovuPlatform/audio/AudioFile.h"
#include "TovuTestSupport/Commands.h"
#include "TovuTestSupport/ScopedEnvironment.h"
#include "TovuTestSupport/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <thread>

namespace tovu {
namespace {

namespace fs = std::filesystem;
using testing::TemporaryDirectory;
using testing::wav;

// The path is copied into the factory, because the recorder calls it at start, after this function
// has returned.
ShareRecorder::InputFactory fileInput(const fs::path& path) {
    return [path] { return std::make_unique<platform::FileAudioInput>(path); };
}

// Gives one key=value line per property, codec and format only, so tests can compare the whole
// string. The path is quoted for the shell.
std::string probe(const fs::path& file) {
    return testing::runCommand(
               "ffprobe -v error -show_entries stream=codec_name,sample_rate,channels -show_entries format=format_name "
               "-of default=noprint_wrappers=1 '" +
               file.string() + "'")
        .output;
}

// Names without their folder, sorted because directory iteration has no defined order.
std::vector<fs::path> entries(const fs::path& folder) {
    std::vector<fs::path> result;
    for (const auto& entry : fs::directory_iterator(folder)) result.push_back(entry.path().filename());
    std::sort(result.begin(), result.end());
    return result;
}

// Bars are relative to the loudest buffer and there are 60 of them for any length. Fewer buffers
// than bars leave gaps, and more buffers share a bar, where the largest wins.
TEST(ShareRecorder, BuffersBecomeAnAacFileAndSixtyBars) {
    struct Case {
        const char* name;
        std::vector<double> levels;
        std::vector<float> bars;  // expected; empty: computed below as every buffer's share
    };
    std::vector<double> thirty, hundredTwenty;
    for (int i = 0; i < 30; ++i) thirty.push_back(i % 2 ? 0.25 : 0.5);
    for (int i = 0; i < 120; ++i) hundredTwenty.push_back(i % 2 ? 0.5 : 0.125);
    // Expected bars start from silence, or from full height for the 120 buffers: each pair there
    // holds 0.125 and 0.5, the larger is 0.5, and 0.5 / 0.5 is 1.
    std::vector<float> one(60, 0.0f), every(60, 0.0f), pairs(60, 1.0f);
    one[0] = 1;
    // With 30 buffers, buffer i lands on bar 2i and the odd bars stay 0. The loudest level is 0.5,
    // so 0.5 becomes 1 and 0.25 becomes 0.5.
    for (int i = 0; i < 30; ++i) every[static_cast<std::size_t>(i * 2)] = i % 2 ? 0.5f : 1.0f;
    // The silent case has no loudest level to divide by and still has to give 60 zeros.
    const Case cases[] = {
        {"one buffer is bar 0 at 1", {0.5}, one},
        {"30 buffers fill every second bar", thirty, every},
        {"120 buffers, the larger of each pair", hundredTwenty, pairs},
        {"silence gives 60 flat bars, not none", std::vector<double>(20, 0.0), std::vector<float>(60, 0.0f)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TemporaryDirectory folder;
        ShareRecorder recorder(fileInput(wav(folder / "input.wav", c.levels)));
        const auto note = folder / "capture" / "context.aac";
        // The recorder does not create the folder of the note; a missing one makes start() throw.
        fs::create_directories(note.parent_path());
        int changes = 0;
        recorder.setObserver([&] { ++changes; });
        recorder.start(note);
        EXPECT_TRUE(recorder.isRecording());
        // The bars are relative to the whole recording, so there are none until it stops.
        EXPECT_TRUE(recorder.peaks().empty());
        const double duration = recorder.stop();
        EXPECT_FALSE(recorder.isRecording());
        // Duration is counted in frames, not read from a clock, so it can be compared exactly: 30
        // buffers give 30 * 1024 / 48000 = 0.64 seconds.
        EXPECT_DOUBLE_EQ(duration, static_cast<double>(c.levels.size() * 1024) / 48000);
        EXPECT_EQ(recorder.elapsed(), duration);
        EXPECT_GE(changes, 2);
        EXPECT_EQ(recorder.peaks(), c.bars);
        // A complete AAC file in ADTS at the input's rate and channels, and nothing else.
        EXPECT_EQ(probe(note), "codec_name=aac\nsample_rate=48000\nchannels=1\nformat_name=aac\n");
        // Decodes the file from end to end and throws the sound away. Errors are joined to the
        // output, so an empty output means the decoder had no complaint.
        EXPECT_EQ(testing::runCommand("ffmpeg -v error -i '" + note.string() + "' -f null - 2>&1").output, "");
        // No temporary file may be left beside the note.
        EXPECT_EQ(entries(note.parent_path()), std::vector<fs::path>{"context.aac"});
        const auto decoded = platform::readWholeAudioFile(note);
        // An encoder works in blocks and may add or pad sound at the ends, so the decoded length
        // may differ by up to two blocks of 1024 frames.
        EXPECT_NEAR(static_cast<double>(decoded.frameCount), static_cast<double>(c.levels.size() * 1024), 2048);
        // The waveform feed saw the same audio.
        const auto snapshot = recorder.waveformFeed()->snapshot();
        // The feed counts audio time in nanoseconds, so 20 buffers give about 426.7 million.
        EXPECT_EQ(snapshot.audioTimeNanoseconds,
                  static_cast<std::uint64_t>(static_cast<double>(c.levels.size() * 1024) / 48000 * 1e9));
    }
}

TEST(ShareRecorder, TheFileCarriesTheTone) {
    TemporaryDirectory folder;
    // 94 * 1024 / 48000 is 2.005 seconds, enough to leave half a second on either side of the part
    // measured below.
    ShareRecorder recorder(fileInput(wav(folder / "input.wav", std::vector<double>(94, 0.5))));  // about 2 s
    const auto note = folder / "context.aac";
    recorder.start(note);
    recorder.stop();
    const auto decoded = platform::readWholeAudioFile(note);
    // Count sign changes over the middle second: a 440 Hz square wave changes sign 880 times.
    int changes = 0;
    // Samples 24000 to 71999 are one second at 48000 Hz and keep clear of the encoder's start and
    // end.
    for (std::size_t i = 24000; i < 72000; ++i)
        if ((decoded.samples[i] >= 0) != (decoded.samples[i - 1] >= 0)) ++changes;
    EXPECT_NEAR(changes, 880, 9);
}

// Covers calls out of turn on one recorder: stopping before any start, starting while running,
// stopping twice, and recording again over an existing note.
TEST(ShareRecorder, StartTwiceStopTwiceAndRecordAgain) {
    TemporaryDirectory folder;
    const auto loud = wav(folder / "loud.wav", std::vector<double>(10, 0.5));
    const auto quiet = wav(folder / "quiet.wav", std::vector<double>(40, 0.125));
    fs::path current = loud;
    // The factory reads the current path by reference at each start, so changing the variable
    // changes the next input.
    ShareRecorder recorder([&] { return std::make_unique<platform::FileAudioInput>(current); });
    const auto note = folder / "capture" / "context.aac";
    fs::create_directories(note.parent_path());

    EXPECT_EQ(recorder.stop(), 0);  // nothing recorded yet
    recorder.start(note);
    // The input is switched before the second start on purpose: if that start took effect, the
    // note would hold 40 buffers instead of 10.
    current = quiet;
    recorder.start(note);  // already recording: nothing happens
    const double first = recorder.stop();
    EXPECT_EQ(recorder.stop(), first);  // the last duration, nothing else
    EXPECT_EQ(recorder.peaks().size(), 60u);
    const auto firstFile = testing::readFile(note);
    // 10 buffers of 1024 frames, so the first input was recorded to its end and the ignored start
    // changed nothing.
    EXPECT_NEAR(static_cast<double>(platform::readWholeAudioFile(note).frameCount), 10240, 2048);

    // A new recording at the same place keeps the old file whole until it stops.
    recorder.start(note);
    EXPECT_TRUE(recorder.peaks().empty());
    // The bytes are those of the first note while the second recording runs, so the new sound must
    // be going elsewhere until stop() puts it in place.
    EXPECT_EQ(testing::readFile(note), firstFile);
    recorder.stop();
    // 40 buffers of 1024 frames: the note now holds the second recording.
    EXPECT_NEAR(static_cast<double>(platform::readWholeAudioFile(note).frameCount), 40960, 2048);
    EXPECT_EQ(entries(note.parent_path()), std::vector<fs::path>{"context.aac"});
}

// Each way of failing has to throw, leave the recorder idle and leave no note or partial file
// behind.
TEST(ShareRecorder, AFailedStartLeavesNoFileAndStaysIdle) {
    TemporaryDirectory folder;
    {
        SCOPED_TRACE("the input does not start");
        ShareRecorder recorder([] { return std::make_unique<testing::RefusingInput>(); });
        EXPECT_THROW(recorder.start(folder / "context.aac"), platform::AudioCaptureError);
        EXPECT_FALSE(recorder.isRecording());
        // Checks the whole folder, so a leftover under any other name would be found too.
        EXPECT_TRUE(fs::is_empty(folder.path()));
    }
    {
        SCOPED_TRACE("the file cannot be made");
        ShareRecorder recorder(fileInput(wav(folder / "input.wav", {0.5})));
        // The folder "missing" does not exist. The error type differs from the input's, so a
        // caller can tell an unwritable file from a silent microphone.
        EXPECT_THROW(recorder.start(folder / "missing" / "context.aac"), platform::AacEncoderError);
        EXPECT_FALSE(recorder.isRecording());
        EXPECT_EQ(entries(folder.path()), std::vector<fs::path>{"input.wav"});
    }
    {
        SCOPED_TRACE("no sound server");
        // Points the client at a socket that does not exist, so the connection fails even on a
        // machine with a working sound server.
        testing::ScopedEnvironment environment({{"PULSE_SERVER", "unix:" + (folder / "nothing-here").string()}});
        // Built without a factory, the recorder uses the real audio input.
        ShareRecorder recorder;
        EXPECT_THROW(recorder.start(folder / "context.aac"), platform::AudioCaptureError);
        EXPECT_FALSE(fs::exists(folder / "context.aac"));
    }
}

// A private sound server whose default input is a pipe that the test feeds with ffmpeg.
class PrivatePulseAudio : public ::testing::Test {
protected:
    // Skipping or failing here keeps the test body from running, but TearDown still runs, which is
    // why running_ records whether there is a server to stop.
    void SetUp() override {
        if (!testing::runCommand("command -v pulseaudio && command -v pactl").succeeded)
            GTEST_SKIP() << "pulseaudio and pulseaudio-utils are not installed (scripts/packages.txt has them).";
        const auto socket = (folder_ / "native").string();
        fifo_ = folder_ / "input.fifo";
        // Set before the server starts, because the commands inherit it. Client and server meet at
        // a socket in the temporary folder, and the server's state stays out of the user's home.
        environment_ = std::make_unique<testing::ScopedEnvironment>(
            std::vector<std::pair<std::string, std::optional<std::string>>>{
                {"PULSE_SERVER", "unix:" + socket},
                {"XDG_RUNTIME_DIR", folder_.path().string()},
                {"HOME", folder_.path().string()},
                {"PULSE_STATE_PATH", folder_.path().string()}});
        // Started without the default configuration, so the modules named here are all it loads: a
        // socket, an output that discards sound but can be monitored, and the pipe as input. The
        // trailing pactl call makes the pipe the default and succeeds only if the server answers.
        const auto started = testing::runCommand(
            "pulseaudio -n --daemonize=yes --exit-idle-time=-1 --use-pid-file=no --disable-shm=yes "
            "--log-target=file:'" +
            (folder_ / "server.log").string() + "' -L 'module-native-protocol-unix socket=" + socket +
            " auth-anonymous=1' -L 'module-null-sink sink_name=out rate=48000' -L 'module-pipe-source "
            "source_name=voice file=" +
            fifo_.string() + " format=float32le rate=48000 channels=1' && pactl set-default-source voice");
        ASSERT_TRUE(started.succeeded) << testing::readFile(folder_ / "server.log");
        running_ = true;
    }
    void TearDown() override {
        // Reaches the private server and not the user's, since the fixture's environment is still
        // in force during TearDown.
        if (running_) testing::runCommand("pactl exit");
    }

    TemporaryDirectory folder_;
    fs::path fifo_;
    std::unique_ptr<testing::ScopedEnvironment> environment_;
    bool running_ = false;
};

TEST_F(PrivatePulseAudio, RecordsTheDefaultInputAtItsOwnRate) {
    ShareRecorder recorder;
    const auto note = folder_ / "context.aac";
    // Recording begins before the tone is written, so that its beginning is not missed.
    recorder.start(note);
    // Two seconds of a 440 Hz tone in real time into the pipe; the run ends when they are written.
    const auto fed = testing::runCommand(
        "ffmpeg -v error -re -f lavfi -i sine=f=440:d=2 -f f32le -ac 1 -ar 48000 -y '" + fifo_.string() + "'");
    ASSERT_TRUE(fed.succeeded);
    // The last of it may still be in the server's buffers: stop once the input delivered it all.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Waits for 1.98 of the 2 seconds, leaving 20 milliseconds of slack for sound that never fills
    // a last buffer. The deadline ends the loop if the input stalls, and the duration check then
    // fails.
    while (recorder.waveformFeed()->snapshot().audioTimeNanoseconds < 1'980'000'000 &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const double duration = recorder.stop();
    EXPECT_NEAR(duration, 2.0, 0.1);
    EXPECT_EQ(probe(note), "codec_name=aac\nsample_rate=48000\nchannels=1\nformat_name=aac\n");
    EXPECT_EQ(testing::runCommand("ffmpeg -v error -i '" + note.string() + "' -f null - 2>&1").output, "");
    const auto probed =
        testing::runCommand("ffprobe -v error -show_entries format=duration -of csv=p=0 '" + note.string() + "'");
    // The length ffprobe finds in the file has to agree with the one the recorder reported.
    EXPECT_NEAR(std::stod(probed.output), duration, 0.1);
    const auto decoded = platform::readWholeAudioFile(note);
    EXPECT_NEAR(static_cast<double>(decoded.frameCount) / 48000, 2.0, 0.1);
    int changes = 0;
    // A live recording has no exact length, so the loop also stops at the end of the samples. A
    // 440 Hz sine crosses zero 880 times a second, like the square wave.
    for (std::size_t i = 24001; i < 72000 && i < decoded.samples.size(); ++i)
        if ((decoded.samples[i] >= 0) != (decoded.samples[i - 1] >= 0)) ++changes;
    EXPECT_NEAR(changes, 880, 9);
    EXPECT_EQ(recorder.peaks().size(), 60u);
    // The loudest bar is 1 whatever the level of the tone, because bars are relative to it.
    EXPECT_EQ(*std::max_element(recorder.peaks().begin(), recorder.peaks().end()), 1.0f);
}

// Played into the server's null sink and recorded from its monitor, the voice note is the tone,
// and the player notices its end at the next tick.
TEST_F(PrivatePulseAudio, PlaysTheVoiceNoteIntoTheOutput) {
    // 47 * 1024 / 48000 is 1.003 seconds.
    ShareRecorder recorder(fileInput(wav(folder_ / "input.wav", std::vector<double>(47, 0.5))));  // about 1 s
    const auto note = folder_ / "context.aac";
    recorder.start(note);
    recorder.stop();
    const auto heard = folder_ / "heard.f32";
    // Records the output's monitor in the background. The shell prints the process number, which
    // is needed to end the recorder later.
    const auto pid = testing::runCommand("parec -d out.monitor --format=float32le --rate=48000 --channels=1 --raw > '" +
                                         heard.string() + "' 2>/dev/null & echo $!");
    ASSERT_TRUE(pid.succeeded);
    const auto connected = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Waits until the server lists the background recorder as connected; sound played earlier
    // would be missing from its file.
    while (testing::runCommand("pactl list short source-outputs").output.empty() &&
           std::chrono::steady_clock::now() < connected)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    auto mixer = platform::AudioMixer::make(platform::makePulseAudioSink());
    VoiceNotePlayer player([&] { return mixer; });
    // Toggling while idle starts the note.
    player.toggle(note);
    ASSERT_TRUE(player.isPlaying());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (player.isPlaying() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1000 / 30));
        // The player does not notice the end by itself, so without these calls it would report
        // playing until the deadline.
        player.tick();
    }
    EXPECT_FALSE(player.isPlaying());
    EXPECT_FALSE(player.progress());
    // The pause lets the last sound pass from the server to the file before the background
    // recorder is ended.
    testing::runCommand("sleep 0.3; kill " + pid.output);
    const auto bytes = testing::readFile(heard);
    // Four bytes make one float. The division drops an incomplete last sample, and the copy below
    // uses the same count so it stays within both buffers.
    std::vector<float> samples(bytes.size() / 4);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 4);
    // The loud part lasts about a second and changes sign 880 times a second.
    std::size_t first = 0;
    while (first < samples.size() && std::fabs(samples[first]) < 0.2f) ++first;
    // Asks for 36000 samples after the first loud one, more than the 28800 that the loop below
    // reads.
    ASSERT_LT(first + 36000, samples.size()) << "the output carried no tone";
    int changes = 0;
    // Skips a tenth of a second after the onset, then counts over 24000 samples. That is half a
    // second, so 440 changes are expected, not 880.
    for (std::size_t i = first + 4800 + 1; i < first + 4800 + 24000; ++i)
        if ((samples[i] >= 0) != (samples[i - 1] >= 0)) ++changes;
    EXPECT_NEAR(changes, 440, 6);
}

}  // namespace
}  // namespace tovu
