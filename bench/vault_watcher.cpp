// Starting the vault watcher on a vault of 20,000 folders (200 top-level folders of 100 each),
// which watches every folder before it returns, then stopping it.
#include "TovuCore/Vault/VaultWatcher.h"

#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;

// One vault for the whole program, removed at exit.
struct FolderVault {
    fs::path root;

    FolderVault() {
        std::string pattern = (fs::temp_directory_path() / "tovu-watch-bench-XXXXXX").string();
        root = ::mkdtemp(pattern.data());
        for (int top = 0; top < 200; ++top) {
            for (int inner = 0; inner < 99; ++inner) {
                fs::create_directories(root / fmt::format("Area {}", top) / fmt::format("Topic {}", inner));
            }
        }
    }
    ~FolderVault() { fs::remove_all(root); }
};

void vaultWatcherStart(benchmark::State& state) {
    static const FolderVault vault;
    for (auto _ : state) {
        tovu::VaultWatcher watcher(vault.root, 0.3, [](std::vector<std::string>) {});
        watcher.start();
        benchmark::DoNotOptimize(watcher.isWatching());
        watcher.stop();
    }
    state.counters["folders"] = 200 * 100;
}
BENCHMARK(vaultWatcherStart)->Unit(benchmark::kMillisecond);

}  // namespace
