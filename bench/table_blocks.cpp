// Table folding at real sizes: a 1 MB note with 300 pipe tables among paragraphs, made into the
// editor's storage, folded (install) and read back as Markdown (markdownSource), beside cmark-gfm
// parsing the same bytes with its table extension (`cmark-gfm -e table`, in process). Both by this
// thread's CPU time, alternately, the one going first changing every iteration; "ratio" is
// cmark-gfm's time over ours (goal: at least 2).
// Run it pinned, e.g. `taskset -c 3 build/release/bench/bench_table_blocks`.
#include "PeerRatio.h"

#include "TovuMarkdownEditor/Tables/MarkdownTableBlocks.h"
#include "TovuPlatform/text/Utf.h"

#include <benchmark/benchmark.h>
#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm-extension_api.h>
#include <cmark-gfm.h>

#include <string>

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

}  // namespace
