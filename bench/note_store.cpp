// The note store's hot paths at real sizes: listing a generated vault of 50,000 notes in 2,000
// folders level by level (counters: seconds to the first batch of notes and in all, and "vsFind",
// our total over `find` listing the same notes with their dates and sizes; the same in CPU time of
// every thread, since folders are read in parallel, as "cpu_ms" and "cpuVsFind"); the link pass
// after a rename over 20,000 notes
// without an index, so every note is read (notes per second); and a guarded save of a 1 MB note.
#include "TovuCore/NoteStore/NoteStore.h"

#include "PeerRatio.h"
#include "ScratchFolder.h"

#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// A vault of `notes` notes spread over `folders` folders in 50 top-level areas; one note in 500
// lies at the root and one in 50 in an area, the rest in the folders below.
class GeneratedVault {
public:
    GeneratedVault(std::size_t notes, std::size_t folders, const std::function<std::string(std::size_t)>& text) {
        for (std::size_t i = 0; i < notes; ++i) {
            const std::size_t folder = i % folders;
            const fs::path area = root_ / fmt::format("Area {}", folder % 50);
            const fs::path topic = area / fmt::format("Topic {}", folder);
            if (i < folders) fs::create_directories(topic);
            const fs::path directory = i % 500 == 0 ? root_ : i % 50 == 0 ? area : topic;
            std::ofstream(directory / fmt::format("Note {}.md", i)) << text(i);
        }
    }
    const fs::path& root() const { return root_; }

private:
    tovu::bench::ScratchFolder folder_{"tovu-bench-notes"};
    const fs::path& root_ = folder_.path();
};

double seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

using tovu::bench::childCPUSeconds;
using tovu::bench::processCPUSeconds;

void listing(benchmark::State& state) {
    static const GeneratedVault vault(50'000, 2'000, [](std::size_t i) { return fmt::format("# Note {}\n", i); });
    tovu::NoteStore store(vault.root(), tovu::VaultLayout());
    double firstBatch = 0;
    double total = 0;
    double cpu = 0;
    std::size_t listed = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        const double cpuStart = processCPUSeconds();
        bool first = true;
        const auto notes = store.listNotes(false, {[&](const std::vector<tovu::NoteFile>&) {
                                                       if (std::exchange(first, false)) firstBatch += seconds(start);
                                                   },
                                                   nullptr});
        total += seconds(start);
        cpu += processCPUSeconds() - cpuStart;
        listed = notes.size();
        benchmark::DoNotOptimize(notes.data());
    }
    const auto findStart = Clock::now();
    const double findCPUStart = childCPUSeconds();
    const std::string command =
        "find '" + vault.root().native() + "' -type f -name '*.md' -printf '%T@ %s %p\\n' >/dev/null";
    const bool found = std::system(command.c_str()) == 0;
    const double find = seconds(findStart);
    const double findCPU = childCPUSeconds() - findCPUStart;
    const double iterations = static_cast<double>(state.iterations());
    state.counters["firstBatch_s"] = firstBatch / iterations;
    state.counters["total_s"] = total / iterations;
    state.counters["cpu_ms"] = cpu / iterations * 1e3;
    state.counters["notes"] = static_cast<double>(listed);
    if (found && find > 0) state.counters["vsFind"] = (total / iterations) / find;
    if (found && findCPU > 0) state.counters["cpuVsFind"] = (cpu / iterations) / findCPU;
}
BENCHMARK(listing)->Unit(benchmark::kMillisecond)->Iterations(10);

void linkPass(benchmark::State& state) {
    // One note in fifty links to the renamed note; the rest only read.
    static const GeneratedVault vault(20'000, 400, [](std::size_t i) {
        return i % 50 == 0 ? fmt::format("Plans for [[Target]] and [t](Target.md), number {}.\n", i)
                           : fmt::format("Nothing to see in note {}, just text.\n", i);
    });
    std::ofstream(vault.root() / "Target.md") << "target";
    tovu::NoteStore store(vault.root(), tovu::VaultLayout());
    std::string from = "Target.md";
    std::string to = "Renamed.md";
    std::size_t rewritten = 0;
    for (auto _ : state) {
        fs::rename(vault.root() / from, vault.root() / to);
        rewritten = store.rewriteWikilinks(from, to).rewritten.size();
        std::swap(from, to);
    }
    state.counters["rewritten"] = static_cast<double>(rewritten);
    state.counters["notesRead"] = static_cast<double>(store.lastLinkPassReads());
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(store.lastLinkPassReads()));
}
BENCHMARK(linkPass)->Unit(benchmark::kMillisecond)->Iterations(3);

void guardedWrite(benchmark::State& state) {
    static const GeneratedVault vault(1, 1, [](std::size_t) { return std::string(); });
    tovu::NoteStore store(vault.root(), tovu::VaultLayout());
    const fs::path file = vault.root() / "Note 0.md";
    std::string text;
    while (text.size() < 1'000'000) text += "- [ ] Pick up the prints from the shop on the corner, ask about frames\n";
    std::ofstream(file) << text;
    const tovu::NoteFile note = store.noteAt(file);
    std::size_t edit = 0;
    for (auto _ : state) {
        std::string edited = text;
        // Each save differs from the last, as an edited note does.
        const std::size_t at = edit++ % edited.size();
        edited[at] = edited[at] == 'x' ? 'y' : 'x';
        benchmark::DoNotOptimize(store.write(edited, note, text, tovu::VersionCause::typing));
        text = std::move(edited);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(guardedWrite)->Unit(benchmark::kMillisecond);

}  // namespace
