/*
 * Exercises the mixer in two ways. The first group pulls frames by hand from a NullSink, so the
 * device clock moves only as the test asks and offsets can be compared to the exact frame. The
 * PulseAudioServer group starts a private server as a child process and plays to it in real time,
 * so it polls or waits on a delegate instead of counting frames. Both generate their sound with
 * ffmpeg as silence, tone, silence, and find the start of the tone again in what was mixed or
 * recorded.
 */
#include "TovuPlatform/audio/AudioMixer.h"

#include "TovuTestSupport/Commands.h"
#include "TovuTestSupport/ScopedEnvironment.h"
#include "TovuTestSupport/Slowdown.h"
#include "TovuTestSupport/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

extern char** environ;

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace tovu::platform {
namespace {

using tovu::testing::ffmpeg;
using tovu::testing::TemporaryDirectory;
namespace fs = std::filesystem;

// A burst of tone after `silence` seconds of silence, `rate` Hz mono, as ADTS AAC.
fs::path burst(const TemporaryDirectory& folder, const std::string& name, int rate, double silence = 0.25,
               double tone = 0.3) {
    const fs::path path = folder / name;
    // The file runs 0.2 s past the tone, so the defaults give 0.25 + 0.3 + 0.2 = 0.75 s. The
    // commas inside the expression are escaped because ffmpeg would otherwise read them as
    // separators between filters.
    ffmpeg("-f lavfi -i \"aevalsrc=if(gte(t\\," + std::to_string(silence) + ")\\,0.5*sin(2*PI*1000*t)\\,0):s=" +
               std::to_string(rate) + ":d=" + std::to_string(silence + tone + 0.2) + "\" -c:a aac -b:a 128k -f adts",
           path);
    return path;
}

// The first frame from `from` on whose left sample stands out of silence.
std::int64_t onset(const std::vector<float>& mix, std::size_t from = 0, float threshold = 0.05f) {
    // The mix is interleaved stereo, so frame n has its left sample at index 2n. The result counts
    // from the start of the mix, not from `from`, which lets two onsets be subtracted directly.
    for (std::size_t frame = from; frame * 2 < mix.size(); ++frame) {
        if (std::fabs(mix[frame * 2]) > threshold) return static_cast<std::int64_t>(frame);
    }
    return -1;
}

// Counts ends for the tests that pull by hand. They read the counts straight after a pull or a
// lost connection, so they rely on the delegate having been called by the time that call returns.
struct Recorder : AudioPlayer::Delegate {
    std::atomic<int> finished{0};
    std::atomic<int> failed{0};
    void audioPlayerDidFinishPlaying(AudioPlayer&, bool) override { ++finished; }
    void audioPlayerDecodeErrorDidOccur(AudioPlayer&) override { ++failed; }
};

struct NullMixer {
    // Borrowed: the sink itself is moved into the mixer, so this pointer is good only while the
    // mixer lives.
    NullSink* sink;
    std::shared_ptr<AudioMixer> mixer;
    NullMixer() {
        auto owned = std::make_unique<NullSink>();
        // Taken before the move below, which leaves `owned` empty.
        sink = owned.get();
        mixer = AudioMixer::make(std::move(owned));
    }
    std::vector<float> pull(std::size_t frames) {
        std::vector<float> all;
        // In device-sized pieces, as a real stream asks.
        while (frames > 0) {
            // A request for 4800 frames becomes four pieces of 1103 and one of 388, so track
            // starts and ends fall inside pieces as well as at their edges.
            const std::size_t piece = std::min<std::size_t>(frames, 1103);
            auto part = sink->pull(piece);
            all.insert(all.end(), part.begin(), part.end());
            frames -= piece;
        }
        return all;
    }
};

TEST(AudioMixer, TracksScheduledOffsetsApartStartExactlyThatManyFramesApart) {
    TemporaryDirectory folder;
    const auto file = burst(folder, "burst.aac", 48000);
    NullMixer null;
    auto first = null.mixer->makePlayer(file);
    auto second = null.mixer->makePlayer(file);
    ASSERT_TRUE(first && second);
    EXPECT_NEAR(first->duration(), 0.75, 0.05);
    Recorder recorder;
    first->setDelegate(&recorder);
    second->setDelegate(&recorder);
    null.pull(480);  // the clock has moved before the tracks are scheduled
    // Both starts derive from this one reading of the clock; a second reading would add its own
    // error to the distance being tested.
    const double start = first->deviceCurrentTime() + 0.08;
    ASSERT_TRUE(first->play(start));
    ASSERT_TRUE(second->play(start + 1.5));
    // Three seconds cover both tracks: the second starts about 1.6 s in and lasts 0.75 s.
    const auto mix = null.pull(48000 * 3);
    const auto a = onset(mix);
    ASSERT_GE(a, 0);
    // Skipping 48000 frames, one second, lands after the first 0.3 s tone and before the second
    // one, so the search can't find the first burst again.
    const auto b = onset(mix, static_cast<std::size_t>(a) + 48000);
    // 1.5 s at 48000 Hz is 72000 frames. Exact equality is possible because both tracks play the
    // same file, so any delay from the codec or the onset threshold is the same in both and
    // cancels out.
    EXPECT_EQ(b - a, 72000);
    EXPECT_EQ(recorder.finished, 2);
    EXPECT_EQ(recorder.failed, 0);
    EXPECT_FALSE(first->isPlaying());
}

TEST(AudioMixer, AResampledTrackMatchesFfmpegsOwnDecode) {
    TemporaryDirectory folder;
    const auto file = burst(folder, "burst44.aac", 44100);
    // Rate, channel count and sample type match what the mixer delivers, so onset() can be used on
    // both buffers.
    ffmpeg("-i '" + file.string() + "' -ar 48000 -ac 2 -f f32le", folder / "reference.raw");
    std::vector<float> reference(fs::file_size(folder / "reference.raw") / sizeof(float));
    FILE* raw = std::fopen((folder / "reference.raw").c_str(), "rb");
    ASSERT_TRUE(raw);
    ASSERT_EQ(std::fread(reference.data(), sizeof(float), reference.size(), raw), reference.size());
    std::fclose(raw);

    NullMixer null;
    auto player = null.mixer->makePlayer(file);
    ASSERT_TRUE(player);
    ASSERT_TRUE(player->play(0));
    const auto mix = null.pull(48000);
    // Two frames at 48000 Hz are about 0.04 ms, so a resampler that shifts the sound by more than
    // that fails here.
    EXPECT_LE(std::llabs(onset(mix) - onset(reference)), 2);
}

TEST(AudioMixer, PauseResumeSeekAndEnds) {
    TemporaryDirectory folder;
    const auto file = burst(folder, "burst.aac", 48000, 0.1, 0.5);
    NullMixer null;
    auto player = null.mixer->makePlayer(file);
    ASSERT_TRUE(player);
    Recorder recorder;
    player->setDelegate(&recorder);
    ASSERT_TRUE(player->play(0));
    // 4800 frames are 0.1 s, which is about where the tone begins. A track that kept running
    // through the pause would therefore be heard in the next pull.
    null.pull(4800);
    EXPECT_NEAR(player->currentTime(), 0.1, 1e-9);
    player->pause();
    EXPECT_FALSE(player->isPlaying());
    const auto silent = null.pull(4800);
    // With so low a threshold practically any non-zero left sample counts as sound, so a paused
    // track has to be silent and not merely quiet.
    EXPECT_EQ(onset(silent, 0, 1e-9f), -1);
    EXPECT_NEAR(player->currentTime(), 0.1, 1e-9);

    // Seeking positions without playing; past the end clamps to the duration.
    player->setCurrentTime(0.3);
    EXPECT_NEAR(player->currentTime(), 0.3, 1e-9);
    player->setCurrentTime(100);
    EXPECT_NEAR(player->currentTime(), player->duration(), 1e-9);
    player->setCurrentTime(0.05);
    ASSERT_TRUE(player->play(player->deviceCurrentTime()));
    // Two seconds are more than the roughly 0.75 s left after the seek, so the track reaches its
    // end within this pull.
    null.pull(48000 * 2);
    EXPECT_EQ(recorder.finished, 1);
    EXPECT_NEAR(player->currentTime(), player->duration(), 0.03);
    // Played again after a seek back, it ends again, told once more.
    player->setCurrentTime(0);
    ASSERT_TRUE(player->play(player->deviceCurrentTime()));
    null.pull(48000 * 2);
    EXPECT_EQ(recorder.finished, 2);
}

TEST(AudioMixer, ALostConnectionEndsEveryTrackAsAnError) {
    TemporaryDirectory folder;
    const auto file = burst(folder, "burst.aac", 48000);
    NullMixer null;
    auto playing = null.mixer->makePlayer(file);
    auto paused = null.mixer->makePlayer(file);
    Recorder recorder;
    playing->setDelegate(&recorder);
    paused->setDelegate(&recorder);
    ASSERT_TRUE(playing->play(0));
    null.pull(1000);
    null.sink->loseConnection();
    // Both are told, including the track that was never started.
    EXPECT_EQ(recorder.failed, 2);
    null.sink->loseConnection();
    // A repeated loss must not tell the delegates a second time.
    EXPECT_EQ(recorder.failed, 2);
    EXPECT_FALSE(playing->play(0));
    EXPECT_FALSE(null.mixer->makePlayer(file));
}

// Owners commonly let go of their players when told they ended; the first one told here drops
// both, so the second must not be told through a player that no longer exists.
struct LetsGoOfEverything : AudioPlayer::Delegate {
    std::vector<std::unique_ptr<AudioPlayer>> players;
    std::shared_ptr<AudioMixer> mixer;
    std::atomic<int> told{0};
    void audioPlayerDidFinishPlaying(AudioPlayer&, bool) override { letGo(); }
    void audioPlayerDecodeErrorDidOccur(AudioPlayer&) override { letGo(); }
    // Clearing the vector destroys the very player whose callback is running, so the caller must
    // not touch that player afterwards. `told` rises before anything is released, so a rise seen
    // from another thread does not mean the release is complete.
    void letGo() {
        ++told;
        players.clear();
        mixer.reset();
    }
};

TEST(AudioMixer, ADelegateMayDropEveryPlayerWhileTold) {
    TemporaryDirectory folder;
    const auto file = burst(folder, "burst.aac", 48000);
    NullMixer null;
    LetsGoOfEverything owner;
    // The fixture keeps its own hold on the mixer, so here only the players disappear during the
    // callback, and `null.sink` stays valid.
    owner.mixer = null.mixer;
    for (int i = 0; i < 2; ++i) {
        owner.players.push_back(null.mixer->makePlayer(file));
        ASSERT_TRUE(owner.players.back());
        owner.players.back()->setDelegate(&owner);
        ASSERT_TRUE(owner.players.back()->play(0));
    }
    null.pull(1000);
    null.sink->loseConnection();
    // The first callback destroys both players, so the second has no one left to be told through.
    EXPECT_EQ(owner.told, 1);
}

TEST(AudioMixer, RefusesWhatIsNoRegularAudioFile) {
    TemporaryDirectory folder;
    NullMixer null;
    // Opening a pipe for reading normally blocks until a writer appears, and none ever does here.
    // A mixer that simply opened it would hang this test instead of failing it.
    ASSERT_EQ(::mkfifo((folder / "pipe.aac").c_str(), 0600), 0);
    tovu::testing::writeFile(folder / "text.aac", "not audio at all");
    fs::create_directory(folder / "folder.aac");
    for (const char* name : {"pipe.aac", "text.aac", "folder.aac", "missing.aac"}) {
        EXPECT_FALSE(null.mixer->makePlayer(folder / name)) << name;
    }
}

// A child process started with arguments, stopped by its pid.
class Child {
public:
    // Takes the strings by value because argv needs writable character pointers, which stay valid
    // until the spawn has returned. The list must name at least the program.
    explicit Child(std::vector<std::string> arguments) {
        std::vector<char*> argv;
        for (auto& argument : arguments) argv.push_back(argument.data());
        argv.push_back(nullptr);
        // The program is looked up in PATH and inherits the environment as it is at this moment,
        // so variables meant for the child must be set before it is constructed.
        if (::posix_spawnp(&pid_, argv[0], nullptr, nullptr, argv.data(), environ) != 0) pid_ = -1;
    }
    ~Child() { stop(SIGKILL); }
    bool started() const { return pid_ > 0; }
    // Signals the child and then blocks until it has exited, so files it was writing are complete
    // on return. Resetting the pid turns later calls, including the destructor's, into no-ops.
    void stop(int signal) {
        // Besides skipping a child that never started, this keeps -1 away from kill(), where it
        // would address every process the user may signal.
        if (pid_ <= 0) return;
        ::kill(pid_, signal);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
};

// Waits for a condition that another process brings about, polling; false after `limit`.
template <typename Condition>
bool eventually(Condition condition, std::chrono::seconds limit = std::chrono::seconds(20)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // The condition is checked before the deadline, so it is tried at least once, and a slow
    // condition can overrun the limit.
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// A delegate that a test can wait on.
struct Waiter : AudioPlayer::Delegate {
    // Guards both counts and `lastEnd`, which are written on the callback's thread. The tests read
    // them without the lock only after waitFor() has seen the number of ends they expect.
    std::mutex mutex;
    std::condition_variable changed;
    int finished = 0;
    int failed = 0;
    std::chrono::steady_clock::time_point lastEnd;
    void audioPlayerDidFinishPlaying(AudioPlayer&, bool) override { note(finished); }
    void audioPlayerDecodeErrorDidOccur(AudioPlayer&) override { note(failed); }
    void note(int& count) {
        std::lock_guard lock(mutex);
        ++count;
        lastEnd = std::chrono::steady_clock::now();
        changed.notify_all();
    }
    // Finished and failed tracks both count towards `ends`, so a failure wakes the test at once
    // instead of running into the 30 s limit; the caller checks which kind it was. Returns false
    // on timeout.
    bool waitFor(int ends) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(30), [&] { return finished + failed >= ends; });
    }
};

// A private PulseAudio server with a null sink "tovu", for the life of the fixture.
class PulseAudioServer : public ::testing::Test {
protected:
    void SetUp() override {
        if (!tovu::testing::runCommand("command -v pulseaudio && command -v parecord").succeeded) {
            GTEST_SKIP() << "pulseaudio and pulseaudio-utils are not installed (scripts/packages.txt has them).";
        }
        socket_ = (folder_ / "native").string();
        // Must come before the server is started: the server, the command-line tools and the sink
        // under test all find their socket or directories through these variables.
        environment_ = std::make_unique<tovu::testing::ScopedEnvironment>(
            std::vector<std::pair<std::string, std::optional<std::string>>>{
                {"PULSE_SERVER", "unix:" + socket_},
                {"XDG_RUNTIME_DIR", folder_.path().string()},
                {"HOME", folder_.path().string()},
                {"PULSE_STATE_PATH", folder_.path().string()}});
        // Without daemonizing, the server stays the direct child whose pid is held, so stop()
        // really ends it. The debug log is what starved() reads.
        server_ = std::make_unique<Child>(std::vector<std::string>{
            "pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no", "--disable-shm=yes",
            "--log-level=debug", "--log-target=file:" + (folder_ / "server.log").string(), "-L",
            "module-native-protocol-unix socket=" + socket_ + " auth-anonymous=1", "-L",
            "module-null-sink sink_name=tovu rate=48000"});
        ASSERT_TRUE(server_->started());
        // A successful spawn says nothing about the socket being ready; an answer to `pactl info`
        // does.
        ASSERT_TRUE(eventually([] { return tovu::testing::runCommand("pactl info > /dev/null 2>&1").succeeded; }))
            << "the sound server did not start";
    }

    // Whether the one playback stream ran out of sound after it started: the server logs the end
    // of an underrun when a stream's first sound arrives and again after every time it ran dry.
    bool starved() const {
        std::ifstream log(folder_ / "server.log");
        const std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
        int ends = 0;
        for (auto at = text.find("end of underrun"); at != std::string::npos; at = text.find("end of underrun", at + 1))
            ++ends;
        return ends > 1;
    }

    // Members are destroyed in reverse order: the server is killed first, then the environment is
    // restored, and the folder with its socket and log goes last.
    TemporaryDirectory folder_;
    std::string socket_;
    std::unique_ptr<tovu::testing::ScopedEnvironment> environment_;
    std::unique_ptr<Child> server_;
};

TEST_F(PulseAudioServer, TracksOneAndAHalfSecondsApartAreHeardThatFarApart) {
    const auto file = burst(folder_, "burst.aac", 48000, 0.25, 0.3);
    auto sink = makePulseAudioSink();
    ASSERT_TRUE(sink);
    auto mixer = AudioMixer::make(std::move(sink));
    auto first = mixer->makePlayer(file);
    auto second = mixer->makePlayer(file);
    ASSERT_TRUE(first && second);
    Waiter waiter;
    first->setDelegate(&waiter);
    second->setDelegate(&waiter);

    const auto recording = folder_ / "heard.wav";
    Child recorder(
        {"parecord", "--device=tovu.monitor", "--rate=48000", "--channels=2", "--file-format=wav", recording.string()});
    ASSERT_TRUE(recorder.started());
    // Without this wait the first burst could play before the recorder is attached, and its onset
    // would be missing.
    ASSERT_TRUE(eventually([] { return !tovu::testing::runCommand("pactl list short source-outputs").output.empty(); }))
        << "parecord did not connect";

    const double start = first->deviceCurrentTime() + 0.2;
    ASSERT_TRUE(first->play(start));
    ASSERT_TRUE(second->play(start + 1.5));
    ASSERT_TRUE(waiter.waitFor(2));
    EXPECT_EQ(waiter.failed, 0);
    // Let the last sound through the server's buffers before the recorder stops.
    const double end = mixer->deviceCurrentTime() + 0.5;
    ASSERT_TRUE(eventually([&] { return mixer->deviceCurrentTime() > end; }));
    // SIGINT lets parecord finish its file, which SIGKILL would not, and stop() waits for it to
    // exit before ffmpeg reads the recording.
    recorder.stop(SIGINT);

    const auto detected = tovu::testing::runCommand("ffmpeg -nostdin -hide_banner -i '" + recording.string() +
                                                    "' -af silencedetect=noise=-30dB:d=0.1 -f null - 2>&1");
    std::vector<double> onsets;
    // Each end of a silence marks the start of a sound. The gap between the tones is 1.5 - 0.3 =
    // 1.2 s, well over the 0.1 s that silencedetect needs to report it. Only the first two matches
    // are compared.
    const std::regex silenceEnd(R"(silence_end: ([0-9.]+))");
    for (std::sregex_iterator it(detected.output.begin(), detected.output.end(), silenceEnd), done; it != done; ++it) {
        onsets.push_back(std::stod((*it)[1]));
    }
    ASSERT_GE(onsets.size(), 2u) << detected.output;
    // A machine too busy to feed the stream in time makes the server wait for more, which moves
    // everything after by the wait: alignment can only be heard on a stream that never ran dry.
    if (std::abs(onsets[1] - onsets[0] - 1.5) > 0.002 && starved()) {
        GTEST_SKIP() << "the stream ran dry on this busy machine: " << onsets[1] - onsets[0] << " s apart";
    }
    EXPECT_NEAR(onsets[1] - onsets[0], 1.5, 0.002) << detected.output;
}

TEST_F(PulseAudioServer, TheDeviceClockKeepsPaceWithTheMonotonicClock) {
    auto sink = makePulseAudioSink();
    ASSERT_TRUE(sink);
    auto mixer = AudioMixer::make(std::move(sink));
    // A new null sink starts with a long latency and lowers it once a stream plays, which holds
    // the clock still for a moment; the pace is measured once that has passed.
    ASSERT_TRUE(eventually([&] { return mixer->deviceCurrentTime() > 3.0; }));
    const double deviceStart = mixer->deviceCurrentTime();
    const auto clockStart = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(3));  // the span measured, not a wait for an event
    const double device = mixer->deviceCurrentTime() - deviceStart;
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - clockStart).count();
    // One percent over three seconds allows the two clocks to drift about 30 ms apart.
    EXPECT_NEAR(device / elapsed, 1.0, 0.01) << device << " s of device time in " << elapsed << " s";
}

TEST_F(PulseAudioServer, ALostServerEndsThePlayingTracks) {
    // Eight seconds of tone keep the track far from its natural end when the server is killed, so
    // the one end that is counted must come from the loss.
    const auto file = burst(folder_, "long.aac", 48000, 0.1, 8);
    auto sink = makePulseAudioSink();
    ASSERT_TRUE(sink);
    auto mixer = AudioMixer::make(std::move(sink));
    auto player = mixer->makePlayer(file);
    ASSERT_TRUE(player);
    Waiter waiter;
    player->setDelegate(&waiter);
    ASSERT_TRUE(player->play(mixer->deviceCurrentTime()));
    ASSERT_TRUE(eventually([&] { return player->currentTime() > 0.5; }));
    // Taken before the kill, so the measured delay also includes the time stop() spends waiting
    // for the server to exit.
    const auto killed = std::chrono::steady_clock::now();
    server_->stop(SIGKILL);
    ASSERT_TRUE(waiter.waitFor(1));
    EXPECT_EQ(waiter.failed, 1);
    // Generous: the client library notices a closed socket at once.
    EXPECT_LT(waiter.lastEnd - killed, testing::scaled(std::chrono::seconds(1)));
    EXPECT_FALSE(mixer->isConnected());
}

// The last hold on the mixer then goes on the sound server's own thread, which must close the
// stream without waiting for itself.
TEST_F(PulseAudioServer, AnOwnerThatLetsGoWhenToldOfTheLossTakesTheMixerWithIt) {
    const auto file = burst(folder_, "long.aac", 48000, 0.1, 8);
    auto sink = makePulseAudioSink();
    ASSERT_TRUE(sink);
    LetsGoOfEverything owner;
    // Unlike the tests with a NullSink, no fixture shares this mixer, so the owner's reset drops
    // the last hold on it.
    owner.mixer = AudioMixer::make(std::move(sink));
    for (int i = 0; i < 2; ++i) {
        owner.players.push_back(owner.mixer->makePlayer(file));
        ASSERT_TRUE(owner.players.back());
        owner.players.back()->setDelegate(&owner);
        ASSERT_TRUE(owner.players.back()->play(owner.mixer->deviceCurrentTime()));
    }
    // A weak pointer lets the test watch the mixer go without keeping it alive.
    std::weak_ptr<AudioMixer> mixer = owner.mixer;
    ASSERT_TRUE(eventually([&] { return owner.players.back()->currentTime() > 0.2; }));
    // From here on the test reads only `told` and the weak pointer, because the callback empties
    // `owner.players` on another thread.
    server_->stop(SIGKILL);
    ASSERT_TRUE(eventually([&] { return owner.told > 0; }));
    // Polled separately, since `told` rises before the players and the mixer are let go.
    EXPECT_TRUE(eventually([&] { return mixer.expired(); }));
    EXPECT_EQ(owner.told, 1);
}

TEST(AudioMixerWithoutServer, NoServerMeansNoSink) {
    TemporaryDirectory folder;
    // Names a socket that doesn't exist, so a sound server already running on the machine is not
    // used instead.
    tovu::testing::ScopedEnvironment environment({{"PULSE_SERVER", "unix:" + (folder / "nothing-here").string()}});
    EXPECT_FALSE(makePulseAudioSink());
}

}  // namespace
}  // namespace tovu::platform
