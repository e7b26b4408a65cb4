#include "TovuPlatform/audio/AudioFile.h"

#include "TovuPlatform/libraries/MediaLibraries.h"

#include "TovuPlatform/audio/MediaInput.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/dict.h>
#include <libavutil/log.h>
#include <libavutil/mathematics.h>
#include <libavutil/mem.h>
#include <libavutil/opt.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <limits>
#include <numeric>
#include <string_view>

namespace tovu::platform {
namespace {

constexpr int largestChannelCount = 64;
constexpr int largestSampleRate = 768000;
// A damaged frame here and there is skipped; a stream that yields nothing but errors is broken.
constexpr int mostConsecutiveBadPackets = 64;
// Over a day of 48 kHz audio; a file of more (or of tiny made-up frames) is read without an index.
constexpr std::size_t largestIndexedFrames = 4'500'000;

[[noreturn]] void fail(AudioFileErrorCode code, const std::string& message) { throw AudioFileError(code, message); }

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
        // The headers are read from large blocks: a file of an hour holds some 170,000 frames.
        std::vector<std::uint8_t> block(1 << 20);
        std::int64_t blockStart = 0;
        std::int64_t blockEnd = 0;
        const auto bytesAt = [&](std::int64_t offset, std::int64_t count) -> const std::uint8_t* {
            if (offset < blockStart || offset + count > blockEnd) {
                ssize_t got = -1;
                do {
                    got = ::pread(fd, block.data(), block.size(), static_cast<off_t>(offset));
                } while (got < 0 && errno == EINTR);
                blockStart = offset;
                blockEnd = offset + std::max<ssize_t>(got, 0);
                if (offset + count > blockEnd) return nullptr;
            }
            return block.data() + (offset - blockStart);
        };
        std::int64_t offset = 0;
        std::int64_t samples = 0;
        int rateIndex = -1;
        // ID3 tags may stand in front of the first frame.
        if (const auto* tag = bytesAt(0, 10); tag && tag[0] == 'I' && tag[1] == 'D' && tag[2] == '3') {
            offset = 10 + ((std::int64_t(tag[6] & 0x7f) << 21) | (std::int64_t(tag[7] & 0x7f) << 14) |
                           (std::int64_t(tag[8] & 0x7f) << 7) | std::int64_t(tag[9] & 0x7f));
        }
        for (;;) {
            if (offset == size) complete = !offsets.empty();
            const std::uint8_t* header = offset + 7 > size ? nullptr : bytesAt(offset, 7);
            if (header == nullptr) return;
            if (header[0] != 0xff || (header[1] & 0xf6) != 0xf0) return;
            const int frameRate = (header[2] >> 2) & 0x0f;
            if (rateIndex < 0) rateIndex = frameRate;
            if (frameRate != rateIndex) return;
            const std::int64_t length =
                (std::int64_t(header[3] & 0x03) << 11) | (std::int64_t(header[4]) << 3) | (header[5] >> 5);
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
    // First, so that it closes after the decoder that reads from it.
    MediaInput input;
    int fd = -1;
    AVFormatContext* format = nullptr;
    const AVCodec* codec = nullptr;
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
    std::vector<const std::uint8_t*> planePointers;
    std::int64_t framesHandedOut = 0;
    bool draining = false;
    bool finished = false;
    bool isADTS = false;
    AdtsIndex index;
    // Other containers seek by their timestamps: the one the first sample a decode from the start
    // gives stands at, and the one of the first packet (before it when the codec primes).
    std::int64_t timeOrigin = 0;
    std::int64_t firstPacketTime = 0;
    // Samples (file rate) a lossy decoder needs decoded before a point to give there what it gives
    // when decoding from the start.
    std::int64_t decoderRunUp = 0;
    // After a seek, decoded samples before `feedFrom` (file rate) only settle the decoder and are
    // not converted. `nextSample` is where the next decoded frame starts; a frame's timestamp
    // tells it where the container has them.
    bool runningUp = false;
    std::int64_t feedFrom = 0;
    std::int64_t nextSample = 0;
    bool framesCarryTime = false;

    ~State() {
        detail::ffmpeg().swr_free(&converter);
        detail::ffmpeg().av_frame_free(&frame);
        detail::ffmpeg().av_packet_free(&packet);
        detail::ffmpeg().avcodec_free_context(&decoder);
        detail::ffmpeg().av_channel_layout_uninit(&outputLayout);
        detail::ffmpeg().av_channel_layout_uninit(&converterInputLayout);
    }

    std::size_t pendingFrames() const { return pending.size() / static_cast<std::size_t>(outputFormat.channelCount); }

    void setUpConverter(const AVFrame& input) {
        AVChannelLayout inputLayout{};
        if (input.ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || input.ch_layout.nb_channels <= 0) {
            detail::ffmpeg().av_channel_layout_default(
                &inputLayout, input.ch_layout.nb_channels > 0 ? input.ch_layout.nb_channels : fileFormat.channelCount);
        } else if (detail::ffmpeg().av_channel_layout_copy(&inputLayout, &input.ch_layout) < 0) {
            fail(AudioFileErrorCode::decodingFailed, "The audio converter could not be set up.");
        }
        if (!usableFormat(input.sample_rate, inputLayout.nb_channels)) {
            detail::ffmpeg().av_channel_layout_uninit(&inputLayout);
            fail(AudioFileErrorCode::decodingFailed, "The audio stream changed to a format that cannot be read.");
        }
        detail::ffmpeg().swr_free(&converter);
        const int made = detail::ffmpeg().swr_alloc_set_opts2(
            &converter, &outputLayout, AV_SAMPLE_FMT_FLT, static_cast<int>(outputFormat.sampleRate), &inputLayout,
            static_cast<AVSampleFormat>(input.format), input.sample_rate, 0, nullptr);
        if (made < 0 || converter == nullptr || detail::ffmpeg().swr_init(converter) < 0) {
            detail::ffmpeg().av_channel_layout_uninit(&inputLayout);
            fail(AudioFileErrorCode::decodingFailed, "The audio converter could not be set up.");
        }
        detail::ffmpeg().av_channel_layout_uninit(&converterInputLayout);
        converterInputLayout = inputLayout;
        converterInputRate = input.sample_rate;
        converterInputSampleFormat = input.format;
    }

    bool converterFits(const AVFrame& input) const {
        if (converter == nullptr || input.sample_rate != converterInputRate ||
            input.format != converterInputSampleFormat) {
            return false;
        }
        if (input.ch_layout.order == AV_CHANNEL_ORDER_UNSPEC) {
            return input.ch_layout.nb_channels == converterInputLayout.nb_channels;
        }
        return detail::ffmpeg().av_channel_layout_compare(&input.ch_layout, &converterInputLayout) == 0;
    }

    // Runs samples (or, with none, the converter's delayed tail) through the converter into
    // `pending`.
    void convert(const std::uint8_t** input, int inputFrames) {
        const int room = detail::ffmpeg().swr_get_out_samples(converter, inputFrames);
        if (room < 0) fail(AudioFileErrorCode::decodingFailed, "The audio could not be converted.");
        if (room == 0) return;
        converted.resize(static_cast<std::size_t>(room) * static_cast<std::size_t>(outputFormat.channelCount));
        std::uint8_t* output[] = {reinterpret_cast<std::uint8_t*>(converted.data())};
        const int made = detail::ffmpeg().swr_convert(converter, output, room, input, inputFrames);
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

    // A decoder in the state it has before its first packet. Frames carry timestamps in the
    // stream's time base, moved on by the priming they drop.
    bool openDecoder() {
        detail::ffmpeg().avcodec_free_context(&decoder);
        decoder = detail::ffmpeg().avcodec_alloc_context3(codec);
        if (decoder == nullptr ||
            detail::ffmpeg().avcodec_parameters_to_context(decoder, format->streams[stream]->codecpar) < 0)
            return false;
        decoder->pkt_timebase = format->streams[stream]->time_base;
        return detail::ffmpeg().avcodec_open2(decoder, codec, nullptr) >= 0;
    }

    // Positions the demuxer so that decoding settles before file sample `sample`: two ADTS frames
    // before the one holding it, since the first decoded frame lacks its predecessor's overlap.
    bool seekThroughIndex(std::int64_t sample) {
        const auto found = std::upper_bound(index.firstSamples.begin(), index.firstSamples.end(), sample);
        const auto k = std::max<std::ptrdiff_t>(0, (found - index.firstSamples.begin()) - 1);
        const auto from = static_cast<std::size_t>(std::max<std::ptrdiff_t>(0, k - 2));
        if (detail::ffmpeg().av_seek_frame(format, stream, index.offsets[from], AVSEEK_FLAG_BYTE) < 0) return false;
        nextSample = index.firstSamples[from];
        framesCarryTime = false;
        return true;
    }

    // Positions the demuxer through the container's own table (MPEG-4's sample table, the fixed
    // frames of PCM in WAV and CAF) on the packet at or before the run-up to file sample `sample`;
    // near the start, on the first packet, so that priming is dropped as when reading from there.
    bool seekByTime(std::int64_t sample) {
        const AVStream* audio = format->streams[stream];
        const auto rate = static_cast<int>(fileFormat.sampleRate);
        const std::int64_t runUpFrom = std::max<std::int64_t>(0, sample - decoderRunUp);
        std::int64_t target = timeOrigin + detail::ffmpeg().av_rescale_q_rnd(runUpFrom, AVRational{1, rate},
                                                                             audio->time_base, AV_ROUND_DOWN);
        if (runUpFrom == 0 || target < firstPacketTime) target = firstPacketTime;
        if (detail::ffmpeg().av_seek_frame(format, stream, target, AVSEEK_FLAG_BACKWARD) < 0) return false;
        // Where a frame without a timestamp is taken to start.
        nextSample = runUpFrom;
        framesCarryTime = true;
        return true;
    }

    // How many of a frame's samples come before `feedFrom` (all of them while the run-up lasts);
    // ends the run-up at the frame that reaches it.
    int runUpSamples(const AVFrame& decoded) {
        std::int64_t at = nextSample;
        if (framesCarryTime && decoded.best_effort_timestamp != AV_NOPTS_VALUE && decoded.sample_rate > 0) {
            at = detail::ffmpeg().av_rescale_q(decoded.best_effort_timestamp - timeOrigin,
                                               format->streams[stream]->time_base, AVRational{1, decoded.sample_rate});
        }
        nextSample = at + decoded.nb_samples;
        if (nextSample <= feedFrom) return decoded.nb_samples;
        runningUp = false;
        return static_cast<int>(std::clamp<std::int64_t>(feedFrom - at, 0, decoded.nb_samples));
    }

    // The frame's sample planes from sample `first` on.
    const std::uint8_t** samplesFrom(const AVFrame& decoded, int first) {
        const auto sampleFormat = static_cast<AVSampleFormat>(decoded.format);
        const bool planar = detail::ffmpeg().av_sample_fmt_is_planar(sampleFormat) != 0;
        const int planes = planar ? decoded.ch_layout.nb_channels : 1;
        const std::ptrdiff_t step = static_cast<std::ptrdiff_t>(first) *
                                    detail::ffmpeg().av_get_bytes_per_sample(sampleFormat) *
                                    (planar ? 1 : decoded.ch_layout.nb_channels);
        planePointers.resize(static_cast<std::size_t>(std::max(planes, 1)));
        for (int p = 0; p < planes; ++p) planePointers[static_cast<std::size_t>(p)] = decoded.extended_data[p] + step;
        return planePointers.data();
    }

    // Moves the decoder on by one step: a frame converted, a packet fed, or the end reached.
    void decodeStep() {
        const int received = detail::ffmpeg().avcodec_receive_frame(decoder, frame);
        if (received == 0) {
            const int skipped = runningUp ? runUpSamples(*frame) : 0;
            if (frame->nb_samples > skipped) {
                if (!converterFits(*frame)) {
                    flushConverter();
                    setUpConverter(*frame);
                }
                convert(samplesFrom(*frame, skipped), frame->nb_samples - skipped);
            }
            detail::ffmpeg().av_frame_unref(frame);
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
            const int read = detail::ffmpeg().av_read_frame(format, packet);
            if (read == AVERROR_EOF || (read == AVERROR(EIO) && detail::ffmpeg().avio_feof(format->pb))) {
                draining = true;
                detail::ffmpeg().avcodec_send_packet(decoder, nullptr);
                return;
            }
            if (read < 0) fail(AudioFileErrorCode::decodingFailed, "The audio file could not be read to its end.");
            if (packet->stream_index != stream) {
                detail::ffmpeg().av_packet_unref(packet);
                continue;
            }
            const int sent = detail::ffmpeg().avcodec_send_packet(decoder, packet);
            detail::ffmpeg().av_packet_unref(packet);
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
    if (s.isADTS) {
        if (!s.index.built) s.index.build(s.fd);
        if (s.index.offsets.empty()) return false;
    }
    frame = std::max<std::int64_t>(frame, 0);
    // The converter starts afresh at `feedFrom` (file rate), which is output frame
    // `outputAtFeed`. A resampler steps through the input in exact fractions, so one started at a
    // multiple of `period` (where the two rates meet on whole samples) and fed long enough before
    // the point gives there exactly what it gives when running from the start.
    const auto in = static_cast<std::int64_t>(s.fileFormat.sampleRate);
    const auto out = static_cast<std::int64_t>(s.outputFormat.sampleRate);
    std::int64_t feedFrom = frame;
    std::int64_t outputAtFeed = frame;
    if (in != out) {
        const std::int64_t divisor = std::gcd(in, out);
        const std::int64_t period = in / divisor;
        // Well beyond the reach of the converter's filter, which widens as it lowers the rate.
        const std::int64_t reach = 256 * ((in + out - 1) / out);
        const std::int64_t sample = frame / out * in + frame % out * in / out;
        feedFrom = sample > reach ? (sample - reach) / period * period : 0;
        outputAtFeed = feedFrom / period * (out / divisor);
    }
    if (!(s.isADTS ? s.seekThroughIndex(feedFrom) : s.seekByTime(feedFrom))) return false;
    // A fresh decoder rather than a flushed one: a flush keeps state that shapes later frames
    // (the noise generator of AAC's noise substitution), so a seek to the start would not decode
    // as the first read does.
    if (!s.openDecoder()) fail(AudioFileErrorCode::decodingFailed, "The audio stream could not be decoded.");
    detail::ffmpeg().swr_free(&s.converter);
    s.converterInputRate = 0;
    s.pending.clear();
    s.draining = false;
    s.finished = false;
    s.runningUp = true;
    s.feedFrom = feedFrom;
    s.framesHandedOut = frame;
    auto discard = static_cast<std::size_t>(frame - outputAtFeed);
    while (discard > 0) {
        while (s.pendingFrames() == 0 && !s.finished) s.decodeStep();
        const std::size_t dropped = std::min(discard, s.pendingFrames());
        if (dropped == 0) break;
        s.pending.erase(s.pending.begin(),
                        s.pending.begin() + static_cast<std::ptrdiff_t>(dropped) * s.outputFormat.channelCount);
        discard -= dropped;
    }
    return true;
}

AudioFileReader::AudioFileReader(const std::filesystem::path& path, std::optional<AudioFormat> output,
                                 AudioContainers containers)
    : state_(std::make_unique<State>()) {
    State& s = *state_;
    if (output && !usableFormat(output->sampleRate, output->channelCount)) {
        fail(AudioFileErrorCode::invalidFormat, "The requested audio format cannot be produced.");
    }
    const std::string name = path.filename().string();
    switch (s.input.open(
        path, containers == AudioContainers::embeddedMedia ? embeddedMediaContainers : recordingContainers)) {
        case MediaInput::Failure::none:
            break;
        case MediaInput::Failure::cannotOpen:
            fail(AudioFileErrorCode::cannotOpen, "The audio file “" + name + "” could not be opened.");
        case MediaInput::Failure::notRegularFile:
            fail(AudioFileErrorCode::notRegularFile, "“" + name + "” is not an audio file.");
        case MediaInput::Failure::unsupportedFormat:
            fail(AudioFileErrorCode::unsupportedFormat, "“" + name + "” is not an audio file that can be read.");
        case MediaInput::Failure::outOfMemory:
            fail(AudioFileErrorCode::decodingFailed, "Out of memory while opening the audio file.");
        case MediaInput::Failure::librariesUnavailable:
            fail(AudioFileErrorCode::decodingFailed, "The audio libraries cannot be loaded.");
    }
    s.fd = s.input.descriptor();
    s.format = s.input.format();
    const AVCodec* codec = nullptr;
    s.stream = detail::ffmpeg().av_find_best_stream(s.format, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
    if (s.stream < 0 || codec == nullptr) {
        fail(AudioFileErrorCode::noAudio, "“" + path.filename().string() + "” holds no audio that can be read.");
    }
    const AVCodecParameters* parameters = s.format->streams[s.stream]->codecpar;
    s.codec = codec;
    if (!s.openDecoder())
        fail(AudioFileErrorCode::noAudio, "“" + path.filename().string() + "” holds no audio that can be read.");
    s.fileFormat = {static_cast<double>(s.decoder->sample_rate), s.decoder->ch_layout.nb_channels};
    if (!usableFormat(s.fileFormat.sampleRate, s.fileFormat.channelCount)) {
        fail(AudioFileErrorCode::noAudio, "“" + path.filename().string() + "” holds no audio that can be read.");
    }
    s.outputFormat = output ? *output : s.fileFormat;
    s.isADTS = std::string_view(s.format->iformat->name) == "aac";
    {
        AVStream* audio = s.format->streams[s.stream];
        s.timeOrigin = audio->start_time != AV_NOPTS_VALUE ? audio->start_time : 0;
        const AVIndexEntry* first = detail::ffmpeg().avformat_index_get_entries_count(audio) > 0
                                        ? detail::ffmpeg().avformat_index_get_entry(audio, 0)
                                        : nullptr;
        s.firstPacketTime = first ? std::min(first->timestamp, s.timeOrigin) : s.timeOrigin;
        // A lossy decoder overlaps each frame with the one before; PCM and lossless codecs start clean.
        const AVCodecDescriptor* descriptor = detail::ffmpeg().avcodec_descriptor_get(parameters->codec_id);
        if (descriptor == nullptr || (descriptor->props & AV_CODEC_PROP_LOSSY) != 0) {
            s.decoderRunUp = std::max<std::int64_t>(parameters->seek_preroll,
                                                    2 * (parameters->frame_size > 0 ? parameters->frame_size : 2048));
        }
    }
    detail::ffmpeg().av_channel_layout_default(&s.outputLayout, s.outputFormat.channelCount);
    s.packet = detail::ffmpeg().av_packet_alloc();
    s.frame = detail::ffmpeg().av_frame_alloc();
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

AudioChunk readWholeAudioFile(const std::filesystem::path& path, std::optional<AudioFormat> output,
                              AudioContainers containers) {
    AudioFileReader reader(path, output, containers);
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
