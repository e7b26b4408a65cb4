// The editor's styling at real sizes, on a generated 1 MB note of headings, lists, tasks, quotes,
// links, tags and 8 KB code blocks (about 60 % of the bytes):
// - full_styling: the whole note styled once, beside `kate-syntax-highlighter -s Markdown -f ansi`
//   (Debian libkf5syntaxhighlighting-tools) highlighting the same file, its run on an empty file
//   taken off. Ours by this thread's CPU time, the peer by its process's CPU time, in turn, the
//   one going first changing every round; "ratio" is the peer's time over ours (goal: at least 1).
//   Run with the blocks fenced as Swift (/1) and as plain code (/0): the code highlighter's share.
// - first_screen: the first 12,000 characters styled, as a note opens (goal: below 8 ms).
// - stale_links: the stale-link scan over 2,000 and 20,000 link paragraphs; "growth" is the second
//   time over the first (goal: below 15, a linear scan giving 10).
// Run it pinned, e.g. `taskset -c 3 build/release/bench/bench_editor_styling`.
#include "PeerCommand.h"
#include "PeerRatio.h"
#include "ScratchFolder.h"

#include "TovuMarkdown/Embeds/MarkdownEmbedStore.h"
#include "TovuMarkdownEditor/Styling/MarkdownStyler.h"
#include "TovuPlatform/text/Utf.h"
#include "TovuUI/Text/TextStorage.h"

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <fstream>
#include <string>

namespace {

using namespace tovu;

// Sections of prose, lists, tasks and quotes; every eighth closes with an 8 KB code block, fenced
// as Swift or as plain code.
std::string generatedNote(std::size_t bytes, bool swift) {
    std::string code = swift ? "```swift\n" : "```\n";
    while (code.size() < 8 * 1024)
        code += "func total(of items: [Item]) -> Int { return items.reduce(0) { $0 + $1.count } } // sum\n";
    code += "```\n\n";
    std::string note;
    for (int section = 0; note.size() < bytes; ++section) {
        note += fmt::format("## Section {}\n\n", section);
        note +=
            "Some **important** words about the plan, with a [link](https://example.org/page) and "
            "[[Project Notes]] and a #tag/inbox, then `inline code` and _emphasis_.\n\n";
        note += "- first point\n- second point with [[Other]]\n    - nested detail\n1. ordered step\n\n";
        note += "- [ ] write the summary\n- [x] send the invitations\n\n";
        note += "> A quoted remark that runs over\n> two lines of the note.\n\n";
        if (section % 8 == 0) note += code;
    }
    return note;
}

const std::string& note(bool swift = true) {
    static const std::string highlighted = generatedNote(1 << 20, true);
    static const std::string plain = generatedNote(1 << 20, false);
    return swift ? highlighted : plain;
}

// The styler's time for the whole note, by this thread's CPU time.
double stylerSeconds(const std::u16string& text) {
    ui::TextStorage storage(text);
    MarkdownStyler styler;
    const double started = bench::threadCPUSeconds();
    styler.applyFullStyling(storage, 0);
    return bench::threadCPUSeconds() - started;
}

// The peer's CPU time for a file.
double peerSeconds(const std::string& path) {
    const double started = bench::childCPUSeconds();
    bench::commandSeconds(fmt::format("kate-syntax-highlighter -s Markdown -f ansi '{}' > /dev/null", path),
                          "kate-syntax-highlighter");
    return bench::childCPUSeconds() - started;
}

// state.range(0): 1 when the code blocks are Swift (coloured by the code highlighter), 0 when
// they name no language.
void full_styling(benchmark::State& state) {
    const bool swift = state.range(0) == 1;
    if (!bench::commandOutput("command -v kate-syntax-highlighter")) {
        state.SkipWithError("kate-syntax-highlighter is missing (apt-get install libkf5syntaxhighlighting-tools)");
        return;
    }
    bench::ScratchFolder folder("editor-styling");
    const std::string notePath = folder.path() / "note.md", emptyPath = folder.path() / "empty.md";
    std::ofstream(notePath) << note(swift);
    std::ofstream(emptyPath) << "";
    const std::u16string text = platform::toUTF16(note(swift));
    const auto [ours, peer] = bench::timeAlternately(
        state, [&] { return stylerSeconds(text); },
        [&] { return std::max(0.0, peerSeconds(notePath) - peerSeconds(emptyPath)); });
    state.counters["MB"] = static_cast<double>(note(swift).size()) / 1e6;
    state.counters["ours_ms"] = ours / static_cast<double>(state.iterations()) * 1e3;
    state.counters["peer_ms"] = peer / static_cast<double>(state.iterations()) * 1e3;
    state.counters["ratio"] = peer / ours;
}
BENCHMARK(full_styling)->Arg(1)->Arg(0)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

void first_screen(benchmark::State& state) {
    const std::u16string text = platform::toUTF16(note()).substr(0, 12000);
    std::vector<double> samples;
    for (auto _ : state) {
        const double seconds = stylerSeconds(text);
        samples.push_back(seconds * 1e3);
        state.SetIterationTime(seconds);
    }
    state.counters["p50_ms"] = bench::percentile(samples, 0.5);
    state.counters["p99_ms"] = bench::percentile(samples, 0.99);
}
BENCHMARK(first_screen)->UseManualTime()->Iterations(50)->Unit(benchmark::kMillisecond);

// A styled note of link paragraphs, half to notes that exist, half to missing ones; then every
// note is known, so half the paragraphs turn stale.
double staleScanSeconds(int paragraphs) {
    std::u16string text;
    for (int i = 0; i < paragraphs; ++i)
        text += platform::toUTF16(fmt::format("See [[Note {}]] and [[Note {}]].\n", i, i + 1));
    bool allKnown = false;
    MarkdownEmbedStore store;
    store.knowsEveryNote = [] { return true; };
    store.resolveNote = [&](const std::string& name) -> std::optional<std::filesystem::path> {
        if (allKnown || name.back() % 2 == 0) return std::filesystem::path("/n/" + name);
        return std::nullopt;
    };
    ui::TextStorage storage(text);
    MarkdownStyler styler(MarkdownEditorTheme(), MarkdownStyler::Stores{nullptr, &store});
    styler.applyFullStyling(storage, 0);
    allKnown = true;
    const double started = bench::threadCPUSeconds();
    benchmark::DoNotOptimize(MarkdownStyler::paragraphsWithStaleLinks(storage, store));
    return bench::threadCPUSeconds() - started;
}

void stale_links(benchmark::State& state) {
    std::vector<double> small, large;
    for (auto _ : state) {
        small.push_back(staleScanSeconds(2000));
        large.push_back(staleScanSeconds(20000));
        state.SetIterationTime(large.back());
    }
    state.counters["ms_2000"] = bench::percentile(small, 0.5) * 1e3;
    state.counters["ms_20000"] = bench::percentile(large, 0.5) * 1e3;
    state.counters["growth"] = bench::percentile(large, 0.5) / bench::percentile(small, 0.5);
}
BENCHMARK(stale_links)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
