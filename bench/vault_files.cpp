// Walking a vault for its files: the attachment index built over a generated vault of 100,000
// files, and one folder's file listing of 20,000 files with their sizes and dates. `find` over the
// same vault is the peer for the index walk; the counter "vsFind" is our time over find's.
#include "TovuCore/Vault/VaultAttachmentIndex.h"
#include "TovuCore/Vault/VaultFileListing.h"

#include "ScratchFolder.h"

#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace {

namespace fs = std::filesystem;

class GeneratedVault {
public:
    // 100 top-level folders of 10 subfolders each; four files in ten are notes.
    GeneratedVault(std::size_t files, std::size_t folders) {
        const char* extensions[] = {"md", "png", "md", "jpg", "pdf", "md", "m4a", "md", "mov", "txt"};
        for (std::size_t i = 0; i < files; ++i) {
            const std::size_t folder = i % folders;
            const fs::path directory =
                folders == 1 ? root_
                             : root_ / fmt::format("Area {}", folder / 10) / fmt::format("Topic {}", folder % 10);
            if (i < folders) fs::create_directories(directory);
            std::ofstream(directory / fmt::format("item {}.{}", i, extensions[i % 10])) << "x";
        }
    }
    const fs::path& root() const { return root_; }

private:
    tovu::bench::ScratchFolder folder_{"tovu-bench-vault"};
    const fs::path& root_ = folder_.path();
};

const GeneratedVault& largeVault() {
    static const GeneratedVault vault(100'000, 1'000);
    return vault;
}

double secondsOfFind(const fs::path& root) {
    const auto start = std::chrono::steady_clock::now();
    const std::string command =
        "find '" + root.native() + "' -type f -not -path '*/.*' -not -name '*.md' | wc -l >/dev/null";
    if (std::system(command.c_str()) != 0) return 0;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void attachmentIndexBuild(benchmark::State& state) {
    const auto& vault = largeVault();
    double ours = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        tovu::VaultAttachmentIndex index(vault.root());
        index.buildIfNeeded();
        benchmark::DoNotOptimize(index.path("item 99999.png"));
        ours += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    state.counters["vsFind"] = ours / static_cast<double>(state.iterations()) / secondsOfFind(vault.root());
    state.SetItemsProcessed(state.iterations() * 100'000);
}
BENCHMARK(attachmentIndexBuild)->Unit(benchmark::kMillisecond)->UseRealTime();

void folderFileListing(benchmark::State& state) {
    static const GeneratedVault vault(20'000 * 10 / 6, 1);  // 20,000 of them are not notes
    const tovu::VaultLayout layout;
    std::size_t count = 0;
    for (auto _ : state) {
        count = tovu::VaultFileListing::files("", vault.root(), layout, false).size();
        benchmark::DoNotOptimize(count);
    }
    state.counters["files"] = static_cast<double>(count);
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(count));
}
BENCHMARK(folderFileListing)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
