// The image store at real sizes: 100 photos of 24 megapixels (6000 × 4000 JPEG) decoded for a
// 600-point column at scale 2 (1200 pixels wide), as the editor asks for them all at once, beside
// `vipsthumbnail -s 1200` over the same files under `xargs -P 8`. Wall-clock time, alternately,
// the one going first changing every iteration; "ratio" is the peer's time over ours (goal: at
// least 1.2). Run both on the same eight cores, e.g. `taskset -c 0-7 build/release/bench/bench_image_store`.
#include "PeerCommand.h"
#include "PeerRatio.h"
#include "ScratchFolder.h"

#include "TovuMarkdownEditor/Images/MarkdownImageStore.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace tovu;
using Clock = std::chrono::steady_clock;

constexpr int photoCount = 100;

// Made once, removed when the program ends.
const bench::ScratchFolder& photos() {
    static const bench::ScratchFolder folder("tovu-bench-photos");
    static const bool made = [] {
        const std::string command = "ffmpeg -loglevel error -y -f lavfi -i testsrc2=s=6000x4000:r=25 -frames:v " +
                                    std::to_string(photoCount) + " -q:v 3 '" +
                                    (folder.path() / "photo-%03d.jpg").string() + "'";
        if (std::system(command.c_str()) != 0) throw std::runtime_error("ffmpeg could not make the photos");
        return true;
    }();
    (void)made;
    return folder;
}

double oursSeconds() {
    platform::MainQueue main;
    MarkdownImageStore store(main);
    store.resolve = [](const std::string& source) -> std::optional<std::filesystem::path> {
        return photos().path() / source;
    };
    std::vector<std::string> sources;
    for (int i = 1; i <= photoCount; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "photo-%03d.jpg", i);
        sources.emplace_back(name);
    }
    const auto started = Clock::now();
    for (const auto& source : sources) store.entry(source);
    // Each photo is reported once when decoded; the store keeps only 256 MiB of them (about 70
    // at this size), so the count is taken as they arrive.
    std::size_t ready = 0;
    store.onLoad = [&](const std::optional<std::string>& source) {
        if (!source) return;
        const auto entry = store.entry(*source);
        if (!entry.isReady() || entry.ready->decodedWidth != 1200) throw std::runtime_error("a photo did not decode");
        ++ready;
    };
    while (ready < sources.size()) {
        main.runDue();
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return std::chrono::duration<double>(Clock::now() - started).count();
}

double peerSeconds() {
    bench::ScratchFolder out("tovu-bench-thumbnails");
    const std::string command = "cd '" + photos().path().string() +
                                "' && ls photo-*.jpg | xargs -P 8 -n 1 vipsthumbnail -s 1200 -o '" +
                                out.path().string() + "/%s.jpg'";
    return bench::commandSeconds(command, "vipsthumbnail");
}

void BM_HundredPhotosBesideVipsthumbnail(benchmark::State& state) {
    photos();
    oursSeconds();
    peerSeconds();
    const auto [ours, theirs] = bench::timeAlternately(
        state, [&] { return oursSeconds(); }, [&] { return peerSeconds(); });
    const double runs = static_cast<double>(state.iterations());
    state.counters["ours_s"] = ours / runs;
    state.counters["vipsthumbnail_s"] = theirs / runs;
    state.counters["ratio"] = theirs / ours;
}
BENCHMARK(BM_HundredPhotosBesideVipsthumbnail)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(4);

}  // namespace
