#pragma once

#include "TovuPlatform/audio/AudioMixer.h"

#include <QTimer>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

namespace tovu {

// Plays back the voice note of the share sheet so the user can listen before saving: toggle plays
// a file or pauses, seek moves by a fraction, and a 1/30 s tick publishes the played fraction and
// notices the end (then it pauses, rewinds to 0 and shows no progress). Main thread only.
class VoiceNotePlayer {
public:
    using MixerSource = std::function<std::shared_ptr<platform::AudioMixer>()>;

    // The output's mixer is asked for at each new file; by default the process's PulseAudio one.
    explicit VoiceNotePlayer(MixerSource mixer = &platform::AudioMixer::shared);
    ~VoiceNotePlayer();
    VoiceNotePlayer(const VoiceNotePlayer&) = delete;
    VoiceNotePlayer& operator=(const VoiceNotePlayer&) = delete;

    bool isPlaying() const { return isPlaying_; }
    // The played fraction while a position is to be shown; none before the first play, after the
    // end, after a reset or when the audio has no length.
    std::optional<double> progress() const { return progress_; }
    bool hasAudio() const { return player_ != nullptr; }

    // Called after every change of the two values above.
    void setObserver(std::function<void()> observer) { observer_ = std::move(observer); }

    // Pauses when playing; otherwise plays `url`, resuming where it paused when it is the file
    // loaded, else from the start of a freshly opened file. A file that cannot be played does
    // nothing and reports nothing.
    void toggle(const std::filesystem::path& url);
    // Pauses and forgets the loaded audio, so the next toggle opens the file again.
    void reset();
    // Moves to `fraction` (clamped to 0...1) of the audio and shows `fraction`; nothing without audio.
    void seek(double fraction);
    // What the timer runs every 1/30 s while playing.
    void tick();

private:
    void pause();
    void changed();

    MixerSource mixer_;
    std::unique_ptr<platform::AudioPlayer> player_;
    std::filesystem::path url_;
    bool isPlaying_ = false;
    std::optional<double> progress_;
    QTimer clock_;
    std::function<void()> observer_;
};

}  // namespace tovu
