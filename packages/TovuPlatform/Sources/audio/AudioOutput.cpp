#include "TovuPlatform/audio/AudioOutput.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>

namespace tovu::platform {

void NullSink::start(AudioRenderFunction render, std::function<void()> connectionLost) {
    std::lock_guard lock(mutex_);
    render_ = std::move(render);
    connectionLost_ = std::move(connectionLost);
}

double NullSink::playedFrames() const {
    std::lock_guard lock(mutex_);
    return static_cast<double>(frames_);
}

std::vector<float> NullSink::pull(std::size_t frames) {
    std::vector<float> out(frames * audioOutputChannels, 0.0f);
    AudioRenderFunction render;
    std::int64_t first = 0;
    {
        std::lock_guard lock(mutex_);
        render = render_;
        first = frames_;
    }
    if (render) render(out.data(), frames, first);
    std::lock_guard lock(mutex_);
    frames_ = first + static_cast<std::int64_t>(frames);
    return out;
}

void NullSink::loseConnection() {
    std::function<void()> lost;
    {
        std::lock_guard lock(mutex_);
        lost = connectionLost_;
    }
    if (lost) lost();
}

namespace {

class PulseAudioSink final : public AudioOutputSink {
public:
    ~PulseAudioSink() override {
        if (!loop_) return;
        pa_threaded_mainloop_stop(loop_);
        if (stream_) {
            pa_stream_disconnect(stream_);
            pa_stream_unref(stream_);
        }
        if (context_) {
            pa_context_disconnect(context_);
            pa_context_unref(context_);
        }
        pa_threaded_mainloop_free(loop_);
    }

    bool connect(const char* name) {
        loop_ = pa_threaded_mainloop_new();
        if (!loop_) return false;
        context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), name);
        if (!context_) return false;
        pa_context_set_state_callback(context_, &PulseAudioSink::contextState, this);
        if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) return false;
        if (pa_threaded_mainloop_start(loop_) < 0) return false;
        pa_threaded_mainloop_lock(loop_);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        bool ready = false;
        for (;;) {
            const auto state = pa_context_get_state(context_);
            if (state == PA_CONTEXT_READY) {
                ready = true;
                break;
            }
            if (!PA_CONTEXT_IS_GOOD(state) || std::chrono::steady_clock::now() > deadline) break;
            // The state callback signals; the deadline only guards a server that never answers.
            pa_threaded_mainloop_wait(loop_);
        }
        pa_threaded_mainloop_unlock(loop_);
        return ready;
    }

    void start(AudioRenderFunction render, std::function<void()> connectionLost) override {
        pa_threaded_mainloop_lock(loop_);
        render_ = std::move(render);
        connectionLost_ = std::move(connectionLost);
        pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, audioOutputRate, audioOutputChannels};
        stream_ = pa_stream_new(context_, "Recording playback", &spec, nullptr);
        if (stream_) {
            pa_stream_set_write_callback(stream_, &PulseAudioSink::writeRequested, this);
            pa_stream_set_state_callback(stream_, &PulseAudioSink::streamState, this);
            pa_buffer_attr attributes;
            attributes.maxlength = static_cast<uint32_t>(-1);
            // 100 ms queued: enough that a loaded machine does not starve the stream, short enough
            // that a pause is heard promptly.
            attributes.tlength = static_cast<uint32_t>(pa_usec_to_bytes(100 * 1000, &spec));
            attributes.prebuf = static_cast<uint32_t>(-1);
            attributes.minreq = static_cast<uint32_t>(-1);
            attributes.fragsize = static_cast<uint32_t>(-1);
            const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_INTERPOLATE_TIMING | PA_STREAM_AUTO_TIMING_UPDATE |
                                                              PA_STREAM_ADJUST_LATENCY);
            if (pa_stream_connect_playback(stream_, nullptr, &attributes, flags, nullptr, nullptr) < 0) lost_ = true;
        } else {
            lost_ = true;
        }
        const bool lost = lost_;
        pa_threaded_mainloop_unlock(loop_);
        if (lost && connectionLost_) connectionLost_();
    }

    double playedFrames() const override {
        pa_threaded_mainloop_lock(loop_);
        double frames = lastPlayed_;
        pa_usec_t time = 0;
        if (stream_ && pa_stream_get_time(stream_, &time) == 0) {
            frames = static_cast<double>(time) * audioOutputRate / 1e6;
            // The interpolated clock may step back a little when the server corrects it.
            frames = std::max(frames, lastPlayed_);
            lastPlayed_ = frames;
        }
        pa_threaded_mainloop_unlock(loop_);
        return frames;
    }

private:
    static void contextState(pa_context* context, void* self) {
        auto* sink = static_cast<PulseAudioSink*>(self);
        const auto state = pa_context_get_state(context);
        if (state == PA_CONTEXT_FAILED || state == PA_CONTEXT_TERMINATED) sink->reportLost();
        pa_threaded_mainloop_signal(sink->loop_, 0);
    }

    static void streamState(pa_stream* stream, void* self) {
        auto* sink = static_cast<PulseAudioSink*>(self);
        const auto state = pa_stream_get_state(stream);
        if (state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED) sink->reportLost();
    }

    // On the main loop's thread, its lock held.
    void reportLost() {
        if (lost_) return;
        lost_ = true;
        if (connectionLost_) connectionLost_();
    }

    static void writeRequested(pa_stream* stream, std::size_t bytes, void* self) {
        auto* sink = static_cast<PulseAudioSink*>(self);
        while (bytes > 0) {
            void* data = nullptr;
            std::size_t size = bytes;
            if (pa_stream_begin_write(stream, &data, &size) < 0 || !data) return;
            const std::size_t frameBytes = sizeof(float) * audioOutputChannels;
            const std::size_t frames = size / frameBytes;
            if (frames == 0) {
                pa_stream_cancel_write(stream);
                return;
            }
            auto* out = static_cast<float*>(data);
            std::memset(out, 0, frames * frameBytes);
            if (sink->render_) sink->render_(out, frames, sink->written_);
            sink->written_ += static_cast<std::int64_t>(frames);
            pa_stream_write(stream, data, frames * frameBytes, nullptr, 0, PA_SEEK_RELATIVE);
            bytes -= std::min(bytes, frames * frameBytes);
        }
    }

    pa_threaded_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
    pa_stream* stream_ = nullptr;
    AudioRenderFunction render_;
    std::function<void()> connectionLost_;
    std::int64_t written_ = 0;
    bool lost_ = false;
    mutable double lastPlayed_ = 0;
};

}  // namespace

std::unique_ptr<AudioOutputSink> makePulseAudioSink(const char* applicationName) {
    auto sink = std::make_unique<PulseAudioSink>();
    if (!sink->connect(applicationName)) return nullptr;
    return sink;
}

}  // namespace tovu::platform
