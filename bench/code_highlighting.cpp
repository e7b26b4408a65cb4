// Fenced-code highlighting on 8 KB blocks of real code per language (npm grammar packages, Debian's
// Python library, this repository's sources and scripts):
//   tokensBesideHighlightJs       the whole highlighter (tree-sitter, lexer, merge) beside
//                                 highlight.js 11 on Node colouring the same blocks; speedup =
//                                 peer CPU time / ours, per language and geometric mean;
//   treeSitterBesideWebTreeSitter our tree-sitter stage (parse, query with predicates, walk)
//                                 beside web-tree-sitter's parse and Query.matches;
//   lexerBesidePygments           the keyword lexer alone over 1 MB of Python beside Pygments'
//                                 pygments.lex (Debian python3-pygments);
//   firstQueryCompile             the first load and compile of each language's query;
//   worstCases                    8 KB of "(", 4,000-deep brackets, one 8 KB string;
//   keystroke                     a keystroke in an 8 KB block re-highlights it (p50, p99 of wall
//                                 and of the thread's CPU time), with what the highlighter
//                                 remembers of the block's last version; the others measure
//                                 the whole work, with that memory emptied before every call.
// Ours and the peers run in turn, three rounds, by CPU time; medians are reported. Pin the run
// (taskset -c N) so both sides share the cores.
#include "PeerCommand.h"
#include "PeerRatio.h"
#include "ScratchFolder.h"

#include "TovuMarkdown/Highlighting/HighlightQueryCache.h"
#include "TovuMarkdown/Highlighting/MarkdownCodeGrammar.h"
#include "TovuMarkdown/Highlighting/MarkdownCodeHighlighter.h"
#include "TovuMarkdown/Highlighting/MarkdownCodeLexer.h"
#include "TovuMarkdown/Highlighting/TreeSitterCodeHighlighter.h"
#include "TovuPlatform/text/Utf.h"

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

namespace {

namespace fs = std::filesystem;
using tovu::platform::Utf16Range;
using tovu::platform::wholeRange;

const fs::path thirdParty = TOVU_THIRD_PARTY_DIR;
const fs::path modules = thirdParty / "node_modules";
const fs::path repository = thirdParty.parent_path();

std::string readText(const fs::path& file) {
    std::ifstream stream(file, std::ios::binary);
    std::stringstream buffer;
    buffer << stream.rdbuf();
    return buffer.str();
}

struct Block {
    std::string language;  // ours
    std::string hljs;      // highlight.js's name
    std::u16string text;
};

// Whole files of one language joined until the next would pass 8192 units: real code that
// tree-sitter parses without an error (a cut in the middle of a construct would leave ours to
// the lexer). Files that do not parse cleanly alone are left out.
std::u16string blockOf(const std::vector<fs::path>& files, const std::string& language) {
    std::u16string block;
    for (const auto& file : files) {
        if (!fs::is_regular_file(file)) continue;
        const std::u16string text = tovu::platform::toUTF16(readText(file)) + u"\n";
        if (block.size() + text.size() > 8192) continue;
        if (!tovu::TreeSitterCodeHighlighter::tokens(text, wholeRange(text), language)) continue;
        block += text;
    }
    return block;
}

// The files below `folder` whose names end in `suffix`, largest first.
std::vector<fs::path> filesBelow(const fs::path& folder, const std::string& suffix, bool recursive = true) {
    std::vector<fs::path> files;
    std::error_code error;
    if (!fs::is_directory(folder, error)) return files;
    const auto add = [&](const fs::directory_entry& entry) {
        const std::string name = entry.path().filename().string();
        if (entry.is_regular_file() && name.size() > suffix.size() && name.ends_with(suffix))
            files.push_back(entry.path());
    };
    if (recursive) {
        for (const auto& entry : fs::recursive_directory_iterator(folder, error)) add(entry);
    } else {
        for (const auto& entry : fs::directory_iterator(folder, error)) add(entry);
    }
    std::sort(files.begin(), files.end(), [](const fs::path& a, const fs::path& b) {
        const auto sizeA = fs::file_size(a), sizeB = fs::file_size(b);
        return sizeA != sizeB ? sizeA > sizeB : a < b;
    });
    return files;
}

const std::vector<Block>& blocks() {
    static const std::vector<Block> made = [] {
        std::vector<fs::path> grammars, scanners, bindings, packages;
        for (const char* name :
             {"bash", "c", "cpp", "css", "go", "html", "java", "javascript", "json", "python", "ruby", "rust"}) {
            const fs::path root = modules / (std::string("tree-sitter-") + name);
            grammars.push_back(root / "grammar.js");
            scanners.push_back(root / "src" / "scanner.c");
            bindings.push_back(root / "bindings" / "node" / "index.js");
            bindings.push_back(root / "bindings" / "node" / "binding_test.js");
            packages.push_back(root / "package.json");
        }
        std::vector<fs::path> javascript = grammars;
        javascript.insert(javascript.end(), bindings.begin(), bindings.end());
        std::vector<fs::path> shell{repository / "scripts" / "setup", repository / "scripts" / "fuzz",
                                    repository / ".ci" / "run", "/usr/bin/gettext.sh"};
        struct Source {
            std::string language, hljs;
            std::vector<fs::path> files;
        };
        const Source sources[] = {
            {"bash", "bash", shell},
            {"c", "c", scanners},
            {"cpp", "cpp", filesBelow(repository / "packages" / "TovuPlatform" / "Sources", ".cpp")},
            {"css", "css", {"/usr/share/gitweb/static/gitweb.css"}},
            {"html", "xml", filesBelow(repository / "testdata" / "richlink", ".html")},
            {"javascript", "javascript", javascript},
            {"json", "json", {}},
            {"python", "python", filesBelow("/usr/lib/python3.11", ".py", false)},
            {"typescript", "typescript", filesBelow(modules / "typescript" / "lib", ".d.ts", false)},
        };
        std::vector<Block> out;
        for (const auto& source : sources) {
            std::u16string text;
            if (source.language == "json") {
                // Package manifests as one array.
                std::string json = "[";
                for (const auto& file : packages) {
                    const std::string manifest = readText(file);
                    if (json.size() + manifest.size() > 8000) continue;
                    if (json.size() > 1) json += ",";
                    json += manifest;
                }
                text = tovu::platform::toUTF16(json + "]");
            } else {
                text = blockOf(source.files, source.language);
            }
            if (text.size() >= 4096) out.push_back(Block{source.language, source.hljs, std::move(text)});
        }
        return out;
    }();
    return made;
}

std::string bundleQuery(const std::string& language) {
    const auto& names = tovu::HighlightQueryCache::queryBundleNames();
    return (fs::path(TOVU_BUILD_DIR) / names.at(language) / "queries" / "highlights.scm").string();
}

std::string wasmOf(const std::string& language) {
    const std::string package = "tree-sitter-" + language;
    return (modules / package / (package + ".wasm")).string();
}

nlohmann::json runPeer(const std::string& mode, const fs::path& blocksFile, int passes) {
    const std::string command = fmt::format("node '{}/code_highlighting_peer.mjs' '{}' '{}' {} {}", TOVU_BENCH_DIR,
                                            modules.string(), blocksFile.string(), mode, passes);
    return tovu::bench::commandJson(command);
}

fs::path writeBlocks(const fs::path& folder) {
    nlohmann::json list = nlohmann::json::array();
    for (const auto& block : blocks()) {
        std::vector<std::string> queries;
        if (block.language == "typescript") queries.push_back(bundleQuery("javascript"));
        queries.push_back(bundleQuery(block.language));
        list.push_back({{"language", block.language},
                        {"hljs", block.hljs},
                        {"wasm", wasmOf(block.language)},
                        {"queries", queries},
                        {"text", tovu::platform::toUTF8(block.text)}});
    }
    const fs::path file = folder / "blocks.json";
    std::ofstream(file) << list.dump();
    return file;
}

// CPU seconds per call of `work` over `passes` calls, after one warm-up call.
template <typename Work>
double cpuSecondsPerCall(int passes, Work&& work) {
    work();
    const double started = tovu::bench::threadCPUSeconds();
    for (int pass = 0; pass < passes; ++pass) work();
    return (tovu::bench::threadCPUSeconds() - started) / passes;
}

double median(std::vector<double> values) { return tovu::bench::percentile(std::move(values), 0.5); }

// Ours and the peer in turn, three rounds; per block the medians, and the speedup per language.
template <typename Ours>
void besidePeer(benchmark::State& state, const std::string& mode, Ours&& ours) {
    tovu::bench::ScratchFolder folder("tovu-bench-code");
    const fs::path file = writeBlocks(folder.path());
    const auto& list = blocks();
    constexpr int passes = 20;
    std::vector<std::vector<double>> oursSeconds(list.size()), peerSeconds(list.size());
    for (auto _ : state) {
        for (int round = 0; round < 3; ++round) {
            for (std::size_t i = 0; i < list.size(); ++i)
                oursSeconds[i].push_back(cpuSecondsPerCall(passes, [&] { ours(list[i]); }));
            const auto peer = runPeer(mode, file, passes);
            if (!peer.is_object()) {
                state.SkipWithError("node or the npm peers are missing (cd third_party && npm ci)");
                return;
            }
            for (std::size_t i = 0; i < list.size(); ++i) peerSeconds[i].push_back(peer["seconds"][i].get<double>());
        }
    }
    std::map<std::string, std::pair<double, double>> perLanguage;
    for (std::size_t i = 0; i < list.size(); ++i) {
        state.counters[list[i].language + "_units"] = static_cast<double>(list[i].text.size());
        perLanguage[list[i].language].first += median(oursSeconds[i]);
        perLanguage[list[i].language].second += median(peerSeconds[i]);
    }
    double logSum = 0;
    for (const auto& [language, times] : perLanguage) {
        const double speedup = times.second / times.first;
        state.counters[language + "_us"] = times.first * 1e6;
        state.counters[language + "_peer_us"] = times.second * 1e6;
        state.counters[language + "_speedup"] = speedup;
        logSum += std::log(speedup);
    }
    state.counters["geomean_speedup"] = std::exp(logSum / static_cast<double>(perLanguage.size()));
}

void tokensBesideHighlightJs(benchmark::State& state) {
    besidePeer(state, "hljs", [](const Block& block) {
        // Each call does the whole work, as on a block seen for the first time.
        tovu::MarkdownCodeHighlighter::forgetRecentBlocks();
        benchmark::DoNotOptimize(
            tovu::MarkdownCodeHighlighter::tokens(block.text, wholeRange(block.text), block.language));
    });
}
BENCHMARK(tokensBesideHighlightJs)->Unit(benchmark::kMillisecond)->Iterations(1);

void treeSitterBesideWebTreeSitter(benchmark::State& state) {
    besidePeer(state, "treesitter", [](const Block& block) {
        tovu::MarkdownCodeHighlighter::forgetRecentBlocks();
        benchmark::DoNotOptimize(
            tovu::TreeSitterCodeHighlighter::tokens(block.text, wholeRange(block.text), block.language));
    });
}
BENCHMARK(treeSitterBesideWebTreeSitter)->Unit(benchmark::kMillisecond)->Iterations(1);

void lexerBesidePygments(benchmark::State& state) {
    std::string python;
    for (const auto& file : fs::directory_iterator("/usr/lib/python3.11")) {
        if (file.path().extension() != ".py") continue;
        python += readText(file.path());
        if (python.size() > (1u << 20)) break;
    }
    python.resize(std::min<std::size_t>(python.size(), 1u << 20));
    tovu::bench::ScratchFolder folder("tovu-bench-lexer");
    const fs::path file = folder.path() / "code.py";
    std::ofstream(file, std::ios::binary) << python;
    const std::u16string text = tovu::platform::toUTF16(python);
    const auto& grammar = *tovu::MarkdownCodeHighlighter::grammar("python");
    const std::string command = fmt::format(
        "/usr/bin/python3 -c 'import sys, time; from pygments import lex; from pygments.lexers import PythonLexer; "
        "text = open(sys.argv[1]).read(); lexer = PythonLexer(); list(lex(text, lexer)); best = []\n"
        "for _ in range(3):\n  t = time.process_time(); n = sum(1 for _ in lex(text, lexer)); "
        "best.append(time.process_time() - t)\n"
        "print(sorted(best)[1], n)' '{}'",
        file.string());
    std::vector<double> ours, peer;
    std::size_t tokens = 0;
    for (auto _ : state) {
        for (int round = 0; round < 3; ++round) {
            ours.push_back(cpuSecondsPerCall(3, [&] {
                tokens = tovu::MarkdownCodeHighlighter::Lexer(text, wholeRange(text), grammar).run().size();
            }));
            const auto output = tovu::bench::commandOutput(command);
            double seconds = 0;
            if (!output || std::sscanf(output->c_str(), "%lf", &seconds) != 1) {
                state.SkipWithError("Pygments is missing (apt-get install python3-pygments)");
                return;
            }
            peer.push_back(seconds);
        }
    }
    state.counters["MB"] = static_cast<double>(python.size()) / 1e6;
    state.counters["tokens"] = static_cast<double>(tokens);
    state.counters["ours_ms"] = median(ours) * 1e3;
    state.counters["pygments_ms"] = median(peer) * 1e3;
    state.counters["speedup"] = median(peer) / median(ours);
}
BENCHMARK(lexerBesidePygments)->Unit(benchmark::kMillisecond)->Iterations(1);

void firstQueryCompile(benchmark::State& state) {
    for (auto _ : state) {
        tovu::HighlightQueryCache cache(&tovu::HighlightQueryCache::programFolders);
        for (const auto& name : tovu::TreeSitterCodeHighlighter::supportedLanguages()) {
            const auto started = std::chrono::steady_clock::now();
            const auto query = cache.query(name, tovu::TreeSitterCodeHighlighter::parserLanguage(name));
            const double ms =
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
            state.counters[name + "_ms"] = query ? ms : -1;
        }
    }
}
BENCHMARK(firstQueryCompile)->Unit(benchmark::kMillisecond)->Iterations(1);

void worstCases(benchmark::State& state) {
    std::u16string brackets(8192, u'(');
    std::u16string nested = u"x = ";
    for (int i = 0; i < 4000; ++i) nested += u"[";
    for (int i = 0; i < 4000; ++i) nested += u"]";
    std::u16string string = u"s = \"" + std::u16string(8186, u'a') + u"\"";
    // Each case parsed afresh, as on a block seen for the first time.
    const auto fresh = [](const std::u16string& text, const char* language) {
        tovu::MarkdownCodeHighlighter::forgetRecentBlocks();
        benchmark::DoNotOptimize(tovu::MarkdownCodeHighlighter::tokens(text, wholeRange(text), language));
    };
    for (auto _ : state) {
        state.counters["open_parens_ms"] = 1e3 * cpuSecondsPerCall(3, [&] { fresh(brackets, "javascript"); });
        state.counters["nested_4000_ms"] = 1e3 * cpuSecondsPerCall(3, [&] { fresh(nested, "javascript"); });
        state.counters["string_8k_ms"] = 1e3 * cpuSecondsPerCall(3, [&] { fresh(string, "python"); });
    }
}
BENCHMARK(worstCases)->Unit(benchmark::kMillisecond)->Iterations(1);

void keystroke(benchmark::State& state) {
    std::u16string text;
    for (const auto& block : blocks())
        if (block.language == "javascript") text = block.text;
    if (text.empty()) {
        state.SkipWithError("no JavaScript block");
        return;
    }
    std::mt19937 random(7);
    std::vector<double> samples, cpuSamples, typedCpuSamples;
    for (auto _ : state) {
        for (int i = 0; i < 1000; ++i) {
            // Type a character somewhere, then take it back: every block differs from the last.
            const std::size_t at = random() % text.size();
            const bool typing = i % 2 == 0;
            if (typing) text.insert(at, 1, u'x');
            const auto started = std::chrono::steady_clock::now();
            const double cpuStarted = tovu::bench::threadCPUSeconds();
            benchmark::DoNotOptimize(tovu::MarkdownCodeHighlighter::tokens(text, wholeRange(text), "javascript"));
            cpuSamples.push_back((tovu::bench::threadCPUSeconds() - cpuStarted) * 1e3);
            if (typing) typedCpuSamples.push_back(cpuSamples.back());
            samples.push_back(
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count());
            if (typing) text.erase(at, 1);
        }
    }
    state.counters["units"] = static_cast<double>(text.size());
    state.counters["p50_ms"] = tovu::bench::percentile(samples, 0.5);
    state.counters["p99_ms"] = tovu::bench::percentile(samples, 0.99);
    // The machine is shared: the thread's own CPU time shows the work without the waits.
    state.counters["cpu_p50_ms"] = tovu::bench::percentile(cpuSamples, 0.5);
    state.counters["cpu_p99_ms"] = tovu::bench::percentile(cpuSamples, 0.99);
    // The typed characters alone: taking one back gives the block's previous text, already known.
    state.counters["typed_cpu_p50_ms"] = tovu::bench::percentile(typedCpuSamples, 0.5);
    state.counters["typed_cpu_p99_ms"] = tovu::bench::percentile(typedCpuSamples, 0.99);
}
BENCHMARK(keystroke)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
