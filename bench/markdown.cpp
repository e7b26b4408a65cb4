// The Markdown document layer at real sizes: the whole parse in MB/s beside cmark-gfm with its GFM
// extensions on the same bytes (ratio above 1 means ours is faster); one keystroke in a 1 MB note
// (the structure's update plus the parse of the touched paragraph) at p50 and p99; a reset, a
// whole parse and the block pre-check on 1 MB; and hostile lines of 100 KB and 1 MB, and a
// document of pipe lines without a delimiter row parsed whole, whose time ratios show the scanner
// and the parse stay near linear (10 times the text, well under 15 times the time).
//   TOVU_MARKDOWN_CORPUS=folder  parse the .md files below it instead of generated notes
#include <benchmark/benchmark.h>

#include "TovuMarkdown/Document/MarkdownDocumentParser.h"
#include "TovuMarkdown/Document/MarkdownDocumentStructure.h"
#include "TovuMarkdown/Document/MarkdownInlineScanner.h"
#include "TovuPlatform/text/Utf.h"

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm-extension_api.h>
#include <cmark-gfm.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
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
            text += "A claim[^n" + std::to_string(notesLeft) + "] and ^[an inline note].\n\n[^n" + std::to_string(notesLeft) +
                    "]: The note's text.\n\n";
        } else if (choice == 2) {
            text += "$$\n\\int_0^1 x\\,dx\n$$\n\n";
        } else {
            text += paragraphs[random() % paragraphs.size()] + "\n";
        }
    }
    return text;
}

std::vector<std::string> corpus() {
    std::vector<std::string> files;
    if (const char* folder = std::getenv("TOVU_MARKDOWN_CORPUS"); folder && *folder) {
        for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
            if (entry.path().extension() != ".md") continue;
            std::ifstream in(entry.path(), std::ios::binary);
            files.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
    }
    if (files.empty()) {
        for (unsigned i = 0; i < 50; ++i) files.push_back(generatedNote(110 * 1024, 40, 10, i));
    }
    return files;
}

const std::vector<std::string>& corpusFiles() {
    static const auto files = corpus();
    return files;
}

std::size_t corpusBytes() {
    std::size_t total = 0;
    for (const auto& file : corpusFiles()) total += file.size();
    return total;
}

double oursSeconds(const std::vector<std::u16string>& texts) {
    const auto start = Clock::now();
    for (const auto& text : texts) benchmark::DoNotOptimize(MarkdownDocumentParser::parse(text));
    return secondsSince(start);
}

double cmarkSeconds(const std::vector<std::string>& files) {
    cmark_gfm_core_extensions_ensure_registered();
    const auto start = Clock::now();
    for (const auto& file : files) {
        cmark_parser* parser = cmark_parser_new(CMARK_OPT_DEFAULT);
        for (const char* name : {"table", "strikethrough", "autolink", "tagfilter", "tasklist"}) {
            if (auto* extension = cmark_find_syntax_extension(name)) cmark_parser_attach_syntax_extension(parser, extension);
        }
        cmark_parser_feed(parser, file.data(), file.size());
        cmark_node* document = cmark_parser_finish(parser);
        benchmark::DoNotOptimize(document);
        cmark_node_free(document);
        cmark_parser_free(parser);
    }
    return secondsSince(start);
}

void wholeParseBesideCmark(benchmark::State& state) {
    std::vector<std::u16string> texts;
    for (const auto& file : corpusFiles()) texts.push_back(platform::toUTF16(file));
    const double megabytes = static_cast<double>(corpusBytes()) / 1e6;
    double ours = 0, theirs = 0;
    for (auto _ : state) {
        ours += oursSeconds(texts);
        theirs += cmarkSeconds(corpusFiles());
        state.SetIterationTime(ours);
    }
    const double runs = static_cast<double>(state.iterations());
    state.counters["MB"] = megabytes;
    state.counters["ours_MBps"] = megabytes * runs / ours;
    state.counters["cmark_MBps"] = megabytes * runs / theirs;
    state.counters["ratio"] = theirs / ours;
}
BENCHMARK(wholeParseBesideCmark)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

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
    const auto percentile = [&](double p) { return latencies[static_cast<std::size_t>(p * static_cast<double>(latencies.size() - 1))]; };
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
    while (text.size() < (1u << 20)) text += u"Plain prose without fences, dollars or percent pairs, line after line.\n";
    for (auto _ : state) benchmark::DoNotOptimize(MarkdownDocumentParser::blocks(text));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size() * 2));
}
BENCHMARK(blocksWithoutOpeners)->Unit(benchmark::kMicrosecond);

std::u16string hostileLine(const std::string& pattern, std::size_t size) {
    std::u16string line;
    if (pattern == "backticks") {
        for (std::size_t run = 1; line.size() < size; ++run) line += std::u16string(run, u'`') + u"a";
    } else {
        const auto unit = platform::toUTF16(pattern);
        while (line.size() < size) line += unit;
    }
    line.resize(size);
    return line;
}

double secondsOf(const std::u16string& text, bool wholeParse) {
    const auto start = Clock::now();
    if (wholeParse) benchmark::DoNotOptimize(MarkdownDocumentParser::parse(text));
    else benchmark::DoNotOptimize(MarkdownInlineScanner::spans(text, platform::wholeRange(text)));
    return secondsSince(start);
}

// The same hostile text at 10 KB, 100 KB and 1 MB, scanned as one line or parsed whole.
void nearLinear(benchmark::State& state, const std::function<std::u16string(std::size_t)>& make, bool wholeParse) {
    const auto small = make(10 * 1000);
    const auto medium = make(100 * 1000);
    const auto large = make(1000 * 1000);
    double tSmall = 0, tMedium = 0, tLarge = 0;
    for (auto _ : state) {
        tSmall += secondsOf(small, wholeParse);
        tMedium += secondsOf(medium, wholeParse);
        tLarge += secondsOf(large, wholeParse);
        state.SetIterationTime(tLarge);
    }
    const double runs = static_cast<double>(state.iterations());
    state.counters["10KB_ms"] = tSmall / runs * 1e3;
    state.counters["100KB_ms"] = tMedium / runs * 1e3;
    state.counters["1MB_ms"] = tLarge / runs * 1e3;
    state.counters["ratio_1MB_100KB"] = tLarge / tMedium;
}

void hostileLines(benchmark::State& state, const std::string& pattern) {
    nearLinear(state, [&](std::size_t size) { return hostileLine(pattern, size); }, false);
}

// Lines of pipes without a delimiter row: every line asks for the table around it, and the run
// of pipe lines it lies in must not be walked again for each of them.
void pipeLinesWithoutTable(benchmark::State& state) {
    nearLinear(state, [](std::size_t size) { return hostileLine("| a | b |\n", size); }, true);
}
BENCHMARK(pipeLinesWithoutTable)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

BENCHMARK_CAPTURE(hostileLines, emphasis, std::string("*a"))->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(hostileLines, bracket, std::string("["))->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(hostileLines, wikilink, std::string("[["))->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(hostileLines, backticks, std::string("backticks"))->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(hostileLines, dollar, std::string("$"))->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(hostileLines, angle, std::string("<"))->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(hostileLines, htmlComment, std::string("<!--"))->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(hostileLines, inlineFootnote, std::string("^["))->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(hostileLines, link, std::string("[a]("))->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
