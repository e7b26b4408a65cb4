#include "TovuShare/Voice/ShareRecorder.h"

#include "TovuCore/Diagnostics/TovuLog.h"
#include "TovuCore/Recording/RecordingWaveform.h"

#include <cmath>

namespace tovu {

namespace {

// Peaks of about six hours of 1,024-frame buffers at 48 kHz; a longer recording keeps its sound
// but its bars stop at that point.
constexpr std::size_t peakCapacity = 1 << 20;

}  // namespace

ShareRecorder::ShareRecorder(InputFactory makeInput)
    : makeInput_(std::move(makeInput)), feed_(std::make_shared<WaveformAudioFeed>(100, 8192)) {
    clock_.setInterval(250);
    QObject::connect(&clock_, &QTimer::timeout, [this] {
        if (!isRecording_) return;
        elapsed_ = std::chrono::duration<double>(std::chrono::steady_clock::now() - startedAt_).count();
        changed();
    });
}

ShareRecorder::~ShareRecorder() {
    // Not stopped by its owner: the input must not call into a recorder that is gone. The
    // unfinished file is removed by its writer.
    if (input_) input_->stop();
}

void ShareRecorder::changed() {
    if (observer_) observer_();
}

void ShareRecorder::clearPeaks() {
    peaks_.clear();
    changed();
}

void ShareRecorder::tap(const platform::PcmBuffer& buffer) noexcept {
    writer_->write(buffer);
    feed_->append(buffer);
    if (buffer.format != platform::SampleFormat::float32 || !buffer.floatChannelData) return;
    float peak = 0;
    for (std::uint32_t i = 0; i < buffer.frameLength; ++i) {
        const float value = std::fabs(buffer.sample(0, i));
        if (value > peak) peak = value;  // NaN never raises it
    }
    capturedFrames_.store(capturedFrames_.load(std::memory_order_relaxed) + buffer.frameLength,
                          std::memory_order_relaxed);
    const auto count = bufferPeakCount_.load(std::memory_order_relaxed);
    if (count < bufferPeakCapacity_) {
        bufferPeaks_[count] = peak;
        bufferPeakCount_.store(count + 1, std::memory_order_release);
    }
}

void ShareRecorder::start(const std::filesystem::path& url) {
    if (isRecording_) return;
    auto input = makeInput_();
    auto writer = std::make_unique<platform::AacFileWriter>(url, input->format());
    feed_->beginSession();
    if (!bufferPeaks_) {
        bufferPeaks_ = std::make_unique<float[]>(peakCapacity);
        bufferPeakCapacity_ = peakCapacity;
    }
    bufferPeakCount_.store(0, std::memory_order_relaxed);
    capturedFrames_.store(0, std::memory_order_relaxed);
    sampleRate_ = input->format().sampleRate;
    peaks_.clear();
    writer_ = std::move(writer);
    try {
        input->start([this](const platform::PcmBuffer& buffer) { tap(buffer); });
    } catch (...) {
        writer_.reset();  // removes its unfinished file
        changed();
        throw;
    }
    input_ = std::move(input);
    startedAt_ = std::chrono::steady_clock::now();
    elapsed_ = 0;
    isRecording_ = true;
    clock_.start();
    changed();
}

double ShareRecorder::stop() {
    if (!isRecording_ || !input_) return elapsed_;
    input_->stop();
    input_.reset();
    const auto refused = writer_->refusedBuffers();
    try {
        writer_->finish();
    } catch (const std::exception& error) {
        TovuLog::capture().error("The share sheet's recording could not be written: {}",
                                 platform::publicValue(std::string(error.what())));
    }
    if (refused > 0)
        TovuLog::capture().error(
            "The share sheet's recording could not be written: {} buffers did not reach the file in time",
            platform::publicValue(refused));
    writer_.reset();
    clock_.stop();
    // The length of the audio captured, so that the duration the capture keeps is its file's; only
    // when no audio arrived at all, the time the recording ran.
    const auto frames = capturedFrames_.load(std::memory_order_acquire);
    elapsed_ = frames > 0 && sampleRate_ > 0
                   ? static_cast<double>(frames) / sampleRate_
                   : std::chrono::duration<double>(std::chrono::steady_clock::now() - startedAt_).count();
    isRecording_ = false;
    const auto count = bufferPeakCount_.load(std::memory_order_acquire);
    if (count == 0) {
        peaks_.clear();
    } else {
        WaveformAccumulator accumulator(static_cast<double>(count), barCount);
        accumulator.accept(bufferPeaks_.get(), count, 1, 0);
        peaks_ = accumulator.finish(silenceFloor).peaks;
    }
    changed();
    return elapsed_;
}

}  // namespace tovu
