#pragma once

#include "TovuCore/Waveform/WaveformAudioFeed.h"
#include "TovuCore/Waveform/WaveformGPU.h"
#include "TovuCore/Waveform/WaveformLayer.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace tovu {

// One frame at a time of a live recording waveform: takes the feed's new buckets into a short
// history, groups them into 0.1 s bars, runs a clock that chases the feed's audio time, fills a
// vertex buffer and rasterises the frame onto a drawable of the view's layer. Everything is placed
// by audio time, never by when buffers arrived or by the display clock.
//
// Threads: `setInputs`/`inputs` from any thread (under their own lock, normally the main thread
// writes); `render`, `recordPacing` and `resume` only on the render thread, which alone touches
// the history, bars, clock, buffers and pacing statistics.
class WaveformFrameEngine {
public:
    struct Inputs {
        WaveformStyle style = WaveformStyle::bars;
        std::array<float, 4> tint = {1, 1, 1, 0.5f};  // straight red, green, blue, alpha
        bool isActive = true;
        double viewWidth = 0;  // points
        double viewHeight = 0;
    };

    struct HistorySample {
        double endTime = 0;  // audio seconds
        float peak = 0;
    };
    using Bar = HistorySample;

    static constexpr double pointsPerSecond = 706.0 / 9.0;
    static constexpr float barWidth = 3.5f;
    static constexpr float barEdgePad = 1.5f;
    static constexpr double fadeFraction = 0.12;
    static constexpr double barPeriod = 0.1;
    static constexpr float lowestLevel = 0.02f;
    static constexpr int historyLength = 2048;
    static constexpr std::size_t storedBarsLimit = 512;
    static constexpr std::size_t storedBarsKept = 256;
    static constexpr std::size_t maxBarSamples = 256;
    static constexpr int columnVertexBytes = 32;
    static constexpr int vertexBufferCount = 3;
    static constexpr int framesInFlight = 3;

    explicit WaveformFrameEngine(std::shared_ptr<WaveformAudioFeed> feed);
    ~WaveformFrameEngine();
    WaveformFrameEngine(const WaveformFrameEngine&) = delete;
    WaveformFrameEngine& operator=(const WaveformFrameEngine&) = delete;

    void setInputs(const Inputs& inputs);
    Inputs inputs() const;

    // Draws one frame for the target time `now` (seconds) onto `drawable` and presents it on
    // `layer`; a frame that draws nothing gives the drawable back. `drawable` may be null (the
    // layer had none free), which skips the frame.
    void render(double now, WaveformLayer& layer, WaveformLayer::Drawable* drawable);
    // Called before `render` with the same target time and the display's nominal frame interval.
    void recordPacing(double target, double nominal);
    // When the view turns active again: drop what arrived meanwhile and restart the clock there.
    void resume();

    // What the last frame that drew wrote, for tests and measurements.
    struct FrameRecord {
        WaveformStyle style = WaveformStyle::bars;
        WaveformUniforms uniforms;
        std::size_t instances = 0;  // bar samples, or column vertices
        const std::uint8_t* vertices = nullptr;
    };
    const std::optional<FrameRecord>& lastFrame() const { return lastFrame_; }
    double headTime() const { return headTime_; }
    bool isClockRunning() const { return isClockRunning_; }
    const std::vector<Bar>& bars() const { return bars_; }
    int historyCount() const { return historyCount_; }
    std::uint64_t activeGeneration() const { return activeGeneration_; }
    long currentBarIndex() const { return currentBarIndex_; }
    float currentBarPeak() const { return currentBarPeak_; }
    int pacingResyncs() const { return pacingResyncs_; }
    int pacingSkippedFrames() const { return pacingSkippedFrames_; }
    int pacingFrames() const { return pacingFrames_; }
    int freeFrameSlots() const;
    // The statistics line of the last pacing window, printed only when TOVU_WAVEFORM_PACING is "1".
    const std::string& lastPacingLine() const { return lastPacingLine_; }

private:
    struct Presenter;

    void drain();
    void clearHistory();
    void appendToBars(double endTime, float peak);
    double advanceClock(double audioTime, bool isCurrent, double now, bool isActive);
    bool allocateBuffersIfNeeded(std::size_t byteCount);
    std::size_t fillBarSamples(std::uint8_t* out, double visible, double head) const;
    std::size_t fillColumnVertices(std::uint8_t* out, int pixelWidth, double visible, double head,
                                   const WaveformAudioFeed::Snapshot& snapshot, bool isCurrent, double audioTime) const;
    std::size_t firstHistoryEndingAtOrAfter(double time) const;
    const HistorySample& historyAt(std::size_t logical) const;
    void resetPacing();

    mutable std::mutex inputLock_;
    Inputs inputs_;
    std::shared_ptr<WaveformAudioFeed> feed_;
    std::shared_ptr<Presenter> presenter_;  // the in-flight slots and present counts, shared with presented frames
    std::vector<std::vector<std::uint8_t>> vertexBuffers_;
    int vertexBufferIndex_ = 0;
    std::size_t allocatedBytes_ = 0;
    std::unique_ptr<HistorySample[]> history_;
    int historyWriteIndex_ = 0;
    int historyCount_ = 0;
    std::vector<Bar> bars_;
    long currentBarIndex_ = -1;
    float currentBarPeak_ = 0;
    std::optional<long> firstBarIndex_;
    std::uint64_t activeGeneration_ = 0;
    double headTime_ = 0;
    double lastFrameTime_ = 0;
    bool isClockRunning_ = false;
    std::optional<FrameRecord> lastFrame_;

    int pacingFrames_ = 0;
    double pacingWindowStart_ = 0;
    double pacingLastTarget_ = 0;
    int pacingLongFrames_ = 0;
    double pacingWorstInterval_ = 0;
    int pacingSkippedFrames_ = 0;
    double pacingWorstAudioGap_ = 0;
    double pacingLastAudioTime_ = 0;
    double pacingLastAudioChange_ = 0;
    int pacingResyncs_ = 0;
    double pacingNominal_ = 0;
    std::string lastPacingLine_;
};

}  // namespace tovu
