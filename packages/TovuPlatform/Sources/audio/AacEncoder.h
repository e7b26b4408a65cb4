#pragma once

#include "TovuPlatform/audio/AudioFile.h"
#include "TovuPlatform/base/Error.h"
#include "TovuPlatform/pcm/PcmBuffer.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <thread>

// Writing recorded audio as AAC in ADTS (the voice note's "context.aac"). The recording thread
// hands buffers over through a lock-free ring that it never waits on; an encoder thread of the
// writer's own encodes them and writes the file. The file appears at its path only when `finish`
// completes it: until then the audio goes to a hidden file beside it, so an older file at the
// path stays whole while a new recording runs, and a writer that never finishes leaves nothing.
namespace tovu::platform {

enum class AacEncoderErrorCode {
    // The file (or its hidden companion) cannot be created in its folder.
    cannotCreate,
    // The encoder cannot take this rate or channel count.
    unsupportedFormat,
    // Encoding or writing failed while finishing.
    writeFailed,
};

class AacEncoderError : public CodedError<AacEncoderErrorCode> {
public:
    using CodedError::CodedError;
};

class AacFileWriter {
public:
    // Prepares the encoder and the hidden file beside `path`; starts the encoder thread. The
    // ring holds `ringSeconds` of audio. Throws AacEncoderError; nothing is left behind then.
    AacFileWriter(const std::filesystem::path& path, AudioFormat format, double ringSeconds = 10);
    // Without `finish`, the hidden file is removed and `path` is untouched.
    ~AacFileWriter();
    AacFileWriter(const AacFileWriter&) = delete;
    AacFileWriter& operator=(const AacFileWriter&) = delete;

    // Recording thread; one thread at a time. Copies the buffer's frames into the ring without
    // locking, waiting or allocating. False (and the buffer is lost) when it does not fit, when
    // its rate or channels differ from the writer's, or after `finish` began.
    bool write(const PcmBuffer& buffer) noexcept;

    // Encodes what is left, completes the file and moves it to `path` (replacing what was there).
    // Returns once the file is closed. Throws AacEncoderError(writeFailed); the path is then
    // untouched and the hidden file removed.
    void finish();

    // Buffers that `write` refused, and frames the file holds so far (encoder thread's count).
    std::uint64_t refusedBuffers() const { return refused_.load(std::memory_order_relaxed); }
    std::uint64_t encodedFrames() const { return encoded_.load(std::memory_order_relaxed); }

private:
    struct Encoder;
    void run();

    std::filesystem::path path_;
    std::filesystem::path hidden_;
    AudioFormat format_;
    std::unique_ptr<Encoder> encoder_;
    std::unique_ptr<float[]> ring_;
    std::uint64_t ringSamples_ = 0;
    alignas(64) std::atomic<std::uint64_t> written_{0};  // samples ever written (producer)
    alignas(64) std::atomic<std::uint64_t> read_{0};     // samples ever taken (encoder thread)
    alignas(64) std::atomic<std::uint32_t> wake_{0};
    std::atomic<bool> closing_{false};
    std::atomic<bool> failed_{false};
    std::atomic<std::uint64_t> refused_{0};
    std::atomic<std::uint64_t> encoded_{0};
    std::thread thread_;
    bool finished_ = false;
};

}  // namespace tovu::platform
