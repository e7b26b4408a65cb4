#pragma once

#include "TovuPlatform/audio/AudioFile.h"
#include "TovuPlatform/base/Error.h"
#include "TovuPlatform/pcm/PcmBuffer.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

// Recording from an audio input, the stand-in for the platform's input tap: the input delivers
// 32-bit float buffers of `bufferFrames` frames, at its own rate and channel count, to a tap that
// runs on the input's own thread. The tap is called for one buffer at a time, in order, and must
// not block: it runs where the audio arrives.
namespace tovu::platform {

enum class AudioCaptureErrorCode {
    // No sound server answers, or it has no default input.
    noInput,
    // The input exists but its stream could not be started.
    cannotStart,
};

class AudioCaptureError : public CodedError<AudioCaptureErrorCode> {
public:
    using CodedError::CodedError;
};

using AudioTap = std::function<void(const PcmBuffer&)>;

class AudioInput {
public:
    static constexpr std::uint32_t bufferFrames = 1024;

    virtual ~AudioInput() = default;
    // The rate and channels the buffers will have; known before `start`.
    virtual AudioFormat format() const = 0;
    // Starts delivering buffers to `tap`. Throws AudioCaptureError; a failed start delivers nothing.
    virtual void start(AudioTap tap) = 0;
    // Stops delivering; when it returns the tap is not running and will not run again. Safe to
    // call when not started or already stopped.
    virtual void stop() = 0;
};

// The sound server's default input (PulseAudio), recorded at that source's own rate and channel
// count. Throws AudioCaptureError(noInput) when there is no server or no default source.
std::unique_ptr<AudioInput> makeDefaultAudioInput();

// An input that plays a file (WAV, or any container AudioFileReader opens) into the tap as fast as
// the tap takes it, for tests and tools. `stop` waits until the whole file was delivered, so what
// the tap saw is the file, whatever the timing. The last buffer may be shorter.
class FileAudioInput : public AudioInput {
public:
    // Throws AudioFileError when the file cannot be read.
    explicit FileAudioInput(const std::filesystem::path& path);
    ~FileAudioInput() override;

    AudioFormat format() const override { return format_; }
    void start(AudioTap tap) override;
    void stop() override;

private:
    std::filesystem::path path_;
    AudioFormat format_;
    std::thread thread_;
};

}  // namespace tovu::platform
