// Table folding at real sizes: a 1 MB note with 300 pipe tables among paragraphs, made into the
// editor's storage, folded (install) and read back as Markdown (markdownSource), beside cmark-gfm
// parsing the same bytes with its table extension (`cmark-gfm -e table`, in process). Both by this
// thread's CPU time, alternately, the one going first changing every iteration; "ratio" is
// cmark-gfm's time over ours (goal: at least 2).
// Run it pinned, e.g. `taskset -c 3 build/release/bench/bench_table_blocks`.
#include "PeerRatio.h"

#include "TovuMarkdownEditor/Tables/MarkdownTableBlocks.h"
#include "TovuMarkdownEditor/TextView/MarkdownTableBlockView.h"
#include "TovuPlatform/queues/MainQueue.h"
#include "TovuPlatform/text/Utf.h"

#include <benchmark/benchmark.h>
#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm-extension_api.h>
#include <cmark-gfm.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace tovu;

std::string noteWithTables(std::size_t bytes, int tables) {
    std::string note = "# Project log\n\n";
    const std::string paragraph =
        "We met on Tuesday to go through the open items; the **release** slipped by a week, see [[Plans]] "
        "and the numbers below. Everyone agreed that `install` must stay fast.\n\n";
    const std::size_t proseBetween = bytes / static_cast<std::size_t>(tables);
    for (int t = 0; t < tables; ++t) {
        const std::size_t start = note.size();
        while (note.size() - start < proseBetween * 2 / 3) note += paragraph;
        note += "| Item | Owner | Due | Status | Notes |\n|:---|:---:|---:|---|---|\n";
        for (int row = 0; row < 12; ++row) {
            note += "| Task " + std::to_string(t) + "." + std::to_string(row) + " | Ana | 2026-12-" +
                    std::to_string(10 + row) + " | open | needs a \\| pipe and `code | span` |\n";
        }
        note += "\n";
    }
    return note;
}

double cmarkSeconds(const std::string& note) {
    const double start = bench::threadCPUSeconds();
    cmark_parser* parser = cmark_parser_new(CMARK_OPT_DEFAULT);
    cmark_parser_attach_syntax_extension(parser, cmark_find_syntax_extension("table"));
    cmark_parser_feed(parser, note.data(), note.size());
    cmark_node* document = cmark_parser_finish(parser);
    benchmark::DoNotOptimize(document);
    cmark_node_free(document);
    cmark_parser_free(parser);
    return bench::threadCPUSeconds() - start;
}

double oursSeconds(const std::u16string& note) {
    const double start = bench::threadCPUSeconds();
    ui::TextStorage storage(note);
    MarkdownTableBlocks::install(storage);
    const auto source = MarkdownTableBlocks::markdownSource(storage);
    benchmark::DoNotOptimize(source.data());
    const double seconds = bench::threadCPUSeconds() - start;
    if (source != note) throw std::runtime_error("the folded note does not read back");
    return seconds;
}

void BM_InstallAndSourceBesideCmarkTable(benchmark::State& state) {
    cmark_gfm_core_extensions_ensure_registered();
    const std::string note = noteWithTables(1 << 20, 300);
    const std::u16string text = platform::toUTF16(note);
    oursSeconds(text);
    cmarkSeconds(note);
    const auto [ours, theirs] = bench::timeAlternately(
        state, [&] { return oursSeconds(text); }, [&] { return cmarkSeconds(note); });
    const double runs = static_cast<double>(state.iterations());
    state.counters["note_MB"] = static_cast<double>(note.size()) / 1e6;
    state.counters["ours_ms"] = ours / runs * 1e3;
    state.counters["cmark_ms"] = theirs / runs * 1e3;
    state.counters["ratio"] = theirs / ours;
}
BENCHMARK(BM_InstallAndSourceBesideCmarkTable)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(3);

// One keystroke in a focused cell of a table of `rows` x 10 cells of styled text: the edit, the
// grid report, the restyle and the relayout, by this thread's CPU time per keystroke. No peer
// does this; "goalRatio" is the goal (8 ms for 50 rows, 16 ms for 200) over our 99th percentile.
void BM_TableKeystroke(benchmark::State& state) {
    const auto rows = static_cast<std::size_t>(state.range(0));
    const double goal = rows <= 50 ? 0.008 : 0.016;
    std::vector<std::vector<std::string>> cells(rows,
                                                std::vector<std::string>(10, "**Item** with `code` and [[Link]]"));
    MarkdownTableGrid grid(std::vector<MarkdownTable::Alignment>(10, MarkdownTable::Alignment::unset), cells);
    platform::MainQueue queue;
    ui::ViewHost host;
    auto root = std::make_unique<ui::View>(ui::Rect{0, 0, 1200, 800});
    auto* table = static_cast<MarkdownTableBlockView*>(
        root->addSubview(std::make_unique<MarkdownTableBlockView>(std::move(grid), queue)));
    host.setRootView(std::move(root));
    table->setAvailableWidth(1100);
    std::size_t reports = 0;
    table->onGridChange = [&](const MarkdownTableGrid&) { ++reports; };
    MarkdownTableBlockCellTextView& cell = *table->cellViews()[rows / 2][4];
    host.makeFirstResponder(&cell);
    std::vector<double> keystrokes;
    for (auto _ : state) {
        cell.setSelectedRange({cell.textStorage().length(), 0});
        const double start = bench::threadCPUSeconds();
        cell.insertText(keystrokes.size() % 40 == 39 ? u" " : u"x");
        const double seconds = bench::threadCPUSeconds() - start;
        keystrokes.push_back(seconds);
        state.SetIterationTime(seconds);
    }
    if (reports != keystrokes.size()) throw std::runtime_error("a keystroke was not reported");
    const double p99 = bench::percentile(keystrokes, 0.99);
    state.counters["p50_ms"] = bench::percentile(keystrokes, 0.5) * 1e3;
    state.counters["p99_ms"] = p99 * 1e3;
    state.counters["goalRatio"] = goal / p99;
}
BENCHMARK(BM_TableKeystroke)->Arg(50)->Arg(200)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(300);

}  // namespace
