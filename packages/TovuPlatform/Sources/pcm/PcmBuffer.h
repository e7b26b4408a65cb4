#pragma once

#include <cstddef>
#include <cstdint>

namespace tovu::platform {

// How the samples of a buffer are stored. Only float32 buffers carry float channel data.
enum class SampleFormat { float32, int16, int32, float64 };

// A borrowed view of one buffer of PCM audio as an audio input delivers it: no ownership, no
// allocation, so that a real-time thread can make one per buffer. Sample `i` of channel `c` is
// `channels[c][i * stride]`; interleaved data has one pointer per channel into the same block and
// a stride of the channel count, planar data a stride of 1.
struct PcmBuffer {
    SampleFormat format = SampleFormat::float32;
    std::uint32_t frameLength = 0;
    std::uint32_t channelCount = 0;
    double sampleRate = 0;
    std::size_t stride = 1;
    // `channelCount` pointers when the format is float32 and the buffer has data; else null.
    const float* const* floatChannelData = nullptr;

    float sample(std::uint32_t channel, std::uint32_t frame) const { return floatChannelData[channel][frame * stride]; }
};

}  // namespace tovu::platform
