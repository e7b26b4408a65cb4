#pragma once

#include "TovuCore/Waveform/WaveformAudioFeed.h"
#include "TovuPlatform/audio/AacEncoder.h"
#include "TovuPlatform/audio/AudioCapture.h"

#include <QTimer>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

namespace tovu {

// Records the spoken remark of a share, the voice note, from an audio input into one AAC file.
// While it records it feeds the live waveform, counts the elapsed time (every 0.25 s) and keeps
// one loudness peak per input buffer, which become 60 bars when it stops.
//
// Main thread, except the input's tap, which runs on the input's thread and touches only the
// file writer's ring, the waveform feed and a preallocated peak store: it never locks, waits or
// allocates.
class ShareRecorder {
public:
    using InputFactory = std::function<std::unique_ptr<platform::AudioInput>()>;
    static constexpr int barCount = 60;
    static constexpr float silenceFloor = 0.005f;

    // Inputs are made at each start; by default the sound server's default input.
    explicit ShareRecorder(InputFactory makeInput = platform::makeDefaultAudioInput);
    ~ShareRecorder();
    ShareRecorder(const ShareRecorder&) = delete;
    ShareRecorder& operator=(const ShareRecorder&) = delete;

    bool isRecording() const { return isRecording_; }
    double elapsed() const { return elapsed_; }
    const std::vector<float>& peaks() const { return peaks_; }
    void clearPeaks();
    const std::shared_ptr<WaveformAudioFeed>& waveformFeed() const { return feed_; }

    // Called on the main thread after every change of the three values above.
    void setObserver(std::function<void()> observer) { observer_ = std::move(observer); }

    // Starts recording into `url` (written when the recording stops; a file already there stays
    // whole until then). Does nothing while recording. Throws the input's or the writer's error;
    // a failed start leaves no file behind and the recorder idle.
    void start(const std::filesystem::path& url);
    // Stops, completes the file and returns the recording's duration in seconds: the length of the
    // audio captured (the clock's time only when no audio arrived). Once it returns the file is
    // closed. Without a recording: the last duration, and nothing else happens.
    double stop();

private:
    void tap(const platform::PcmBuffer& buffer) noexcept;
    void changed();

    InputFactory makeInput_;
    std::shared_ptr<WaveformAudioFeed> feed_;
    std::unique_ptr<platform::AudioInput> input_;
    std::unique_ptr<platform::AacFileWriter> writer_;
    // One peak per buffer, written only by the tap, read after the input stopped.
    std::unique_ptr<float[]> bufferPeaks_;
    std::size_t bufferPeakCapacity_ = 0;
    std::atomic<std::size_t> bufferPeakCount_{0};
    std::atomic<std::uint64_t> capturedFrames_{0};
    double sampleRate_ = 0;
    bool isRecording_ = false;
    double elapsed_ = 0;
    std::vector<float> peaks_;
    std::chrono::steady_clock::time_point startedAt_;
    QTimer clock_;
    std::function<void()> observer_;
};

}  // namespace tovu
