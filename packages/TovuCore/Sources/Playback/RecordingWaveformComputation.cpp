/*
 * Builds a recording's waveform by decoding its tracks one after another into a shared
 * accumulator, or takes the stored one when its length still fits. Each chunk is reduced to one
 * channel and handed over with its place on the recording's time line.
 */
#include "TovuCore/Playback/RecordingWaveformComputation.h"

#include "TovuCore/Diagnostics/TovuLog.h"
#include "TovuPlatform/audio/AudioFile.h"

#include <cmath>
#include <memory>

namespace tovu::RecordingWaveformComputation {

namespace {

std::unique_ptr<platform::AudioFileReader> open(const std::filesystem::path& file) {
    try {
        return std::make_unique<platform::AudioFileReader>(file);
    } catch (const platform::AudioFileError&) {
        // Failure to open becomes null, so that read() can go on to the fallback file.
        return nullptr;
    }
}

void read(const RecordingPlaybackPlan::Track& track, WaveformAccumulator& accumulator, std::uint32_t chunkFrames) {
    auto reader = open(track.url);
    if (!reader && track.fallbackURL) reader = open(*track.fallbackURL);
    if (!reader || chunkFrames == 0) return;
    const auto format = reader->processingFormat();
    const auto channels = static_cast<std::size_t>(std::max(format.channelCount, 1));
    platform::AudioChunk chunk;
    std::vector<float> first;
    std::int64_t framesRead = 0;
    for (;;) {
        try {
            if (!reader->read(chunk, chunkFrames) || chunk.frameCount == 0) return;
        } catch (const platform::AudioFileError& error) {
            TovuLog::mediaPlayback().error("Could not read audio for a waveform: {}",
                                           platform::publicValue(std::string(error.what())));
            return;
        }
        first.resize(chunk.frameCount);
        // Samples of the channels alternate, so with two channels frame 3 of the first one is at
        // index 6.
        for (std::size_t frame = 0; frame < chunk.frameCount; ++frame) first[frame] = chunk.samples[frame * channels];
        // Time comes from the total frame count, which avoids adding up rounding errors: with
        // offset 2 and 96000 frames read at 48000 per second, the chunk begins at 4.
        accumulator.accept(first, format.sampleRate,
                           track.startOffset + static_cast<double>(framesRead) / format.sampleRate);
        framesRead += static_cast<std::int64_t>(chunk.frameCount);
    }
}

bool sameDuration(double stored, double expected) {
    // The tolerance grows with the length: 3.6 microseconds for an hour, and one nanosecond up to
    // one second.
    return std::fabs(stored - expected) <= 1e-9 * std::max(1.0, std::fabs(expected));
}

}  // namespace

RecordingWaveform compute(const RecordingPlaybackPlan& plan, double duration, int buckets, std::uint32_t chunkFrames) {
    WaveformAccumulator accumulator(duration, buckets);
    for (const auto& track : plan.tracks) read(track, accumulator, chunkFrames);
    return accumulator.finish(0.005f);
}

RecordingWaveform cachedOrComputed(const std::filesystem::path& folder, const RecordingPlaybackPlan& plan,
                                   double duration) {
    // A stored waveform of another length belongs to other audio (the recording was replaced or
    // trimmed), so it is computed again.
    if (auto stored = RecordingWaveform::cached(folder); stored && sameDuration(stored->duration, duration))
        return *stored;
    auto computed = compute(plan, duration, RecordingWaveform::defaultBuckets, 65536);
    // An empty result is not stored, so a later call computes again, for example once the audio
    // can be opened.
    if (!computed.isEmpty()) computed.cache(folder);
    return computed;
}

}  // namespace tovu::RecordingWaveformComputation
