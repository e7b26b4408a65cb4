// Recording playback work at real sizes:
// - the stored waveform of a 1-hour mono AAC recording and of a 1-hour two-track meeting, beside
//   `ffmpeg -i ... -f null -` decoding the same files (ratio = ours / ffmpeg; peak RSS as a
//   counter, which stays flat because tracks are decoded in 65,536-frame chunks);
// - the cached lookup, which reads waveform.json only;
// - the time to ready of the two 1-hour tracks: opened, prepared and positioned as a play request
//   loads them, at the start and 45 minutes in, beside ffmpeg opening both files at that point and
//   decoding a tenth of a second;
// - the time to ready of one 1-hour track in each container recordings come in (AAC in ADTS and
//   in MPEG-4, PCM in WAV and in CAF): opened, positioned 45 minutes in and its first tenth of a
//   second mixed, beside FFmpeg's own seek through libavformat in this process (opened, stream
//   info found, avformat_seek_file to the point as the ffmpeg program's -ss does, and decoded up to
//   a tenth of a second past it). Ours and the peer alternate; the medians of their thread CPU times
//   are compared (ratio = ours / FFmpeg), and `ffmpeg_program_ms` gives `ffmpeg -ss` with its
//   start-up for reference. Run it pinned to one core (taskset -c N);
// - rebuilding the table of notes that refer to recordings from 50,000 note entries.
#include "PeerRatio.h"
#include "ScratchFolder.h"

#include "TovuCore/Playback/RecordingWaveformComputation.h"
#include "TovuCore/Search/NoteRecordingEdges.h"
#include "TovuPlatform/audio/AudioMixer.h"

#include <benchmark/benchmark.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Fixture {
    tovu::bench::ScratchFolder folder{"tovu-bench-playback"};
    bool ready = false;
    Fixture() {
        const auto make = [&](const std::string& name, const std::string& source) {
            const std::string command = "ffmpeg -nostdin -loglevel error -y -f lavfi -i \"" + source +
                                        "\" -c:a aac -b:a 64k -f adts '" + (folder.path() / name).string() + "'";
            return std::system(command.c_str()) == 0;
        };
        const auto convert = [&](const std::string& from, const std::string& to, const std::string& codec) {
            const std::string command = "ffmpeg -nostdin -loglevel error -y -i '" + (folder.path() / from).string() +
                                        "' " + codec + " '" + (folder.path() / to).string() + "'";
            return std::system(command.c_str()) == 0;
        };
        ready = make("mic.aac", "sine=f=220:r=48000:d=3600,volume=0.5") &&
                make("system.aac", "anoisesrc=r=48000:d=3595:a=0.2");
        // The same sound in the other containers: the AAC frames moved into MPEG-4 as they are,
        // and decoded into 16-bit PCM.
        singles = ready && convert("mic.aac", "mic.m4a", "-c copy") &&
                  convert("mic.aac", "mic.wav", "-c:a pcm_s16le") &&
                  convert("mic.aac", "mic.caf", "-c:a pcm_s16le -f caf");
    }
    bool singles = false;
};

Fixture& fixture() {
    static Fixture made;
    return made;
}

double ffmpegSeconds(const std::string& files) {
    const auto start = Clock::now();
    const std::string command = "ffmpeg -nostdin -loglevel error " + files + " -f null - > /dev/null 2>&1";
    if (std::system(command.c_str()) != 0) return -1;
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double peakRSSMiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024;
}

void waveform(benchmark::State& state, bool meeting) {
    auto& f = fixture();
    if (!f.ready) {
        state.SkipWithError("ffmpeg could not make the recordings");
        return;
    }
    tovu::RecordingPlaybackPlan plan;
    plan.tracks.push_back({f.folder.path() / "mic.aac", std::nullopt, 0});
    std::string inputs = "-i '" + (f.folder.path() / "mic.aac").string() + "'";
    if (meeting) {
        plan.tracks.push_back({f.folder.path() / "system.aac", std::nullopt, 5});
        inputs += " -i '" + (f.folder.path() / "system.aac").string() + "' -map 0:a -map 1:a";
    }
    double ours = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        benchmark::DoNotOptimize(tovu::RecordingWaveformComputation::compute(plan, 3600, 220, 65536));
        ours = std::chrono::duration<double>(Clock::now() - start).count();
    }
    const double theirs = ffmpegSeconds(inputs);
    state.counters["ours_s"] = ours;
    state.counters["ffmpeg_s"] = theirs;
    state.counters["ratio"] = ours / theirs;
    state.counters["peak_RSS_MiB"] = peakRSSMiB();
}

void waveformOfOneHourMono(benchmark::State& state) { waveform(state, false); }
BENCHMARK(waveformOfOneHourMono)->Iterations(1)->Unit(benchmark::kSecond);

void waveformOfOneHourMeeting(benchmark::State& state) { waveform(state, true); }
BENCHMARK(waveformOfOneHourMeeting)->Iterations(1)->Unit(benchmark::kSecond);

void timeToReadyOfTwoTracks(benchmark::State& state) {
    auto& f = fixture();
    if (!f.ready) {
        state.SkipWithError("ffmpeg could not make the recordings");
        return;
    }
    const double at = static_cast<double>(state.range(0));
    const struct {
        std::filesystem::path file;
        double offset;
    } tracks[] = {{f.folder.path() / "mic.aac", 0}, {f.folder.path() / "system.aac", 5}};
    const auto mixer = tovu::platform::AudioMixer::make(std::make_unique<tovu::platform::NullSink>());
    const auto started = Clock::now();
    for (auto _ : state) {
        std::vector<std::unique_ptr<tovu::platform::AudioPlayer>> players;
        for (const auto& track : tracks) {
            auto player = mixer->makePlayer(track.file);
            if (!player || !player->prepareToPlay()) {
                state.SkipWithError("a track could not be opened");
                return;
            }
            if (at > 0) player->setCurrentTime(std::max(at - track.offset, 0.0));
            players.push_back(std::move(player));
        }
        benchmark::DoNotOptimize(players.data());
    }
    const double ours = tovu::bench::secondsPerIteration(started, state);
    std::string inputs;
    for (const auto& track : tracks) {
        inputs += " -ss " + std::to_string(std::max(at - track.offset, 0.0)) + " -i '" + track.file.string() + "'";
    }
    const double theirs = ffmpegSeconds(inputs + " -map 0:a -map 1:a -t 0.1");
    state.counters["ours_ms"] = ours * 1000;
    state.counters["ffmpeg_ms"] = theirs * 1000;
    state.counters["ratio"] = ours / theirs;
}
BENCHMARK(timeToReadyOfTwoTracks)->Arg(0)->Arg(2700)->Unit(benchmark::kMillisecond);

double threadCPUSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// FFmpeg's seek as the ffmpeg program makes it for -ss, through libavformat: open, find the
// stream info, seek to the point, and decode until a tenth of a second past it is decoded.
bool ffmpegSeek(const std::filesystem::path& file, double at) {
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, file.c_str(), nullptr, nullptr) < 0) return false;
    bool reached = false;
    const AVCodec* codec = nullptr;
    AVCodecContext* decoder = nullptr;
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    const int stream = avformat_find_stream_info(format, nullptr) < 0
                           ? -1
                           : av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
    if (stream >= 0 && (decoder = avcodec_alloc_context3(codec)) != nullptr &&
        avcodec_parameters_to_context(decoder, format->streams[stream]->codecpar) >= 0) {
        decoder->pkt_timebase = format->streams[stream]->time_base;
        const auto timestamp = static_cast<std::int64_t>(at * AV_TIME_BASE);
        if (avcodec_open2(decoder, codec, nullptr) >= 0 &&
            avformat_seek_file(format, -1, INT64_MIN, timestamp, timestamp, 0) >= 0) {
            const double until = at + 0.1;
            const AVRational base = format->streams[stream]->time_base;
            while (!reached && av_read_frame(format, packet) >= 0) {
                if (packet->stream_index == stream && avcodec_send_packet(decoder, packet) >= 0) {
                    while (avcodec_receive_frame(decoder, frame) == 0) {
                        const auto pts = frame->best_effort_timestamp;
                        if (pts != AV_NOPTS_VALUE &&
                            static_cast<double>(pts) * av_q2d(base) +
                                    frame->nb_samples / static_cast<double>(frame->sample_rate) >=
                                until) {
                            reached = true;
                        }
                        av_frame_unref(frame);
                    }
                }
                av_packet_unref(packet);
            }
        }
    }
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&decoder);
    avformat_close_input(&format);
    return reached;
}

// Ours: a play request's load of the track, positioned and its first tenth of a second mixed.
bool ourReady(const std::filesystem::path& file, double at) {
    auto sink = std::make_unique<tovu::platform::NullSink>();
    auto* output = sink.get();
    const auto mixer = tovu::platform::AudioMixer::make(std::move(sink));
    auto player = mixer->makePlayer(file);
    if (!player || !player->prepareToPlay()) return false;
    player->setCurrentTime(at);
    if (!player->play(0)) return false;
    benchmark::DoNotOptimize(output->pull(4800));
    return true;
}

void readyAt45Minutes(benchmark::State& state, const char* name) {
    auto& f = fixture();
    if (!f.singles) {
        state.SkipWithError("ffmpeg could not make the recordings");
        return;
    }
    const auto file = f.folder.path() / name;
    const double at = 2700;
    std::vector<double> ours, theirs;
    for (auto _ : state) {
        for (int round = 0; round < 15; ++round) {
            double started = threadCPUSeconds();
            if (!ourReady(file, at)) {
                state.SkipWithError("the track could not be readied");
                return;
            }
            ours.push_back(threadCPUSeconds() - started);
            started = threadCPUSeconds();
            if (!ffmpegSeek(file, at)) {
                state.SkipWithError("FFmpeg could not seek the track");
                return;
            }
            theirs.push_back(threadCPUSeconds() - started);
        }
    }
    const auto programStarted = Clock::now();
    const std::string command =
        "ffmpeg -nostdin -loglevel error -ss 2700 -i '" + file.string() + "' -t 0.1 -f null - > /dev/null 2>&1";
    const bool program = std::system(command.c_str()) == 0;
    const double programSeconds = std::chrono::duration<double>(Clock::now() - programStarted).count();
    state.counters["ours_ms"] = median(ours) * 1000;
    state.counters["ffmpeg_seek_ms"] = median(theirs) * 1000;
    state.counters["ratio"] = median(ours) / median(theirs);
    state.counters["ffmpeg_program_ms"] = program ? programSeconds * 1000 : -1;
}
BENCHMARK_CAPTURE(readyAt45Minutes, adts, "mic.aac")->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(readyAt45Minutes, m4a, "mic.m4a")->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(readyAt45Minutes, wav, "mic.wav")->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(readyAt45Minutes, caf, "mic.caf")->Iterations(1)->Unit(benchmark::kMillisecond);

void cachedWaveformLookup(benchmark::State& state) {
    tovu::bench::ScratchFolder folder("tovu-bench-waveform-cache");
    tovu::WaveformAccumulator accumulator(3600, 220);
    std::vector<float> samples(220);
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<float>(i % 17) / 17.0f;
    accumulator.accept(samples, 220.0 / 3600, 0);
    accumulator.finish(0.005f).cache(folder.path());
    const tovu::RecordingPlaybackPlan plan;
    for (auto _ : state)
        benchmark::DoNotOptimize(tovu::RecordingWaveformComputation::cachedOrComputed(folder.path(), plan, 3600));
}
BENCHMARK(cachedWaveformLookup)->Unit(benchmark::kMicrosecond);

void noteRecordingEdgesRebuild(benchmark::State& state) {
    std::vector<tovu::NoteIndex::Entry> entries(50000);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        entries[i].id = tovu::platform::Uuid::random();
        if (i % 3 == 0)
            entries[i].recordings.push_back(
                {"Recordings/2025-03-04T09-10-" + std::to_string(i % 5000), tovu::RecordingReference::Kind::source});
        if (i % 5 == 0)
            entries[i].recordings.push_back(
                {"Recordings/take-" + std::to_string(i % 700), tovu::RecordingReference::Kind::take});
        if (i % 7 == 0)
            entries[i].recordings.push_back(
                {"Recordings/m-" + std::to_string(i), tovu::RecordingReference::Kind::mention});
    }
    for (auto _ : state) {
        tovu::NoteRecordingEdges edges;
        benchmark::DoNotOptimize(edges.apply(entries, {}, true));
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * entries.size()));
}
BENCHMARK(noteRecordingEdgesRebuild)->Unit(benchmark::kMillisecond);

}  // namespace
