// The agent's text search over 5,000 notes of 12 KiB (60 MB, within the 64 MiB bound): exact,
// ASCII case-folded and regular-expression queries, beside ripgrep doing the same ("rg -n -F",
// "rg -n -i -F", "rg -n -e"). Each iteration runs ripgrep once and our search once, in turn, on
// the same cores (the process and so ripgrep pinned to the first eight of those it was started on). "vs_rg" is our wall
// time over ripgrep's (its start-up included, as the figure has it), "vs_rg_cpu" the same for processor time;
// "matches" and "rg_matches" must be equal.
#include "PeerRatio.h"
#include "ScratchFolder.h"
#include "TovuCore/AgentFiles/VaultFileStore.h"
#include "TovuPlatform/fs/Files.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

namespace fs = std::filesystem;
using namespace tovu;

const fs::path& vault() {
    static bench::ScratchFolder* folder = new bench::ScratchFolder("tovu-bench-store");
    static const fs::path root = [] {
        bench::pinToFirstAllowedCores(8);
        const auto made = folder->path() / "vault";
        std::string text;
        while (text.size() < 12 * 1024) text += "Meeting notes about the quarterly planning and the garden shed.\n";
        for (int i = 0; i < 5000; ++i) {
            std::string note = text;
            if (i % 97 == 0) note += "The Needle in this haystack\n";
            if (i % 89 == 0) note += "a needle IN lower case\n";
            const auto folder = made / ("f" + std::to_string(i / 200));
            if (i % 200 == 0) fs::create_directories(folder);
            platform::writeFileAtomically(folder / ("n" + std::to_string(i) + ".md"), note);
        }
        return made;
    }();
    return root;
}

std::string ripgrepCommand(const std::string& arguments) {
    return "cd '" + vault().string() + "' && rg -n " + arguments;
}

// The number of lines ripgrep reports.
int ripgrepMatches(const std::string& arguments) {
    FILE* pipe = ::popen(ripgrepCommand(arguments).c_str(), "r");
    if (pipe == nullptr) return -1;
    int lines = 0;
    for (int c = std::fgetc(pipe); c != EOF; c = std::fgetc(pipe)) lines += c == '\n';
    ::pclose(pipe);
    return lines;
}

void search(benchmark::State& state, const std::string& query, bool isRegex, bool caseSensitive,
            const std::string& rg) {
    const VaultFileStore store(vault());
    const std::string command = ripgrepCommand(rg) + " >/dev/null 2>&1";
    double ours = 0, peer = 0, oursCPU = 0, peerCPU = 0;
    std::size_t matches = 0;
    for (auto _ : state) {
        const auto peerStarted = std::chrono::steady_clock::now();
        const double peerCPUStarted = bench::childCPUSeconds();
        if (std::system(command.c_str()) == -1) state.SkipWithError("ripgrep did not run");
        peerCPU += bench::childCPUSeconds() - peerCPUStarted;
        peer += std::chrono::duration<double>(std::chrono::steady_clock::now() - peerStarted).count();

        const auto started = std::chrono::steady_clock::now();
        const double cpuStarted = bench::processCPUSeconds();
        const auto result = store.searchTextResult(query, "", std::nullopt, std::nullopt, isRegex, caseSensitive, 500);
        oursCPU += bench::processCPUSeconds() - cpuStarted;
        ours += std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        matches = result.matches.size();
        benchmark::DoNotOptimize(result);
    }
    state.counters["vs_rg"] = ours / peer;
    state.counters["vs_rg_cpu"] = oursCPU / peerCPU;
    state.counters["ours_ms"] = ours * 1000 / static_cast<double>(state.iterations());
    state.counters["rg_ms"] = peer * 1000 / static_cast<double>(state.iterations());
    state.counters["matches"] = static_cast<double>(matches);
    state.counters["rg_matches"] = ripgrepMatches(rg);
}

BENCHMARK_CAPTURE(search, exact, std::string("Needle in"), false, true, std::string("-F 'Needle in'"))
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(20);
BENCHMARK_CAPTURE(search, asciiFolded, std::string("needle IN"), false, false, std::string("-i -F 'needle IN'"))
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(20);
BENCHMARK_CAPTURE(search, regex, std::string("Need+le\\s+in"), true, true, std::string("-e 'Need+le\\s+in'"))
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(20);

}  // namespace
