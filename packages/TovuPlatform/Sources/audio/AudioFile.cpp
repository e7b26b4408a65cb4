#include "TovuPlatform/audio/AudioFile.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/dict.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <limits>
#include <mutex>
#include <string_view>

namespace tovu::platform {
namespace {

// The containers recordings come in; FFmpeg matches this against each demuxer's list of names.
constexpr const char* acceptedContainers = "aac,mov,m4a,caf,wav";
constexpr int largestChannelCount = 64;
constexpr int largestSampleRate = 768000;
constexpr int ioBufferSize = 64 * 1024;
// A damaged frame here and there is skipped; a stream that yields nothing but errors is broken.
constexpr int mostConsecutiveBadPackets = 64;
// Over a day of 48 kHz audio; a file of more (or of tiny made-up frames) is read without an index.
constexpr std::size_t largestIndexedFrames = 4'500'000;

[[noreturn]] void fail(AudioFileErrorCode code, const std::string& message) { throw AudioFileError(code, message); }

void quietLibraryLogging() {
    static std::once_flag quieted;
    std::call_once(quieted, [] { av_log_set_level(AV_LOG_QUIET); });
}

int readFromDescriptor(void* opaque, std::uint8_t* buffer, int size) {
    const int fd = *static_cast<int*>(opaque);
    for (;;) {
        const ssize_t got = ::read(fd, buffer, static_cast<std::size_t>(size));
        if (got > 0) return static_cast<int>(got);
        if (got == 0) return AVERROR_EOF;
        if (errno != EINTR) return AVERROR(errno);
    }
}

std::int64_t seekDescriptor(void* opaque, std::int64_t offset, int whence) {
    const int fd = *static_cast<int*>(opaque);
    if (whence & AVSEEK_SIZE) {
        struct stat status {};
        if (::fstat(fd, &status) != 0) return AVERROR(errno);
        return status.st_size;
    }
    const off_t moved = ::lseek(fd, static_cast<off_t>(offset), whence & ~AVSEEK_FORCE);
    return moved < 0 ? AVERROR(errno) : moved;
}

// Demuxers may try to open further files (references inside a movie, playlists); none is ever
// allowed, whatever the protocol list says.
int refuseNestedOpen(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**) { return AVERROR(EPERM); }

// Where each ADTS frame of a file begins and which sample it starts with, read from the frame
// headers alone. The walk stops at the first header that does not fit (damage, trailing bytes),
// so the index covers the file up to there.
struct AdtsIndex {
    std::vector<std::int64_t> offsets;
    std::vector<std::int64_t> firstSamples;
    std::int64_t totalSamples = 0;
    // The walk reached the file's end exactly.
    bool complete = false;
    bool built = false;

    void build(int fd) {
        built = true;
        struct stat status {};
        if (::fstat(fd, &status) != 0) return;
        const std::int64_t size = status.st_size;
        std::int64_t offset = 0;
        std::int64_t samples = 0;
        int rateIndex = -1;
        // ID3 tags may stand in front of the first frame.
        std::uint8_t tag[10];
        if (::pread(fd, tag, sizeof tag, 0) == static_cast<ssize_t>(sizeof tag) && tag[0] == 'I' && tag[1] == 'D' && tag[2] == '3') {
            offset = 10 + ((std::int64_t(tag[6] & 0x7f) << 21) | (std::int64_t(tag[7] & 0x7f) << 14) |
                           (std::int64_t(tag[8] & 0x7f) << 7) | std::int64_t(tag[9] & 0x7f));
        }
        for (;;) {
            std::uint8_t header[7];
            if (offset == size) complete = !offsets.empty();
            if (offset + 7 > size || ::pread(fd, header, sizeof header, static_cast<off_t>(offset)) != static_cast<ssize_t>(sizeof header)) {
                return;
            }
            if (header[0] != 0xff || (header[1] & 0xf6) != 0xf0) return;
            const int frameRate = (header[2] >> 2) & 0x0f;
            if (rateIndex < 0) rateIndex = frameRate;
            if (frameRate != rateIndex) return;
            const std::int64_t length = (std::int64_t(header[3] & 0x03) << 11) | (std::int64_t(header[4]) << 3) | (header[5] >> 5);
            if (length < 7 || offsets.size() >= largestIndexedFrames) return;
            offsets.push_back(offset);
            firstSamples.push_back(samples);
            samples += 1024 * ((header[6] & 0x03) + 1);
            totalSamples = samples;
            offset += length;
        }
    }
};

bool usableFormat(double rate, int channels) {
    return std::isfinite(rate) && rate >= 1 && rate <= largestSampleRate && channels >= 1 &&
           channels <= largestChannelCount;
}

}  // namespace

struct AudioFileReader::State {
    int fd = -1;
    AVIOContext* io = nullptr;
    AVFormatContext* format = nullptr;
    AVCodecContext* decoder = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    SwrContext* converter = nullptr;
    int stream = -1;
    AudioFormat fileFormat;
    AudioFormat outputFormat;
    AVChannelLayout outputLayout{};
    // Layout and rate the converter was set up for; a stream that changes them gets a new one.
    AVChannelLayout converterInputLayout{};
    int converterInputRate = 0;
    int converterInputSampleFormat = -1;
    std::vector<float> pending;
    std::vector<float> converted;
    std::int64_t framesHandedOut = 0;
    bool draining = false;
    bool finished = false;
    bool isADTS = false;
    AdtsIndex index;

    ~State() {
        swr_free(&converter);
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&decoder);
        avformat_close_input(&format);
        if (io != nullptr) {
            av_freep(&io->buffer);
            avio_context_free(&io);
        }
        av_channel_layout_uninit(&outputLayout);
        av_channel_layout_uninit(&converterInputLayout);
        if (fd >= 0) ::close(fd);
    }

    std::size_t pendingFrames() const { return pending.size() / static_cast<std::size_t>(outputFormat.channelCount); }

    void setUpConverter(const AVFrame& input) {
        AVChannelLayout inputLayout{};
        if (input.ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || input.ch_layout.nb_channels <= 0) {
            av_channel_layout_default(&inputLayout, input.ch_layout.nb_channels > 0 ? input.ch_layout.nb_channels
                                                                                     : fileFormat.channelCount);
        } else if (av_channel_layout_copy(&inputLayout, &input.ch_layout) < 0) {
            fail(AudioFileErrorCode::decodingFailed, "The audio converter could not be set up.");
        }
        if (!usableFormat(input.sample_rate, inputLayout.nb_channels)) {
            av_channel_layout_uninit(&inputLayout);
            fail(AudioFileErrorCode::decodingFailed, "The audio stream changed to a format that cannot be read.");
        }
        swr_free(&converter);
        const int made = swr_alloc_set_opts2(&converter, &outputLayout, AV_SAMPLE_FMT_FLT,
                                             static_cast<int>(outputFormat.sampleRate), &inputLayout,
                                             static_cast<AVSampleFormat>(input.format), input.sample_rate, 0, nullptr);
        if (made < 0 || converter == nullptr || swr_init(converter) < 0) {
            av_channel_layout_uninit(&inputLayout);
            fail(AudioFileErrorCode::decodingFailed, "The audio converter could not be set up.");
        }
        av_channel_layout_uninit(&converterInputLayout);
        converterInputLayout = inputLayout;
        converterInputRate = input.sample_rate;
        converterInputSampleFormat = input.format;
    }

    bool converterFits(const AVFrame& input) const {
        if (converter == nullptr || input.sample_rate != converterInputRate || input.format != converterInputSampleFormat) {
            return false;
        }
        if (input.ch_layout.order == AV_CHANNEL_ORDER_UNSPEC) {
            return input.ch_layout.nb_channels == converterInputLayout.nb_channels;
        }
        return av_channel_layout_compare(&input.ch_layout, &converterInputLayout) == 0;
    }

    // Runs samples (or, with none, the converter's delayed tail) through the converter into
    // `pending`.
    void convert(const std::uint8_t** input, int inputFrames) {
        const int room = swr_get_out_samples(converter, inputFrames);
        if (room < 0) fail(AudioFileErrorCode::decodingFailed, "The audio could not be converted.");
        if (room == 0) return;
        converted.resize(static_cast<std::size_t>(room) * static_cast<std::size_t>(outputFormat.channelCount));
        std::uint8_t* output[] = {reinterpret_cast<std::uint8_t*>(converted.data())};
        const int made = swr_convert(converter, output, room, input, inputFrames);
        if (made < 0) fail(AudioFileErrorCode::decodingFailed, "The audio could not be converted.");
        pending.insert(pending.end(), converted.begin(),
                       converted.begin() + static_cast<std::ptrdiff_t>(made) * outputFormat.channelCount);
    }

    void flushConverter() {
        if (converter == nullptr) return;
        for (;;) {
            const std::size_t before = pending.size();
            convert(nullptr, 0);
            if (pending.size() == before) return;
        }
    }

    // Moves the decoder on by one step: a frame converted, a packet fed, or the end reached.
    void decodeStep() {
        const int received = avcodec_receive_frame(decoder, frame);
        if (received == 0) {
            if (frame->nb_samples > 0) {
                if (!converterFits(*frame)) {
                    flushConverter();
                    setUpConverter(*frame);
                }
                convert(const_cast<const std::uint8_t**>(frame->extended_data), frame->nb_samples);
            }
            av_frame_unref(frame);
            return;
        }
        if (received == AVERROR_EOF) {
            flushConverter();
            finished = true;
            return;
        }
        if (received != AVERROR(EAGAIN)) {
            fail(AudioFileErrorCode::decodingFailed, "The audio stream could not be decoded.");
        }
        if (draining) {
            // A decoder that wants more input after being told the input ended has nothing left.
            flushConverter();
            finished = true;
            return;
        }
        int badPackets = 0;
        for (;;) {
            const int read = av_read_frame(format, packet);
            if (read == AVERROR_EOF || (read == AVERROR(EIO) && avio_feof(format->pb))) {
                draining = true;
                avcodec_send_packet(decoder, nullptr);
                return;
            }
            if (read < 0) fail(AudioFileErrorCode::decodingFailed, "The audio file could not be read to its end.");
            if (packet->stream_index != stream) {
                av_packet_unref(packet);
                continue;
            }
            const int sent = avcodec_send_packet(decoder, packet);
            av_packet_unref(packet);
            if (sent == 0 || sent == AVERROR(EAGAIN)) return;
            if (++badPackets > mostConsecutiveBadPackets) {
                fail(AudioFileErrorCode::decodingFailed, "The audio stream could not be decoded.");
            }
        }
    }
};

std::optional<std::int64_t> AudioFileReader::indexedFrameCount() {
    State& s = *state_;
    if (!s.isADTS) return std::nullopt;
    if (!s.index.built) s.index.build(s.fd);
    if (!s.index.complete) return std::nullopt;
    return static_cast<std::int64_t>(
        std::llround(static_cast<double>(s.index.totalSamples) * s.outputFormat.sampleRate / s.fileFormat.sampleRate));
}

bool AudioFileReader::seek(std::int64_t frame) {
    State& s = *state_;
    if (!s.isADTS) return false;
    if (!s.index.built) s.index.build(s.fd);
    if (s.index.offsets.empty()) return false;
    frame = std::max<std::int64_t>(frame, 0);
    const double ratio = s.fileFormat.sampleRate / s.outputFormat.sampleRate;
    const auto sample = static_cast<std::int64_t>(std::floor(static_cast<double>(frame) * ratio));
    const auto found = std::upper_bound(s.index.firstSamples.begin(), s.index.firstSamples.end(), sample);
    const auto k = std::max<std::ptrdiff_t>(0, (found - s.index.firstSamples.begin()) - 1);
    // Two frames of run-up: the first decoded frame lacks its predecessor's overlap.
    const auto from = static_cast<std::size_t>(std::max<std::ptrdiff_t>(0, k - 2));
    if (av_seek_frame(s.format, s.stream, s.index.offsets[from], AVSEEK_FLAG_BYTE) < 0) return false;
    avcodec_flush_buffers(s.decoder);
    swr_free(&s.converter);
    s.converterInputRate = 0;
    s.pending.clear();
    s.draining = false;
    s.finished = false;
    const auto resumesAt =
        static_cast<std::int64_t>(std::llround(static_cast<double>(s.index.firstSamples[from]) / ratio));
    auto discard = static_cast<std::size_t>(std::max<std::int64_t>(0, frame - resumesAt));
    s.framesHandedOut = frame;
    while (discard > 0) {
        while (s.pendingFrames() == 0 && !s.finished) s.decodeStep();
        const std::size_t dropped = std::min(discard, s.pendingFrames());
        if (dropped == 0) break;
        s.pending.erase(s.pending.begin(), s.pending.begin() + static_cast<std::ptrdiff_t>(dropped) * s.outputFormat.channelCount);
        discard -= dropped;
    }
    return true;
}

AudioFileReader::AudioFileReader(const std::filesystem::path& path, std::optional<AudioFormat> output)
    : state_(std::make_unique<State>()) {
    quietLibraryLogging();
    State& s = *state_;
    if (output && !usableFormat(output->sampleRate, output->channelCount)) {
        fail(AudioFileErrorCode::invalidFormat, "The requested audio format cannot be produced.");
    }
    // Non-blocking, so that opening a FIFO does not wait for a writer; the descriptor is checked
    // before anything reads from it.
    s.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (s.fd < 0) {
        fail(AudioFileErrorCode::cannotOpen, "The audio file “" + path.filename().string() + "” could not be opened.");
    }
    struct stat status {};
    if (::fstat(s.fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        fail(AudioFileErrorCode::notRegularFile, "“" + path.filename().string() + "” is not an audio file.");
    }
    ::fcntl(s.fd, F_SETFL, ::fcntl(s.fd, F_GETFL) & ~O_NONBLOCK);

    auto* buffer = static_cast<std::uint8_t*>(av_malloc(ioBufferSize));
    if (buffer == nullptr) fail(AudioFileErrorCode::decodingFailed, "Out of memory while opening the audio file.");
    s.io = avio_alloc_context(buffer, ioBufferSize, 0, &s.fd, readFromDescriptor, nullptr, seekDescriptor);
    if (s.io == nullptr) {
        av_free(buffer);
        fail(AudioFileErrorCode::decodingFailed, "Out of memory while opening the audio file.");
    }
    s.format = avformat_alloc_context();
    if (s.format == nullptr) fail(AudioFileErrorCode::decodingFailed, "Out of memory while opening the audio file.");
    s.format->pb = s.io;
    s.format->flags |= AVFMT_FLAG_CUSTOM_IO;
    s.format->io_open = refuseNestedOpen;
    AVDictionary* options = nullptr;
    av_dict_set(&options, "format_whitelist", acceptedContainers, 0);
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    const std::string unsupported = "“" + path.filename().string() + "” is not an audio file that can be read.";
    // The name only helps the format guess; the bytes come from the descriptor.
    const int opened = avformat_open_input(&s.format, path.filename().c_str(), nullptr, &options);
    av_dict_free(&options);
    if (opened < 0) {
        s.format = nullptr;  // freed by the failed open
        fail(AudioFileErrorCode::unsupportedFormat, unsupported);
    }
    if (avformat_find_stream_info(s.format, nullptr) < 0) fail(AudioFileErrorCode::unsupportedFormat, unsupported);
    const AVCodec* codec = nullptr;
    s.stream = av_find_best_stream(s.format, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
    if (s.stream < 0 || codec == nullptr) {
        fail(AudioFileErrorCode::noAudio, "“" + path.filename().string() + "” holds no audio that can be read.");
    }
    const AVCodecParameters* parameters = s.format->streams[s.stream]->codecpar;
    s.decoder = avcodec_alloc_context3(codec);
    if (s.decoder == nullptr || avcodec_parameters_to_context(s.decoder, parameters) < 0 ||
        avcodec_open2(s.decoder, codec, nullptr) < 0) {
        fail(AudioFileErrorCode::noAudio, "“" + path.filename().string() + "” holds no audio that can be read.");
    }
    s.fileFormat = {static_cast<double>(s.decoder->sample_rate), s.decoder->ch_layout.nb_channels};
    if (!usableFormat(s.fileFormat.sampleRate, s.fileFormat.channelCount)) {
        fail(AudioFileErrorCode::noAudio, "“" + path.filename().string() + "” holds no audio that can be read.");
    }
    s.outputFormat = output ? *output : s.fileFormat;
    s.isADTS = std::string_view(s.format->iformat->name) == "aac";
    av_channel_layout_default(&s.outputLayout, s.outputFormat.channelCount);
    s.packet = av_packet_alloc();
    s.frame = av_frame_alloc();
    if (s.packet == nullptr || s.frame == nullptr) {
        fail(AudioFileErrorCode::decodingFailed, "Out of memory while opening the audio file.");
    }
}

AudioFileReader::~AudioFileReader() = default;

AudioFormat AudioFileReader::fileFormat() const { return state_->fileFormat; }

AudioFormat AudioFileReader::processingFormat() const { return state_->outputFormat; }

std::string AudioFileReader::containerName() const { return state_->format->iformat->name; }

std::optional<double> AudioFileReader::announcedDuration() const {
    const AVFormatContext* format = state_->format;
    if (format->duration > 0 && format->duration != AV_NOPTS_VALUE) {
        return static_cast<double>(format->duration) / AV_TIME_BASE;
    }
    const AVStream* stream = format->streams[state_->stream];
    if (stream->duration > 0 && stream->duration != AV_NOPTS_VALUE) {
        return static_cast<double>(stream->duration) * av_q2d(stream->time_base);
    }
    return std::nullopt;
}

std::int64_t AudioFileReader::framesRead() const { return state_->framesHandedOut; }

bool AudioFileReader::read(AudioChunk& chunk, std::size_t frames) {
    State& s = *state_;
    chunk.format = s.outputFormat;
    chunk.startFrame = s.framesHandedOut;
    chunk.samples.clear();
    chunk.frameCount = 0;
    if (frames == 0) return !(s.finished && s.pending.empty());
    while (s.pendingFrames() < frames && !s.finished) {
        s.decodeStep();
    }
    const std::size_t taken = std::min(frames, s.pendingFrames());
    if (taken == 0) return false;
    const auto count = static_cast<std::ptrdiff_t>(taken) * s.outputFormat.channelCount;
    chunk.samples.assign(s.pending.begin(), s.pending.begin() + count);
    s.pending.erase(s.pending.begin(), s.pending.begin() + count);
    chunk.frameCount = taken;
    s.framesHandedOut += static_cast<std::int64_t>(taken);
    return true;
}

AudioChunk readWholeAudioFile(const std::filesystem::path& path, std::optional<AudioFormat> output) {
    AudioFileReader reader(path, output);
    AudioChunk whole;
    whole.format = reader.processingFormat();
    AudioChunk chunk;
    while (reader.read(chunk, 65536)) {
        whole.samples.insert(whole.samples.end(), chunk.samples.begin(), chunk.samples.end());
        whole.frameCount += chunk.frameCount;
    }
    return whole;
}

}  // namespace tovu::platform
