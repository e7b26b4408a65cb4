#include "TovuPlatform/audio/AudioOutput.h"

#include "TovuPlatform/libraries/MediaLibraries.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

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

// The stream and its main loop. Callbacks reach it through a raw pointer, so it lives in a shared
// object that each callback holds for its own length: the last owner of a mixer may let go inside
// a callback (a player told of an ending drops itself), and the loop must outlast that.
struct PulseAudioStream : std::enable_shared_from_this<PulseAudioStream> {
    pa_threaded_mainloop* loop = nullptr;
    pa_context* context = nullptr;
    pa_stream* stream = nullptr;
    AudioRenderFunction render;
    std::function<void()> connectionLost;
    std::int64_t written = 0;
    bool lost = false;
    mutable double lastPlayed = 0;

    ~PulseAudioStream() {
        if (loop) detail::pulse().pa_threaded_mainloop_free(loop);
    }

    // Cuts every callback and leaves the server. The loop's lock is held or its thread stopped.
    void disconnect() {
        render = nullptr;
        connectionLost = nullptr;
        if (stream) {
            detail::pulse().pa_stream_set_write_callback(stream, nullptr, nullptr);
            detail::pulse().pa_stream_set_state_callback(stream, nullptr, nullptr);
            detail::pulse().pa_stream_disconnect(stream);
            detail::pulse().pa_stream_unref(stream);
            stream = nullptr;
        }
        if (context) {
            detail::pulse().pa_context_set_state_callback(context, nullptr, nullptr);
            detail::pulse().pa_context_disconnect(context);
            detail::pulse().pa_context_unref(context);
            context = nullptr;
        }
    }

    void close() {
        if (!loop) return;
        if (!detail::pulse().pa_threaded_mainloop_in_thread(loop)) {
            detail::pulse().pa_threaded_mainloop_stop(loop);
            disconnect();
            return;
        }
        // Closed from one of its own callbacks, whose caller still holds this object: the loop
        // cannot stop its own thread, so a helper stops it once the callback has returned and
        // frees it with the last reference.
        disconnect();
        std::thread([self = shared_from_this()] { detail::pulse().pa_threaded_mainloop_stop(self->loop); }).detach();
    }

    bool connect(const char* name) {
        loop = detail::pulse().pa_threaded_mainloop_new();
        if (!loop) return false;
        context = detail::pulse().pa_context_new(detail::pulse().pa_threaded_mainloop_get_api(loop), name);
        if (!context) return false;
        detail::pulse().pa_context_set_state_callback(context, &PulseAudioStream::contextState, this);
        if (detail::pulse().pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) return false;
        if (detail::pulse().pa_threaded_mainloop_start(loop) < 0) return false;
        detail::pulse().pa_threaded_mainloop_lock(loop);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        bool ready = false;
        for (;;) {
            const auto state = detail::pulse().pa_context_get_state(context);
            if (state == PA_CONTEXT_READY) {
                ready = true;
                break;
            }
            if (!PA_CONTEXT_IS_GOOD(state) || std::chrono::steady_clock::now() > deadline) break;
            // The state callback signals; the deadline only guards a server that never answers.
            detail::pulse().pa_threaded_mainloop_wait(loop);
        }
        detail::pulse().pa_threaded_mainloop_unlock(loop);
        return ready;
    }

    void start(AudioRenderFunction renderFunction, std::function<void()> lostFunction) {
        detail::pulse().pa_threaded_mainloop_lock(loop);
        render = std::move(renderFunction);
        connectionLost = std::move(lostFunction);
        pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, audioOutputRate, audioOutputChannels};
        stream = detail::pulse().pa_stream_new(context, "Recording playback", &spec, nullptr);
        if (stream) {
            detail::pulse().pa_stream_set_write_callback(stream, &PulseAudioStream::writeRequested, this);
            detail::pulse().pa_stream_set_state_callback(stream, &PulseAudioStream::streamState, this);
            pa_buffer_attr attributes;
            attributes.maxlength = static_cast<uint32_t>(-1);
            // 100 ms queued: enough that a loaded machine does not starve the stream, short enough
            // that a pause is heard promptly.
            attributes.tlength = static_cast<uint32_t>(detail::pulse().pa_usec_to_bytes(100 * 1000, &spec));
            attributes.prebuf = static_cast<uint32_t>(-1);
            attributes.minreq = static_cast<uint32_t>(-1);
            attributes.fragsize = static_cast<uint32_t>(-1);
            const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_INTERPOLATE_TIMING |
                                                              PA_STREAM_AUTO_TIMING_UPDATE | PA_STREAM_ADJUST_LATENCY);
            if (detail::pulse().pa_stream_connect_playback(stream, nullptr, &attributes, flags, nullptr, nullptr) < 0)
                lost = true;
        } else {
            lost = true;
        }
        const bool failed = lost;
        auto tell = connectionLost;
        detail::pulse().pa_threaded_mainloop_unlock(loop);
        if (failed && tell) tell();
    }

    double playedFrames() const {
        detail::pulse().pa_threaded_mainloop_lock(loop);
        double frames = lastPlayed;
        pa_usec_t time = 0;
        if (stream && detail::pulse().pa_stream_get_time(stream, &time) == 0) {
            frames = static_cast<double>(time) * audioOutputRate / 1e6;
            // The interpolated clock may step back a little when the server corrects it.
            frames = std::max(frames, lastPlayed);
            lastPlayed = frames;
        }
        detail::pulse().pa_threaded_mainloop_unlock(loop);
        return frames;
    }

    static void contextState(pa_context* context, void* self) {
        const auto stream = static_cast<PulseAudioStream*>(self)->shared_from_this();
        const auto state = detail::pulse().pa_context_get_state(context);
        if (state == PA_CONTEXT_FAILED || state == PA_CONTEXT_TERMINATED) stream->reportLost();
        detail::pulse().pa_threaded_mainloop_signal(stream->loop, 0);
    }

    static void streamState(pa_stream* s, void* self) {
        const auto stream = static_cast<PulseAudioStream*>(self)->shared_from_this();
        const auto state = detail::pulse().pa_stream_get_state(s);
        if (state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED) stream->reportLost();
    }

    // On the main loop's thread, its lock held. The function is copied out first: whoever it tells
    // may close this stream, which drops the original.
    void reportLost() {
        if (lost) return;
        lost = true;
        if (auto tell = connectionLost) tell();
    }

    static void writeRequested(pa_stream* s, std::size_t bytes, void* self) {
        const auto stream = static_cast<PulseAudioStream*>(self)->shared_from_this();
        while (bytes > 0 && stream->stream == s) {
            void* data = nullptr;
            std::size_t size = bytes;
            if (detail::pulse().pa_stream_begin_write(s, &data, &size) < 0 || !data) return;
            const std::size_t frameBytes = sizeof(float) * audioOutputChannels;
            const std::size_t frames = size / frameBytes;
            if (frames == 0) {
                detail::pulse().pa_stream_cancel_write(s);
                return;
            }
            auto* out = static_cast<float*>(data);
            std::memset(out, 0, frames * frameBytes);
            if (auto render = stream->render) render(out, frames, stream->written);
            if (stream->stream != s) return;  // closed by what the render told
            stream->written += static_cast<std::int64_t>(frames);
            detail::pulse().pa_stream_write(s, data, frames * frameBytes, nullptr, 0, PA_SEEK_RELATIVE);
            bytes -= std::min(bytes, frames * frameBytes);
        }
    }
};

class PulseAudioSink final : public AudioOutputSink {
public:
    PulseAudioSink() : stream_(std::make_shared<PulseAudioStream>()) {}
    ~PulseAudioSink() override { stream_->close(); }

    bool connect(const char* name) { return stream_->connect(name); }
    void start(AudioRenderFunction render, std::function<void()> connectionLost) override {
        stream_->start(std::move(render), std::move(connectionLost));
    }
    double playedFrames() const override { return stream_->playedFrames(); }

private:
    std::shared_ptr<PulseAudioStream> stream_;
};

}  // namespace

std::unique_ptr<AudioOutputSink> makePulseAudioSink(const char* applicationName) {
    auto sink = std::make_unique<PulseAudioSink>();
    if (!sink->connect(applicationName)) return nullptr;
    return sink;
}

}  // namespace tovu::platform
