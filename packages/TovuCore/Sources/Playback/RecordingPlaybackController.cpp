/*
 * Runs playback in two steps: start() clears the old state and opens the tracks on the thread
 * pool, then finishStarting() takes the players over on the main queue and schedules them against
 * a common device time. A counter raised by every stop() guards the queued callbacks: a finished
 * load, a player's end and a sample's timer each act only while the counter still has the value
 * they captured. The end of the last unfinished track leads back to stop(), which releases the
 * players and the audio session.
 */
#include "TovuCore/Playback/RecordingPlaybackController.h"

#include "TovuCore/Diagnostics/TovuLog.h"
#include "TovuPlatform/audio/AudioMixer.h"
#include "TovuPlatform/queues/ThreadPool.h"

#include <algorithm>
#include <chrono>
#include <exception>

namespace tovu {

namespace {

// Rethrowing is the way to reach the message behind an exception_ptr. The pointer must not be
// null; the callers pass std::current_exception() from inside a catch block, where an exception is
// being handled.
std::string describe(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown error";
    }
}

// The shared output's player behind the controller's interface.
class MixerPlayer final : public RecordingAudioPlayer, private platform::AudioPlayer::Delegate {
public:
    explicit MixerPlayer(std::unique_ptr<platform::AudioPlayer> player) : player_(std::move(player)) {
        player_->setDelegate(this);
    }
    // The wrapped player was given a plain pointer to this object as its delegate, so the link is
    // cut before ended_ and the player are destroyed.
    ~MixerPlayer() override { player_->setDelegate(nullptr); }

    bool prepareToPlay() override { return player_->prepareToPlay(); }
    bool play(double atTime) override { return player_->play(atTime); }
    void pause() override { player_->pause(); }
    void stop() override { player_->stop(); }
    double currentTime() const override { return player_->currentTime(); }
    void setCurrentTime(double seconds) override { player_->setCurrentTime(seconds); }
    double duration() const override { return player_->duration(); }
    double deviceCurrentTime() const override { return player_->deviceCurrentTime(); }
    void setEndHandler(std::function<void()> ended) override { ended_ = std::move(ended); }

private:
    void audioPlayerDidFinishPlaying(platform::AudioPlayer&, bool) override {
        if (ended_) ended_();
    }
    // A decode failure counts as an end, so one broken track cannot keep the recording from ever
    // finishing.
    void audioPlayerDecodeErrorDidOccur(platform::AudioPlayer&) override {
        if (ended_) ended_();
    }

    std::unique_ptr<platform::AudioPlayer> player_;
    std::function<void()> ended_;
};

}  // namespace

std::unique_ptr<RecordingAudioPlayer> makeRecordingAudioPlayer(const std::filesystem::path& file) {
    const auto mixer = platform::AudioMixer::shared();
    if (!mixer) return nullptr;
    auto player = mixer->makePlayer(file);
    if (!player) return nullptr;
    return std::make_unique<MixerPlayer>(std::move(player));
}

RecordingPlaybackAudioSession RecordingPlaybackAudioSession::system() {
    return {[] {}, [] {}};
}

RecordingPlaybackController::RecordingPlaybackController(LoadPlayer loadPlayer,
                                                         RecordingPlaybackAudioSession audioSession,
                                                         platform::MainQueue& mainQueue, std::function<void()> alert)
    : loadPlayer_(std::move(loadPlayer)),
      audioSession_(std::move(audioSession)),
      mainQueue_(mainQueue),
      alert_(std::move(alert)),
      self_(std::make_shared<RecordingPlaybackController*>(this)) {}

RecordingPlaybackController::~RecordingPlaybackController() {
    if (loadTask_) loadTask_->cancel();
    if (sampleTask_) sampleTask_->cancel();
    if (audioSessionIsActive_ && audioSession_.deactivate) {
        // An exception leaving a destructor would end the program, so it is caught and logged
        // here.
        try {
            audioSession_.deactivate();
        } catch (...) {
            TovuLog::mediaPlayback().error("Could not deactivate the playback audio session during teardown: {}",
                                           platform::publicValue(describe(std::current_exception())));
        }
    }
}

// The observer runs before the body, so while it runs the getters still give the old values.
void RecordingPlaybackController::change(const std::function<void()>& body) {
    if (willChange_) willChange_();
    body();
}

void RecordingPlaybackController::toggle(const RecordingPlaybackPlan& plan) {
    // recordingID_ is set only once players are in place, so a toggle during loading begins a new
    // load, and the stop() inside start() cancels the one under way.
    if (recordingID_ != plan.recordingID) return start(plan, std::nullopt, std::nullopt);
    if (scheduledPlayers_.empty()) return start(plan, std::nullopt, std::nullopt);
    if (isPlaying_)
        pause();
    else
        resume();
}

void RecordingPlaybackController::playFrom(const RecordingPlaybackPlan& plan, double start) {
    // playingFrom_ survives a pause and a failed load, so the value alone does not prove that
    // anything runs; with both flags false the same start loads again.
    if (playingFrom_ == start && (isPlaying_ || isPreparing_)) return stop();
    this->start(plan, start, std::nullopt);
    // start() goes through stop(), which clears playingFrom_, so the mark has to be set
    // afterwards.
    change([&] { playingFrom_ = start; });
}

void RecordingPlaybackController::playSample(const RecordingPlaybackPlan& plan, double from, double duration,
                                             const std::optional<std::string>& speaker) {
    if (samplingSpeaker_ == speaker && isPlaying_) return stop();
    start(plan, from, duration);
    change([&] { samplingSpeaker_ = speaker; });
}

void RecordingPlaybackController::stop() {
    // Raising the epoch makes queued loads, end reports and sample timers stale, even those whose
    // cancellation comes too late to hold them back.
    ++loadEpoch_;
    if (loadTask_) loadTask_->cancel();
    loadTask_.reset();
    if (sampleTask_) sampleTask_->cancel();
    sampleTask_.reset();
    change([&] {
        samplingSpeaker_.reset();
        playingFrom_.reset();
    });
    pendingSeek_.reset();
    pendingSampleDuration_.reset();
    for (const auto& scheduled : scheduledPlayers_) scheduled.player->stop();
    scheduledPlayers_.clear();
    unfinishedPlayers_.clear();
    recordingID_.reset();
    preparingID_.reset();
    change([&] {
        isPlaying_ = false;
        isPreparing_ = false;
    });
    deactivateAudioSession();
}

void RecordingPlaybackController::start(const RecordingPlaybackPlan& plan, std::optional<double> seekingTo,
                                        std::optional<double> playingFor) {
    // stop() has to come first: it clears the pending values, the preparing id and the audio
    // session that the next lines set, and it raises the epoch that is captured below.
    stop();
    prepareAudioSession();
    pendingSeek_ = seekingTo;
    pendingSampleDuration_ = playingFor;
    preparingID_ = plan.recordingID;
    const std::uint64_t epoch = loadEpoch_;
    change([&] { isPreparing_ = true; });

    platform::CancellationToken token;
    loadTask_ = token;
    std::weak_ptr<RecordingPlaybackController*> weak = self_;
    // The job captures the queue by reference, so the queue must outlive it; the controller may go
    // earlier, because it is reached only through the weak pointer.
    auto& mainQueue = mainQueue_;
    platform::ThreadPool::shared().async([plan, loadPlayer = loadPlayer_, token, weak, epoch, seekingTo, &mainQueue] {
        // Only the plan and the loader are used here, never the controller's state.
        std::vector<ScheduledPlayer> players;
        for (const auto& track : plan.tracks) {
            if (token.isCancelled()) break;
            std::unique_ptr<RecordingAudioPlayer> player = loadPlayer(track.url);
            if (!player && track.fallbackURL) player = loadPlayer(*track.fallbackURL);
            // A track that opens from neither place is left out and the others still play; only
            // when none opens does finishStarting() report a failure.
            if (!player) continue;
            player->prepareToPlay();
            // Decoding up to a far point takes a while in a long file: it is done here, so that
            // positioning the player again on the main queue finds it there already.
            if (seekingTo) player->setCurrentTime(std::max(*seekingTo - track.startOffset, 0.0));
            players.push_back({std::shared_ptr<RecordingAudioPlayer>(std::move(player)), track.startOffset});
        }
        mainQueue.async([players = std::move(players), plan, token, weak, epoch]() mutable {
            const auto self = weak.lock();
            if (!self || token.isCancelled()) return;  // dropped unplayed
            (*self)->finishStarting(std::move(players), plan, epoch);
        });
    });
}

void RecordingPlaybackController::finishStarting(std::vector<ScheduledPlayer> players,
                                                 const RecordingPlaybackPlan& plan, std::uint64_t epoch) {
    if (epoch != loadEpoch_) {
        for (const auto& scheduled : players) scheduled.player->stop();
        return;
    }
    loadTask_.reset();
    change([&] { isPreparing_ = false; });
    preparingID_.reset();
    if (players.empty()) {
        TovuLog::mediaPlayback().error("No audio track could be opened for playback");
        if (alert_) alert_();
        deactivateAudioSession();
        return;
    }
    std::weak_ptr<RecordingPlaybackController*> weak = self_;
    for (const auto& scheduled : players) {
        const RecordingAudioPlayer* identity = scheduled.player.get();
        auto& mainQueue = mainQueue_;
        // The epoch keeps a late end of a player already let go from counting against a new
        // player that happens to get its address.
        scheduled.player->setEndHandler([weak, identity, epoch, &mainQueue] {
            // The end may be told on another thread, so the report moves to the main queue before
            // it reads the epoch or the unfinished players.
            mainQueue.async([weak, identity, epoch] {
                const auto self = weak.lock();
                if (self && (*self)->loadEpoch_ == epoch) (*self)->playerEnded(identity);
            });
        });
    }
    recordingID_ = plan.recordingID;
    scheduledPlayers_ = std::move(players);
    unfinishedPlayers_.clear();
    for (const auto& scheduled : scheduledPlayers_) unfinishedPlayers_.insert(scheduled.player.get());

    double startTime = 0;
    for (const auto& scheduled : scheduledPlayers_)
        startTime = std::max(startTime, scheduled.player->deviceCurrentTime());
    // All tracks count from one instant slightly ahead of the latest clock reading, which leaves
    // time to schedule each of them. With readings 12.00 and 12.01 it is 12.09, and an unseeked
    // track with offset 3 starts at 15.09.
    startTime += 0.08;
    for (const auto& scheduled : scheduledPlayers_) {
        if (!pendingSeek_) {
            scheduled.player->play(startTime + scheduled.startOffset);
        } else {
            // The seek point is on the recording's time line: point 10 in a track with offset 3 is
            // second 7 of its file.
            scheduled.player->setCurrentTime(std::max(*pendingSeek_ - scheduled.startOffset, 0.0));
            scheduled.player->play(startTime);
        }
    }
    change([&] { isPlaying_ = true; });
    if (pendingSampleDuration_) {
        const std::uint64_t sampleEpoch = loadEpoch_;
        const auto delay = std::chrono::duration_cast<platform::Clock::Duration>(
            std::chrono::duration<double>(std::max(0.0, *pendingSampleDuration_)));
        sampleTask_ = mainQueue_.asyncAfter(delay, [weak, sampleEpoch] {
            const auto self = weak.lock();
            if (self && (*self)->loadEpoch_ == sampleEpoch) (*self)->stop();
        });
    }
    pendingSeek_.reset();
    pendingSampleDuration_.reset();
}

void RecordingPlaybackController::pause() {
    for (const auto& scheduled : scheduledPlayers_) scheduled.player->pause();
    change([&] { isPlaying_ = false; });
}

// Only tracks that have not ended are started again: with tracks of 20 and 60 seconds paused at
// 30, the first stays silent. The rest share a new start time so that they stay in step.
void RecordingPlaybackController::resume() {
    std::vector<RecordingAudioPlayer*> resuming;
    for (const auto& scheduled : scheduledPlayers_) {
        if (unfinishedPlayers_.contains(scheduled.player.get())) resuming.push_back(scheduled.player.get());
    }
    if (resuming.empty()) return stop();
    double startTime = 0;
    for (const auto* player : resuming) startTime = std::max(startTime, player->deviceCurrentTime());
    startTime += 0.05;
    for (auto* player : resuming) player->play(startTime);
    change([&] { isPlaying_ = true; });
}

void RecordingPlaybackController::seek(double to) {
    if (scheduledPlayers_.empty()) return;
    const bool wasPlaying = isPlaying_;
    for (const auto& scheduled : scheduledPlayers_) scheduled.player->pause();
    // A seek can move back into a track that had already ended, so all tracks count as unfinished
    // again and a later resume() includes them.
    unfinishedPlayers_.clear();
    for (const auto& scheduled : scheduledPlayers_) unfinishedPlayers_.insert(scheduled.player.get());
    for (const auto& scheduled : scheduledPlayers_) {
        // The target is clamped to the track's file: with offset 3 and length 20, seeking to 10
        // gives 7, to 1 gives 0 and to 40 gives 20.
        scheduled.player->setCurrentTime(
            std::min(scheduled.player->duration(), std::max(to - scheduled.startOffset, 0.0)));
    }
    // The timer was set for the sample as it began; left running, it would stop playback at a
    // moment unrelated to the new position.
    if (sampleTask_) sampleTask_->cancel();
    sampleTask_.reset();
    change([&] {
        samplingSpeaker_.reset();
        playingFrom_.reset();
    });
    if (wasPlaying) {
        double startTime = 0;
        for (const auto& scheduled : scheduledPlayers_)
            startTime = std::max(startTime, scheduled.player->deviceCurrentTime());
        startTime += 0.05;
        for (const auto& scheduled : scheduledPlayers_) scheduled.player->play(startTime);
    }
}

std::optional<double> RecordingPlaybackController::position(const platform::Uuid& recordingID) const {
    if (recordingID_ != recordingID || scheduledPlayers_.empty()) return std::nullopt;
    const ScheduledPlayer* earliest = &scheduledPlayers_.front();
    for (const auto& scheduled : scheduledPlayers_) {
        if (scheduled.startOffset < earliest->startOffset) earliest = &scheduled;
    }
    // Adding the offset turns file time into recording time: with offsets 2 and 5 and the first
    // track at second 4, the answer is 6.
    return earliest->startOffset + earliest->player->currentTime();
}

bool RecordingPlaybackController::isLoaded(const platform::Uuid& recordingID) const {
    return recordingID_ == recordingID && !scheduledPlayers_.empty();
}

bool RecordingPlaybackController::isEngaged(const platform::Uuid& recordingID) const {
    return isLoaded(recordingID) || preparingID_ == recordingID;
}

void RecordingPlaybackController::playerEnded(const RecordingAudioPlayer* player) {
    // A second report for the same player erases nothing and is ignored.
    if (!unfinishedPlayers_.erase(player)) return;
    if (unfinishedPlayers_.empty()) stop();
}

// A failed activation is logged and playback goes on; the flag stays false, so no deactivation
// follows.
void RecordingPlaybackController::prepareAudioSession() {
    if (!audioSession_.activate) return;
    try {
        audioSession_.activate();
        audioSessionIsActive_ = true;
    } catch (...) {
        TovuLog::mediaPlayback().error("Could not activate the playback audio session: {}",
                                       platform::publicValue(describe(std::current_exception())));
    }
}

void RecordingPlaybackController::deactivateAudioSession() {
    if (!audioSessionIsActive_ || !audioSession_.deactivate) return;
    try {
        audioSession_.deactivate();
        // The flag is cleared only after success, so after a failure the next stop() or the
        // destructor tries again.
        audioSessionIsActive_ = false;
    } catch (...) {
        TovuLog::mediaPlayback().error("Could not deactivate the playback audio session: {}",
                                       platform::publicValue(describe(std::current_exception())));
    }
}

}  // namespace tovu
