#pragma once

#include "TovuPlatform/audio/AudioFile.h"
#include "TovuPlatform/audio/AudioOutput.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

// Playing audio files together on one output: every AudioPlayer of a mixer is mixed into its
// sink's single stream, and the frames that stream has played are the device clock the players
// share. A player started with play(atTime:) begins on exactly the device frame that time names,
// so tracks scheduled for the same time (or offsets apart) stay aligned to the frame.
//
// Contract for callers:
// - Players stream: each decodes its file in small chunks as the sink asks for sound (through
//   AudioFileReader, resampled to 48 kHz stereo), so no file is ever held whole in memory.
// - Every operation may be called from any thread; they are serialised by the mixer's lock. The
//   delegate is told on the sink's thread (or the caller's, for NullSink::pull) with no lock of
//   the mixer held, and must not block; a player's end comes once. It may destroy players, its
//   own or others, and with them the last hold on the mixer.
// - When the sound server goes away every player that has not ended is told of a decode error,
//   so a controller waiting for its tracks to end stops instead of hanging.
// - Times are seconds: deviceCurrentTime on the device clock, currentTime and duration in the file.
namespace tovu::platform {

class AudioMixer;

class AudioPlayer {
public:
    class Delegate {
    public:
        virtual ~Delegate() = default;
        virtual void audioPlayerDidFinishPlaying(AudioPlayer& player, bool successfully) = 0;
        virtual void audioPlayerDecodeErrorDidOccur(AudioPlayer& player) = 0;
    };

    ~AudioPlayer();
    AudioPlayer(const AudioPlayer&) = delete;
    AudioPlayer& operator=(const AudioPlayer&) = delete;

    // Opens the first chunk so that play() starts without delay; false when the file cannot be
    // decoded.
    bool prepareToPlay();
    // Starts (or resumes from currentTime) at the device clock's `time`; a time already past
    // starts at once. False when the player has failed.
    bool play(double atTime);
    // Keeps currentTime; play() resumes.
    void pause();
    // Like pause; the file stays open.
    void stop();

    double currentTime() const;
    // Moves in the file; clamped to 0 and the duration. Decoding up to the point happens on the
    // caller's thread.
    void setCurrentTime(double seconds);
    double duration() const;
    double deviceCurrentTime() const;
    bool isPlaying() const;

    // Held weakly: the delegate outlives its players or clears itself.
    void setDelegate(Delegate* delegate);

private:
    friend class AudioMixer;
    struct State;
    explicit AudioPlayer(std::shared_ptr<AudioMixer> mixer, std::unique_ptr<State> state);
    std::shared_ptr<AudioMixer> mixer_;
    std::shared_ptr<State> state_;
};

class AudioMixer : public std::enable_shared_from_this<AudioMixer> {
public:
    // A mixer over the sink, which it starts.
    static std::shared_ptr<AudioMixer> make(std::unique_ptr<AudioOutputSink> sink);
    // The process's mixer on the PulseAudio server; none when no server can be reached (then
    // nothing can play). Made on first use and kept while players use it.
    static std::shared_ptr<AudioMixer> shared();

    ~AudioMixer();

    // A player of a regular file through AudioFileReader, accepting the given containers; none
    // when the file cannot be opened or decoded, or the output is gone.
    std::unique_ptr<AudioPlayer> makePlayer(const std::filesystem::path& file,
                                            AudioContainers containers = AudioContainers::recordings);

    double deviceCurrentTime() const;
    bool isConnected() const;

private:
    friend class AudioPlayer;
    explicit AudioMixer(std::unique_ptr<AudioOutputSink> sink);
    void render(float* out, std::size_t frames, std::int64_t firstFrame);
    void connectionLost();
    // Tells each ended player's delegate, reading delegate and owner afresh before each call: a
    // delegate may destroy players (its own or others) while it is told.
    struct Ending {
        std::shared_ptr<AudioPlayer::State> state;
        bool failed;
    };
    void tell(const std::vector<Ending>& endings);

    std::unique_ptr<AudioOutputSink> sink_;
    mutable std::mutex mutex_;
    std::vector<std::weak_ptr<AudioPlayer::State>> players_;
    bool lost_ = false;
};

}  // namespace tovu::platform
