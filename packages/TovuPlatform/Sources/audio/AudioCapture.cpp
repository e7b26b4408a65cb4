/*
 * Hands audio to a tap as float buffers, either recorded from PulseAudio's default source or read
 * from a file on a separate thread. Both go through an InterleavedBuffer whose storage is used
 * again, so a view holds good only during the tap's call. The PulseAudio input connects and learns
 * the source's format when constructed, opens a record stream in start, and in stop drops the
 * stream and delivers the remainder. PulseAudio runs the callbacks with the loop's lock held; the
 * other methods take that lock to touch a live stream, and sleep in waits that the state and info
 * callbacks end.
 */
#include "TovuPlatform/audio/AudioCapture.h"

#include "TovuPlatform/libraries/MediaLibraries.h"

#include "TovuPlatform/log/Logger.h"

#include <pulse/pulseaudio.h>

#include <cstring>
#include <mutex>

namespace tovu::platform {

namespace {

// The delivered buffers point into these, one pointer per channel into interleaved frames.
struct InterleavedBuffer {
    std::vector<float> samples;
    std::vector<const float*> channels;
    std::uint32_t channelCount = 0;
    double sampleRate = 0;
    // Counted in frames, not in samples.
    std::uint32_t filled = 0;

    void prepare(const AudioFormat& format) {
        channelCount = static_cast<std::uint32_t>(format.channelCount);
        sampleRate = format.sampleRate;
        samples.assign(static_cast<std::size_t>(AudioInput::bufferFrames) * channelCount, 0.0f);
        channels.resize(channelCount);
        // In stereo, channel 1 starts at samples[1], and with a stride of 2 its frame i lies at
        // samples[1 + 2 * i]. The pointers go stale if samples is reallocated, so they are set
        // after the assign.
        for (std::uint32_t c = 0; c < channelCount; ++c) channels[c] = samples.data() + c;
        filled = 0;
    }
    // Copies no audio: the result points into this object and changes when the next frames are
    // gathered.
    PcmBuffer view(std::uint32_t frames) const {
        PcmBuffer buffer;
        buffer.format = SampleFormat::float32;
        buffer.frameLength = frames;
        buffer.channelCount = channelCount;
        buffer.sampleRate = sampleRate;
        buffer.stride = channelCount;
        buffer.floatChannelData = channels.data();
        return buffer;
    }
};

// PulseAudio through its threaded main loop: the stream's read callback runs on the loop's
// thread, gathers what the server hands over into 1,024-frame buffers and calls the tap.
class PulseAudioInput final : public AudioInput {
public:
    PulseAudioInput() {
        loop_ = detail::pulse().pa_threaded_mainloop_new();
        if (!loop_) throw AudioCaptureError(AudioCaptureErrorCode::noInput, "The sound server could not be reached.");
        context_ = detail::pulse().pa_context_new(detail::pulse().pa_threaded_mainloop_get_api(loop_), "Tovu");
        detail::pulse().pa_context_set_state_callback(context_, &PulseAudioInput::contextState, this);
        // Connecting comes before the loop's thread starts, so no lock is needed yet. With
        // NOAUTOSPAWN a missing server is an error and none is launched.
        if (!context_ || detail::pulse().pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0 ||
            detail::pulse().pa_threaded_mainloop_start(loop_) < 0) {
            release();
            throw AudioCaptureError(AudioCaptureErrorCode::noInput, "The sound server could not be reached.");
        }
        detail::pulse().pa_threaded_mainloop_lock(loop_);
        while (true) {
            const auto state = detail::pulse().pa_context_get_state(context_);
            if (state == PA_CONTEXT_READY) break;
            if (!PA_CONTEXT_IS_GOOD(state)) {
                // Unlocked first, because release stops the loop and joins its thread, which may
                // need the lock to finish.
                detail::pulse().pa_threaded_mainloop_unlock(loop_);
                release();
                throw AudioCaptureError(AudioCaptureErrorCode::noInput, "The sound server could not be reached.");
            }
            // Gives up the lock while it sleeps, so that the callbacks can run. A wake-up may have
            // another cause, so the state is read again.
            detail::pulse().pa_threaded_mainloop_wait(loop_);
        }
        // The default source and its own sample spec.
        bool found = false;
        // The order matters: the first answer gives the name that the second query asks about.
        waitFor(detail::pulse().pa_context_get_server_info(context_, &PulseAudioInput::serverInfo, this));
        if (!defaultSource_.empty()) {
            waitFor(detail::pulse().pa_context_get_source_info_by_name(context_, defaultSource_.c_str(),
                                                                       &PulseAudioInput::sourceInfo, this));
            found = format_.sampleRate > 0 && format_.channelCount > 0;
        }
        detail::pulse().pa_threaded_mainloop_unlock(loop_);
        if (!found) {
            release();
            throw AudioCaptureError(AudioCaptureErrorCode::noInput, "There is no audio input to record from.");
        }
    }

    // The stream has to go before the context it was made from, so stop comes before release.
    ~PulseAudioInput() override {
        stop();
        release();
    }

    AudioFormat format() const override { return format_; }

    void start(AudioTap tap) override {
        detail::pulse().pa_threaded_mainloop_lock(loop_);
        // Already recording: the running tap stays and the new one is dropped.
        if (stream_) {
            detail::pulse().pa_threaded_mainloop_unlock(loop_);
            return;
        }
        // Ready before the stream exists, since the read callback may fire as soon as a wait below
        // lets go of the lock.
        tap_ = std::move(tap);
        buffer_.prepare(format_);
        pa_sample_spec spec{};
        // The server converts to native floats whatever the source records in, so take can copy
        // the bytes as they are.
        spec.format = PA_SAMPLE_FLOAT32NE;
        spec.rate = static_cast<std::uint32_t>(format_.sampleRate);
        spec.channels = static_cast<std::uint8_t>(format_.channelCount);
        stream_ = detail::pulse().pa_stream_new(context_, "Voice note", &spec, nullptr);
        bool ready = false;
        if (stream_) {
            detail::pulse().pa_stream_set_state_callback(stream_, &PulseAudioInput::streamState, this);
            detail::pulse().pa_stream_set_read_callback(stream_, &PulseAudioInput::readable, this);
            pa_buffer_attr attributes;
            // Filling with 0xff sets the fields to the value that lets the server choose. Only
            // fragsize is then given, as one buffer in bytes: 1024 * 4 * 2 = 8192 for stereo.
            std::memset(&attributes, 0xff, sizeof attributes);
            attributes.fragsize = static_cast<std::uint32_t>(bufferFrames * sizeof(float) *
                                                             static_cast<std::size_t>(format_.channelCount));
            if (detail::pulse().pa_stream_connect_record(stream_, defaultSource_.c_str(), &attributes,
                                                         PA_STREAM_ADJUST_LATENCY) == 0) {
                while (true) {
                    const auto state = detail::pulse().pa_stream_get_state(stream_);
                    if (state == PA_STREAM_READY) {
                        ready = true;
                        break;
                    }
                    // The stream failed or was ended by the server; ready stays false and the
                    // cleanup below runs.
                    if (!PA_STREAM_IS_GOOD(state)) break;
                    detail::pulse().pa_threaded_mainloop_wait(loop_);
                }
            }
        }
        // Cleaned up under the lock but thrown after it is released, as an exception from in here
        // would leave the loop locked.
        if (!ready) {
            disconnectLocked();
            tap_ = nullptr;
        }
        detail::pulse().pa_threaded_mainloop_unlock(loop_);
        if (!ready)
            throw AudioCaptureError(AudioCaptureErrorCode::cannotStart, "The audio input could not be started.");
    }

    void stop() override {
        // Null once release has run.
        if (!loop_) return;
        detail::pulse().pa_threaded_mainloop_lock(loop_);
        // Remembered because disconnectLocked clears stream_; a second stop therefore delivers
        // nothing.
        const bool wasRunning = stream_ != nullptr;
        disconnectLocked();
        detail::pulse().pa_threaded_mainloop_unlock(loop_);
        // What was gathered of a last, partial buffer goes to the tap too, so no audio is lost;
        // the loop's thread no longer calls the tap, so this call is still the only one.
        if (wasRunning && buffer_.filled > 0 && tap_) tap_(buffer_.view(buffer_.filled));
        buffer_.filled = 0;
        tap_ = nullptr;
    }

private:
    // Call with the loop's lock held. A null operation means the request could not be made; it
    // returns with nothing filled in, and the constructor finds that out from the empty results.
    void waitFor(pa_operation* operation) {
        if (!operation) return;
        while (detail::pulse().pa_operation_get_state(operation) == PA_OPERATION_RUNNING)
            detail::pulse().pa_threaded_mainloop_wait(loop_);
        detail::pulse().pa_operation_unref(operation);
    }

    // Call with the loop's lock held. The callbacks are removed first, so that letting go of the
    // stream does not call back into this object.
    void disconnectLocked() {
        if (!stream_) return;
        detail::pulse().pa_stream_set_read_callback(stream_, nullptr, nullptr);
        detail::pulse().pa_stream_set_state_callback(stream_, nullptr, nullptr);
        detail::pulse().pa_stream_disconnect(stream_);
        detail::pulse().pa_stream_unref(stream_);
        stream_ = nullptr;
    }

    // Call without the lock. Stopping joins the loop's thread, after which nothing else uses the
    // context; the context goes before the loop it runs on. Cleared pointers make a second call
    // harmless.
    void release() {
        if (loop_) detail::pulse().pa_threaded_mainloop_stop(loop_);
        if (context_) {
            detail::pulse().pa_context_disconnect(context_);
            detail::pulse().pa_context_unref(context_);
            context_ = nullptr;
        }
        if (loop_) {
            detail::pulse().pa_threaded_mainloop_free(loop_);
            loop_ = nullptr;
        }
    }

    static void contextState(pa_context*, void* self) {
        detail::pulse().pa_threaded_mainloop_signal(static_cast<PulseAudioInput*>(self)->loop_, 0);
    }
    static void streamState(pa_stream*, void* self) {
        detail::pulse().pa_threaded_mainloop_signal(static_cast<PulseAudioInput*>(self)->loop_, 0);
    }
    static void serverInfo(pa_context*, const pa_server_info* info, void* raw) {
        auto* self = static_cast<PulseAudioInput*>(raw);
        if (info && info->default_source_name) self->defaultSource_ = info->default_source_name;
        detail::pulse().pa_threaded_mainloop_signal(self->loop_, 0);
    }
    static void sourceInfo(pa_context*, const pa_source_info* info, int eol, void* raw) {
        auto* self = static_cast<PulseAudioInput*>(raw);
        // Called once with the source and again with eol set to close the list. The signal of the
        // first call wakes waitFor too early, and it sleeps again because the operation is still
        // running.
        if (!eol && info) {
            self->format_.sampleRate = info->sample_spec.rate;
            self->format_.channelCount = info->sample_spec.channels;
        }
        detail::pulse().pa_threaded_mainloop_signal(self->loop_, 0);
    }

    // On the loop's thread: copy what arrived into the open buffer, handing each full one to the tap.
    static void readable(pa_stream* stream, std::size_t, void* raw) {
        auto* self = static_cast<PulseAudioInput*>(raw);
        const void* data = nullptr;
        std::size_t bytes = 0;
        while (detail::pulse().pa_stream_readable_size(stream) > 0) {
            if (detail::pulse().pa_stream_peek(stream, &data, &bytes) < 0) return;
            // Zero bytes means there is nothing to read, and then there is nothing to drop either.
            if (bytes == 0) return;
            // Null data with a size is a gap in the recording: it is dropped like the rest, and no
            // silence is put in its place.
            if (data) self->take(static_cast<const float*>(data), bytes / sizeof(float));
            detail::pulse().pa_stream_drop(stream);
        }
    }

    void take(const float* samples, std::size_t count) {
        const std::size_t channels = buffer_.channelCount;
        std::size_t frames = count / channels;
        while (frames > 0) {
            // With 1000 of 1024 frames gathered and 100 arriving, 24 fill the buffer, which goes
            // to the tap, and the other 76 start the next one.
            const auto room = static_cast<std::size_t>(bufferFrames - buffer_.filled);
            const auto now = std::min(room, frames);
            std::memcpy(buffer_.samples.data() + static_cast<std::size_t>(buffer_.filled) * channels, samples,
                        now * channels * sizeof(float));
            buffer_.filled += static_cast<std::uint32_t>(now);
            samples += now * channels;
            frames -= now;
            if (buffer_.filled == bufferFrames) {
                // Runs on the loop's thread with its lock held, so the tap must not call start or
                // stop, and must copy what it wants to keep.
                if (tap_) tap_(buffer_.view(bufferFrames));
                buffer_.filled = 0;
            }
        }
    }

    pa_threaded_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
    pa_stream* stream_ = nullptr;
    std::string defaultSource_;
    AudioFormat format_;
    AudioTap tap_;
    InterleavedBuffer buffer_;
};

}  // namespace

std::unique_ptr<AudioInput> makeDefaultAudioInput() { return std::make_unique<PulseAudioInput>(); }

FileAudioInput::FileAudioInput(const std::filesystem::path& path) : path_(path) {
    // This reader only serves to learn the format and is gone after the line; start opens another.
    format_ = AudioFileReader(path).processingFormat();
}

FileAudioInput::~FileAudioInput() { stop(); }

void FileAudioInput::start(AudioTap tap) {
    // A thread that has reached the end of the file still counts as joinable, so a new start does
    // nothing until stop has been called.
    if (thread_.joinable()) return;
    // Opened on the caller's thread, so that an exception from opening reaches the caller of
    // start.
    auto reader = std::make_shared<AudioFileReader>(path_);
    thread_ = std::thread([reader, tap = std::move(tap), format = format_] {
        InterleavedBuffer buffer;
        buffer.prepare(format);
        AudioChunk chunk;
        try {
            while (reader->read(chunk, bufferFrames)) {
                // The buffer has room for bufferFrames frames, the same number that read is asked
                // for; a larger chunk would not fit. Nothing paces the loop, so the tap gets the
                // file as fast as it takes it.
                std::memcpy(buffer.samples.data(), chunk.samples.data(), chunk.samples.size() * sizeof(float));
                tap(buffer.view(static_cast<std::uint32_t>(chunk.frameCount)));
            }
        } catch (const AudioFileError& error) {
            // Caught here because an exception that leaves a thread's function ends the program.
            Logger("app.tovu", "audio").error("A test input stopped: {}", error.what());
        }
    });
}

void FileAudioInput::stop() {
    // Waits until the file has been read to its end or reading has failed; it does not cut the
    // reading short.
    if (thread_.joinable()) thread_.join();
}

}  // namespace tovu::platform
