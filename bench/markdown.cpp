// The Markdown document layer at real sizes: the whole parse beside cmark-gfm with its GFM
// extensions (table, strikethrough, autolink, tagfilter, tasklist) on the same bytes, by CPU time
// of this thread, ours and cmark-gfm alternately in each iteration ("ratio" above 1 means ours is
// faster); one keystroke in a 1 MB note (the structure's update plus the parse of the touched
// paragraph) at p50 and p99; a reset, a whole parse and the block pre-check on 1 MB; hostile
// documents of 100 KB and 1 MB parsed whole beside cmark-gfm ("x_cmark": our time over its time
// at 1 MB) whose time ratios show the parse stays near linear (10 times the text, well under 15
// times the time); and hostile single lines through the inline scanner alone.
// Run it pinned, e.g. `taskset -c 3 build/release/bench/bench_markdown`; "cpus" shows how many
// cores the run was allowed.
//   TOVU_MARKDOWN_CORPUS=folder  also parse the .md files below it, one by one and concatenated
//                                (e.g. a large vault folder of notes, or a 5 MB note)
#include <benchmark/benchmark.h>

#include "TovuMarkdown/Document/MarkdownDocumentParser.h"
#include "TovuMarkdown/Document/MarkdownDocumentStructure.h"
#include "TovuMarkdown/Document/MarkdownInlineScanner.h"
#include "TovuPlatform/text/Utf.h"

#include "PeerRatio.h"

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm-extension_api.h>
#include <cmark-gfm.h>

#include <sched.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace tovu;
using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// A note of about `size` bytes: paragraphs with inline syntax, lists, quotes, tables, fenced
// code, maths and footnotes.
std::string generatedNote(std::size_t size, int codeBlocks, int footnotes, unsigned seed) {
    std::mt19937 random(seed);
    static const std::vector<std::string> paragraphs{
        "Some *emphasis*, **strong** text and `code` with a [link](https://example.com/a) and #tag.\n",
        "A [[Wiki Link|alias]] beside ![[picture.png]] and ==highlight== and ~~gone~~ text.\n",
        "- item one with $x^2$\n- item two <b>bold</b>\n- [ ] task (@2026-10-01)\n",
        "> quote line with _underscores_ and a https://bare.example/url.\n",
        "| a | b | c |\n|---|:-:|--:|\n| 1 | *2* | 3 |\n| 4 | 5 | 6 |\n",
        "# Heading with **bold**\n",
        "Plain prose without any markup that simply goes on for a while like ordinary writing does.\n",
    };
    std::string text;
    int codeLeft = codeBlocks, notesLeft = footnotes;
    while (text.size() < size) {
        const auto choice = random() % 10;
        if (choice == 0 && codeLeft > 0) {
            --codeLeft;
            text += "```swift\nlet x = 1 // *not* emphasis\nprint(x)\n```\n\n";
        } else if (choice == 1 && notesLeft > 0) {
            --notesLeft;
            text += "A claim[^n" + std::to_string(notesLeft) + "] and ^[an inline note].\n\n[^n" +
                    std::to_string(notesLeft) + "]: The note's text.\n\n";
        } else if (choice == 2) {
            text += "$$\n\\int_0^1 x\\,dx\n$$\n\n";
        } else {
            text += paragraphs[random() % paragraphs.size()] + "\n";
        }
    }
    return text;
}

std::vector<std::string> generatedNotes() {
    std::vector<std::string> files;
    for (unsigned i = 0; i < 50; ++i) files.push_back(generatedNote(110 * 1024, 40, 10, i));
    return files;
}

// The .md files below TOVU_MARKDOWN_CORPUS, in path order; none when it is not set.
std::vector<std::string> corpusFiles() {
    std::vector<std::string> files;
    const char* folder = std::getenv("TOVU_MARKDOWN_CORPUS");
    if (!folder || !*folder) return files;
    std::vector<std::filesystem::path> paths;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file() && entry.path().extension() == ".md") paths.push_back(entry.path());
    }
    std::sort(paths.begin(), paths.end());
    for (const auto& path : paths) {
        std::ifstream in(path, std::ios::binary);
        files.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return files;
}

// CPU seconds of the calling thread: other processes on a shared machine do not count.
double threadCPUSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

double allowedCPUs() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof(set), &set) != 0) return 0;
    return CPU_COUNT(&set);
}

double oursSeconds(const std::vector<std::u16string>& texts) {
    const double start = threadCPUSeconds();
    for (const auto& text : texts) benchmark::DoNotOptimize(MarkdownDocumentParser::parse(text));
    return threadCPUSeconds() - start;
}

void cmarkParse(const std::string& file) {
    cmark_parser* parser = cmark_parser_new(CMARK_OPT_DEFAULT);
    for (const char* name : {"table", "strikethrough", "autolink", "tagfilter", "tasklist"}) {
        if (auto* extension = cmark_find_syntax_extension(name))
            cmark_parser_attach_syntax_extension(parser, extension);
    }
    cmark_parser_feed(parser, file.data(), file.size());
    cmark_node* document = cmark_parser_finish(parser);
    benchmark::DoNotOptimize(document);
    cmark_node_free(document);
    cmark_parser_free(parser);
}

double cmarkSeconds(const std::vector<std::string>& files) {
    const double start = threadCPUSeconds();
    for (const auto& file : files) cmarkParse(file);
    return threadCPUSeconds() - start;
}

// Ours and cmark-gfm on the same texts, alternately, the one that goes first changing every
// iteration; both parse once untimed first so neither pays for a cold start.
void besideCmark(benchmark::State& state, const std::vector<std::string>& files) {
    cmark_gfm_core_extensions_ensure_registered();
    if (files.empty()) {
        state.SkipWithError("TOVU_MARKDOWN_CORPUS is not set");
        for (auto _ : state) {
        }
        return;
    }
    std::vector<std::u16string> texts;
    std::size_t bytes = 0;
    for (const auto& file : files) {
        texts.push_back(platform::toUTF16(file));
        bytes += file.size();
    }
    oursSeconds(texts);
    cmarkSeconds(files);
    double ours = 0, theirs = 0;
    bool oursFirst = true;
    for (auto _ : state) {
        double mine = 0;
        bench::alternately(
            oursFirst, [&] { mine = oursSeconds(texts); }, [&] { theirs += cmarkSeconds(files); });
        ours += mine;
        state.SetIterationTime(mine);
    }
    const double megabytes = static_cast<double>(bytes) / 1e6;
    const double runs = static_cast<double>(state.iterations());
    state.counters["files"] = static_cast<double>(files.size());
    state.counters["MB"] = megabytes;
    state.counters["ours_MBps"] = megabytes * runs / ours;
    state.counters["cmark_MBps"] = megabytes * runs / theirs;
    state.counters["ratio"] = theirs / ours;
    state.counters["cpus"] = allowedCPUs();
}

// 50 generated notes of 110 KB, one by one.
void generatedNotesBesideCmark(benchmark::State& state) {
    static const auto files = generatedNotes();
    besideCmark(state, files);
}
BENCHMARK(generatedNotesBesideCmark)->Iterations(6)->UseManualTime()->Unit(benchmark::kMillisecond);

// One generated note of 5 MB.
void generated5MBBesideCmark(benchmark::State& state) {
    static const std::vector<std::string> files{generatedNote(5'000'000, 2000, 400, 11)};
    besideCmark(state, files);
}
BENCHMARK(generated5MBBesideCmark)->Iterations(6)->UseManualTime()->Unit(benchmark::kMillisecond);

// The corpus's notes one by one.
void corpusNotesBesideCmark(benchmark::State& state) {
    static const auto files = corpusFiles();
    besideCmark(state, files);
}
BENCHMARK(corpusNotesBesideCmark)->Iterations(6)->UseManualTime()->Unit(benchmark::kMillisecond);

// The corpus concatenated into one note.
void corpusConcatenatedBesideCmark(benchmark::State& state) {
    static const std::vector<std::string> files = [] {
        std::string all;
        for (const auto& file : corpusFiles()) all += file;
        return all.empty() ? std::vector<std::string>{} : std::vector<std::string>{all};
    }();
    besideCmark(state, files);
}
BENCHMARK(corpusConcatenatedBesideCmark)->Iterations(6)->UseManualTime()->Unit(benchmark::kMillisecond);

const std::u16string& megabyteNote() {
    static const auto text = platform::toUTF16(generatedNote(1 << 20, 500, 100, 7));
    return text;
}

void keystroke(benchmark::State& state) {
    std::u16string text = megabyteNote();
    MarkdownDocumentStructure structure;
    structure.reset(text);
    std::mt19937 random(3);
    std::vector<double> latencies;
    double scanned = 0;
    for (auto _ : state) {
        const auto at = static_cast<int64_t>(random() % text.size());
        text.insert(static_cast<std::size_t>(at), 1, u'x');
        const auto start = Clock::now();
        structure.apply({at, 1}, 1, text);
        const Utf16Range paragraph = platform::paragraphRange(text, {at, 1});
        const MarkdownBlocks blocks = structure.blocks(paragraph);
        benchmark::DoNotOptimize(MarkdownDocumentParser::parse(text, paragraph, &blocks));
        latencies.push_back(secondsSince(start));
        scanned += static_cast<double>(structure.lastMaintenanceWork().scannedUTF16);
    }
    std::sort(latencies.begin(), latencies.end());
    const auto percentile = [&](double p) {
        return latencies[static_cast<std::size_t>(p * static_cast<double>(latencies.size() - 1))];
    };
    state.counters["p50_ms"] = percentile(0.5) * 1e3;
    state.counters["p99_ms"] = percentile(0.99) * 1e3;
    state.counters["scannedUTF16"] = scanned / static_cast<double>(latencies.size());
}
BENCHMARK(keystroke)->Iterations(2000)->Unit(benchmark::kMicrosecond);

void resetMegabyte(benchmark::State& state) {
    MarkdownDocumentStructure structure;
    for (auto _ : state) structure.reset(megabyteNote());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * megabyteNote().size() * 2));
}
BENCHMARK(resetMegabyte)->Unit(benchmark::kMillisecond);

void parseMegabyte(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(MarkdownDocumentParser::parse(megabyteNote()));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * megabyteNote().size() * 2));
}
BENCHMARK(parseMegabyte)->Unit(benchmark::kMillisecond);

void blocksWithoutOpeners(benchmark::State& state) {
    std::u16string text;
    while (text.size() < (1u << 20))
        text += u"Plain prose without fences, dollars or percent pairs, line after line.\n";
    for (auto _ : state) benchmark::DoNotOptimize(MarkdownDocumentParser::blocks(text));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size() * 2));
}
BENCHMARK(blocksWithoutOpeners)->Unit(benchmark::kMicrosecond);

// `size` units of one pattern repeated after `head`; "backticks" is runs of 1, 2, 3, ... backticks
// each followed by "a".
std::string hostileText(const std::string& head, const std::string& pattern, std::size_t size) {
    std::string text = head;
    if (pattern == "backticks") {
        for (std::size_t run = 1; text.size() < size; ++run) text += std::string(run, '`') + "a";
    } else {
        while (text.size() < size) text += pattern;
    }
    text.resize(size);
    return text;
}

double secondsOf(const std::u16string& text, bool wholeParse) {
    const double start = threadCPUSeconds();
    if (wholeParse)
        benchmark::DoNotOptimize(MarkdownDocumentParser::parse(text));
    else
        benchmark::DoNotOptimize(MarkdownInlineScanner::spans(text, platform::wholeRange(text)));
    return threadCPUSeconds() - start;
}

// Milliseconds per run at 100 KB and 1 MB, and their ratio.
void sizeCounters(benchmark::State& state, double tMedium, double tLarge) {
    const double runs = static_cast<double>(state.iterations());
    state.counters["100KB_ms"] = tMedium / runs * 1e3;
    state.counters["1MB_ms"] = tLarge / runs * 1e3;
    state.counters["ratio_1MB_100KB"] = tLarge / tMedium;
}

// A hostile document at 100 KB and 1 MB parsed whole, and cmark-gfm on the 1 MB one, alternately.
void hostileDocument(benchmark::State& state, const std::string& head, const std::string& pattern) {
    cmark_gfm_core_extensions_ensure_registered();
    const std::string large = hostileText(head, pattern, 1'000'000);
    const std::u16string medium16 = platform::toUTF16(hostileText(head, pattern, 100'000));
    const std::u16string large16 = platform::toUTF16(large);
    double tMedium = 0, tLarge = 0, tCmark = 0;
    bool oursFirst = true;
    for (auto _ : state) {
        double cmark = 0;
        if (!oursFirst) cmark = cmarkSeconds({large});
        const double medium = secondsOf(medium16, true);
        const double mine = secondsOf(large16, true);
        if (oursFirst) cmark = cmarkSeconds({large});
        oursFirst = !oursFirst;
        tMedium += medium;
        tLarge += mine;
        tCmark += cmark;
        state.SetIterationTime(mine);
    }
    sizeCounters(state, tMedium, tLarge);
    state.counters["cmark_1MB_ms"] = tCmark / static_cast<double>(state.iterations()) * 1e3;
    state.counters["x_cmark"] = tLarge / tCmark;
}

#define TOVU_HOSTILE_DOCUMENT(name, head, pattern)                                    \
    BENCHMARK_CAPTURE(hostileDocument, name, std::string(head), std::string(pattern)) \
        ->Iterations(4)                                                               \
        ->UseManualTime()                                                             \
        ->Unit(benchmark::kMillisecond)

TOVU_HOSTILE_DOCUMENT(quoteLines, "", "> a *b*\n");
TOVU_HOSTILE_DOCUMENT(calloutLines, "> [!note] Title\n", "> line *b*\n");
TOVU_HOSTILE_DOCUMENT(nestedQuoteLines, "", "> > - a\n");
TOVU_HOSTILE_DOCUMENT(htmlCommentLines, "", "<!--\n");
TOVU_HOSTILE_DOCUMENT(tags, "", " #t");
TOVU_HOSTILE_DOCUMENT(tagLines, "", "a #t\n");
TOVU_HOSTILE_DOCUMENT(plainLines, "", "a *b* [c\n");
TOVU_HOSTILE_DOCUMENT(pipeLinesWithoutTable, "", "| a | b |\n");
TOVU_HOSTILE_DOCUMENT(tableRows, "| a | b |\n|---|---|\n", "| 1 | *2* |\n");
TOVU_HOSTILE_DOCUMENT(listItems, "", "- [ ] a *b*\n");
TOVU_HOSTILE_DOCUMENT(emphasis, "", "*a");
TOVU_HOSTILE_DOCUMENT(bracket, "", "[");
TOVU_HOSTILE_DOCUMENT(wikilink, "", "[[");
TOVU_HOSTILE_DOCUMENT(backticks, "", "backticks");
TOVU_HOSTILE_DOCUMENT(dollar, "", "$");
TOVU_HOSTILE_DOCUMENT(angle, "", "<");
TOVU_HOSTILE_DOCUMENT(htmlComment, "", "<!--");
TOVU_HOSTILE_DOCUMENT(inlineFootnote, "", "^[");
TOVU_HOSTILE_DOCUMENT(link, "", "[a](");
TOVU_HOSTILE_DOCUMENT(fenceLines, "", "```\n");
TOVU_HOSTILE_DOCUMENT(mathLines, "", "$$\n");

// The same hostile single line at 10 KB, 100 KB and 1 MB through the inline scanner alone.
void hostileLines(benchmark::State& state, const std::string& pattern) {
    const auto small = platform::toUTF16(hostileText("", pattern, 10 * 1000));
    const auto medium = platform::toUTF16(hostileText("", pattern, 100 * 1000));
    const auto large = platform::toUTF16(hostileText("", pattern, 1000 * 1000));
    double tSmall = 0, tMedium = 0, tLarge = 0;
    for (auto _ : state) {
        tSmall += secondsOf(small, false);
        tMedium += secondsOf(medium, false);
        const double mine = secondsOf(large, false);
        tLarge += mine;
        state.SetIterationTime(mine);
    }
    sizeCounters(state, tMedium, tLarge);
    state.counters["10KB_ms"] = tSmall / static_cast<double>(state.iterations()) * 1e3;
}

BENCHMARK_CAPTURE(hostileLines, emphasis, std::string("*a"))
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(hostileLines, bracket, std::string("["))
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(hostileLines, wikilink, std::string("[["))
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(hostileLines, backticks, std::string("backticks"))
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(hostileLines, dollar, std::string("$"))
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(hostileLines, angle, std::string("<"))->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(hostileLines, htmlComment, std::string("<!--"))
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(hostileLines, inlineFootnote, std::string("^["))
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(hostileLines, link, std::string("[a]("))
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(hostileLines, tags, std::string(" #t"))
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
