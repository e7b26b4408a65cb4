// The agent's journaled edit (prepare with the prior text kept, revision-checked exchange, commit
// mark, all synced) with 10, 500 and 5,000 actions already in the journal, beside a plain atomic
// write of the same note (p50 and p99 of the steps); the same edit of a 20 MiB note; the undo of a
// 100-note batch beside 100 atomic writes; and SHA-256 over 20 MiB. "vs_atomic_write" is the time
// of one step over the time of one atomic write measured in the same folder just before.
#include "PeerRatio.h"
#include "ScratchFolder.h"
#include "TovuCore/AgentFiles/AgentVaultWriter.h"
#include "TovuCore/AgentFiles/VaultFileStore.h"
#include "TovuCore/NoteStore/NoteStore.h"
#include "TovuPlatform/crypto/Sha256.h"
#include "TovuPlatform/fs/Files.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace tovu;

std::string noteText(std::size_t size, char variant) {
    std::string text;
    while (text.size() < size) text += "- [ ] Pick up the prints from the shop on the corner, ask about frames\n";
    text.resize(size);
    text[0] = variant;
    return text;
}

double atomicWriteSeconds(const fs::path& folder, std::size_t size, int count) {
    const auto file = folder / "peer.md";
    const auto started = std::chrono::steady_clock::now();
    for (int i = 0; i < count; ++i)
        platform::writeFileAtomically(file, noteText(size, static_cast<char>('a' + i % 20)));
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count() / count;
}

void fillJournal(AgentJournal& journal, int count) {
    for (int i = 0; i < count; ++i) {
        AgentJournal::Change change;
        change.operation = AgentAction::Operation::edit;
        change.relativePath = "old/" + std::to_string(i) + ".md";
        change.resultingContent = std::string(64, 'a');
        change.performedAt = Date::now();
        journal.record(change, std::nullopt);
    }
}

// The middle and the 99th percentile of per-step times, in milliseconds.
std::pair<double, double> percentilesMs(std::vector<double> seconds) {
    if (seconds.empty()) return {0, 0};
    std::sort(seconds.begin(), seconds.end());
    const auto at = [&](double q) {
        const auto index = static_cast<std::size_t>(std::ceil(q * static_cast<double>(seconds.size()))) - 1;
        return seconds[std::min(index, seconds.size() - 1)] * 1000;
    };
    return {at(0.50), at(0.99)};
}

// One journaled edit per step of a note of `size` bytes, against an atomic write of the same size.
void editSteps(benchmark::State& state, int journalActions, std::size_t size) {
    bench::ScratchFolder folder;
    const auto root = folder.path() / "vault";
    fs::create_directories(root);
    NoteStore store(root);
    auto journal = std::make_shared<AgentJournal>(folder.path() / "journal");
    fillJournal(*journal, journalActions);
    AgentVaultWriter writer(root, store, journal, nullptr, VersionCause::askVault);
    std::string text = noteText(size, 'a');
    platform::writeFileAtomically(root / "note.md", text);
    const double peer = atomicWriteSeconds(folder.path(), size, size > 1048576 ? 5 : 30);
    std::vector<double> steps;
    int round = 0;
    const auto started = std::chrono::steady_clock::now();
    for (auto _ : state) {
        const char from = text[0];
        char to = static_cast<char>('a' + (++round % 20));
        if (to == from) to = static_cast<char>('a' + (++round % 20));
        const auto stepStarted = std::chrono::steady_clock::now();
        writer.editFile("note.md", std::string(1, from) + " [ ] Pick", std::string(1, to) + " [ ] Pick",
                        VaultFileRevision::bytes(text), std::nullopt);
        steps.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - stepStarted).count());
        text[0] = to;
    }
    const auto [p50, p99] = percentilesMs(steps);
    state.counters["p50_ms"] = p50;
    state.counters["p99_ms"] = p99;
    state.counters["atomic_write_ms"] = peer * 1000;
    state.counters["vs_atomic_write"] = bench::secondsPerIteration(started, state) / peer;
    state.counters["p50_vs_atomic_write"] = p50 / 1000 / peer;
    state.counters["p99_vs_atomic_write"] = p99 / 1000 / peer;
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(size));
}

void agentEdit(benchmark::State& state) { editSteps(state, static_cast<int>(state.range(0)), 4096); }
BENCHMARK(agentEdit)->Arg(10)->Arg(500)->Arg(5000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(100);

// The largest note the writer replaces whole (what the store can read back): snapshot, two hashes,
// the prior bytes kept, the write.
void agentEditOfTheLargestNote(benchmark::State& state) {
    editSteps(state, 10, static_cast<std::size_t>(VaultFileStore::maximumReadBytes));
}
BENCHMARK(agentEditOfTheLargestNote)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void undoBatchOf100(benchmark::State& state) {
    bench::ScratchFolder folder;
    const auto root = folder.path() / "vault";
    fs::create_directories(root);
    NoteStore store(root);
    const double peer = atomicWriteSeconds(folder.path(), 4096, 100) * 100;
    double undoSeconds = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto journal = std::make_shared<AgentJournal>(folder.path() / ("journal" + std::to_string(state.iterations())));
        AgentVaultWriter writer(root, store, journal, nullptr, VersionCause::askVault);
        std::vector<AgentVaultWriter::FileChange> changes;
        for (int i = 0; i < 100; ++i) {
            const auto name = std::to_string(i) + ".md";
            platform::writeFileAtomically(root / name, noteText(4096, 'a'));
            changes.push_back(AgentVaultWriter::FileChange::write(name, noteText(4096, 'b'),
                                                                  VaultFileRevision::bytes(noteText(4096, 'a'))));
        }
        const auto turn = platform::Uuid::random();
        benchmark::DoNotOptimize(writer.applyFileChanges(changes, turn));
        state.ResumeTiming();
        const auto started = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(writer.undoTurn(turn));
        undoSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    }
    state.counters["vs_100_atomic_writes"] = undoSeconds / static_cast<double>(state.iterations()) / peer;
}
BENCHMARK(undoBatchOf100)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void sha256Of20MiB(benchmark::State& state) {
    const std::string data = noteText(20 * 1048576, 'a');
    for (auto _ : state) benchmark::DoNotOptimize(platform::sha256Hex(data));
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(data.size()));
}
BENCHMARK(sha256Of20MiB)->Unit(benchmark::kMillisecond);

}  // namespace
