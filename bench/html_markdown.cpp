// The web reader's HTML-to-Markdown conversion (tokenize and render) in MB/s, beside turndown on
// linkedom's DOM (Node) converting the same bytes: on pages of the Python documentation
// (python3-doc) concatenated to 5 MiB, and on a generated 5 MiB page of paragraphs, emphasis,
// links, lists, quotations, code and tables. Each iteration times ours and the peer in turn, both
// by CPU time and pinned to the same core. ratio = our MB/s over the peer's (goal: at least 20).
// The hostile pages are markup built against the renderer, beside the same peer: list items whose
// links are never closed, inline elements left open 100,000 deep, and many blocks under tags left
// open (each once made the Markdown grow with the square of the page), at 512 KiB, where the peer
// still takes seconds a pass; for them the goal is time
// linear in size (BM_HostileScaling: time(5 MiB) / time(512 KiB) below 12) and Markdown at most twice
// the page (ours_markdown_over_page at most 2).
// BM_Scaling prints time(5 MiB) / time(512 KiB) for the generated page (goal: below 12).
// Three more hostile shapes: tables nested in each other's cells and left open, the same closed,
// and paragraphs that each leave a bold open, then a link; beside the peer at 512 KiB the last,
// and the tables as runs nested as deep as the peer can go (see nestedTableRuns). Five more are
// one token of megabytes (an address, a paragraph, references, a title) and cells without rows.
// For all of them,
// BM_HostileAtFiveMiB prints the slowest one's seconds at 5 MiB (goal: at most 0.5),
// BM_HostileDoubling the worst of time(2.5 MiB) / time(1.25 MiB) and time(5 MiB) / time(2.5 MiB)
// (linear: about 2, quadratic 4; goal below 3, as a shared machine stretches single passes), and
// BM_HostileCancel the longest wait, in milliseconds, from a stop (on another thread, at points
// through the conversion) to the conversion's end (goal: at most 10).
#include "PeerRatio.h"
#include "ScratchFolder.h"
#include "StopLatency.h"

#include "TovuCore/AgentWebReader/HTMLMarkdown.h"

#include <benchmark/benchmark.h>
#include <sched.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;
constexpr std::size_t fiveMiB = 5 * 1024 * 1024;
// Ours and the peer run on this core, one after the other: the first of those the program was
// started on.
int benchCore() {
    static const int core = tovu::bench::firstAllowedCores(1).front();
    return core;
}

std::string readAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The documentation's library pages in name order, concatenated and cut to 5 MiB; empty when
// python3-doc is not installed.
std::string documentationPages() {
    const fs::path folder = "/usr/share/doc/python3-doc/html/library";
    if (!fs::is_directory(folder)) return {};
    std::vector<fs::path> pages;
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.path().extension() == ".html") pages.push_back(entry.path());
    }
    std::sort(pages.begin(), pages.end());
    std::string html;
    for (const auto& page : pages) {
        html += readAll(page);
        if (html.size() >= fiveMiB) break;
    }
    html.resize(std::min(html.size(), fiveMiB));
    return html;
}

// A page of the size given, of the elements a real article uses, from a fixed seed.
std::string generatedPage(std::size_t size) {
    std::mt19937 random(2512);
    static const char* const words[] = {"reader",      "page",   "the",     "of",    "Markdown",
                                        "renders",     "tokens", "quickly", "and",   "links",
                                        "caf&eacute;", "&amp;",  "list",    "table", "na&iuml;ve"};
    const auto sentence = [&](int count) {
        std::string text;
        for (int i = 0; i < count; ++i) {
            if (i > 0) text += ' ';
            const int pick = static_cast<int>(random() % 40);
            const std::string word = words[random() % std::size(words)];
            if (pick == 0) {
                text += "<b>" + word + "</b>";
            } else if (pick == 1) {
                text += "<em>" + word + "</em>";
            } else if (pick == 2) {
                text += "<a href=\"/wiki/" + word + "?id=" + std::to_string(random() % 1000) + "\">" + word + "</a>";
            } else if (pick == 3) {
                text += "<code>" + word + "()</code>";
            } else {
                text += word;
            }
        }
        return text;
    };
    std::string html =
        "<!DOCTYPE html><html><head><title>Generated</title><style>p{margin:0}</style></head><body>"
        "<nav><a href=\"/\">Home</a></nav><main>";
    while (html.size() < size) {
        switch (random() % 8) {
            case 0:
                html += "<h2>" + sentence(4) + "</h2>";
                break;
            case 1:
                html += "<ul>";
                for (int i = 0; i < 4; ++i) html += "<li>" + sentence(6) + "</li>";
                html += "</ul>";
                break;
            case 2:
                html += "<blockquote><p>" + sentence(20) + "</p></blockquote>";
                break;
            case 3:
                html += "<pre><code>for (int i = 0; i &lt; n; ++i) {\n    total += i;\n}</code></pre>";
                break;
            case 4:
                html += "<table><tr><th>Name</th><th>Value</th></tr>";
                for (int i = 0; i < 3; ++i) html += "<tr><td>" + sentence(2) + "</td><td>" + sentence(3) + "</td></tr>";
                html += "</table>";
                break;
            case 5:
                html += "<div class=\"figure\"><img alt=\"A chart\" src=\"/img/" + std::to_string(random() % 50) +
                        ".png\"></div>";
                break;
            default:
                html += "<p>" + sentence(40) + "</p>";
                break;
        }
    }
    html.resize(size);
    return html;
}

// Repeats the unit up to the size.
std::string repeatedTo(std::string_view head, std::string_view unit, std::size_t size) {
    std::string html(head);
    while (html.size() + unit.size() <= size) html += unit;
    return html;
}

// Each in a body, so that the peer's DOM has one to convert.
constexpr std::string_view hostileHead = "<!DOCTYPE html><html><body>";
std::string unclosedLinks(std::size_t size) {
    return repeatedTo(std::string(hostileHead) + "<ul>", "<li><a href=\"/p\">item", size);
}
std::string nestedInline(std::size_t size) { return repeatedTo(hostileHead, "<b><i><a href=\"/p\">item", size); }
std::string blocksUnderOpenTags(std::size_t size) {
    return repeatedTo(std::string(hostileHead) + "<b><i><s><code><a href=\"/p\">", "<p>word</p>", size);
}

std::string nestedOpenTables(std::size_t size) { return repeatedTo(hostileHead, "<table><tr><td>c", size); }
std::string nestedClosedTables(std::size_t size) {
    const std::string_view open = "<table><tr><td>c", close = "</td></tr></table>";
    const std::size_t depth = (size - hostileHead.size()) / (open.size() + close.size());
    std::string html(hostileHead);
    for (std::size_t level = 0; level < depth; ++level) html += open;
    for (std::size_t level = 0; level < depth; ++level) html += close;
    return html;
}
std::string repeatedUnclosedInline(std::size_t size) {
    return repeatedTo(hostileHead, "<p><b>Note: text</p>", size - 64) + "<p>See <a href=\"/x\">the link</a>.</p>";
}

// turndown recurses through the DOM and overflows its stack on tables nested some 500 deep, so
// beside it the nested tables come in runs 256 deep, one after the other, the last left open.
std::string nestedTableRuns(std::size_t size) {
    constexpr std::size_t depth = 256;
    const std::string_view open = "<table><tr><td>c", close = "</td></tr></table>";
    std::string run;
    for (std::size_t level = 0; level < depth; ++level) run += open;
    std::string lastRun = run;
    for (std::size_t level = 0; level < depth; ++level) run += close;
    std::string html = repeatedTo(hostileHead, run, size - lastRun.size());
    return html + lastRun;
}

// One token of megabytes each (an address, a paragraph's words, a text of references, a title),
// and cells without rows: each once held a stop for tens of milliseconds.
std::string longAddress(std::size_t size) {
    return std::string(hostileHead) + "<a href=\"/" + std::string(size - hostileHead.size() - 16, 'a') + "\">x</a>";
}
std::string longParagraph(std::size_t size) { return repeatedTo(std::string(hostileHead) + "<p>", "ab ", size); }
std::string longReferences(std::size_t size) { return repeatedTo(std::string(hostileHead) + "<p>", "&amp;", size); }
std::string longTitle(std::size_t size) { return repeatedTo("<html><head>", "<title>", size); }
std::string cellsWithoutRows(std::size_t size) {
    return repeatedTo(std::string(hostileHead) + "<table>", "<td>c", size);
}

using PageMaker = std::string (*)(std::size_t);
const std::pair<const char*, PageMaker> hostileShapes[] = {
    {"unclosed_links", &unclosedLinks},
    {"nested_inline", &nestedInline},
    {"blocks_under_open_tags", &blocksUnderOpenTags},
    {"nested_open_tables", &nestedOpenTables},
    {"nested_closed_tables", &nestedClosedTables},
    {"nested_table_runs", &nestedTableRuns},
    {"repeated_unclosed_inline", &repeatedUnclosedInline},
    {"long_address", &longAddress},
    {"long_paragraph", &longParagraph},
    {"long_references", &longReferences},
    {"long_title", &longTitle},
    {"cells_without_rows", &cellsWithoutRows},
};

void pinToBenchCore() {
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(benchCore(), &set);
    sched_setaffinity(0, sizeof set, &set);
}

const tovu::platform::URL& base() {
    static const auto url = *tovu::platform::URL::parse("https://docs.python.org/3/library/index.html");
    return url;
}

double oursSeconds(const std::string& html, std::size_t& bytes) {
    const double started = tovu::bench::threadCPUSeconds();
    const auto document = tovu::HTMLMarkdown::convert(html, base());
    bytes = document.markdown.size();
    return tovu::bench::threadCPUSeconds() - started;
}

// One peer pass: seconds, or a negative number when node or the modules are missing.
double peerSeconds(const fs::path& file, std::size_t& bytes) {
    const std::string command =
        "taskset -c " + std::to_string(benchCore()) + " node '" TOVU_BENCH_DIR "/html_markdown_peer.mjs' '" +
        std::string(TOVU_THIRD_PARTY_DIR) + "/node_modules' '" + file.string() + "' 1 2>/dev/null";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return -1;
    std::string output;
    char buffer[4096];
    for (std::size_t count; (count = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, count);
    if (::pclose(pipe) != 0) return -1;
    try {
        const auto result = nlohmann::json::parse(output);
        bytes = result.at("bytes").get<std::size_t>();
        return result.at("seconds").get<double>();
    } catch (const std::exception&) {
        return -1;
    }
}

void compare(benchmark::State& state, const std::string& html) {
    if (html.empty()) {
        state.SkipWithError("python3-doc is not installed");
        return;
    }
    pinToBenchCore();
    tovu::bench::ScratchFolder folder("html_markdown");
    const fs::path file = folder.path() / "page.html";
    std::ofstream(file, std::ios::binary) << html;
    double ours = 0, peer = 0;
    std::size_t oursBytes = 0, peerBytes = 0;
    for (auto _ : state) {
        ours += oursSeconds(html, oursBytes);
        const double seconds = peerSeconds(file, peerBytes);
        if (seconds < 0) {
            // turndown on linkedom gives up on some hostile pages (their DOM nests tens of
            // thousands deep) as it would when its modules are missing.
            state.SkipWithError(
                "the peer gave no answer: it failed on this page, or node, turndown or linkedom is "
                "missing (cd third_party && npm ci)");
            return;
        }
        peer += seconds;
    }
    const double megabytes = static_cast<double>(html.size()) / 1e6 * static_cast<double>(state.iterations());
    state.counters["ours_MBps"] = megabytes / ours;
    state.counters["peer_MBps"] = megabytes / peer;
    state.counters["ratio"] = peer / ours;
    state.counters["ours_markdown_bytes"] = static_cast<double>(oursBytes);
    state.counters["peer_markdown_bytes"] = static_cast<double>(peerBytes);
    state.counters["ours_markdown_over_page"] = static_cast<double>(oursBytes) / static_cast<double>(html.size());
}

void BM_DocumentationPages(benchmark::State& state) { compare(state, documentationPages()); }
void BM_GeneratedPage(benchmark::State& state) { compare(state, generatedPage(fiveMiB)); }

// At 512 KiB: the peer takes minutes a pass on these shapes at 5 MiB (BM_HostileScaling runs ours there).
constexpr std::size_t hostileSize = fiveMiB / 10;
void BM_HostileUnclosedLinks(benchmark::State& state) { compare(state, unclosedLinks(hostileSize)); }
void BM_HostileNestedInline(benchmark::State& state) { compare(state, nestedInline(hostileSize)); }
void BM_HostileBlocksUnderOpenTags(benchmark::State& state) { compare(state, blocksUnderOpenTags(hostileSize)); }
void BM_HostileNestedTableRuns(benchmark::State& state) { compare(state, nestedTableRuns(hostileSize)); }
void BM_HostileRepeatedUnclosedInline(benchmark::State& state) { compare(state, repeatedUnclosedInline(hostileSize)); }

void BM_HostileAtFiveMiB(benchmark::State& state) {
    pinToBenchCore();
    double slowest = 0;
    for (auto _ : state) {
        for (const auto& [name, make] : hostileShapes) {
            const std::string html = make(fiveMiB);
            std::size_t bytes = 0;
            const double seconds = oursSeconds(html, bytes);
            state.counters[std::string(name) + "_s"] = seconds;
            slowest = std::max(slowest, seconds);
        }
    }
    state.counters["slowest_s"] = slowest;
}

void BM_HostileDoubling(benchmark::State& state) {
    pinToBenchCore();
    double worst = 0;
    for (auto _ : state) {
        for (const auto& [name, make] : hostileShapes) {
            double seconds[3] = {};
            for (int step = 0; step < 3; ++step) {
                const std::string html = make(fiveMiB / 4 << step);
                std::size_t bytes = 0;
                // The fastest of three passes: the machine is shared, and others' work only slows.
                seconds[step] = oursSeconds(html, bytes);
                for (int pass = 1; pass < 3; ++pass) seconds[step] = std::min(seconds[step], oursSeconds(html, bytes));
            }
            const double ratio = std::max(seconds[1] / seconds[0], seconds[2] / seconds[1]);
            state.counters[std::string(name) + "_doubling"] = ratio;
            worst = std::max(worst, ratio);
        }
    }
    state.counters["worst_doubling"] = worst;
}

void BM_HostileCancel(benchmark::State& state) {
    pinToBenchCore();
    using Clock = std::chrono::steady_clock;
    double longest = 0;
    for (auto _ : state) {
        for (const auto& [name, make] : hostileShapes) {
            const std::string html = make(fiveMiB);
            const auto started = Clock::now();
            tovu::HTMLMarkdown::convert(html, base());
            const auto whole = Clock::now() - started;
            double shapeLongest = 0;
            for (const double at : {0.1, 0.5, 0.9, 0.98}) {
                const auto latency = tovu::testing::stopLatency(
                    [&](const tovu::platform::CancellationToken& token) {
                        tovu::HTMLMarkdown::convert(html, base(), token);
                    },
                    std::chrono::duration_cast<Clock::duration>(whole * at));
                if (latency) {
                    shapeLongest = std::max(shapeLongest, std::chrono::duration<double, std::milli>(*latency).count());
                }
            }
            state.counters[std::string(name) + "_cancel_ms"] = shapeLongest;
            longest = std::max(longest, shapeLongest);
        }
    }
    state.counters["longest_cancel_ms"] = longest;
}

void BM_HostileScaling(benchmark::State& state) {
    pinToBenchCore();
    double worst = 0;
    for (auto _ : state) {
        for (const auto& [name, make] : hostileShapes) {
            const std::string large = make(fiveMiB);
            const std::string small = make(fiveMiB / 10);
            std::size_t bytes = 0;
            const double largeSeconds = oursSeconds(large, bytes);
            double smallSeconds = 0;
            for (int i = 0; i < 10; ++i) smallSeconds += oursSeconds(small, bytes) / 10;
            worst = std::max(worst, largeSeconds / smallSeconds);
        }
    }
    state.counters["worst_time5MiB_over_512KiB"] = worst;
}

void BM_Scaling(benchmark::State& state) {
    pinToBenchCore();
    const std::string large = generatedPage(fiveMiB);
    const std::string small = generatedPage(fiveMiB / 10);
    double largeSeconds = 0, smallSeconds = 0;
    std::size_t bytes = 0;
    for (auto _ : state) {
        largeSeconds += oursSeconds(large, bytes);
        for (int i = 0; i < 10; ++i) smallSeconds += oursSeconds(small, bytes) / 10;
    }
    state.counters["time5MiB_over_512KiB"] = largeSeconds / smallSeconds;
}

}  // namespace

BENCHMARK(BM_DocumentationPages)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GeneratedPage)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HostileUnclosedLinks)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HostileNestedInline)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HostileBlocksUnderOpenTags)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HostileNestedTableRuns)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HostileRepeatedUnclosedInline)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HostileScaling)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HostileAtFiveMiB)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HostileDoubling)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HostileCancel)->Iterations(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Scaling)->Iterations(5)->Unit(benchmark::kMillisecond);
