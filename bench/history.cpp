// Note history hot paths: packing and unpacking a long history, a typing save on a large note, and
// the restore preview's line diff at its comparison limit.
#include <benchmark/benchmark.h>
#include "ScratchFolder.h"

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "TovuCore/History/HistoryFiles.h"
#include "TovuCore/History/NoteHistory.h"
#include "TovuCore/History/NoteHistoryView.h"
#include "TovuPlatform/uuid/Uuid.h"

namespace {

using tovu::HistoryFileFormat;

std::string markdown(std::size_t size, std::mt19937& random) {
    static const char* words[] = {"note",    "vault", "history", "the",        "a",
                                  "version", "line",  "restore", "## Heading", "- item"};
    std::string text;
    while (text.size() < size) {
        text += words[random() % 10];
        text += random() % 12 == 0 ? "\n" : " ";
    }
    text.resize(size);
    return text;
}

// 500 versions of a 100 KB note, each a small edit of the one before, newest first as compaction
// hands them over.
std::vector<HistoryFileFormat::Version> editedVersions() {
    std::mt19937 random(3);
    std::string text = markdown(100 * 1024, random);
    std::vector<HistoryFileFormat::Version> versions;
    for (int i = 0; i < 500; ++i) {
        const std::size_t at = random() % (text.size() - 40);
        text.replace(at, 12, "edit " + std::to_string(i) + " ");
        tovu::VersionMeta meta{tovu::HistoryHash::hex(std::to_string(i)),
                               {},
                               tovu::HistoryHash::hex(text),
                               "n.md",
                               "bench",
                               1700000000000 + i,
                               tovu::VersionCause::typing,
                               static_cast<std::int64_t>(text.size()),
                               std::nullopt};
        versions.push_back({meta, text});
    }
    std::reverse(versions.begin(), versions.end());
    return versions;
}

void packEncode(benchmark::State& state) {
    const auto versions = editedVersions();
    std::size_t packSize = 0;
    for (auto _ : state) {
        const std::string pack = HistoryFileFormat::encodePack("0123456789abcdef0123456789abcdef", "bench", versions);
        packSize = pack.size();
        benchmark::DoNotOptimize(pack.data());
    }
    state.SetBytesProcessed(
        static_cast<std::int64_t>(state.iterations() * versions.size() * versions[0].content.size()));
    state.counters["pack_bytes"] = static_cast<double>(packSize);
}
BENCHMARK(packEncode)->Unit(benchmark::kMillisecond);

void packDecode(benchmark::State& state) {
    const auto versions = editedVersions();
    const std::string pack = HistoryFileFormat::encodePack("0123456789abcdef0123456789abcdef", "bench", versions);
    for (auto _ : state) {
        const auto decoded = HistoryFileFormat::decodePack(pack);
        benchmark::DoNotOptimize(decoded.data());
    }
    state.SetBytesProcessed(
        static_cast<std::int64_t>(state.iterations() * versions.size() * versions[0].content.size()));
}
BENCHMARK(packDecode)->Unit(benchmark::kMillisecond);

// One typing save of a 1 MB note: the history hashes the text and folds it into the pending
// version on its queue; a flush of another note waits for that work.
void typingSave(benchmark::State& state) {
    const tovu::bench::ScratchFolder scratch("tovu-bench-history");
    const auto& folder = scratch.path();
    std::filesystem::create_directories(folder / "vault");
    {
        tovu::NoteHistory history(folder / "vault", folder / "local" / "vault", "bench", "Bench");
        std::mt19937 random(5);
        std::string text = markdown(1 << 20, random);
        std::size_t i = 0;
        for (auto _ : state) {
            text[i++ % text.size()] = 'x';
            history.didWrite("big.md", text, tovu::VersionCause::typing);
            history.flush("other.md");
        }
        state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
    }
}
BENCHMARK(typingSave)->Unit(benchmark::kMillisecond)->UseRealTime();

// The preview at the comparison limit: 2,000 changed lines on each side, every other one shared.
void restorePreview(benchmark::State& state) {
    std::string current;
    std::string version;
    for (int i = 0; i < 2000; ++i) {
        const bool shared = i % 2 == 1 && i != 1999;
        current += (shared ? "shared line " : "current line ") + std::to_string(i) + "\n";
        version += (shared ? "shared line " : "version line ") + std::to_string(i) + "\n";
    }
    for (auto _ : state) {
        const auto preview = tovu::NoteHistoryView::makePreview("e", current, version);
        benchmark::DoNotOptimize(preview.rows.data());
    }
}
BENCHMARK(restorePreview)->Unit(benchmark::kMillisecond);

}  // namespace
