/*
 * Drives a RecordingPlaybackController with fake players, a manual clock and a main queue that the
 * tests pump by hand. A request such as toggle, playFrom or playSample starts a load on the pool;
 * the loader builds FakePlayers, and the result takes effect once the queue runs. The fakes write
 * what they were told into one Stage, keyed by file name, which the tests read back. Tests
 * therefore call loaded() between a request and any check of what was played.
 */
#include "TovuCore/Playback/RecordingPlaybackController.h"

#include "TovuTestSupport/MainQueueDriving.h"

#include <gtest/gtest.h>

#include <future>
#include <map>
#include <mutex>

namespace tovu {
namespace {

using platform::Uuid;

// What every fake player did, by file name.
struct Stage {
    // Guards the fields below, because the loader runs on a pool thread while the test thread
    // reads and changes them.
    std::mutex mutex;
    // Stands still unless a test sets it, so start times can be compared as exact numbers.
    double deviceTime = 100;
    std::map<std::string, std::vector<double>> playedAt;
    std::map<std::string, double> positions;
    std::map<std::string, std::function<void()>> ends;
    std::set<std::string> unopenable;
    // A stop is recorded here too, since FakePlayer::stop calls pause; a later play takes the name
    // out again.
    std::set<std::string> paused;
    // When set, loading waits for it, so a test can act while a load is under way.
    std::shared_future<void> gate;
};

// Players share state by file name, so a second player for the same file continues the first one's
// record. Nothing plays and no position advances by itself: a position changes when setCurrentTime
// is called, and an end happens when a test calls the stored handler.
class FakePlayer final : public RecordingAudioPlayer {
public:
    FakePlayer(std::shared_ptr<Stage> stage, std::string name) : shared_(std::move(stage)), name_(std::move(name)) {}
    bool prepareToPlay() override { return true; }
    bool play(double atTime) override {
        std::lock_guard lock(stage_.mutex);
        stage_.playedAt[name_].push_back(atTime);
        stage_.paused.erase(name_);
        return true;
    }
    void pause() override {
        std::lock_guard lock(stage_.mutex);
        stage_.paused.insert(name_);
    }
    void stop() override { pause(); }
    double currentTime() const override {
        std::lock_guard lock(stage_.mutex);
        // A name without a position gets an entry of 0 here, so a player that was never moved
        // reports the start.
        return stage_.positions[name_];
    }
    void setCurrentTime(double seconds) override {
        std::lock_guard lock(stage_.mutex);
        stage_.positions[name_] = seconds;
    }
    double duration() const override { return 60; }
    double deviceCurrentTime() const override {
        std::lock_guard lock(stage_.mutex);
        return stage_.deviceTime;
    }
    void setEndHandler(std::function<void()> ended) override {
        std::lock_guard lock(stage_.mutex);
        stage_.ends[name_] = std::move(ended);
    }

private:
    std::shared_ptr<Stage> shared_;
    // Must stay below shared_, which is initialised first and keeps the stage alive. Going through
    // a reference also lets the const getters lock the mutex and use the maps' operator[].
    Stage& stage_ = *shared_;
    std::string name_;
};

class PlaybackControllerTest : public ::testing::Test {
protected:
    PlaybackControllerTest()
        : clock_(sharedClock()),
          queue_(sharedQueue()),
          controller_(
              // A load may still run on the pool when a test ends: the loader and its players
              // own the stage, so they never reach into a fixture that is gone.
              [stage = sharedStage_](const std::filesystem::path& file) -> std::unique_ptr<RecordingAudioPlayer> {
                  // The gate is copied under the lock and waited for after its release; waiting
                  // with the mutex held would block everyone else who uses the stage until the
                  // gate opens.
                  std::shared_future<void> gate;
                  {
                      std::lock_guard lock(stage->mutex);
                      gate = stage->gate;
                  }
                  if (gate.valid()) gate.wait();
                  const std::string name = file.filename().string();
                  std::lock_guard lock(stage->mutex);
                  // A null player means the file can't be opened, which sends the controller on to
                  // the track's fallback, if it has one.
                  if (stage->unopenable.contains(name)) return nullptr;
                  return std::make_unique<FakePlayer>(stage, name);
              },
              RecordingPlaybackAudioSession::system(), queue_, [this] { ++alerts_; }) {}

    // Two tracks: the microphone at offset 0 with a fallback file, and the system sound, which
    // begins 1.5 s later and has none.
    static RecordingPlaybackPlan meeting(Uuid id = Uuid::random()) {
        return {id, {{"/r/mic-cleaned.aac", "/r/mic.aac", 0}, {"/r/system.aac", std::nullopt, 1.5}}};
    }

    // Pumps the queue until the load is over, for at most 20 seconds. The ASSERT leaves just this
    // helper on a timeout, so the calling test goes on and its own checks run too.
    void loaded() {
        ASSERT_TRUE(testing::runMainQueueUntil(
            queue_, [&] { return !controller_.isPreparing(); }, std::chrono::seconds(20)));
    }

    std::vector<double> played(const std::string& name) {
        std::lock_guard lock(stage_.mutex);
        return stage_.playedAt[name];
    }
    double positionOf(const std::string& name) {
        std::lock_guard lock(stage_.mutex);
        return stage_.positions[name];
    }
    // The handler is copied out and called without the lock, because a handler that reached a
    // player would lock the same non-recursive mutex again. The track must have been loaded first:
    // calling an empty std::function throws.
    void end(const std::string& name) {
        std::function<void()> ended;
        {
            std::lock_guard lock(stage_.mutex);
            ended = stage_.ends[name];
        }
        ended();  // as the output's thread would
    }

    // Background loads post to the queue from the pool and may still be returning from the post
    // when a test ends, so the queue lives for the whole process, as the real main queue does.
    static std::shared_ptr<platform::ManualClock> sharedClock() {
        // Time advanced in one test stays advanced in the next, so tests may rely on differences
        // but not on absolute clock values.
        static const auto clock = std::make_shared<platform::ManualClock>();
        return clock;
    }
    static platform::MainQueue& sharedQueue() {
        // Allocated and not deleted, so no destructor runs at process exit while a pool thread
        // might still be posting.
        static auto* queue = new platform::MainQueue(sharedClock());
        return *queue;
    }

    std::shared_ptr<Stage> sharedStage_ = std::make_shared<Stage>();
    Stage& stage_ = *sharedStage_;
    int alerts_ = 0;
    std::shared_ptr<platform::ManualClock> clock_;
    platform::MainQueue& queue_;
    // Declared last, so it is built after the stage, clock and queue it uses and destroyed before
    // them.
    RecordingPlaybackController controller_;
};

TEST_F(PlaybackControllerTest, TracksStartAtTheirOffsetsOrTogetherFromAPoint) {
    const auto plan = meeting();
    controller_.toggle(plan);
    EXPECT_TRUE(controller_.isPreparing());
    EXPECT_TRUE(controller_.isEngaged(plan.recordingID));
    loaded();
    EXPECT_TRUE(controller_.isPlaying());
    EXPECT_EQ(played("mic-cleaned.aac"), std::vector<double>{100.08});
    // The start lies 0.08 s after the device time of 100, and the offset is added to that. The
    // comparison is exact, so the expected value is written as a sum, not as a rounded 101.58.
    EXPECT_EQ(played("system.aac"), std::vector<double>{100.08 + 1.5});
    EXPECT_EQ(positionOf("mic-cleaned.aac"), 0);

    // Starting at 10 puts the system track at 10 - 1.5 = 8.5. Starting at 1 would give -0.5, which
    // is held at 0. Offsets go into the positions here, so both tracks get the same start time.
    const struct {
        double from;
        double mic;
        double system;
    } points[] = {{10, 10, 8.5}, {1, 1, 0}};
    for (const auto& point : points) {
        // Without this the vectors would still hold the starts of earlier passes and could not
        // equal a single entry.
        stage_.playedAt.clear();
        controller_.playFrom(plan, point.from);
        EXPECT_EQ(controller_.playingFrom(), point.from);
        loaded();
        EXPECT_EQ(positionOf("mic-cleaned.aac"), point.mic);
        EXPECT_EQ(positionOf("system.aac"), point.system);
        EXPECT_EQ(played("mic-cleaned.aac"), std::vector<double>{100.08});
        EXPECT_EQ(played("system.aac"), std::vector<double>{100.08});
        EXPECT_EQ(controller_.position(plan.recordingID), point.mic);
    }
    // The same start again while playing stops.
    controller_.playFrom(plan, 1);
    EXPECT_FALSE(controller_.isPlaying());
    EXPECT_FALSE(controller_.isLoaded(plan.recordingID));
    EXPECT_FALSE(controller_.playingFrom());
}

TEST_F(PlaybackControllerTest, TogglePausesResumesAndSwitchesRecordings) {
    const auto first = meeting();
    controller_.toggle(first);
    loaded();
    controller_.toggle(first);
    EXPECT_FALSE(controller_.isPlaying());
    EXPECT_TRUE(stage_.paused.contains("system.aac"));
    stage_.deviceTime = 200;
    controller_.toggle(first);
    EXPECT_TRUE(controller_.isPlaying());
    // Resuming uses a lead of 0.05 s instead of 0.08, and one common time for both tracks, as
    // their positions already contain the offset.
    EXPECT_EQ(played("mic-cleaned.aac").back(), 200.05);
    EXPECT_EQ(played("system.aac").back(), 200.05);

    const RecordingPlaybackPlan second{Uuid::random(), {{"/s/memo.aac", std::nullopt, 0}}};
    controller_.toggle(second);
    EXPECT_FALSE(controller_.isLoaded(first.recordingID));
    // The resume had taken this name out of the set, so finding it again shows that switching
    // silenced the first recording.
    EXPECT_TRUE(stage_.paused.contains("mic-cleaned.aac"));
    loaded();
    EXPECT_TRUE(controller_.isLoaded(second.recordingID));
    EXPECT_FALSE(controller_.position(first.recordingID));
}

TEST_F(PlaybackControllerTest, FallbacksAndNothingToPlay) {
    stage_.unopenable = {"mic-cleaned.aac"};
    const auto plan = meeting();
    controller_.toggle(plan);
    loaded();
    // The cleaned file is refused, so the track plays its fallback.
    EXPECT_EQ(played("mic.aac").size(), 1u);
    EXPECT_TRUE(controller_.isPlaying());

    stage_.unopenable = {"mic-cleaned.aac", "mic.aac", "system.aac"};
    // The same plan is loaded anew; otherwise the players opened before would go on and the new
    // refusals would have no effect.
    controller_.playSample(plan, 3, 2, "speaker-1");
    loaded();
    // One alert for the whole load, although three files were refused.
    EXPECT_EQ(alerts_, 1);
    EXPECT_FALSE(controller_.isPlaying());
    EXPECT_FALSE(controller_.isLoaded(plan.recordingID));
    EXPECT_FALSE(controller_.isEngaged(plan.recordingID));
    EXPECT_EQ(controller_.samplingSpeaker(), "speaker-1");
}

TEST_F(PlaybackControllerTest, AStopDuringALoadKeepsItsPlayersSilent) {
    std::promise<void> open;
    // Set before the toggle, because the loader reads the gate when it starts. It stays set, so
    // the second load waits for it as well.
    stage_.gate = open.get_future().share();
    const auto plan = meeting();
    controller_.toggle(plan);
    controller_.stop();
    EXPECT_FALSE(controller_.isPreparing());
    EXPECT_FALSE(controller_.isEngaged(plan.recordingID));
    // A newer request while the first is still loading.
    const RecordingPlaybackPlan other{Uuid::random(), {{"/o/other.aac", std::nullopt, 0}}};
    controller_.toggle(other);
    open.set_value();
    loaded();
    // The newer load may finish first; settling gives the stopped load's result time to arrive
    // before the checks for silence.
    testing::settleMainQueue(queue_);
    EXPECT_TRUE(played("mic-cleaned.aac").empty());
    EXPECT_TRUE(played("system.aac").empty());
    EXPECT_EQ(played("other.aac").size(), 1u);
    EXPECT_TRUE(controller_.isLoaded(other.recordingID));
}

TEST_F(PlaybackControllerTest, SamplesEndByThemselvesUnlessASeekTurnsThemIntoPlayback) {
    const auto plan = meeting();
    std::vector<bool> playingSeen;
    controller_.playSample(plan, 4, 2, "speaker-2");
    loaded();
    EXPECT_EQ(controller_.samplingSpeaker(), "speaker-2");
    // The sample lasts 2 s on the manual clock: at 1999 ms it still plays, and one more
    // millisecond ends it.
    clock_->advance(std::chrono::milliseconds(1999));
    queue_.runDue();
    EXPECT_TRUE(controller_.isPlaying());
    clock_->advance(std::chrono::milliseconds(1));
    queue_.runDue();
    EXPECT_FALSE(controller_.isPlaying());
    EXPECT_FALSE(controller_.samplingSpeaker());

    controller_.playSample(plan, 4, 2, "speaker-2");
    loaded();
    controller_.seek(30);
    EXPECT_EQ(positionOf("mic-cleaned.aac"), 30);
    EXPECT_EQ(positionOf("system.aac"), 28.5);
    EXPECT_FALSE(controller_.samplingSpeaker());
    // Five seconds is well past the sample's length of 2 s, so still playing shows that the seek
    // cancelled its timed end.
    clock_->advance(std::chrono::seconds(5));
    queue_.runDue();
    EXPECT_TRUE(controller_.isPlaying());
    // Seeking past the end clamps; the same speaker's sample while it plays stops.
    controller_.seek(1000);
    // 60 is the duration that FakePlayer reports.
    EXPECT_EQ(positionOf("mic-cleaned.aac"), 60);
    controller_.playSample(plan, 0, 1, "speaker-3");
    loaded();
    EXPECT_TRUE(controller_.isPlaying());
    EXPECT_EQ(controller_.samplingSpeaker(), "speaker-3");
    controller_.playSample(plan, 0, 1, "speaker-3");
    EXPECT_FALSE(controller_.isPlaying());
    EXPECT_FALSE(controller_.isPreparing());
}

TEST_F(PlaybackControllerTest, TheLastTrackEndingStopsAndSeekingWhilePausedDoesNotPlay) {
    const auto plan = meeting();
    controller_.seek(5);  // nothing loaded: nothing happens
    controller_.toggle(plan);
    loaded();
    controller_.toggle(plan);
    // The controller is paused here, so a seek may move the positions but must not add a start to
    // this count.
    const auto playsBefore = played("system.aac").size();
    controller_.seek(5);
    EXPECT_EQ(played("system.aac").size(), playsBefore);
    EXPECT_FALSE(controller_.isPlaying());
    controller_.toggle(plan);
    end("mic-cleaned.aac");
    // The same track ends twice on purpose. A controller that merely counted ends would reach two,
    // the number of tracks, and stop while the system track is still playing.
    end("mic-cleaned.aac");
    testing::settleMainQueue(queue_);
    EXPECT_TRUE(controller_.isPlaying());
    end("system.aac");
    // The handler's effect reaches the controller through the main queue, so the queue has to be
    // pumped before playback counts as over.
    ASSERT_TRUE(testing::runMainQueueUntil(queue_, [&] { return !controller_.isPlaying(); }));
    EXPECT_FALSE(controller_.position(plan.recordingID));
    EXPECT_FALSE(controller_.isLoaded(plan.recordingID));
}

TEST_F(PlaybackControllerTest, ObserversHearOfChangesBeforeTheyHappen) {
    std::vector<bool> seen;
    controller_.setWillChange([&] { seen.push_back(controller_.isPreparing()); });
    controller_.toggle(meeting());
    loaded();
    ASSERT_FALSE(seen.empty());
    EXPECT_FALSE(seen.back());  // told before isPlaying became true, with preparing already over
}

}  // namespace
}  // namespace tovu
