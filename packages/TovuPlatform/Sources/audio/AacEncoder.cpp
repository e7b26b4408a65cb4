/*
 * Encodes float PCM to AAC on a thread of its own, fed through a ring of interleaved samples.
 * written_ and read_ only grow, and their difference is what the ring holds; each is stored with
 * release and loaded by the other side with acquire, so samples and freed slots are seen in order.
 * wake_ is a counter raised after a write and on closing, and the encoder thread sleeps on it when
 * less than a frame is waiting. The FFmpeg state belongs to that thread from its start until it is
 * joined, after which finish or the destructor takes over.
 */
#include "TovuPlatform/audio/AacEncoder.h"

#include "TovuPlatform/libraries/MediaLibraries.h"

#include "TovuPlatform/log/Logger.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/mem.h>
}

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <string>

namespace tovu::platform {

namespace {

const Logger& audioLog() {
    // Never deleted, so that a log call late in the program's exit still finds a live logger.
    static const Logger& logger = *new Logger("app.tovu", "audio");
    return logger;
}

std::string ffmpegError(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    detail::ffmpeg().av_strerror(code, text, sizeof text);
    return text;
}

// FFmpeg 5 declares the data of a write callback without const.
int writeToDescriptor(void* opaque, std::uint8_t* data, int size) {
    // Points at Encoder::fd, so the Encoder must stay at one address while its io is in use; the
    // unique_ptr that holds it sees to that.
    const int fd = *static_cast<int*>(opaque);
    int done = 0;
    while (done < size) {
        // The kernel may take less than it was offered: if 40000 of 65536 bytes go out, the next
        // round offers the remaining 25536. An interrupted call is repeated, and other errors go
        // back to FFmpeg as negative codes.
        const auto n = ::write(fd, data + done, static_cast<std::size_t>(size - done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return AVERROR(errno);
        }
        done += static_cast<int>(n);
    }
    return size;
}

}  // namespace

// Holds what FFmpeg allocates for one file. The members start empty, so the destructor can clean
// up after a constructor that stopped halfway.
struct AacFileWriter::Encoder {
    int fd = -1;
    AVCodecContext* codec = nullptr;
    AVFormatContext* container = nullptr;
    AVIOContext* io = nullptr;
    AVStream* stream = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    // Start of the next frame, counted in samples because the codec's time base is one over the
    // sample rate.
    std::int64_t pts = 0;

    ~Encoder() {
        detail::ffmpeg().av_packet_free(&packet);
        detail::ffmpeg().av_frame_free(&frame);
        detail::ffmpeg().avcodec_free_context(&codec);
        if (container) detail::ffmpeg().avformat_free_context(container);
        if (io) {
            // Freed through the context, since FFmpeg may have swapped the buffer for another, and
            // avio_context_free does not free it. Bytes still in it are dropped here; run is what
            // flushes them.
            detail::ffmpeg().av_freep(&io->buffer);
            detail::ffmpeg().avio_context_free(&io);
        }
        if (fd >= 0) ::close(fd);
    }

    // Sends one frame (or the end, when null) and writes every packet that comes out.
    bool send(const AVFrame* input) {
        // The encoder may hold input back, so one frame can yield no packet or several. EAGAIN
        // (more input wanted) and EOF (drained after the null frame) both end the loop as success.
        if (detail::ffmpeg().avcodec_send_frame(codec, input) < 0) return false;
        while (true) {
            const int status = detail::ffmpeg().avcodec_receive_packet(codec, packet);
            if (status == AVERROR(EAGAIN) || status == AVERROR_EOF) return true;
            if (status < 0) return false;
            // Writing the header may have given the stream another time base than the codec's, so
            // the times are converted.
            detail::ffmpeg().av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
            packet->stream_index = stream->index;
            const int written = detail::ffmpeg().av_write_frame(container, packet);
            // av_write_frame leaves the packet with the caller, so it is released before the
            // result is looked at.
            detail::ffmpeg().av_packet_unref(packet);
            if (written < 0) return false;
        }
    }
};

AacFileWriter::AacFileWriter(const std::filesystem::path& path, AudioFormat format, double ringSeconds)
    : path_(path), format_(format), encoder_(std::make_unique<Encoder>()) {
    // This level holds for the whole process, not just for this writer.
    detail::ffmpeg().av_log_set_level(AV_LOG_QUIET);
    // Written as a negated comparison so that NaN is refused too; it must not reach the cast to
    // int below.
    if (!(format.sampleRate > 0) || format.channelCount <= 0 || format.channelCount > 8 || format.sampleRate > 384000)
        throw AacEncoderError(AacEncoderErrorCode::unsupportedFormat,
                              "The recording's audio format cannot be written as AAC.");
    auto& e = *encoder_;
    const AVCodec* aac = detail::ffmpeg().avcodec_find_encoder_by_name("aac");
    e.codec = aac ? detail::ffmpeg().avcodec_alloc_context3(aac) : nullptr;
    if (!e.codec) throw AacEncoderError(AacEncoderErrorCode::unsupportedFormat, "No AAC encoder is available.");
    e.codec->sample_fmt = AV_SAMPLE_FMT_FLTP;
    e.codec->sample_rate = static_cast<int>(format.sampleRate);
    detail::ffmpeg().av_channel_layout_default(&e.codec->ch_layout, format.channelCount);
    e.codec->time_base = AVRational{1, e.codec->sample_rate};
    // The encoder has its own list of rates, so one that passed the check above can still be
    // refused here. This comes before the file is created, so a refused format leaves nothing on
    // disk.
    if (detail::ffmpeg().avcodec_open2(e.codec, aac, nullptr) < 0)
        throw AacEncoderError(AacEncoderErrorCode::unsupportedFormat,
                              "The recording's audio format cannot be written as AAC.");

    // The hidden companion in the same folder, so that finishing is one rename.
    hidden_ = path.parent_path() / ("." + path.filename().string() + ".recording-XXXXXX");
    // mkstemp writes the unique name over the X's in place: for context.aac it might be
    // .context.aac.recording-Ab12Cd. It therefore needs a writable copy, which hidden_ takes over
    // afterwards.
    std::string pattern = hidden_.string();
    e.fd = ::mkstemp(pattern.data());
    if (e.fd < 0)
        throw AacEncoderError(AacEncoderErrorCode::cannotCreate,
                              "The recording file could not be created: " + std::string(std::strerror(errno)));
    hidden_ = pattern;
    ::fchmod(e.fd, 0600);

    // When a constructor throws, the class's own destructor does not run, so the hidden file is
    // removed here. The encoder_ member is still destroyed, and closes the descriptor.
    auto fail = [&](const std::string& message) {
        std::error_code ignored;
        std::filesystem::remove(hidden_, ignored);
        throw AacEncoderError(AacEncoderErrorCode::cannotCreate, message);
    };
    if (detail::ffmpeg().avformat_alloc_output_context2(&e.container, nullptr, "adts", nullptr) < 0 || !e.container)
        fail("The ADTS writer is missing.");
    constexpr int ioSize = 64 * 1024;
    auto* ioBuffer = static_cast<unsigned char*>(detail::ffmpeg().av_malloc(ioSize));
    // Only a write callback is given, no read or seek: ADTS can be written straight from front to
    // back.
    e.io = ioBuffer
               ? detail::ffmpeg().avio_alloc_context(ioBuffer, ioSize, 1, &e.fd, nullptr, &writeToDescriptor, nullptr)
               : nullptr;
    // Until a context exists nobody else owns the buffer, so it is freed by hand; afterwards the
    // Encoder's destructor does it.
    if (!e.io) {
        detail::ffmpeg().av_free(ioBuffer);
        fail("The recording file could not be set up.");
    }
    e.container->pb = e.io;
    // Tells FFmpeg that the io belongs to the caller, who frees it.
    e.container->flags |= AVFMT_FLAG_CUSTOM_IO;
    e.stream = detail::ffmpeg().avformat_new_stream(e.container, nullptr);
    if (!e.stream || detail::ffmpeg().avcodec_parameters_from_context(e.stream->codecpar, e.codec) < 0)
        fail("The recording file could not be set up.");
    e.stream->time_base = e.codec->time_base;
    if (const int status = detail::ffmpeg().avformat_write_header(e.container, nullptr); status < 0)
        fail("The recording file could not be started: " + ffmpegError(status));
    e.frame = detail::ffmpeg().av_frame_alloc();
    e.packet = detail::ffmpeg().av_packet_alloc();
    if (!e.frame || !e.packet) fail("The recording file could not be set up.");
    e.frame->format = AV_SAMPLE_FMT_FLTP;
    e.frame->sample_rate = e.codec->sample_rate;
    // Must be set before av_frame_get_buffer, which sizes the planes by it.
    e.frame->nb_samples = e.codec->frame_size > 0 ? e.codec->frame_size : 1024;
    detail::ffmpeg().av_channel_layout_copy(&e.frame->ch_layout, &e.codec->ch_layout);
    if (detail::ffmpeg().av_frame_get_buffer(e.frame, 0) < 0) fail("The recording file could not be set up.");

    // Ten seconds of stereo at 48000 Hz make 480000 * 2 = 960000 samples. The size is a multiple
    // of the channel count, and there is at least one second of room.
    ringSamples_ = static_cast<std::uint64_t>(std::ceil(std::max(ringSeconds, 1.0) * format.sampleRate)) *
                   static_cast<std::uint64_t>(format.channelCount);
    ring_ = std::make_unique<float[]>(ringSamples_);
    // Last, because run uses everything set up above, and because an exception thrown while
    // thread_ is joinable would end the program.
    thread_ = std::thread([this] { run(); });
}

AacFileWriter::~AacFileWriter() {
    if (thread_.joinable()) {
        closing_.store(true, std::memory_order_release);
        wake_.fetch_add(1, std::memory_order_release);
        wake_.notify_one();
        thread_.join();
    }
    // Also true after a finish that threw: the thread is joined by then, and the hidden file is
    // still there to remove.
    if (!finished_) {
        encoder_.reset();
        std::error_code ignored;
        std::filesystem::remove(hidden_, ignored);
    }
}

bool AacFileWriter::write(const PcmBuffer& buffer) noexcept {
    if (closing_.load(std::memory_order_relaxed) || buffer.format != SampleFormat::float32 ||
        !buffer.floatChannelData || buffer.channelCount != static_cast<std::uint32_t>(format_.channelCount) ||
        buffer.sampleRate != format_.sampleRate) {
        refused_.fetch_add(1, std::memory_order_relaxed);
        return false;
    }
    const std::uint64_t channels = buffer.channelCount;
    const std::uint64_t needed = static_cast<std::uint64_t>(buffer.frameLength) * channels;
    const auto w = written_.load(std::memory_order_relaxed);
    const auto r = read_.load(std::memory_order_acquire);
    // All or nothing: with 960000 slots, w at 1000000 and r at 100000, 60000 are free, and a
    // buffer of 1024 stereo frames needs 2048.
    if (ringSamples_ - (w - r) < needed) {
        refused_.fetch_add(1, std::memory_order_relaxed);
        return false;
    }
    std::uint64_t at = w;
    for (std::uint32_t i = 0; i < buffer.frameLength; ++i)
        for (std::uint32_t c = 0; c < buffer.channelCount; ++c) ring_[at++ % ringSamples_] = buffer.sample(c, i);
    // Stored only after the samples are in place; the encoder thread reads as far as this count.
    written_.store(w + needed, std::memory_order_release);
    wake_.fetch_add(1, std::memory_order_release);
    wake_.notify_one();
    return true;
}

void AacFileWriter::run() {
    auto& e = *encoder_;
    const auto channels = static_cast<std::uint64_t>(format_.channelCount);
    const auto frameSize = static_cast<std::uint64_t>(e.frame->nb_samples);
    const bool smallLastFrame = (e.codec->codec->capabilities & AV_CODEC_CAP_SMALL_LAST_FRAME) != 0;
    bool ok = true;
    while (true) {
        // Read before the other counters: a write or close that comes after this load changes
        // wake_, so the wait below returns at once instead of missing it.
        const auto seen = wake_.load(std::memory_order_acquire);
        const bool closing = closing_.load(std::memory_order_acquire);
        const auto r = read_.load(std::memory_order_relaxed);
        // In frames, not samples. With 2500 waiting, two rounds of 1024 are encoded, and the last
        // 452 wait for more audio or for closing.
        const auto available = (written_.load(std::memory_order_acquire) - r) / channels;
        if (available >= frameSize || (closing && available > 0)) {
            std::uint64_t frames = std::min(available, frameSize);
            // The encoder may still refer to the previous frame's samples; this gives the frame
            // fresh planes in that case.
            if (ok && detail::ffmpeg().av_frame_make_writable(e.frame) < 0) ok = false;
            if (ok) {
                // A short last frame is padded with silence when the encoder takes only full ones.
                const std::uint64_t sent = frames < frameSize && !smallLastFrame ? frameSize : frames;
                for (std::uint64_t c = 0; c < channels; ++c) {
                    auto* plane = reinterpret_cast<float*>(e.frame->extended_data[c]);
                    // Splits the interleaved samples into planes: in stereo with r at 2048, frame
                    // 3 of channel 1 comes from slot 2048 + 3 * 2 + 1 = 2055.
                    for (std::uint64_t i = 0; i < frames; ++i) plane[i] = ring_[(r + i * channels + c) % ringSamples_];
                    for (std::uint64_t i = frames; i < sent; ++i) plane[i] = 0;
                }
                e.frame->nb_samples = static_cast<int>(sent);
                e.frame->pts = e.pts;
                e.pts += static_cast<std::int64_t>(sent);
                if (!e.send(e.frame)) {
                    ok = false;
                    audioLog().error("The recording could not be encoded.");
                }
                // Back to the full size, by which av_frame_make_writable would allocate new
                // planes.
                e.frame->nb_samples = static_cast<int>(frameSize);
                encoded_.fetch_add(frames, std::memory_order_relaxed);
            }
            // Frees the slots once they are copied out. This happens after a failure too, so the
            // ring keeps draining and the loop can still end.
            read_.store(r + frames * channels, std::memory_order_release);
            continue;
        }
        if (closing) break;
        wake_.wait(seen, std::memory_order_acquire);
    }
    // The null frame drains the packets the encoder held back; they must be written before the
    // trailer.
    if (ok && !e.send(nullptr)) ok = false;
    if (ok && detail::ffmpeg().av_write_trailer(e.container) < 0) ok = false;
    if (ok) detail::ffmpeg().avio_flush(e.io);
    if (!ok) failed_.store(true, std::memory_order_release);
}

void AacFileWriter::finish() {
    if (finished_ || !thread_.joinable()) return;
    closing_.store(true, std::memory_order_release);
    wake_.fetch_add(1, std::memory_order_release);
    wake_.notify_one();
    thread_.join();
    const int fd = encoder_->fd;
    // Synced before the rename, so that the final name does not come to stand for data that has
    // not reached the disk.
    const bool synced = fd >= 0 && ::fsync(fd) == 0;
    if (failed_.load(std::memory_order_acquire) || !synced)
        throw AacEncoderError(AacEncoderErrorCode::writeFailed, "The recording could not be written.");
    encoder_.reset();
    std::error_code error;
    std::filesystem::rename(hidden_, path_, error);
    if (error)
        throw AacEncoderError(AacEncoderErrorCode::writeFailed, "The recording could not be saved: " + error.message());
    // Set only after the rename, so that the destructor removes the hidden file if the move
    // failed.
    finished_ = true;
}

}  // namespace tovu::platform
