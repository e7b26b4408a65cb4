#pragma once

#include "TovuCore/Recording/RecordingPlaybackPlan.h"
#include "TovuCore/Recording/VoiceMemo.h"
#include "TovuPlatform/queues/CancellationToken.h"
#include "TovuPlatform/queues/MainQueue.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tovu {

// One opened audio file as the playback controller drives it: the operations of a device-clocked
// player. `platform::AudioPlayer` is the real one (makeRecordingAudioPlayer); tests give fakes.
// A player is made, prepared and positioned on a background thread and from then on used only on
// the main queue. Positioning decodes up to the point, so its cost grows with the distance.
class RecordingAudioPlayer {
public:
    virtual ~RecordingAudioPlayer() = default;
    virtual bool prepareToPlay() = 0;
    // Starts at `time` on the device clock.
    virtual bool play(double atTime) = 0;
    virtual void pause() = 0;
    virtual void stop() = 0;
    virtual double currentTime() const = 0;
    virtual void setCurrentTime(double seconds) = 0;
    virtual double duration() const = 0;
    virtual double deviceCurrentTime() const = 0;
    // Told, on any thread, when the player reaches its end or cannot decode (also when the sound
    // server went away). Set before play and kept for the player's life.
    virtual void setEndHandler(std::function<void()> ended) = 0;
};

// A player of the file on the process's shared audio output; none when the file cannot be opened
// or decoded, is no regular file, or no sound server can be reached.
std::unique_ptr<RecordingAudioPlayer> makeRecordingAudioPlayer(const std::filesystem::path& file);

// Where an operating system keeps an audio session to activate before playing. This platform has
// none: `system()` does nothing and never fails. Either operation may throw; any thread.
struct RecordingPlaybackAudioSession {
    std::function<void()> activate;
    std::function<void()> deactivate;
    static RecordingPlaybackAudioSession system();
};

// Plays one recording at a time, all its tracks together on one device clock, each from its own
// offset; plays from a point, plays a timed sample of one speaker, pauses, resumes and seeks.
// Files are opened on a background thread; a load overtaken by a newer request or a stop is
// thrown away (its players never sound). Lives on the main queue: every operation is called
// there, and every change is made and announced there.
class RecordingPlaybackController {
public:
    using LoadPlayer = std::function<std::unique_ptr<RecordingAudioPlayer>(const std::filesystem::path&)>;

    // `alert` is the host's alert sound, made when nothing of a recording could be opened.
    RecordingPlaybackController(LoadPlayer loadPlayer, RecordingPlaybackAudioSession audioSession,
                                platform::MainQueue& mainQueue = platform::MainQueue::shared(),
                                std::function<void()> alert = {});
    ~RecordingPlaybackController();
    RecordingPlaybackController(const RecordingPlaybackController&) = delete;
    RecordingPlaybackController& operator=(const RecordingPlaybackController&) = delete;

    // Told before every change of the published state below.
    void setWillChange(std::function<void()> observer) { willChange_ = std::move(observer); }

    bool isPlaying() const { return isPlaying_; }
    bool isPreparing() const { return isPreparing_; }
    const std::optional<std::string>& samplingSpeaker() const { return samplingSpeaker_; }
    std::optional<double> playingFrom() const { return playingFrom_; }

    // Plays or pauses the recording; another recording stops the current one first.
    void toggle(const RecordingPlaybackPlan& plan);
    // Plays from `start` seconds; the same start already loading or playing stops instead.
    void playFrom(const RecordingPlaybackPlan& plan, double start);
    // Plays `duration` seconds from `from` for one speaker; that speaker's sample playing stops.
    void playSample(const RecordingPlaybackPlan& plan, double from, double duration,
                    const std::optional<std::string>& speaker);
    void stop();
    // Moves every loaded track to a point of the recording's time line; nothing without tracks.
    void seek(double to);
    // Where the recording stands, from its earliest track; none when it is not the loaded one.
    std::optional<double> position(const platform::Uuid& recordingID) const;
    bool isLoaded(const platform::Uuid& recordingID) const;
    bool isEngaged(const platform::Uuid& recordingID) const;

    // The same for a session, through its playback plan.
    void toggle(const VoiceMemoSession& session) { toggle(RecordingPlaybackPlan::make(session)); }
    void playFrom(const VoiceMemoSession& session, double start) {
        playFrom(RecordingPlaybackPlan::make(session), start);
    }
    void playSample(const VoiceMemoSession& session, double from, double duration,
                    const std::optional<std::string>& speaker) {
        playSample(RecordingPlaybackPlan::make(session), from, duration, speaker);
    }
    std::optional<double> position(const VoiceMemoSession& session) const { return position(session.memo.id); }
    bool isLoaded(const VoiceMemoSession& session) const { return isLoaded(session.memo.id); }
    bool isEngaged(const VoiceMemoSession& session) const { return isEngaged(session.memo.id); }

private:
    struct ScheduledPlayer {
        std::shared_ptr<RecordingAudioPlayer> player;
        double startOffset = 0;
    };

    void start(const RecordingPlaybackPlan& plan, std::optional<double> seekingTo, std::optional<double> playingFor);
    void finishStarting(std::vector<ScheduledPlayer> players, const RecordingPlaybackPlan& plan, std::uint64_t epoch);
    void pause();
    void resume();
    void playerEnded(const RecordingAudioPlayer* player);
    void prepareAudioSession();
    void deactivateAudioSession();
    void change(const std::function<void()>& body);

    LoadPlayer loadPlayer_;
    RecordingPlaybackAudioSession audioSession_;
    platform::MainQueue& mainQueue_;
    std::function<void()> alert_;
    std::function<void()> willChange_;
    // Background work holds this weakly; once it is gone the controller is too.
    std::shared_ptr<RecordingPlaybackController*> self_;

    bool isPlaying_ = false;
    bool isPreparing_ = false;
    bool audioSessionIsActive_ = false;
    std::optional<platform::Uuid> recordingID_;
    std::optional<platform::Uuid> preparingID_;
    std::vector<ScheduledPlayer> scheduledPlayers_;
    std::set<const RecordingAudioPlayer*> unfinishedPlayers_;
    std::optional<platform::CancellationToken> loadTask_;
    std::optional<platform::CancellationToken> sampleTask_;
    std::optional<double> pendingSeek_;
    std::optional<double> pendingSampleDuration_;
    std::uint64_t loadEpoch_ = 0;
    std::optional<std::string> samplingSpeaker_;
    std::optional<double> playingFrom_;
};

}  // namespace tovu
