// The agent's text search over 5,000 notes of 12 KiB (60 MB, within the 64 MiB bound): exact,
// ASCII case-folded and regular-expression queries, beside ripgrep doing the same
// ("rg -n -F", "-i", a pattern); "vs_rg" is our time over ripgrep's.
#include "PeerRatio.h"
#include "ScratchFolder.h"
#include "TovuCore/Agent/VaultFileStore.h"
#include "TovuPlatform/fs/Files.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>

namespace {

namespace fs = std::filesystem;
using namespace tovu;


const fs::path& vault() {
    static bench::ScratchFolder* folder = new bench::ScratchFolder("tovu-bench-store");
    static const fs::path root = [] {
        const auto made = folder->path() / "vault";
        std::string text;
        while (text.size() < 12 * 1024) text += "Meeting notes about the quarterly planning and the garden shed.\n";
        for (int i = 0; i < 5000; ++i) {
            std::string note = text;
            if (i % 97 == 0) note += "The Needle in this haystack\n";
            const auto folder = made / ("f" + std::to_string(i / 200));
            if (i % 200 == 0) fs::create_directories(folder);
            platform::writeFileAtomically(folder / ("n" + std::to_string(i) + ".md"), note);
        }
        return made;
    }();
    return root;
}

double ripgrepSeconds(const std::string& arguments) {
    const std::string command = "cd '" + vault().string() + "' && rg -n " + arguments + " >/dev/null 2>&1";
    const auto started = std::chrono::steady_clock::now();
    for (int i = 0; i < 3; ++i) {
        if (std::system(command.c_str()) == -1) return 0;
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count() / 3;
}

void search(benchmark::State& state, const std::string& query, bool isRegex, bool caseSensitive, const std::string& rg) {
    const VaultFileStore store(vault());
    const double peer = ripgrepSeconds(rg);
    const auto started = std::chrono::steady_clock::now();
    for (auto _ : state) {
        benchmark::DoNotOptimize(store.searchTextResult(query, "", std::nullopt, std::nullopt, isRegex, caseSensitive, 500));
    }
    state.counters["vs_rg"] = bench::secondsPerIteration(started, state) / peer;
}

BENCHMARK_CAPTURE(search, exact, std::string("Needle in"), false, true, std::string("-F 'Needle in'"))
    ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK_CAPTURE(search, asciiFolded, std::string("needle IN"), false, false, std::string("-i -F 'needle IN'"))
    ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK_CAPTURE(search, regex, std::string("Need+le\\s+in"), true, true, std::string("'Need+le\\s+in'"))
    ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
