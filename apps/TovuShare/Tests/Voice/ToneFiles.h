#pragma once

#include "TovuPlatform/audio/AudioCapture.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <vector>

namespace tovu::testing {

// A 48 kHz mono 16-bit WAV file of whole 1,024-frame buffers, buffer i at amplitude levels[i]
// (a 440 Hz tone; multiples of 1/8 read back exactly).
inline std::filesystem::path wav(const std::filesystem::path& path, const std::vector<double>& levels) {
    std::vector<std::int16_t> samples;
    for (std::size_t b = 0; b < levels.size(); ++b)
        for (int i = 0; i < 1024; ++i) {
            const double t = static_cast<double>(b * 1024 + static_cast<std::size_t>(i)) / 48000;
            const double value = levels[b] * (std::sin(2 * M_PI * 440 * t) >= 0 ? 1 : -1);
            samples.push_back(static_cast<std::int16_t>(std::clamp(std::lround(value * 32768), -32768L, 32767L)));
        }
    std::ofstream out(path, std::ios::binary);
    auto u32 = [&](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    const auto bytes = static_cast<std::uint32_t>(samples.size() * 2);
    out.write("RIFF", 4), u32(36 + bytes), out.write("WAVEfmt ", 8), u32(16), u16(1), u16(1), u32(48000), u32(96000),
        u16(2), u16(16), out.write("data", 4), u32(bytes);
    out.write(reinterpret_cast<const char*>(samples.data()), bytes);
    return path;
}

// An input whose start fails, as a missing or busy device would.
class RefusingInput : public platform::AudioInput {
public:
    platform::AudioFormat format() const override { return {48000, 1}; }
    void start(platform::AudioTap) override {
        throw platform::AudioCaptureError(platform::AudioCaptureErrorCode::cannotStart,
                                          "The audio input could not be started.");
    }
    void stop() override {}
};

}  // namespace tovu::testing
