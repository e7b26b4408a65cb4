// Writing a voice note: 60 s of 48 kHz mono audio encoded to AAC in ADTS by the recorder's file
// writer (buffers of 1,024 frames handed over through its ring, encoded on its own thread, the
// file completed and moved into place). The peer is the ffmpeg program encoding the same raw
// samples with its AAC encoder into ADTS; its time includes starting the process and reading the
// samples from a file. Counter "ffmpegOverOurs" is the peer's time over ours.
#include "TovuPlatform/audio/AacEncoder.h"

#include "ScratchFolder.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using namespace tovu;

constexpr int rate = 48000;
constexpr int seconds = 60;

const std::vector<float>& speechLike() {
    static const std::vector<float> samples = [] {
        std::vector<float> result(static_cast<std::size_t>(rate) * seconds);
        for (std::size_t i = 0; i < result.size(); ++i) {
            const double t = static_cast<double>(i) / rate;
            // A few partials under a syllable-rate envelope, roughly the spread of a voice.
            const double envelope = 0.5 + 0.5 * std::sin(2 * M_PI * 4 * t);
            result[i] = static_cast<float>(envelope *
                                           (0.3 * std::sin(2 * M_PI * 180 * t) + 0.15 * std::sin(2 * M_PI * 360 * t) +
                                            0.08 * std::sin(2 * M_PI * 1250 * t)));
        }
        return result;
    }();
    return samples;
}

double ffmpegSeconds(const std::filesystem::path& folder) {
    const auto raw = folder / "voice.f32";
    {
        std::ofstream out(raw, std::ios::binary);
        out.write(reinterpret_cast<const char*>(speechLike().data()),
                  static_cast<std::streamsize>(speechLike().size() * 4));
    }
    const auto command = "ffmpeg -v error -y -f f32le -ar 48000 -ac 1 -i '" + raw.string() + "' -c:a aac -f adts '" +
                         (folder / "peer.aac").string() + "'";
    double best = 1e9;
    for (int i = 0; i < 3; ++i) {
        const auto start = Clock::now();
        if (std::system(command.c_str()) != 0) return 0;
        best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
    }
    return best;
}

void EncodeSixtySeconds(benchmark::State& state) {
    bench::ScratchFolder folder("voice-note");
    const auto& samples = speechLike();
    const float* channel[1] = {nullptr};
    platform::PcmBuffer buffer;
    buffer.channelCount = 1;
    buffer.sampleRate = rate;
    buffer.floatChannelData = channel;
    double total = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        platform::AacFileWriter writer(folder.path() / "context.aac", {rate, 1});
        for (std::size_t first = 0; first < samples.size(); first += 1024) {
            channel[0] = samples.data() + first;
            buffer.frameLength = static_cast<std::uint32_t>(std::min<std::size_t>(1024, samples.size() - first));
            // Faster than real time the ring fills; a real input would simply come later.
            while (!writer.write(buffer)) std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        writer.finish();
        total += std::chrono::duration<double>(Clock::now() - start).count();
    }
    const double ours = total / static_cast<double>(state.iterations());
    state.counters["oursMs"] = ours * 1000;
    state.counters["ffmpegMs"] = ffmpegSeconds(folder.path()) * 1000;
    state.counters["ffmpegOverOurs"] = state.counters["ffmpegMs"] / state.counters["oursMs"];
    state.counters["realTimeFactor"] = seconds / ours;
}
BENCHMARK(EncodeSixtySeconds)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
