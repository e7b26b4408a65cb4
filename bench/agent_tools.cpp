// The agent's tool box on a generated 10,000-note vault whose index holds 50,000 paths:
// search_notes p50 and p99, wall and the calling thread's CPU time (goal p99 < 20 ms); resolving
// a title and a wrong-case path (goal < 10 ms); and moving a note linked from 200 notes with its links carried, beside
// ripgrep and sed rewriting the same links on a copy and syncing (ratio "oursOverPeer", goal <= 1: only the linking
// notes are read); and an 8000 by 6000 photo attached beside ImageMagick making the same thumbnail ("peerOverOurs",
// goal >= 3).
#include "PeerCommand.h"
#include "PeerRatio.h"
#include "ScratchFolder.h"
#include "TovuCore/AgentFiles/AgentJournal.h"
#include "TovuCore/AgentMedia/AgentAttachmentImages.h"
#include "TovuCore/AgentTools/AgentToolbox.h"
#include "TovuCore/History/NoteHistory.h"
#include "TovuCore/NoteStore/NoteStore.h"
#include "TovuCore/Search/SQLiteSearchIndex.h"
#include "TovuCore/Search/SearchIndexer.h"
#include "TovuCore/Session/NoteReferences.h"
#include "TovuPlatform/crypto/Sha256.h"
#include "VaultWords.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace tovu;

constexpr int noteCount = 10000;
constexpr int indexedPaths = 50000;
constexpr int linkingNotes = 200;

const auto& words = bench::vaultWords;
const auto write = bench::writeVaultFile;

std::string noteBody(int index, std::mt19937& random) {
    std::string body = "# Note " + std::to_string(index) + "\n\n";
    for (int line = 0; line < 12; ++line) {
        for (int word = 0; word < 9; ++word) body += std::string(words[random() % std::size(words)]) + " ";
        body += "\n";
    }
    if (index < linkingNotes) body += "See [[Plan]] and [[Plan#Goals|the plan]].\n";
    return body;
}

// The vault, its index, history and journal, and the tool box, made once for the program.
struct Vault {
    bench::ScratchFolder scratch{"tovu-bench-agent-tools"};
    fs::path root = scratch.path() / "Vault";
    std::unique_ptr<NoteStore> store;
    std::shared_ptr<SQLiteSearchIndex> index;
    std::shared_ptr<AgentVaultWriter> writer;
    std::unique_ptr<AgentToolbox> toolbox;

    Vault() {
        std::mt19937 random(7);
        for (int index = 0; index < noteCount; ++index) {
            write(root / ("Area " + std::to_string(index % 40)) / ("Note " + std::to_string(index) + ".md"),
                  noteBody(index, random));
        }
        write(root / "Plan.md", "# Plan\n\nGoals\n");
        store = std::make_unique<NoteStore>(root);
        index = std::make_shared<SQLiteSearchIndex>(scratch.path() / "index.sqlite");
        SearchIndexer indexer(index, NoteReferences::of, SearchIndexer::Metadata(),
                              [](const auto& entries) { return NoteIndex(entries); });
        const auto notes = store->listNotes(false);
        std::unordered_map<std::string, SearchFingerprint> listed;
        for (const auto& note : notes) listed[note.relativePath] = SearchIndexer::listedFingerprint(note);
        indexer.reconcile(notes, listed);
        // Paths the index knows beyond the vault's notes, as an index of a larger vault would.
        std::vector<SearchDocument> phantoms;
        for (int index = noteCount; index < indexedPaths; ++index) {
            SearchDocument document;
            document.relativePath =
                "Elsewhere " + std::to_string(index % 90) + "/Item " + std::to_string(index) + ".md";
            document.title = "Item " + std::to_string(index);
            document.body = words[index % std::size(words)];
            document.noteID = platform::Uuid::random();
            phantoms.push_back(std::move(document));
            if (phantoms.size() == 5000) {
                this->index->index(phantoms);
                phantoms.clear();
            }
        }
        auto history = std::shared_ptr<NoteHistory>(NoteHistory::make(root));
        auto journal = std::make_shared<AgentJournal>(scratch.path() / "journal");
        writer = std::make_shared<AgentVaultWriter>(root, *store, journal, history, VersionCause::askVault);
        AgentToolbox::Services services;
        services.webPageFetcher = [](const platform::URL&, const platform::CancellationToken&) -> WebPage {
            throw Error("offline");
        };
        toolbox = std::make_unique<AgentToolbox>(*store, index, writer, history, VaultLayout::load(root), services);
    }
};

Vault& vault() {
    static Vault made;
    return made;
}

double millisecondsOf(const std::function<void()>& work) {
    const auto started = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
}

void BM_SearchNotes(benchmark::State& state) {
    auto& made = vault();
    std::vector<double> samples;
    // The search runs on the calling thread, so its CPU time is what it costs without the waits
    // for a core that a loaded machine adds to the wall time.
    std::vector<double> cpuSamples;
    std::size_t next = 0;
    for (auto _ : state) {
        const std::string query =
            std::string(words[next % std::size(words)]) + " " + words[(next * 7 + 3) % std::size(words)];
        ++next;
        const double cpuStarted = bench::threadCPUSeconds();
        samples.push_back(millisecondsOf([&] {
            benchmark::DoNotOptimize(
                made.toolbox->run(AgentToolCall{"c", "search_notes", R"({"query":")" + query + R"("})"},
                                  platform::Uuid::random(), "", std::nullopt));
        }));
        cpuSamples.push_back(1000 * (bench::threadCPUSeconds() - cpuStarted));
    }
    state.counters["p50_ms"] = bench::percentile(samples, 0.5);
    state.counters["p99_ms"] = bench::percentile(samples, 0.99);
    state.counters["cpu_p50_ms"] = bench::percentile(cpuSamples, 0.5);
    state.counters["cpu_p99_ms"] = bench::percentile(cpuSamples, 0.99);
}
BENCHMARK(BM_SearchNotes)->Iterations(200)->Unit(benchmark::kMillisecond);

void BM_ResolveTitleAndWrongCasePath(benchmark::State& state) {
    auto& made = vault();
    std::vector<double> titles, paths;
    for (auto _ : state) {
        titles.push_back(millisecondsOf([&] { benchmark::DoNotOptimize(made.toolbox->resolve("note 4321")); }));
        paths.push_back(
            millisecondsOf([&] { benchmark::DoNotOptimize(made.toolbox->resolve("area 1/note 4321.md")); }));
    }
    if (!made.toolbox->resolve("note 4321") || !made.toolbox->resolve("area 1/note 4321.md"))
        state.SkipWithError("not resolved");
    state.counters["title_p50_ms"] = bench::percentile(titles, 0.5);
    state.counters["path_p50_ms"] = bench::percentile(paths, 0.5);
}
BENCHMARK(BM_ResolveTitleAndWrongCasePath)->Iterations(20)->Unit(benchmark::kMillisecond);

// Each round moves the note one way and back, so ours and the peer start from the same vault.
void BM_CarryLinksOfAMovedNote(benchmark::State& state) {
    auto& made = vault();
    const auto copy = made.scratch.path() / "Copy";
    fs::copy(made.root, copy, fs::copy_options::recursive);
    bool oursForward = true;
    bool peerForward = true;
    const auto [ours, peer] = bench::timeAlternately(
        state,
        [&] {
            const std::string from = oursForward ? "Plan.md" : "Roadmap.md";
            const std::string to = oursForward ? "Roadmap.md" : "Plan.md";
            oursForward = !oursForward;
            const auto revision = VaultFileRevision::bytes(std::string("# Plan\n\nGoals\n")).rawValue;
            const auto started = std::chrono::steady_clock::now();
            const auto output = made.toolbox->run(AgentToolCall{"c", "move_file",
                                                                R"({"source":")" + from + R"(","destination":")" + to +
                                                                    R"(","expected_revision":")" + revision + R"("})"},
                                                  platform::Uuid::random(), "", std::nullopt);
            const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
            if (!output.content.starts_with("Moved ")) throw std::runtime_error(output.content);
            return seconds;
        },
        [&] {
            const std::string from = peerForward ? "Plan" : "Roadmap";
            const std::string to = peerForward ? "Roadmap" : "Plan";
            peerForward = !peerForward;
            const auto command = "cd '" + copy.string() + "' && rg -l -F '[[" + from +
                                 "' | xargs -d '\\n' sed -i 's/\\[\\[" + from + "/[[" + to + "/g' && sync";
            const auto started = std::chrono::steady_clock::now();
            if (std::system(command.c_str()) != 0) throw std::runtime_error("the peer failed");
            return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        });
    state.counters["ours_s"] = ours / static_cast<double>(state.iterations());
    state.counters["peer_s"] = peer / static_cast<double>(state.iterations());
    state.counters["oursOverPeer"] = ours / peer;
    state.counters["renameBodyReads"] = static_cast<double>(made.toolbox->renameBodyReads());
}
BENCHMARK(BM_CarryLinksOfAMovedNote)->Iterations(4)->UseManualTime()->Unit(benchmark::kMillisecond);

// An 8000 by 6000 photo attached (read, shrunk within 2048 pixels, written as a JPEG at quality 85
// without metadata) beside ImageMagick's convert making the same thumbnail, both on the same two
// cores. Run the program under `taskset` with two cores (`taskset -c 7,8`): convert takes the first
// two of those the program was started on.
void BM_AttachALargePhoto(benchmark::State& state) {
    bench::ScratchFolder scratch{"tovu-bench-agent-photo"};
    const auto photo = scratch.path() / "photo.jpg";
    if (std::system(("convert -size 8000x6000 gradient:red-blue '" + photo.string() + "'").c_str()) != 0) {
        state.SkipWithError("ImageMagick's convert is missing");
        return;
    }
    const auto [ours, peer] = bench::timeAlternately(
        state,
        [&] {
            const auto begun = std::chrono::steady_clock::now();
            std::ifstream in(photo, std::ios::binary);
            std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            const auto attachment = AgentAttachmentLoader::attachment("photo.jpg", std::move(bytes));
            if (!attachment.data || attachment.mimeType != "image/jpeg") throw std::runtime_error("not prepared");
            return std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count();
        },
        [&] {
            return bench::commandSeconds("taskset -c " + bench::firstAllowedCoreList(2) + " /usr/bin/convert '" +
                                             photo.string() + "' -thumbnail 2048x2048 -quality 85 '" +
                                             (scratch.path() / "peer.jpg").string() + "'",
                                         "convert");
        });
    state.counters["ours_ms"] = 1000 * ours / static_cast<double>(state.iterations());
    state.counters["peer_ms"] = 1000 * peer / static_cast<double>(state.iterations());
    state.counters["peerOverOurs"] = peer / ours;
}
BENCHMARK(BM_AttachALargePhoto)->Iterations(4)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
