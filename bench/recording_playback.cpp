// Recording playback work at real sizes:
// - the stored waveform of a 1-hour mono AAC recording and of a 1-hour two-track meeting, beside
//   `ffmpeg -i ... -f null -` decoding the same files (ratio = ours / ffmpeg; peak RSS as a
//   counter, which stays flat because tracks are decoded in 65,536-frame chunks);
// - the cached lookup, which reads waveform.json only;
// - the time to ready of the two 1-hour tracks: opened, prepared and positioned as a play request
//   loads them, at the start and 45 minutes in, beside ffmpeg opening both files at that point and
//   decoding a tenth of a second;
// - rebuilding the table of notes that refer to recordings from 50,000 note entries.
#include "PeerRatio.h"
#include "ScratchFolder.h"

#include "TovuCore/Playback/RecordingWaveformComputation.h"
#include "TovuCore/Search/NoteRecordingEdges.h"
#include "TovuPlatform/audio/AudioMixer.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <chrono>
#include <algorithm>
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
        ready = make("mic.aac", "sine=f=220:r=48000:d=3600,volume=0.5") &&
                make("system.aac", "anoisesrc=r=48000:d=3595:a=0.2");
    }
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

void cachedWaveformLookup(benchmark::State& state) {
    tovu::bench::ScratchFolder folder("tovu-bench-waveform-cache");
    tovu::WaveformAccumulator accumulator(3600, 220);
    std::vector<float> samples(220);
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<float>(i % 17) / 17.0f;
    accumulator.accept(samples, 220.0 / 3600, 0);
    accumulator.finish(0.005f).cache(folder.path());
    const tovu::RecordingPlaybackPlan plan;
    for (auto _ : state) benchmark::DoNotOptimize(tovu::RecordingWaveformComputation::cachedOrComputed(folder.path(), plan, 3600));
}
BENCHMARK(cachedWaveformLookup)->Unit(benchmark::kMicrosecond);

void noteRecordingEdgesRebuild(benchmark::State& state) {
    std::vector<tovu::NoteIndex::Entry> entries(50000);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        entries[i].id = tovu::platform::Uuid::random();
        if (i % 3 == 0) entries[i].recordings.push_back({"Recordings/2025-03-04T09-10-" + std::to_string(i % 5000), tovu::RecordingReference::Kind::source});
        if (i % 5 == 0) entries[i].recordings.push_back({"Recordings/take-" + std::to_string(i % 700), tovu::RecordingReference::Kind::take});
        if (i % 7 == 0) entries[i].recordings.push_back({"Recordings/m-" + std::to_string(i), tovu::RecordingReference::Kind::mention});
    }
    for (auto _ : state) {
        tovu::NoteRecordingEdges edges;
        benchmark::DoNotOptimize(edges.apply(entries, {}, true));
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * entries.size()));
}
BENCHMARK(noteRecordingEdgesRebuild)->Unit(benchmark::kMillisecond);

}  // namespace
