#pragma once

#include "TovuCore/Recording/RecordingPlaybackPlan.h"
#include "TovuCore/Recording/RecordingWaveform.h"

#include <cstdint>
#include <filesystem>

// Stored waveforms computed from a recording's audio files. Blocking file work: run it off the
// main thread.
namespace tovu::RecordingWaveformComputation {

// Decodes every track of the plan in chunks of `chunkFrames` frames (first channel only, at the
// file's own rate) into one accumulator, so overlapping tracks keep the larger peak per bucket.
// A track that opens neither from its file nor its fallback adds nothing; a read error part way
// is logged and keeps what was read.
RecordingWaveform compute(const RecordingPlaybackPlan& plan, double duration, int buckets, std::uint32_t chunkFrames);

// The folder's stored waveform when it is valid and its duration is the record's; otherwise a
// fresh computation with the default bucket count, written back unless empty.
RecordingWaveform cachedOrComputed(const std::filesystem::path& folder, const RecordingPlaybackPlan& plan,
                                   double duration);

}  // namespace tovu::RecordingWaveformComputation
