#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

// Where mixed sound goes. Every sink plays 48 kHz interleaved stereo floats and pulls them from
// one render function; the frames it has pulled so far are the device clock of everything mixed
// into it. Two sinks exist: the PulseAudio stream for real playback and the NullSink, whose clock
// moves only when a test pulls frames, so tests see exactly which frame every sound starts on.
namespace tovu::platform {

inline constexpr int audioOutputRate = 48000;
inline constexpr int audioOutputChannels = 2;

// Fills `frames` frames of interleaved stereo at `out` (already zeroed) for the frames starting at
// device frame `firstFrame`. Runs on the sink's thread.
using AudioRenderFunction = std::function<void(float* out, std::size_t frames, std::int64_t firstFrame)>;

class AudioOutputSink {
public:
    virtual ~AudioOutputSink() = default;

    // Starts pulling from `render`; called once, before anything else.
    virtual void start(AudioRenderFunction render, std::function<void()> connectionLost) = 0;

    // Frames pulled so far, less those still queued before the speaker: the device frame being
    // heard now. Any thread.
    virtual double playedFrames() const = 0;
};

// A sink that plays nowhere. The clock stands still until pull() asks for frames, and what was
// rendered is handed back, so tests read the mix exactly.
class NullSink final : public AudioOutputSink {
public:
    void start(AudioRenderFunction render, std::function<void()> connectionLost) override;
    double playedFrames() const override;

    // Renders the next `frames` frames on the calling thread and returns them (interleaved).
    std::vector<float> pull(std::size_t frames);
    // Ends the "connection" as a lost sound server would.
    void loseConnection();

private:
    mutable std::mutex mutex_;
    AudioRenderFunction render_;
    std::function<void()> connectionLost_;
    std::int64_t frames_ = 0;
};

// One playback stream on the PulseAudio server the environment names (PULSE_SERVER, else the
// user's), run by a threaded main loop. None when no server answers within a few seconds.
std::unique_ptr<AudioOutputSink> makePulseAudioSink(const char* applicationName = "Tovu");

}  // namespace tovu::platform
