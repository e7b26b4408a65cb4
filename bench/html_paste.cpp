// HTML paste: the importer converting pandoc's HTML of the paste fixtures, joined to 512 KiB and
// cut to 50 KB clippings, timed beside turndown 7.2.5 on Node (in process, after warm-up) by CPU
// time, in turns of ours and the peer; speed-up = peer time / ours. pandoc -f html -t gfm on the
// same file is printed beside it. Run it pinned (taskset -c 2 bench_html_paste) so that both
// share the core.
#include "PeerRatio.h"
#include "ScratchFolder.h"

#include "TovuMarkdown/Commands/MarkdownHTMLImport.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

namespace fs = std::filesystem;

std::string fixtureHTML() {
    std::string joined;
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(fs::path(TOVU_SOURCE_DIR) / "testdata/html-paste/pandoc"))
        files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    std::string one;
    for (const auto& file : files) {
        std::ifstream in(file, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        one += text.str();
    }
    while (joined.size() + one.size() <= tovu::MarkdownHTMLImport::byteLimit) joined += one;
    return joined;
}

// The first bytes of the HTML up to the last tag boundary before the size.
std::string clipping(const std::string& html, std::size_t size) {
    const auto cut = html.rfind('\n', size);
    return html.substr(0, cut == std::string::npos ? size : cut);
}

std::string run(const std::string& command) {
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return {};
    std::string output;
    char buffer[4096];
    while (std::fgets(buffer, sizeof buffer, pipe)) output += buffer;
    ::pclose(pipe);
    return output;
}

double peerSeconds(const fs::path& file, int passes) {
    const auto output =
        run("node '" TOVU_BENCH_DIR "/html_paste_peer.mjs' '" TOVU_THIRD_PARTY_DIR "/node_modules/turndown' '" +
            file.string() + "' " + std::to_string(passes));
    try {
        return nlohmann::json::parse(output).at("seconds").get<double>();
    } catch (const nlohmann::json::exception&) {
        return -1;
    }
}

double oursSeconds(const std::string& html, int passes) {
    const double started = tovu::bench::threadCPUSeconds();
    for (int i = 0; i < passes; ++i) {
        auto markdown = tovu::MarkdownHTMLImport::markdown(html);
        benchmark::DoNotOptimize(markdown);
    }
    return (tovu::bench::threadCPUSeconds() - started) / passes;
}

void convert(benchmark::State& state, std::size_t size) {
    const auto whole = fixtureHTML();
    const auto html = size >= whole.size() ? whole : clipping(whole, size);
    tovu::bench::ScratchFolder folder("tovu-bench-html-paste");
    const auto file = folder.path() / "paste.html";
    std::ofstream(file, std::ios::binary) << html;
    const int passes = size > 100000 ? 10 : 100;

    for (auto _ : state) {
        auto markdown = tovu::MarkdownHTMLImport::markdown(html);
        benchmark::DoNotOptimize(markdown);
    }
    // Three turns of ours and the peer; the best of each.
    double ours = 1e9, peer = 1e9;
    for (int turn = 0; turn < 3; ++turn) {
        ours = std::min(ours, oursSeconds(html, passes));
        const double theirs = peerSeconds(file, passes);
        if (theirs < 0) {
            state.SkipWithError("node or turndown is missing (cd third_party && npm ci)");
            return;
        }
        peer = std::min(peer, theirs);
    }
    state.counters["bytes"] = static_cast<double>(html.size());
    state.counters["ours_ms"] = ours * 1000;
    state.counters["turndown_ms"] = peer * 1000;
    state.counters["speedup"] = peer / ours;
    const double before = tovu::bench::childCPUSeconds();
    if (!run("pandoc -f html -t gfm '" + file.string() + "' -o /dev/null && echo ok").empty()) {
        state.counters["pandoc_ms"] = (tovu::bench::childCPUSeconds() - before) * 1000;
    }
}

void pasteOfHalfAMegabyte(benchmark::State& state) { convert(state, tovu::MarkdownHTMLImport::byteLimit); }
void pasteOfAClipping(benchmark::State& state) { convert(state, 50000); }

BENCHMARK(pasteOfHalfAMegabyte)->Unit(benchmark::kMillisecond);
BENCHMARK(pasteOfAClipping)->Unit(benchmark::kMillisecond);

}  // namespace
