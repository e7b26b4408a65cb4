// The embed host's placement pass over a 1 MB note holding 500 embeds, styled and laid out as the
// editor shows it: sync() runs after every layout pass, so it must stay well inside a frame. The
// first pass makes the 500 cards; the measured ones find, reuse and place them, after a layout
// pass without an edit and after a keystroke in the middle of the note with its paragraph
// restyled. No peer does this; "goalRatio" is the 2 ms goal over our 99th percentile (at least 1
// meets it).
// Run it pinned, e.g. `taskset -c 3 build/release/bench/bench_embed_host`.
#include "PeerRatio.h"

#include "TovuMarkdownEditor/Drawing/MarkdownLayoutManager.h"
#include "TovuMarkdownEditor/Embeds/MarkdownEmbedHost.h"
#include "TovuMarkdownEditor/Styling/MarkdownStyler.h"
#include "TovuUI/TextView/TextView.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace tovu;
using Clock = std::chrono::steady_clock;

constexpr int embedCount = 500;
constexpr std::size_t noteBytes = 1 << 20;

// Prose paragraphs with an embed of a video, a PDF, an archive or a sound every few of them.
std::u16string note() {
    const char* kinds[] = {"mp4", "pdf", "zip", "m4a"};
    const std::u16string prose =
        u"The meeting went over the quarterly numbers, where they come from and what we make of them, "
        u"with a few **open questions** and a [link](https://example.com/notes) for later.\n\n";
    std::u16string text;
    const std::size_t proseBetween = (noteBytes / embedCount) / prose.size() + 1;
    for (int i = 0; i < embedCount; ++i) {
        for (std::size_t p = 0; p < proseBetween; ++p) text += prose;
        const std::string embed = "![[attachment " + std::to_string(i) + "." + kinds[i % 4] + "]]\n\n";
        text += std::u16string(embed.begin(), embed.end());
    }
    return text;
}

struct Editor {
    std::shared_ptr<MarkdownEmbedStore> store = std::make_shared<MarkdownEmbedStore>();
    ui::TextView textView{{0, 0, 700, 100000}, nullptr, std::make_unique<MarkdownLayoutManager>()};
    MarkdownStyler styler{MarkdownEditorTheme{}, MarkdownStyler::Stores{nullptr, store.get()}};
    MarkdownEmbedHost host;

    Editor() {
        store->resolve = [](const std::string& target) -> std::optional<std::filesystem::path> {
            return std::filesystem::path("/vault/attachments") / target;
        };
        textView.setTextContainerInset({20, 10});
        textView.setString(note());
        styler.applyFullStyling(textView.textStorage(), textView.textStorage().length());
        textView.layoutManager().ensureLayoutForContainer();
        host.setTextView(&textView);
        host.store = store;
        host.sync();
        if (host.views().size() != embedCount) throw std::runtime_error("not every embed got its card");
    }
    ~Editor() { host.removeAll(); }

    // A letter typed into the prose in the middle of the note, its paragraph restyled and laid out.
    void type() {
        ui::TextStorage& storage = textView.textStorage();
        const std::int64_t at = storage.length() / 2;
        const ui::Utf16Range paragraph = storage.paragraphRange({at, 0});
        if (storage.string()[static_cast<std::size_t>(paragraph.location)] == u'!')
            throw std::runtime_error("typed into an embed");
        storage.replaceCharacters({paragraph.location, 0}, u"a");
        styler.applyParagraphStyling(storage, storage.paragraphRange({paragraph.location, 1}), storage.length());
        textView.layoutManager().ensureLayoutForContainer();
    }
};

void report(benchmark::State& state, const std::vector<double>& passes) {
    const double p99 = bench::percentile(passes, 0.99);
    state.counters["sync_p50_ms"] = bench::percentile(passes, 0.5) * 1e3;
    state.counters["sync_p99_ms"] = p99 * 1e3;
    state.counters["goalRatio"] = 0.002 / p99;
}

void BM_SyncAfterALayoutPass(benchmark::State& state) {
    Editor editor;
    std::vector<double> passes;
    for (auto _ : state) {
        const auto started = Clock::now();
        editor.host.sync();
        passes.push_back(std::chrono::duration<double>(Clock::now() - started).count());
    }
    report(state, passes);
}
BENCHMARK(BM_SyncAfterALayoutPass)->Unit(benchmark::kMillisecond)->Iterations(200);

void BM_SyncAfterAKeystroke(benchmark::State& state) {
    Editor editor;
    std::vector<double> passes;
    for (auto _ : state) {
        editor.type();
        const auto started = Clock::now();
        editor.host.sync();
        passes.push_back(std::chrono::duration<double>(Clock::now() - started).count());
    }
    report(state, passes);
}
BENCHMARK(BM_SyncAfterAKeystroke)->Unit(benchmark::kMillisecond)->Iterations(200);

}  // namespace
