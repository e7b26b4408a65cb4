// Saving and loading the cached note list of a vault of 50,000 notes, a third of them with a
// preview of about 120 characters, as the host does at quit and at launch.
#include "ScratchFolder.h"
#include "TovuCore/Vault/VaultNoteListCache.h"

#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include <cstdlib>
#include <filesystem>

namespace {

namespace fs = std::filesystem;

// The running index ends each path, so no two entries share one, while folders repeat: index 349
// becomes "Area 29/Topic 49/Note 349.md". The two numbers after the path both rise with the index,
// so entry 10 gets 720000137 and 690000010. The same count gives the same list on every call.
tovu::CachedNoteList listOf(std::size_t count) {
    std::vector<tovu::CachedNoteList::Entry> entries;
    for (std::size_t index = 0; index < count; ++index) {
        tovu::CachedNoteList::Entry entry{fmt::format("Area {}/Topic {}/Note {}.md", index % 40, index % 300, index),
                                          7.2e8 + static_cast<double>(index) * 13.7,
                                          6.9e8 + static_cast<double>(index),
                                          {},
                                          {},
                                          {}};
        if (index % 3 == 0) {
            entry.preview = fmt::format(
                "Meeting with the team about the roadmap for quarter {} and the open questions "
                "on hiring, budget and the launch — notes {}",
                index % 4, index);
        }
        // Nine is a multiple of three, so an entry with a recording kind also has a preview: index
        // 9 has both, index 3 only the preview, index 1 neither.
        if (index % 9 == 0) entry.recordingKind = "meeting";
        entries.push_back(std::move(entry));
    }
    return tovu::CachedNoteList(std::move(entries));
}

void noteListSave(benchmark::State& state) {
    const tovu::bench::ScratchFolder folder("tovu-note-list-bench");
    const tovu::VaultNoteListCache cache(folder.path());
    // Built ahead of the loop, so formatting the paths and previews stays out of the measured
    // time.
    const auto list = listOf(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        cache.save(list, "/home/user/Notes");
    }
    // This overload of file_size throws if nothing is there, so the counter also depends on save
    // having written its file for the same vault path.
    state.counters["bytes"] = static_cast<double>(fs::file_size(cache.fileURL("/home/user/Notes")));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(noteListSave)->Arg(50'000)->Unit(benchmark::kMillisecond);

void noteListLoad(benchmark::State& state) {
    const tovu::bench::ScratchFolder folder("tovu-note-list-bench");
    const tovu::VaultNoteListCache cache(folder.path());
    cache.save(listOf(static_cast<std::size_t>(state.range(0))), "/home/user/Notes");
    for (auto _ : state) {
        auto list = cache.list("/home/user/Notes");
        benchmark::DoNotOptimize(list);
        // A list that fails to load could return early and pass for a fast load, so the run is
        // marked as failed instead.
        if (!list) state.SkipWithError("the list did not load");
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(noteListLoad)->Arg(50'000)->Unit(benchmark::kMillisecond);

}  // namespace
