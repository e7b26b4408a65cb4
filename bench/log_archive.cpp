// A capture copies the live log into the archive. The archive holds up to three days of lines,
// so a capture must cost what it adds, not what the archive already holds.
#include "ScratchFolder.h"
#include "TovuCore/Diagnostics/LogArchive.h"
#include "TovuPlatform/fs/Files.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using tovu::Date;
using tovu::LogReport;

const Date now = Date::fromUnix(1'767'608'430);

// `count` entries a second apart ending `endingBefore` seconds before now, as a busy session logs.
std::vector<LogReport::Entry> entries(int count, double endingBefore) {
    std::vector<LogReport::Entry> result;
    for (int i = 0; i < count; ++i) {
        result.push_back({now.addingSeconds(-endingBefore - (count - i) * 0.25), i % 7 == 0 ? "error" : "notice",
                          i % 3 == 0 ? "vault" : "llm",
                          "Saved Projects/Plan " + std::to_string(i) + ".md in 3 ms; index updated"});
    }
    return result;
}

// Captures 10,000 new entries into an archive that already holds `state.range(0)` older lines:
// none (the file is created) and about 2 MiB (the new lines are appended).
void captureTenThousand(benchmark::State& state) {
    const tovu::bench::ScratchFolder folder("tovu-bench-log");
    const auto archived = entries(static_cast<int>(state.range(0)), 10'000 * 0.25 + 60);
    const auto fresh = entries(10'000, 0);
    const auto file = tovu::LogArchive::fileURL(folder.path());
    tovu::LogArchive::record(archived, folder.path(), now);
    const auto baseline = archived.empty() ? std::string() : tovu::platform::readFile(file);
    for (auto _ : state) {
        state.PauseTiming();
        std::filesystem::remove(file);
        if (!baseline.empty()) {
            tovu::platform::writeFileAtomically(file, baseline, 0600);
        }
        state.ResumeTiming();
        tovu::LogArchive::capture(folder.path(), now, [&](double) { return fresh; });
    }
    state.SetItemsProcessed(state.iterations() * 10'000);
    state.counters["archive_bytes"] = static_cast<double>(baseline.size());
}

BENCHMARK(captureTenThousand)->Arg(0)->Arg(20'000)->Unit(benchmark::kMillisecond);

}  // namespace
