// One frame of the live recording waveform as the share window draws it: 256 capsules in a row of
// 400 × 26 points at scale 2 (800 × 52 pixels), rasterised on the CPU with the capsule distance
// field. The peer is QPainter drawing the same capsules (antialiased rounded rectangles with the
// same fade) into an image of the same size. Counter "qpainterOverOurs" is the peer's time over
// ours; "engineFrameMs" is a whole frame of the engine (drain, clock, samples, raster).
#include "TovuCore/Waveform/WaveformFrameEngine.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using namespace tovu;

constexpr int scale = 2;
constexpr float width = 400, height = 26;

void ensureApplication() {
    static int argc = 1;
    static char name[] = "bench_live_waveform";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) new QGuiApplication(argc, argv);
}

WaveformUniforms uniforms() {
    WaveformUniforms u;
    u.viewSize[0] = width;
    u.viewSize[1] = height;
    u.pointsPerSecond = static_cast<float>(WaveformFrameEngine::pointsPerSecond);
    u.headTime = width / u.pointsPerSecond;
    u.barWidth = WaveformFrameEngine::barWidth;
    u.fadeWidth = 0.12f * width;
    u.edgePad = WaveformFrameEngine::barEdgePad;
    u.tint[0] = 0.447f, u.tint[1] = 0.094f, u.tint[2] = 0.780f, u.tint[3] = 1;
    return u;
}

// 256 bars 0.1 s apart ending at the right edge (more than the row shows: the left ones are off-view).
std::vector<WaveformSample> samples() {
    std::vector<WaveformSample> result;
    const auto u = uniforms();
    for (int i = 0; i < 256; ++i)
        result.push_back({0.02f + 0.98f * static_cast<float>((i * 37) % 100) / 100.0f,
                          u.headTime - static_cast<float>(255 - i) * 0.02f});
    return result;
}

double peerSeconds(int iterations) {
    ensureApplication();
    const auto u = uniforms();
    const auto bars = samples();
    QImage image(static_cast<int>(width) * scale, static_cast<int>(height) * scale,
                 QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    const auto start = Clock::now();
    for (int n = 0; n < iterations; ++n) {
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        for (const auto& bar : bars) {
            const float x = u.viewSize[0] - (u.headTime - bar.time) * u.pointsPerSecond;
            const float reach = std::max(u.barWidth, bar.level * (u.viewSize[1] - u.barWidth));
            const float fade = std::clamp(x / std::max(u.fadeWidth, 1.0f), 0.0f, 1.0f);
            if (fade <= 0) continue;
            painter.setBrush(QColor::fromRgbF(u.tint[0], u.tint[1], u.tint[2], u.tint[3] * fade));
            painter.drawRoundedRect(QRectF(x - u.barWidth / 2, (u.viewSize[1] - reach) / 2, u.barWidth, reach),
                                    u.barWidth / 2, u.barWidth / 2);
        }
    }
    benchmark::DoNotOptimize(image.constBits());
    return std::chrono::duration<double>(Clock::now() - start).count() / iterations;
}

void RasteriseBarFrame(benchmark::State& state) {
    const auto u = uniforms();
    const auto bars = samples();
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width * scale * height * scale * 4));
    const WaveformTexture texture{static_cast<int>(width) * scale, static_cast<int>(height) * scale, pixels.data()};
    double seconds = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        WaveformGPU::clear(texture);
        WaveformGPU::drawBars(texture, u, bars.data(), bars.size());
        benchmark::DoNotOptimize(pixels.data());
        seconds += std::chrono::duration<double>(Clock::now() - start).count();
    }
    const double ours = seconds / static_cast<double>(state.iterations());
    state.counters["oursMs"] = ours * 1000;
    state.counters["qpainterMs"] = peerSeconds(200) * 1000;
    state.counters["qpainterOverOurs"] = state.counters["qpainterMs"] / state.counters["oursMs"];
}
BENCHMARK(RasteriseBarFrame)->Unit(benchmark::kMicrosecond);

void EngineFrame(benchmark::State& state) {
    auto feed = std::make_shared<WaveformAudioFeed>(100, 8192);
    WaveformFrameEngine engine(feed);
    WaveformLayer layer;
    WaveformFrameEngine::Inputs inputs;
    inputs.viewWidth = width;
    inputs.viewHeight = height;
    engine.setInputs(inputs);
    layer.setDrawableSize(static_cast<int>(width) * scale, static_cast<int>(height) * scale);
    std::vector<float> samples(1024);
    const float* channels[1] = {samples.data()};
    platform::PcmBuffer buffer;
    buffer.frameLength = 1024;
    buffer.channelCount = 1;
    buffer.sampleRate = 48000;
    buffer.floatChannelData = channels;
    feed->beginSession();
    double now = 1;
    long frame = 0;
    for (auto _ : state) {
        // About 48 kHz of audio per 120 Hz frame: one buffer every third frame.
        if (frame++ % 3 == 0) {
            for (int i = 0; i < 1024; ++i)
                samples[static_cast<std::size_t>(i)] = 0.5f * std::sin(static_cast<float>(frame * 1024 + i) * 0.05f);
            feed->append(buffer);
        }
        now += 1.0 / 120;
        engine.render(now, layer, layer.nextDrawable());
        layer.takeNewest();
    }
}
BENCHMARK(EngineFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
