// Embedded audio and video cards read a file's duration and picture shape when they appear: five
// files of real sizes (a three-minute song as MP3 and AAC in MPEG-4, an Ogg recording, a 720p clip,
// a WebM clip) inspected in process, beside `ffprobe` asked for the same facts of each, by wall
// time, alternately; "ratio" is ffprobe's time over ours (goal: at least 3).
// Run it pinned, e.g. `taskset -c 3 build/release/bench/bench_media_inspection`.
#include "PeerCommand.h"
#include "PeerRatio.h"
#include "ScratchFolder.h"

#include "TovuPlatform/audio/MediaInspection.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace tovu;
using Clock = std::chrono::steady_clock;

const std::vector<std::filesystem::path>& mediaFiles() {
    static const bench::ScratchFolder folder("tovu-bench-media");
    static const std::vector<std::filesystem::path> files = [] {
        struct Made {
            const char* name;
            const char* arguments;
        };
        const Made made[] = {
            {"song.mp3", "-f lavfi -i sine=frequency=440:duration=180 -ac 2 -c:a libmp3lame -b:a 192k"},
            {"song.m4a", "-f lavfi -i sine=frequency=440:duration=180 -ac 2 -c:a aac -b:a 192k"},
            {"memo.ogg", "-f lavfi -i sine=frequency=300:duration=120 -c:a libvorbis"},
            {"clip.mp4",
             "-f lavfi -i testsrc=s=1280x720:d=20:r=30 -f lavfi -i sine=duration=20 -shortest "
             "-c:v mpeg4 -q:v 5 -c:a aac"},
            {"clip.webm",
             "-f lavfi -i testsrc=s=640x360:d=8:r=25 -f lavfi -i sine=duration=8 -shortest "
             "-c:v libvpx -deadline realtime -b:v 1M -c:a libvorbis"},
        };
        std::vector<std::filesystem::path> paths;
        for (const Made& m : made) {
            const auto path = folder.path() / m.name;
            const std::string command =
                std::string("ffmpeg -nostdin -loglevel error -y ") + m.arguments + " '" + path.string() + "'";
            if (std::system(command.c_str()) != 0) throw std::runtime_error("ffmpeg could not make a fixture");
            paths.push_back(path);
        }
        return paths;
    }();
    return files;
}

double oursSeconds() {
    const auto started = Clock::now();
    for (const auto& file : mediaFiles()) {
        const auto inspection = platform::inspectMedia(file);
        if (!inspection.duration) throw std::runtime_error("a file gave no duration");
        benchmark::DoNotOptimize(inspection);
    }
    return std::chrono::duration<double>(Clock::now() - started).count();
}

double peerSeconds() {
    const auto started = Clock::now();
    for (const auto& file : mediaFiles()) {
        const std::string command =
            "ffprobe -v error -show_entries format=duration:stream=width,height:"
            "stream_side_data=rotation -of json '" +
            file.string() + "'";
        if (!bench::commandOutput(command)) throw std::runtime_error("ffprobe failed");
    }
    return std::chrono::duration<double>(Clock::now() - started).count();
}

void BM_InspectBesideFFprobe(benchmark::State& state) {
    oursSeconds();
    peerSeconds();
    const auto [ours, theirs] = bench::timeAlternately(
        state, [&] { return oursSeconds(); }, [&] { return peerSeconds(); });
    const double runs = static_cast<double>(state.iterations()) * static_cast<double>(mediaFiles().size());
    state.counters["ours_ms_per_file"] = ours / runs * 1e3;
    state.counters["ffprobe_ms_per_file"] = theirs / runs * 1e3;
    state.counters["ratio"] = theirs / ours;
}
BENCHMARK(BM_InspectBesideFFprobe)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace
