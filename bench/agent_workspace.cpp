// Ranked note search in a chat over three generated 10,000-note vaults, beside the slowest of the
// three vaults searched alone with the same query: the vaults are asked at once, so the chat's
// search should cost about the slowest vault plus the merge (goal: ratio "oursOverSlowest"
// <= 1.3). Wall time, since the point is the overlap; the two are timed alternately, query by
// query, who goes first taking turns. The overlap needs three free cores, which a loaded machine
// does not give, so the process CPU time of the chat's search is printed beside the CPU time of
// the three vaults searched one after another ("oursCPUOverSum", and the medians per call): near 1
// when searching at once adds no work, and then the wall ratio follows the cores the machine has
// free. Run it under `taskset -c` with three to eight cores (`taskset -c 8-11`): the chat's search
// and the vaults alone then run on the same cores, turn about, and "cores" reports how many.
#include "PeerRatio.h"
#include "ScratchFolder.h"
#include "TovuCore/AgentChat/AgentConversationContext.h"
#include "TovuCore/AgentChat/MultiVaultAgentWorkspace.h"
#include "TovuCore/AgentFiles/AgentJournal.h"
#include "TovuCore/AgentTools/AgentToolbox.h"
#include "TovuCore/History/NoteHistory.h"
#include "TovuCore/NoteStore/NoteStore.h"
#include "TovuCore/Search/SQLiteSearchIndex.h"
#include "TovuCore/Search/SearchIndexer.h"
#include "TovuCore/Session/NoteReferences.h"
#include "VaultWords.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <memory>
#include <numeric>
#include <random>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace tovu;

constexpr int noteCount = 10000;

const auto& words = bench::vaultWords;
const auto write = bench::writeVaultFile;

// One generated vault with its index, history, journal, writer and tool box.
struct Vault {
    std::string name;
    bench::ScratchFolder scratch{"tovu-bench-agent-workspace"};
    fs::path root = scratch.path() / "Vault";
    std::unique_ptr<NoteStore> store;
    AgentStack::Parts parts;

    Vault(std::string vaultName, unsigned seed) : name(std::move(vaultName)) {
        std::mt19937 random(seed);
        for (int index = 0; index < noteCount; ++index) {
            std::string body = "# Note " + std::to_string(index) + "\n\n";
            for (int line = 0; line < 12; ++line) {
                for (int word = 0; word < 9; ++word) body += std::string(words[random() % std::size(words)]) + " ";
                body += "\n";
            }
            write(root / ("Area " + std::to_string(index % 40)) / ("Note " + std::to_string(index) + ".md"), body);
        }
        store = std::make_unique<NoteStore>(root);
        auto index = std::make_shared<SQLiteSearchIndex>(scratch.path() / "index.sqlite");
        SearchIndexer indexer(index, NoteReferences::of, SearchIndexer::Metadata(),
                              [](const auto& entries) { return NoteIndex(entries); });
        const auto notes = store->listNotes(false);
        std::unordered_map<std::string, SearchFingerprint> listed;
        for (const auto& note : notes) listed[note.relativePath] = SearchIndexer::listedFingerprint(note);
        indexer.reconcile(notes, listed);
        auto history = std::shared_ptr<NoteHistory>(NoteHistory::make(root));
        parts.journal = std::make_shared<AgentJournal>(scratch.path() / "journal");
        parts.writer = std::make_shared<AgentVaultWriter>(root, *store, parts.journal, history, VersionCause::askVault);
        AgentToolbox::Services services;
        services.webPageFetcher = [](const platform::URL&, const platform::CancellationToken&) -> WebPage {
            throw Error("offline");
        };
        parts.toolbox =
            std::make_shared<AgentToolbox>(*store, index, parts.writer, history, VaultLayout::load(root), services);
    }
};

double millisecondsOf(const std::function<void()>& work) {
    const auto started = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
}

void BM_RankedSearchOverThreeVaults(benchmark::State& state) {
    const int cores = bench::allowedCores();
    if (cores < 3 || cores > 8) {
        state.SkipWithError("run under taskset -c with 3 to 8 cores, so both sides share the same few");
        return;
    }
    state.counters["cores"] = cores;
    static Vault work("Work", 7), home("Home", 11), archive("Archive", 13);
    MultiVaultAgentWorkspace workspace(
        {{{"w", work.name}, work.parts}, {{"h", home.name}, home.parts}, {{"a", archive.name}, archive.parts}},
        std::string("h"), AgentToolOutputCap::defaultCharacters);
    AgentConversationContext context;
    std::vector<double> ours, slowest, oursCPU, separateCPU;
    std::size_t next = 0;
    bool oursFirst = true;
    for (auto _ : state) {
        const std::string query =
            std::string(words[next % std::size(words)]) + " " + words[(next * 7 + 3) % std::size(words)];
        ++next;
        const AgentToolCall call{"c", "search_notes", R"({"query":")" + query + R"(","limit":8})"};
        const auto turn = platform::Uuid::random();
        const auto runOurs = [&] {
            const double started = bench::processCPUSeconds();
            ours.push_back(millisecondsOf([&] { benchmark::DoNotOptimize(workspace.run(call, turn, context, {})); }));
            oursCPU.push_back((bench::processCPUSeconds() - started) * 1e3);
        };
        const auto runSeparately = [&] {
            const double started = bench::processCPUSeconds();
            double worst = 0;
            for (const Vault* vault : {&work, &home, &archive}) {
                worst = std::max(worst, millisecondsOf([&] {
                                     benchmark::DoNotOptimize(
                                         vault->parts.toolbox->run(call, turn, vault->name + "/", std::nullopt));
                                 }));
            }
            slowest.push_back(worst);
            separateCPU.push_back((bench::processCPUSeconds() - started) * 1e3);
        };
        bench::alternately(oursFirst, runOurs, runSeparately);
    }
    const double oursP50 = bench::percentile(ours, 0.5);
    const double slowestP50 = bench::percentile(slowest, 0.5);
    state.counters["ours_p50_ms"] = oursP50;
    state.counters["slowest_vault_p50_ms"] = slowestP50;
    state.counters["oursOverSlowest"] = oursP50 / slowestP50;
    const auto total = [](const std::vector<double>& samples) {
        return std::accumulate(samples.begin(), samples.end(), 0.0);
    };
    state.counters["ours_cpu_p50_ms"] = bench::percentile(oursCPU, 0.5);
    state.counters["sum_of_vaults_cpu_p50_ms"] = bench::percentile(separateCPU, 0.5);
    state.counters["oursCPUOverSum"] = total(oursCPU) / total(separateCPU);
}
BENCHMARK(BM_RankedSearchOverThreeVaults)->Iterations(200)->Unit(benchmark::kMillisecond);

}  // namespace
