/*
 * Reduces incoming PCM frames to bucket levels on the producer thread and hands them to the
 * consumer in two ways. Finished buckets go through a ring indexed by two growing sequence
 * numbers, while the clock and the unfinished bucket go out as a versioned snapshot. A new session
 * only raises a requested generation; append notices it, restarts the counters and stamps later
 * buckets with it. Time is counted in delivered frames, so it stands still when no audio arrives.
 */
#include "TovuCore/Waveform/WaveformAudioFeed.h"

#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace tovu {

namespace {

std::uint64_t nanoseconds(double seconds) {
    // Written as a negated comparison so that NaN gives 0 as well.
    if (!(seconds > 0)) return 0;
    const double value = seconds * 1'000'000'000.0;
    // Converting a double beyond the integer's range is undefined, so large values saturate first.
    if (value >= 18446744073709551615.0) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(value);
}

}  // namespace

WaveformAudioFeed::WaveformAudioFeed(double bucketsPerSecond, int queueCapacity)
    : bucketsPerSecond_(bucketsPerSecond),
      capacity_(queueCapacity > 0 ? static_cast<std::uint64_t>(queueCapacity) : 0) {
    // The negated test also catches a NaN rate. A queue size of 0 or less became capacity 0 above,
    // so no negative number is converted to a huge unsigned one.
    if (!(bucketsPerSecond > 0) || queueCapacity < 2) {
        std::fprintf(stderr, "WaveformAudioFeed needs a bucket rate above 0 and at least 2 slots\n");
        std::abort();
    }
    storage_ = std::make_unique<Bucket[]>(capacity_);
}

std::uint64_t WaveformAudioFeed::beginSession() {
    // Returns the new number, not the old one: the first call gives 1, while the producer starts
    // at generation 0.
    return requestedGeneration_.fetch_add(1, std::memory_order_acq_rel) + 1;
}

float WaveformAudioFeed::level(float energy, std::uint64_t frames) {
    if (frames == 0) return 0;
    const float rms = std::sqrt(energy / static_cast<float>(frames));
    // The floor of 0.000001 keeps log10 away from zero. An rms of 0.1 is -20 dB, so x is 35/55,
    // about 0.64, and the result is about 0.73.
    float x = (20.0f * std::log10(std::max(rms, 0.000001f)) + 55.0f) / 55.0f;
    if (!(x > 0)) x = 0;
    if (x > 1) x = 1;
    return std::pow(x, 0.7f);
}

std::uint64_t WaveformAudioFeed::boundary(std::uint64_t bucket, double sampleRate) const {
    // Each boundary is computed from the bucket's index, so rounding errors do not add up. At
    // 44100 Hz and 80 buckets a second the ends are 551, 1103, 1654 and 2205 frames.
    const double frames = std::round(sampleRate * static_cast<double>(bucket + 1) / bucketsPerSecond_);
    return std::max<std::uint64_t>(static_cast<std::uint64_t>(frames), 1);
}

void WaveformAudioFeed::publishSnapshot() {
    // An odd version tells the reader that a write is under way; the second increment makes it
    // even again.
    snapshotVersion_.fetch_add(1, std::memory_order_acq_rel);
    // Release stores paired with the reader's acquire loads: a reader that sees any of these values
    // also sees the odd version before them, and retries.
    publishedGeneration_.store(producerGeneration_, std::memory_order_release);
    publishedAudioTimeNanoseconds_.store(nanoseconds(audioTimeSeconds_), std::memory_order_release);
    publishedPartialPeakBits_.store(std::bit_cast<std::uint32_t>(level(bucketEnergy_, bucketFrames_)),
                                    std::memory_order_release);
    publishedBucketPhaseBits_.store(std::bit_cast<std::uint32_t>(static_cast<float>(partialBucketPhase_)),
                                    std::memory_order_release);
    snapshotVersion_.fetch_add(1, std::memory_order_acq_rel);
}

void WaveformAudioFeed::push(std::uint64_t endTimeNanoseconds, float peak) {
    const auto w = writeSequence_.load(std::memory_order_relaxed);
    // Pairs with the consumer's release store, so a slot is reused only after the consumer has
    // finished with it.
    const auto r = readSequence_.load(std::memory_order_acquire);
    if (w - r < capacity_) {
        storage_[w % capacity_] = Bucket{producerGeneration_, endTimeNanoseconds, peak};
        // Stored after the slot is filled; its release order makes the bucket's contents visible
        // to a consumer that sees the new number.
        writeSequence_.store(w + 1, std::memory_order_release);
    } else {
        // A full ring refuses the newest bucket and keeps the older ones. The frame count still
        // advances, so later buckets keep their correct times.
        droppedBuckets_.fetch_add(1, std::memory_order_relaxed);
    }
}

void WaveformAudioFeed::append(const platform::PcmBuffer& buffer) {
    const auto requested = requestedGeneration_.load(std::memory_order_acquire);
    if (requested != producerGeneration_) {
        producerGeneration_ = requested;
        bucketFrames_ = 0;
        audioTimeSeconds_ = 0;
        partialBucketPhase_ = 0;
        producedFrames_ = 0;
        completedBuckets_ = 0;
        bucketStartFrame_ = 0;
        bucketEnergy_ = 0;
        // Published before the buffer is checked, so the consumer sees the new generation at time
        // 0 even if this buffer is skipped.
        publishSnapshot();
    }
    if (buffer.format != platform::SampleFormat::float32 || buffer.frameLength == 0 || buffer.channelCount == 0 ||
        !(buffer.sampleRate > 0) || buffer.floatChannelData == nullptr)
        return;
    const double rate = buffer.sampleRate;
    auto next = boundary(completedBuckets_, rate);
    for (std::uint32_t i = 0; i < buffer.frameLength; ++i) {
        float peak = 0;
        for (std::uint32_t c = 0; c < buffer.channelCount; ++c) {
            const float value = std::fabs(buffer.sample(c, i));
            // The loudest channel stands for the frame. NaN and infinity are passed over, since
            // one of them would spoil the bucket's whole energy sum.
            if (std::isfinite(value) && value > peak) peak = value;
        }
        bucketEnergy_ += peak * peak;
        ++bucketFrames_;
        ++producedFrames_;
        if (producedFrames_ >= next) {
            push(nanoseconds(static_cast<double>(producedFrames_) / rate), level(bucketEnergy_, bucketFrames_));
            ++completedBuckets_;
            bucketStartFrame_ = producedFrames_;
            bucketEnergy_ = 0;
            bucketFrames_ = 0;
            next = boundary(completedBuckets_, rate);
        }
    }
    audioTimeSeconds_ = static_cast<double>(producedFrames_) / rate;
    // The filled share of the open bucket: with a start at 551, an end at 1103 and 827 frames so
    // far, it is 276/552, or 0.5. The comparison guards the unsigned subtraction and the division.
    partialBucketPhase_ = next > bucketStartFrame_ ? static_cast<double>(producedFrames_ - bucketStartFrame_) /
                                                         static_cast<double>(next - bucketStartFrame_)
                                                   : 0;
    publishSnapshot();
}

WaveformAudioFeed::Snapshot WaveformAudioFeed::snapshot() const {
    for (;;) {
        const auto first = snapshotVersion_.load(std::memory_order_acquire);
        // The writer is midway, so the reader tries again; the producer is not held up by it.
        if (first & 1) continue;
        Snapshot result;
        // Acquire loads keep the version's second reading after them (a fence would do the same,
        // but ThreadSanitizer cannot follow fences).
        result.generation = publishedGeneration_.load(std::memory_order_acquire);
        result.audioTimeNanoseconds = publishedAudioTimeNanoseconds_.load(std::memory_order_acquire);
        result.partialPeak = std::bit_cast<float>(publishedPartialPeakBits_.load(std::memory_order_acquire));
        result.partialBucketPhase = std::bit_cast<float>(publishedBucketPhaseBits_.load(std::memory_order_acquire));
        if (snapshotVersion_.load(std::memory_order_relaxed) == first) return result;
    }
}

void WaveformAudioFeed::drainBuckets(const std::function<void(const Bucket&)>& body) {
    auto i = readSequence_.load(std::memory_order_relaxed);
    // The end is read once, so buckets pushed while body runs wait for the next drain.
    const auto end = writeSequence_.load(std::memory_order_acquire);
    const auto start = i;
    for (; i < end; ++i) body(storage_[i % capacity_]);
    // The slots are released together after the last call. The reference given to body is
    // therefore valid only during that call, and must be copied to be kept.
    if (i != start) readSequence_.store(i, std::memory_order_release);
}

void WaveformAudioFeed::discardPendingBuckets() {
    readSequence_.store(writeSequence_.load(std::memory_order_acquire), std::memory_order_release);
}

}  // namespace tovu
