/*
 * Draws one waveform frame per render call from the levels an audio feed delivers. Each frame
 * drains finished buckets into a fine history and into 0.1 s bars, reads the feed's snapshot,
 * moves a smoothed playhead towards the audio time, and fills a vertex buffer for the chosen
 * style. The history serves the column look and the bars serve the other, so both are kept up
 * whichever is shown. A generation change seen in a bucket or a snapshot clears all of it. The
 * presenter limits how many frames may be outstanding and counts what became of them.
 */
#include "TovuCore/Waveform/WaveformFrameEngine.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace tovu {

namespace {

bool pacingPrinted() {
    // The environment is read once, at the first call; a later change to the variable has no
    // effect.
    static const bool printed = [] {
        const char* value = std::getenv("TOVU_WAVEFORM_PACING");
        return value && std::string_view(value) == "1";
    }();
    return printed;
}

}  // namespace

// The frames the view has not painted yet hold a slot each; a frame painted or replaced unpainted
// gives its slot back and is counted as shown or dropped.
struct WaveformFrameEngine::Presenter : WaveformLayer::PresentSink {
    std::mutex lock;
    int freeSlots = framesInFlight;
    int shown = 0;
    int dropped = 0;

    bool tryTakeSlot() {
        std::lock_guard guard(lock);
        if (freeSlots == 0) return false;
        --freeSlots;
        return true;
    }
    void giveSlot() {
        std::lock_guard guard(lock);
        ++freeSlots;
    }
    // Returns the slot in both cases. If a replaced frame kept its slot, framesInFlight such
    // frames would leave tryTakeSlot failing from then on.
    void presented(bool wasShown) override {
        std::lock_guard guard(lock);
        ++freeSlots;
        ++(wasShown ? shown : dropped);
    }
};

WaveformFrameEngine::WaveformFrameEngine(std::shared_ptr<WaveformAudioFeed> feed)
    : feed_(std::move(feed)),
      presenter_(std::make_shared<Presenter>()),
      history_(std::make_unique<HistorySample[]>(historyLength)) {
    // Room for the largest size appendToBars can reach, so adding a bar does not reallocate.
    bars_.reserve(storedBarsLimit + 1);
}

WaveformFrameEngine::~WaveformFrameEngine() = default;

void WaveformFrameEngine::setInputs(const Inputs& inputs) {
    // The inputs are replaced and copied as a whole, so render works with one matching set of
    // size, style and tint throughout a frame.
    std::lock_guard guard(inputLock_);
    inputs_ = inputs;
}

WaveformFrameEngine::Inputs WaveformFrameEngine::inputs() const {
    std::lock_guard guard(inputLock_);
    return inputs_;
}

int WaveformFrameEngine::freeFrameSlots() const {
    std::lock_guard guard(presenter_->lock);
    return presenter_->freeSlots;
}

void WaveformFrameEngine::render(double now, WaveformLayer& layer, WaveformLayer::Drawable* drawable) {
    if (!drawable) return;
    const auto inputs = this->inputs();
    if (drawable->width < 1 || drawable->height < 1) {
        layer.discard(drawable);
        return;
    }
    drain();
    const auto snapshot = feed_->snapshot();
    // The snapshot can announce a generation before any bucket of it has completed, so the old
    // recording's bars vanish without waiting for the first new one.
    if (snapshot.generation > activeGeneration_) {
        activeGeneration_ = snapshot.generation;
        clearHistory();
    }
    const bool isCurrent = snapshot.generation == activeGeneration_;
    const double audioTime = isCurrent ? static_cast<double>(snapshot.audioTimeNanoseconds) / 1e9 : 0;
    if (audioTime != pacingLastAudioTime_) {
        // Measures how long the audio time stood still between two advances. The first advance has
        // nothing earlier to measure from and is left out.
        if (audioTime > pacingLastAudioTime_ && pacingLastAudioChange_ > 0)
            pacingWorstAudioGap_ = std::max(pacingWorstAudioGap_, now - pacingLastAudioChange_);
        pacingLastAudioTime_ = audioTime;
        pacingLastAudioChange_ = now;
    }
    const double head = advanceClock(audioTime, isCurrent, now, inputs.isActive);
    // Tested after drain and advanceClock, so a view without a size still empties the ring and
    // keeps the clock going.
    if (!(inputs.viewWidth > 0) || !(inputs.viewHeight > 0)) {
        layer.discard(drawable);
        return;
    }
    // Column data grows with the pixel width, while bar data has a fixed upper limit.
    const std::size_t byteCount =
        inputs.style == WaveformStyle::columns
            ? static_cast<std::size_t>(columnVertexBytes) * static_cast<std::size_t>(std::max(drawable->width, 1))
            : maxBarSamples * sizeof(WaveformSample);
    if (!allocateBuffersIfNeeded(byteCount)) {
        layer.discard(drawable);
        return;
    }
    const double visible = inputs.viewWidth / pointsPerSecond;
    WaveformUniforms uniforms;
    uniforms.viewSize[0] = static_cast<float>(inputs.viewWidth);
    uniforms.viewSize[1] = static_cast<float>(inputs.viewHeight);
    // Sample times are written relative to the left edge, so the head lies at the full visible
    // span. This keeps the floats small and precise however long the recording gets.
    uniforms.headTime = static_cast<float>(visible);
    uniforms.pointsPerSecond = static_cast<float>(pointsPerSecond);
    uniforms.barWidth = barWidth;
    uniforms.fadeWidth = static_cast<float>(fadeFraction * inputs.viewWidth);
    uniforms.edgePad = barEdgePad;
    uniforms.pad = 0;
    std::copy(inputs.tint.begin(), inputs.tint.end(), uniforms.tint);

    // Taken after the other early exits, so none of them has to hand a slot back. From here on it
    // returns through presented.
    if (!presenter_->tryTakeSlot()) {
        ++pacingSkippedFrames_;
        layer.discard(drawable);
        return;
    }
    auto& buffer = vertexBuffers_[static_cast<std::size_t>(vertexBufferIndex_)];
    // The buffers take turns, so filling this frame leaves the data of the frame before it alone.
    vertexBufferIndex_ = (vertexBufferIndex_ + 1) % static_cast<int>(vertexBuffers_.size());
    const std::size_t instances =
        inputs.style == WaveformStyle::columns
            ? fillColumnVertices(buffer.data(), drawable->width, visible, head, snapshot, isCurrent, audioTime)
            : fillBarSamples(buffer.data(), visible, head);

    // The render pass: clear to transparent, then the chosen look.
    const auto texture = drawable->texture();
    WaveformGPU::clear(texture);
    if (instances > 0) {
        if (inputs.style == WaveformStyle::columns)
            WaveformGPU::drawColumns(texture, uniforms, reinterpret_cast<const WaveformColumnVertex*>(buffer.data()),
                                     instances);
        else
            WaveformGPU::drawBars(texture, uniforms, reinterpret_cast<const WaveformSample*>(buffer.data()), instances);
    }
    // The record points into the vertex buffer instead of copying it, so it describes this frame
    // only until that buffer is filled again or reallocated.
    lastFrame_ = FrameRecord{inputs.style, uniforms, instances, buffer.data()};
    // Must be set before present, because the slot taken above comes back only through this sink.
    drawable->presented = presenter_;
    layer.present(drawable);
}

void WaveformFrameEngine::drain() {
    feed_->drainBuckets([this](const WaveformAudioFeed::Bucket& bucket) {
        // Buckets left from an earlier recording can still be in the ring after a switch; they
        // must not mix with the new times, which restart at 0.
        if (bucket.generation < activeGeneration_) return;
        if (bucket.generation > activeGeneration_) {
            activeGeneration_ = bucket.generation;
            clearHistory();
        }
        const double endTime = static_cast<double>(bucket.endTimeNanoseconds) / 1e9;
        history_[static_cast<std::size_t>(historyWriteIndex_)] = HistorySample{endTime, bucket.peak};
        // The ring overwrites its oldest sample once full, while the count stops at historyLength.
        historyWriteIndex_ = (historyWriteIndex_ + 1) % historyLength;
        historyCount_ = std::min(historyCount_ + 1, historyLength);
        appendToBars(endTime, bucket.peak);
    });
}

void WaveformFrameEngine::resetPacing() {
    pacingWorstAudioGap_ = 0;
    pacingResyncs_ = 0;
    pacingFrames_ = 0;
    // Zero means that no window is open; recordPacing starts one at its next call.
    pacingWindowStart_ = 0;
    pacingWorstInterval_ = 0;
    pacingSkippedFrames_ = 0;
    pacingLongFrames_ = 0;
}

void WaveformFrameEngine::clearHistory() {
    historyWriteIndex_ = 0;
    historyCount_ = 0;
    bars_.clear();
    currentBarIndex_ = -1;
    currentBarPeak_ = 0;
    firstBarIndex_.reset();
    // With the clock stopped, the next current frame sets the head straight to the audio time
    // instead of gliding there from the old recording.
    isClockRunning_ = false;
    resetPacing();
}

void WaveformFrameEngine::resume() {
    // Drops what queued up in the ring, then lets the head jump to the present. Stored history and
    // bars stay, so the time of the dropped buckets remains as a gap.
    feed_->discardPendingBuckets();
    isClockRunning_ = false;
    resetPacing();
}

void WaveformFrameEngine::appendToBars(double endTime, float peak) {
    const double rate = feed_->bucketsPerSecond();
    const long k = std::lround(endTime * rate);
    const long group = std::max(std::lround(rate / 10), 1L);
    // Bucket ends count from 1, hence k - 1. At 60 buckets a second a group is 6: the bucket
    // ending at 0.1 s has k = 6 and falls in bar 0, the next has k = 7 and opens bar 1.
    const long bar = std::max(k - 1, 0L) / group;
    if (bar == currentBarIndex_) {
        currentBarPeak_ = std::max(peak, currentBarPeak_);
        return;
    }
    // A bar is stored only when a bucket of another bar arrives; until then its peak lives in
    // currentBarPeak_ and may still rise.
    if (currentBarIndex_ >= 0) {
        // Trims in bulk to storedBarsKept - 1 bars, and the one added next makes storedBarsKept.
        // The cost of moving the vector is thus paid rarely, not for each bar.
        if (bars_.size() >= storedBarsLimit)
            bars_.erase(bars_.begin(), bars_.end() - static_cast<std::ptrdiff_t>(storedBarsKept - 1));
        bars_.push_back(Bar{static_cast<double>(currentBarIndex_ + 1) / 10, currentBarPeak_});
    }
    currentBarIndex_ = bar;
    if (!firstBarIndex_) firstBarIndex_ = bar;
    currentBarPeak_ = std::max(peak, 0.0f);
}

// Audio time advances in jumps, one per buffer, so the head runs on frame time and is only steered
// towards it. The returned head is the time at the view's right edge.
double WaveformFrameEngine::advanceClock(double audioTime, bool isCurrent, double now, bool isActive) {
    if (!isCurrent) {
        isClockRunning_ = false;
        headTime_ = 0;
        lastFrameTime_ = now;
        return 0;
    }
    if (!isClockRunning_) {
        isClockRunning_ = true;
        headTime_ = audioTime;
        lastFrameTime_ = now;
        return headTime_;
    }
    // A time that runs backwards gives no step, and a long stall moves the head by little more
    // than 0.1 s at once.
    const double step = std::clamp(now - lastFrameTime_, 0.0, 0.1);
    lastFrameTime_ = now;
    // While inactive the head stands still, but lastFrameTime_ was already updated, so the pause
    // does not count as one long step afterwards.
    if (!isActive) return headTime_;
    if (std::fabs(audioTime - headTime_) <= 0.5) {
        // The correction is capped at 5 percent, so speed changes stay slight. With audio 0.1 s
        // ahead, 0.3 is cut to 0.05, and a step of 0.016 s moves the head 0.0168 s.
        const double rate = 1 + std::clamp(3 * (audioTime - headTime_), -0.05, 0.05);
        headTime_ += step * rate;
        return headTime_;
    }
    // More than 0.5 s apart, steering at 5 percent would take over ten seconds, so the head jumps
    // and the jump is counted.
    ++pacingResyncs_;
    headTime_ = audioTime;
    return headTime_;
}

bool WaveformFrameEngine::allocateBuffersIfNeeded(std::size_t byteCount) {
    if (byteCount == 0) return false;
    // Buffers grow but do not shrink: a narrower drawable keeps using the larger ones.
    if (allocatedBytes_ >= byteCount && vertexBuffers_.size() == vertexBufferCount) return true;
    std::vector<std::vector<std::uint8_t>> buffers(vertexBufferCount, std::vector<std::uint8_t>(byteCount, 0));
    vertexBuffers_ = std::move(buffers);
    vertexBufferIndex_ = 0;
    allocatedBytes_ = byteCount;
    return true;
}

std::size_t WaveformFrameEngine::fillBarSamples(std::uint8_t* out, double visible, double head) const {
    const double left = head - visible;
    // One bar period beyond the left edge, so a bar sliding out of view is still drawn until it is
    // gone.
    const double cutoff = left - barPeriod;
    std::size_t n = 0;
    auto write = [&](float level, double time) {
        // Guards the buffer for all three groups written below, which share the one limit.
        if (n >= maxBarSamples) return;
        const WaveformSample sample{std::clamp(level, lowestLevel, 1.0f), static_cast<float>(time - left)};
        std::memcpy(out + n * sizeof(WaveformSample), &sample, sizeof sample);
        ++n;
    };
    // Placeholder dots in every 0.1 s slot before the first real bar (or up to the head).
    const long d = static_cast<long>(std::floor(cutoff * 10));
    // Bar k ends at (k + 1) * 0.1, so a dot at first * 0.1 lies one slot before the first real
    // bar. If that is bar 0, ending at 0.1 s, the dots stop at 0 and reach back through negative
    // times to fill the view.
    const long last = firstBarIndex_ ? *firstBarIndex_ : static_cast<long>(std::ceil(head * 10));
    for (long j = d + 1; j <= last && n < maxBarSamples; ++j)
        if (static_cast<double>(j) * 0.1 >= cutoff) write(lowestLevel, static_cast<double>(j) * 0.1);
    // The stored bars still in view, oldest first.
    std::size_t run = 0;
    while (run < bars_.size() && run < maxBarSamples - 1 && bars_[bars_.size() - 1 - run].endTime >= cutoff) ++run;
    // The search for run stops at maxBarSamples - 1, so that stored bars alone leave room for the
    // one being filled.
    for (std::size_t i = bars_.size() - run; i < bars_.size(); ++i) write(bars_[i].peak, bars_[i].endTime);
    // The bar being filled.
    if (currentBarIndex_ >= 0) {
        // The same end time the bar gets once stored, so it does not shift when it is completed.
        const double end = static_cast<double>(currentBarIndex_ + 1) * 0.1;
        if (end >= cutoff) write(currentBarPeak_, end);
    }
    return n;
}

const WaveformFrameEngine::HistorySample& WaveformFrameEngine::historyAt(std::size_t logical) const {
    // Logical 0 is the oldest sample. The remainder of a negative number is negative in C++, hence
    // the added historyLength. In a full ring with write index 5, logical 0 gives 5 -
    // historyLength and ends up at slot 5, the next to be overwritten.
    const long slot =
        ((historyWriteIndex_ - historyCount_ + static_cast<long>(logical)) % historyLength + historyLength) %
        historyLength;
    return history_[static_cast<std::size_t>(slot)];
}

// Binary search that relies on end times rising from oldest to newest. Gives historyCount_ when
// every sample ends earlier, so the result must be checked before use as an index.
std::size_t WaveformFrameEngine::firstHistoryEndingAtOrAfter(double time) const {
    std::size_t low = 0, high = static_cast<std::size_t>(historyCount_);
    while (low < high) {
        const auto mid = low + (high - low) / 2;
        if (historyAt(mid).endTime < time)
            low = mid + 1;
        else
            high = mid;
    }
    return low;
}

// Writes two vertices for each pixel column, so out must have room for twice the column count.
// Each column's time is looked up first in the history, then in the open bucket, and otherwise
// stays at the lowest level.
std::size_t WaveformFrameEngine::fillColumnVertices(std::uint8_t* out, int pixelWidth, double visible, double head,
                                                    const WaveformAudioFeed::Snapshot& snapshot, bool isCurrent,
                                                    double audioTime) const {
    const int columns = std::max(pixelWidth, 1);
    const double left = head - visible;
    const double bucket = 1 / feed_->bucketsPerSecond();
    // How far before its end a sample still counts. At 100 buckets a second this is 0.0125 s, so a
    // sample ending at 2.00 covers times from 1.9875; the extra quarter bridges rounding, while a
    // missing bucket shows as a gap.
    const double tolerance = 1.25 * bucket;
    const double partialDuration =
        isCurrent ? std::clamp(static_cast<double>(snapshot.partialBucketPhase), 0.0, 1.0) * bucket : 0;
    const float partialPeak = isCurrent ? snapshot.partialPeak : 0;
    const double newestEnd = historyCount_ > 0 ? historyAt(static_cast<std::size_t>(historyCount_ - 1)).endTime : 0;
    // The open bucket begins no earlier than the newest stored sample ends, so the two do not
    // overlap.
    const double partialStart = std::max(audioTime - partialDuration, newestEnd);
    const double fadeSpan = std::max(columns * fadeFraction, 1.0);
    // Column times only increase, so one search suffices and the cursor then just moves forward.
    auto cursor = firstHistoryEndingAtOrAfter(left);
    for (int i = 0; i < columns; ++i) {
        // Dividing by columns - 1 puts the last column exactly on the head. A single column would
        // divide by zero and takes the head's time directly.
        const double u = pixelWidth >= 2 ? static_cast<double>(i) / (columns - 1) : 1;
        const double t = left + visible * u;
        float level = lowestLevel;
        if (t >= 0) {
            while (cursor < static_cast<std::size_t>(historyCount_) && historyAt(cursor).endTime < t) ++cursor;
            if (cursor < static_cast<std::size_t>(historyCount_)) {
                const auto& sample = historyAt(cursor);
                level = sample.endTime - tolerance <= t ? std::clamp(sample.peak, lowestLevel, 1.0f) : lowestLevel;
            } else if (t <= audioTime && partialDuration > 0 && partialStart <= t && partialPeak > lowestLevel) {
                level = std::min(partialPeak, 1.0f);
            }
        }
        const float x = pixelWidth >= 2 ? static_cast<float>(2 * u - 1) : 0;
        // Rises from 0 at the left edge to 1 after fadeSpan columns; the minimum span of 1 keeps
        // the division valid.
        const float fade = static_cast<float>(std::min(i / fadeSpan, 1.0));
        // The pair mirrors the level around the middle line, and x runs from -1 to 1 across the
        // width.
        const WaveformColumnVertex pair[2] = {{{x, -level}, fade, 0}, {{x, level}, fade, 0}};
        std::memcpy(out + static_cast<std::size_t>(i) * sizeof pair, pair, sizeof pair);
    }
    return static_cast<std::size_t>(columns) * 2;
}

void WaveformFrameEngine::recordPacing(double target, double nominal) {
    // The first call only opens the window, since there is no earlier target to measure an
    // interval from.
    if (pacingWindowStart_ == 0) {
        pacingWindowStart_ = target;
    } else {
        const double interval = target - pacingLastTarget_;
        if (interval > 0) {
            ++pacingFrames_;
            pacingNominal_ = nominal;
            pacingWorstInterval_ = std::max(pacingWorstInterval_, interval);
            // With a nominal 16.67 ms, a frame counts as long above about 25 ms.
            if (nominal > 0 && interval > 1.5 * nominal) ++pacingLongFrames_;
        }
        const double elapsed = target - pacingWindowStart_;
        if (elapsed >= 2) {
            int shown = 0, dropped = 0;
            {
                std::lock_guard guard(presenter_->lock);
                // Read and zeroed under one lock, so a frame reported in between is not lost. The
                // lock is released before the inputs are read and the text is formatted.
                shown = std::exchange(presenter_->shown, 0);
                dropped = std::exchange(presenter_->dropped, 0);
            }
            const auto inputs = this->inputs();
            lastPacingLine_ = fmt::format(
                "waveform pacing: {:.1f} fps over {:.1f}s, nominal {:.2f}ms, {} long frames, worst {:.2f}ms, {} "
                "skipped for a busy "
                "GPU, audio gap {:.0f}ms, {} resyncs, {} shown, {} dropped by the compositor, {:.0f}x{:.0f} pt",
                pacingFrames_ / elapsed, elapsed, pacingNominal_ * 1000, pacingLongFrames_, pacingWorstInterval_ * 1000,
                pacingSkippedFrames_, pacingWorstAudioGap_ * 1000, pacingResyncs_, shown, dropped, inputs.viewWidth,
                inputs.viewHeight);
            if (pacingPrinted()) {
                std::fputs((lastPacingLine_ + "\n").c_str(), stdout);
                std::fflush(stdout);
            }
            resetPacing();
            // The new window opens at this target, so the next interval is counted and windows
            // follow each other without a gap.
            pacingWindowStart_ = target;
        }
    }
    pacingLastTarget_ = target;
}

}  // namespace tovu
