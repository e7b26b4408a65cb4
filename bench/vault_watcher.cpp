// Starting the vault watcher on a vault of 20,000 folders (200 top-level folders of 100 each),
// which watches every folder before it returns, then stopping it; against inotifywait -r setting
// up its watches on the same folders (ratio above 1 means ours is slower).
#include "ScratchFolder.h"
#include "TovuCore/Vault/VaultWatcher.h"

#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// One vault for the whole program, removed at exit.
struct FolderVault {
    tovu::bench::ScratchFolder scratch{"tovu-watch-bench"};
    fs::path root = scratch.path();

    FolderVault() {
        for (int top = 0; top < 200; ++top) {
            for (int inner = 0; inner < 99; ++inner) {
                fs::create_directories(root / fmt::format("Area {}", top) / fmt::format("Topic {}", inner));
            }
        }
    }
};

// Seconds until inotifywait says its watches are set up on every folder, or none without it.
std::optional<double> inotifywaitSetUp(const fs::path& root) {
    int output[2];
    if (::pipe(output) != 0) return std::nullopt;
    const auto started = Clock::now();
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(output[1], STDERR_FILENO);
        ::close(output[0]);
        ::close(output[1]);
        ::execlp("inotifywait", "inotifywait", "-r", "-m", "-e", "create", root.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(output[1]);
    std::string seen;
    char buffer[256];
    ssize_t count = 0;
    while (seen.find("Watches established.") == std::string::npos &&
           (count = ::read(output[0], buffer, sizeof buffer)) > 0) {
        seen.append(buffer, static_cast<std::size_t>(count));
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
    ::close(output[0]);
    ::kill(child, SIGTERM);
    ::waitpid(child, nullptr, 0);
    if (seen.find("Watches established.") == std::string::npos) return std::nullopt;
    return seconds;
}

void vaultWatcherStart(benchmark::State& state) {
    static const FolderVault vault;
    for (auto _ : state) {
        tovu::VaultWatcher watcher(vault.root, 0.3, [](std::vector<std::string>) {});
        watcher.start();
        benchmark::DoNotOptimize(watcher.isWatching());
        watcher.stop();
    }
    state.counters["folders"] = 200 * 100;
    tovu::VaultWatcher watcher(vault.root, 0.3, [](std::vector<std::string>) {});
    const auto start = Clock::now();
    watcher.start();
    const double ours = std::chrono::duration<double>(Clock::now() - start).count();
    if (const auto peer = inotifywaitSetUp(vault.root)) {
        state.counters["inotifywait_ms"] = *peer * 1000;
        state.counters["ratio"] = ours / *peer;
    }
}
BENCHMARK(vaultWatcherStart)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
