#pragma once

#include "TovuPlatform/pcm/PcmBuffer.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

namespace tovu {

// The hand-over from an audio input to the live waveform: the input's buffers are reduced to
// fixed-length time buckets of one level each, passed through a lock-free ring with exactly one
// producer and one consumer, and the producer's clock (audio delivered so far, the open bucket's
// level and fill) is published as a snapshot behind a sequence counter.
//
// Threads: `append` only on the producer thread (a real-time audio thread: it never locks, waits
// or allocates); `snapshot`, `drainBuckets` and `discardPendingBuckets` only on the one consumer
// thread; `beginSession`, `bucketsPerSecond` and `droppedBucketCount` on any thread.
class WaveformAudioFeed {
public:
    struct Bucket {
        std::uint64_t generation = 0;
        std::uint64_t endTimeNanoseconds = 0;  // audio time at its last frame, from the generation's start
        float peak = 0;                        // level 0...1
    };

    struct Snapshot {
        std::uint64_t generation = 0;
        std::uint64_t audioTimeNanoseconds = 0;
        float partialPeak = 0;
        float partialBucketPhase = 0;
    };

    // `bucketsPerSecond` above 0 and `queueCapacity` at least 2; anything else is a programming
    // error and stops the process.
    WaveformAudioFeed(double bucketsPerSecond, int queueCapacity);
    WaveformAudioFeed(const WaveformAudioFeed&) = delete;
    WaveformAudioFeed& operator=(const WaveformAudioFeed&) = delete;

    double bucketsPerSecond() const { return bucketsPerSecond_; }
    int queueCapacity() const { return static_cast<int>(capacity_); }

    // Asks for a new generation (a new recording); the producer adopts it at its next append.
    std::uint64_t beginSession();

    // Producer. Buffers that are not float32, empty, without channels, rate or data are skipped
    // (after a requested generation switch, which happens regardless).
    void append(const platform::PcmBuffer& buffer);

    // Consumer.
    Snapshot snapshot() const;
    void drainBuckets(const std::function<void(const Bucket&)>& body);
    void discardPendingBuckets();

    std::uint64_t droppedBucketCount() const { return droppedBuckets_.load(std::memory_order_relaxed); }

    // The level of a set of frames from the sum of their squared peaks: −55 dB and below is 0,
    // 0 dB is 1, shaped by a power of 0.7. Computed in 32-bit floats.
    static float level(float energy, std::uint64_t frames);

private:
    std::uint64_t boundary(std::uint64_t bucket, double sampleRate) const;
    void publishSnapshot();
    void push(std::uint64_t endTimeNanoseconds, float peak);

    const double bucketsPerSecond_;
    const std::uint64_t capacity_;
    std::unique_ptr<Bucket[]> storage_;

    alignas(64) std::atomic<std::uint64_t> writeSequence_{0};
    alignas(64) std::atomic<std::uint64_t> readSequence_{0};
    alignas(64) std::atomic<std::uint64_t> requestedGeneration_{0};
    alignas(64) std::atomic<std::uint64_t> snapshotVersion_{0};
    std::atomic<std::uint64_t> publishedGeneration_{0};
    std::atomic<std::uint64_t> publishedAudioTimeNanoseconds_{0};
    std::atomic<std::uint32_t> publishedPartialPeakBits_{0};
    std::atomic<std::uint32_t> publishedBucketPhaseBits_{0};
    std::atomic<std::uint64_t> droppedBuckets_{0};

    // Producer only.
    alignas(64) std::uint64_t producerGeneration_ = 0;
    double audioTimeSeconds_ = 0;
    double partialBucketPhase_ = 0;
    std::uint64_t producedFrames_ = 0;
    std::uint64_t completedBuckets_ = 0;
    std::uint64_t bucketStartFrame_ = 0;
    float bucketEnergy_ = 0;
    std::uint64_t bucketFrames_ = 0;
};

}  // namespace tovu
