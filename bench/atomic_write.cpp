// Atomic whole-file replacement at the sizes notes really have: a short note (4 KiB) and a long
// one with pasted material (256 KiB). Each write syncs the file and its folder, so the number is
// bounded by the disk under the temporary folder; items_per_second is writes per second.
#include "ScratchFolder.h"
#include "TovuPlatform/fs/Files.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace {

namespace fs = std::filesystem;

std::string noteText(std::size_t size) {
    static const std::string line = "- [ ] Pick up the prints from the shop on the corner, ask about frames\n";
    std::string text;
    while (text.size() < size) {
        text += line;
    }
    text.resize(size);
    return text;
}

void atomicWrite(benchmark::State& state) {
    tovu::bench::ScratchFolder folder;
    const fs::path note = folder.path() / "Groceries.md";
    std::string text = noteText(static_cast<std::size_t>(state.range(0)));
    tovu::platform::writeFileAtomically(note, text);
    std::size_t edit = 0;
    for (auto _ : state) {
        // Each save differs from the last, as an edited note does.
        text[edit++ % text.size()] ^= 1;
        tovu::platform::writeFileAtomically(note, text);
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

BENCHMARK(atomicWrite)->Arg(4 << 10)->Arg(256 << 10)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
