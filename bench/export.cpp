// The note export at real sizes, each beside its peer on the same bytes, ours and the peer
// alternately ("ratio" above 1 means ours is faster):
// - HTML of seventeen generated reference documents (one note each, 5.5 MB; ExportCorpus.h), of
//   one 5 MB note of the same kind and of a generated 1 MB note, beside the cmark-gfm library
//   rendering HTML with its table, strikethrough, autolink and tasklist extensions, by CPU time of
//   this thread (goal: ratio at least 1.2);
// - HTML of a 5 MB note made of real notes (the Markdown reference inputs of the shared testdata
//   folder, one after another: prose, lists, tables, inline code, links, accented, CJK and emoji
//   text), the same way; skipped when that folder is absent;
// - the HTML document written by tovu-export-html beside `cmark-gfm` with the same extensions,
//   process to process by wall time, each reading the file and writing to /dev/null, for each of
//   the seventeen reference documents, the 5 MB note and the 5 MB note of real notes (goal: ratio
//   at least 1.2 on every one), and both on an empty note, which is what starting each costs;
// - HTML of a 100 KB note beside `pandoc -f gfm -t html5 -s`, timed by the child's CPU time
//   (goal: ratio at least 20);
// - hostile single lines of 100 KB and 1 MB: "x_10" is the 1 MB time over the 100 KB time, which
//   stays well under 15 when the parse is near linear.
// - a bundle of a note with 1 GiB of attachments (16 files of 64 MiB of random bytes) beside
//   `zip -q -0 -r` of the same folder plus `sync` of its output, by wall time, the two written
//   alternately into the scratch folder and removed after each round (goal: ratio at least 1).
//   It needs about 2.1 GiB free in TMPDIR and refuses to start with less than 4 GiB. Our document
//   is written just before each of our bundles, as an export writes it;
// - a bundle of a freshly written note (twenty attachments, half of them empty) beside the same
//   bundle of an aged one, alternately: "fresh_over_aged" (goal: at most 2).
// Run it pinned, e.g. `taskset -c 3 build/release/bench/bench_export`.
#include <benchmark/benchmark.h>

#include "ExportCorpus.h"
#include "PeerCommand.h"
#include "PeerRatio.h"
#include "ScratchFolder.h"
#include "SharedTestdata.h"
#include "TovuCore/Export/NoteExport.h"

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm-extension_api.h>
#include <cmark-gfm.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace tovu;
namespace fs = std::filesystem;

std::string generatedNote(std::size_t size, unsigned seed) {
    std::mt19937 random(seed);
    static const std::vector<std::string> pieces{
        "Some *emphasis*, **strong** text and `code` with a [link](https://example.com/a) and #tag.\n",
        "A [[Wiki Link|alias]] beside ![[picture.png]] and ==highlight== and ~~gone~~ text.\n",
        "- item one with <b>bold</b>\n- [ ] task\n  - [x] nested done\n",
        "> quote line with _underscores_ and a https://bare.example/url.\n",
        "| a | b | c |\n|---|:-:|--:|\n| 1 | *2* | 3 |\n| 4 | 5 | 6 |\n",
        "# Heading with **bold**\n",
        "```swift\nlet x = 1 // *not* emphasis\nprint(x)\n```\n",
        "Plain prose without any markup that simply goes on for a while like ordinary writing does.\n",
    };
    std::string text;
    while (text.size() < size) text += pieces[random() % pieces.size()] + "\n";
    return text;
}

// The Markdown reference inputs of the shared testdata folder, each a real note or a long run of
// them, one after another until at least `bytes`, the last cut after a line; empty without them.
std::string realNotesNote(std::size_t bytes) {
    const auto folder = bench::sharedTestdata("lzfse");
    if (!folder) return {};
    std::vector<std::string> notes;
    for (const char* name : {"big-3m.bin", "markdown-485k.bin", "note-20k.bin", "mixed-unicode.bin", "note-3k.bin"}) {
        std::ifstream in(*folder / name, std::ios::binary);
        if (!in) return {};
        notes.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::string text;
    for (std::size_t index = 0; text.size() < bytes; index = (index + 1) % notes.size()) {
        if (!text.empty() && !text.ends_with('\n')) text += '\n';
        text += notes[index];
    }
    text.resize(text.find('\n', bytes) == std::string::npos ? text.size() : text.find('\n', bytes) + 1);
    return text;
}

double oursSeconds(const std::vector<std::string>& files) {
    const double start = bench::threadCPUSeconds();
    for (const auto& file : files) benchmark::DoNotOptimize(NoteHTMLExport::fragment(file));
    return bench::threadCPUSeconds() - start;
}

double cmarkSeconds(const std::vector<std::string>& files) {
    const double start = bench::threadCPUSeconds();
    for (const auto& file : files) {
        cmark_parser* parser = cmark_parser_new(CMARK_OPT_DEFAULT);
        cmark_llist* extensions = nullptr;
        for (const char* name : {"table", "strikethrough", "autolink", "tasklist"}) {
            if (auto* extension = cmark_find_syntax_extension(name)) {
                cmark_parser_attach_syntax_extension(parser, extension);
                extensions = cmark_llist_append(cmark_get_default_mem_allocator(), extensions, extension);
            }
        }
        cmark_parser_feed(parser, file.data(), file.size());
        cmark_node* document = cmark_parser_finish(parser);
        char* html = cmark_render_html(document, CMARK_OPT_DEFAULT, extensions);
        benchmark::DoNotOptimize(html);
        free(html);
        cmark_llist_free(cmark_get_default_mem_allocator(), extensions);
        cmark_node_free(document);
        cmark_parser_free(parser);
    }
    return bench::threadCPUSeconds() - start;
}

void besideCmark(benchmark::State& state, const std::vector<std::string>& files) {
    cmark_gfm_core_extensions_ensure_registered();
    oursSeconds(files);
    cmarkSeconds(files);
    const auto [ours, theirs] = bench::timeAlternately(
        state, [&] { return oursSeconds(files); }, [&] { return cmarkSeconds(files); });
    std::size_t bytes = 0;
    for (const auto& file : files) bytes += file.size();
    state.counters["files"] = static_cast<double>(files.size());
    state.counters["MB"] = static_cast<double>(bytes) / 1e6;
    state.counters["ratio"] = theirs / ours;
}

void referenceDocumentsBesideCmark(benchmark::State& state) {
    static const auto files = bench::exportCorpusDocuments();
    besideCmark(state, files);
}
BENCHMARK(referenceDocumentsBesideCmark)->Iterations(6)->UseManualTime()->Unit(benchmark::kMillisecond);

void note5MBBesideCmark(benchmark::State& state) {
    static const std::vector<std::string> files{bench::exportCorpusNote(5'000'000)};
    besideCmark(state, files);
}
BENCHMARK(note5MBBesideCmark)->Iterations(8)->UseManualTime()->Unit(benchmark::kMillisecond);

void realNotes5MBBesideCmark(benchmark::State& state) {
    static const std::vector<std::string> files{realNotesNote(5'000'000)};
    if (files.front().empty()) {
        state.SkipWithError("no shared testdata folder above this program; set TOVU_SHARED_DIR");
        return;
    }
    besideCmark(state, files);
}
BENCHMARK(realNotes5MBBesideCmark)->Iterations(8)->UseManualTime()->Unit(benchmark::kMillisecond);

// Both as programs a user starts on one note: start-up, reading, parsing, writing.
void programBesideCmark(benchmark::State& state, const std::string& markdown) {
    const bench::ScratchFolder scratch("tovu-bench-export-program");
    const fs::path note = scratch.path() / "Note.md";
    std::ofstream(note, std::ios::binary) << markdown;
    const std::string ours = std::string("'") + TOVU_EXPORT_HTML_PROGRAM + "' '" + note.string() + "' >/dev/null";
    const std::string theirs =
        "cmark-gfm -e table -e strikethrough -e autolink -e tasklist '" + note.string() + "' >/dev/null";
    bench::commandSeconds(ours, "tovu-export-html");
    bench::commandSeconds(theirs, "cmark-gfm");
    double oursCPU = 0, theirsCPU = 0;
    const auto [oursSeconds, theirsSeconds] = bench::timeAlternately(
        state,
        [&] {
            const double cpu = bench::childCPUSeconds();
            const double seconds = bench::commandSeconds(ours, "tovu-export-html");
            oursCPU += bench::childCPUSeconds() - cpu;
            return seconds;
        },
        [&] {
            const double cpu = bench::childCPUSeconds();
            const double seconds = bench::commandSeconds(theirs, "cmark-gfm");
            theirsCPU += bench::childCPUSeconds() - cpu;
            return seconds;
        });
    state.counters["MB"] = static_cast<double>(markdown.size()) / 1e6;
    state.counters["ratio"] = theirsSeconds / oursSeconds;
    state.counters["cpu_ratio"] = theirsCPU / oursCPU;
}

void note5MBProgramBesideCmark(benchmark::State& state) {
    programBesideCmark(state, bench::exportCorpusNote(5'000'000));
}
BENCHMARK(note5MBProgramBesideCmark)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);

void realNotes5MBProgramBesideCmark(benchmark::State& state) {
    const std::string markdown = realNotesNote(5'000'000);
    if (markdown.empty()) {
        state.SkipWithError("no shared testdata folder above this program; set TOVU_SHARED_DIR");
        return;
    }
    programBesideCmark(state, markdown);
}
BENCHMARK(realNotes5MBProgramBesideCmark)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);

// Each reference document on its own, the ratio printed per document.
void referenceDocumentProgramBesideCmark(benchmark::State& state) {
    static const auto files = bench::exportCorpusDocuments();
    programBesideCmark(state, files[static_cast<std::size_t>(state.range(0))]);
}
BENCHMARK(referenceDocumentProgramBesideCmark)
    ->DenseRange(0, 16)
    ->Iterations(20)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// Both programs on an empty note: what starting one costs.
void startupBesideCmark(benchmark::State& state) {
    const bench::ScratchFolder scratch("tovu-bench-export-startup");
    const fs::path note = scratch.path() / "Empty.md";
    std::ofstream(note, std::ios::binary) << "";
    const std::string ours = std::string("'") + TOVU_EXPORT_HTML_PROGRAM + "' '" + note.string() + "' >/dev/null";
    const std::string theirs =
        "cmark-gfm -e table -e strikethrough -e autolink -e tasklist '" + note.string() + "' >/dev/null";
    const auto [oursSeconds, theirsSeconds] = bench::timeAlternately(
        state, [&] { return bench::commandSeconds(ours, "tovu-export-html"); },
        [&] { return bench::commandSeconds(theirs, "cmark-gfm"); });
    state.counters["ours_ms"] = 1000 * oursSeconds / static_cast<double>(state.iterations());
    state.counters["cmark_ms"] = 1000 * theirsSeconds / static_cast<double>(state.iterations());
    state.counters["ratio"] = theirsSeconds / oursSeconds;
}
BENCHMARK(startupBesideCmark)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);

void generated1MBBesideCmark(benchmark::State& state) {
    static const std::vector<std::string> files{generatedNote(1'000'000, 3)};
    besideCmark(state, files);
}
BENCHMARK(generated1MBBesideCmark)->Iterations(6)->UseManualTime()->Unit(benchmark::kMillisecond);

// pandoc's CPU time as a child process, against ours in this thread.
void besidePandoc(benchmark::State& state) {
    const fs::path note = fs::temp_directory_path() / "tovu-bench-export-note.md";
    const std::string text = generatedNote(100'000, 5);
    std::ofstream(note, std::ios::binary) << text;
    const std::string command = "pandoc -f gfm -t html5 -s --metadata title=Note '" + note.string() + "' >/dev/null";
    const auto [ours, theirs] = bench::timeAlternately(
        state, [&] { return oursSeconds({text}); },
        [&] {
            const double before = bench::childCPUSeconds();
            if (std::system(command.c_str()) != 0) state.SkipWithError("pandoc failed");
            return bench::childCPUSeconds() - before;
        });
    fs::remove(note);
    state.counters["ratio"] = theirs / ours;
}
BENCHMARK(besidePandoc)->Iterations(4)->UseManualTime()->Unit(benchmark::kMillisecond);

// One hostile line of 100 KB and of 1 MB; the second's time over the first's.
void hostileLines(benchmark::State& state) {
    static const std::vector<std::string> pieces{"<b>", "**a ", "[", "![x](", "[[", "`a ``", "_a ", "==", "<a href='"};
    const std::string& piece = pieces[static_cast<std::size_t>(state.range(0))];
    const auto line = [&](std::size_t bytes) {
        std::string text;
        while (text.size() < bytes) text += piece;
        return std::vector<std::string>{text};
    };
    const auto small = line(100'000);
    const auto large = line(1'000'000);
    double smallTime = 0, largeTime = 0;
    for (auto _ : state) {
        smallTime += oursSeconds(small);
        const double mine = oursSeconds(large);
        largeTime += mine;
        state.SetIterationTime(mine);
    }
    state.SetLabel(piece);
    state.counters["x_10"] = largeTime / smallTime;
}
BENCHMARK(hostileLines)->DenseRange(0, 8)->Iterations(2)->UseManualTime()->Unit(benchmark::kMillisecond);

// The note's bundle (Zip writer, stored entries, CRC while copying, synced before it is put in
// place) beside zip storing the same files and sync flushing its archive.
void bundleBesideZip(benchmark::State& state) {
    constexpr int files = 16;
    constexpr std::size_t fileBytes = std::size_t{64} << 20;
    const bench::ScratchFolder scratch("tovu-bench-bundle");
    if (fs::space(scratch.path()).available < (std::uintmax_t{4} << 30)) {
        state.SkipWithError("less than 4 GiB free in the scratch folder (TMPDIR)");
        for (auto _ : state) {
        }
        return;
    }
    const fs::path vault = scratch.path() / "vault";
    const fs::path peerFolder = scratch.path() / "peer" / "Bench - html";
    fs::create_directories(vault);
    fs::create_directories(peerFolder);
    std::ofstream(vault / "Bench.html", std::ios::binary) << "<!DOCTYPE html>\n<p>Bench</p>\n";
    fs::create_hard_link(vault / "Bench.html", peerFolder / "Bench.html");
    std::mt19937_64 random(11);
    std::vector<std::uint64_t> block(fileBytes / sizeof(std::uint64_t));
    std::string markdown;
    for (int i = 0; i < files; ++i) {
        for (auto& word : block) word = random();
        const std::string name = "attachment-" + std::to_string(i) + ".bin";
        std::ofstream(vault / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(fileBytes));
        fs::create_hard_link(vault / name, peerFolder / name);
        markdown += "![[" + name + "]]\n";
    }
    block = {};
    const NoteExport note("Bench", markdown, [&](std::string_view name) -> std::optional<fs::path> {
        const fs::path file = vault / std::string(name);
        if (name.empty() || !fs::exists(file)) return std::nullopt;
        return file;
    });
    const fs::path ours = scratch.path() / "ours.zip";
    const fs::path theirs = scratch.path() / "theirs.zip";
    const std::string zip = "cd '" + peerFolder.parent_path().string() + "' && zip -q -0 -r '" + theirs.string() +
                            "' 'Bench - html' && sync '" + theirs.string() + "'";
    double oursCPU = 0, theirsCPU = 0;
    const auto [oursSeconds, theirsSeconds] = bench::timeAlternately(
        state,
        [&] {
            // As an export makes it: the document written a moment before its bundle (in place,
            // so that the peer's link to it sees the same bytes).
            std::ofstream(vault / "Bench.html", std::ios::binary) << "<!DOCTYPE html>\n<p>Bench</p>\n";
            const double cpu = bench::processCPUSeconds();
            const auto started = std::chrono::steady_clock::now();
            note.writeBundle(vault / "Bench.html", "html", ours);
            const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
            oursCPU += bench::processCPUSeconds() - cpu;
            if (fs::file_size(ours) < files * fileBytes) state.SkipWithError("the bundle came out short");
            fs::remove(ours);
            return seconds;
        },
        [&] {
            const double cpu = bench::childCPUSeconds();
            const double seconds = bench::commandSeconds(zip, "zip");
            theirsCPU += bench::childCPUSeconds() - cpu;
            fs::remove(theirs);
            return seconds;
        });
    state.counters["GiB"] = static_cast<double>(files * fileBytes) / static_cast<double>(std::uint64_t{1} << 30);
    state.counters["ratio"] = theirsSeconds / oursSeconds;
    state.counters["cpu_ratio"] = theirsCPU / oursCPU;
}
BENCHMARK(bundleBesideZip)->Iterations(4)->UseManualTime()->Unit(benchmark::kMillisecond);

// The bundle of a note written a moment ago beside the same bundle of one written long enough
// before that no guard against a rewrite under way could still hold it up: twenty attachments
// of 256 KiB, every other one empty, and the document. The fresh side writes all of them again
// before each of its rounds; "fresh_over_aged" is its time over the aged one's (goal: at most 2).
void bundleFreshBesideAged(benchmark::State& state) {
    constexpr int files = 20;
    const bench::ScratchFolder scratch("tovu-bench-bundle-fresh");
    std::string markdown;
    for (int i = 0; i < files; ++i) markdown += "![[attachment-" + std::to_string(i) + ".bin]]\n";
    std::mt19937_64 random(5);
    std::string bytes(256 << 10, '\0');
    for (auto& byte : bytes) byte = static_cast<char>(random());
    const auto writeNote = [&](const fs::path& vault) {
        fs::create_directories(vault);
        std::ofstream(vault / "Bench.html", std::ios::binary) << "<!DOCTYPE html>\n<p>Bench</p>\n";
        for (int i = 0; i < files; ++i) {
            std::ofstream(vault / ("attachment-" + std::to_string(i) + ".bin"), std::ios::binary)
                << (i % 2 ? std::string_view(bytes) : std::string_view());
        }
    };
    const auto noteIn = [&](const fs::path& vault) {
        return NoteExport("Bench", markdown, [vault](std::string_view name) -> std::optional<fs::path> {
            const fs::path file = vault / std::string(name);
            if (name.empty() || !fs::exists(file)) return std::nullopt;
            return file;
        });
    };
    const fs::path freshVault = scratch.path() / "fresh", agedVault = scratch.path() / "aged";
    writeNote(freshVault);
    writeNote(agedVault);
    const NoteExport fresh = noteIn(freshVault), aged = noteIn(agedVault);
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    const auto bundled = [&](const NoteExport& note, const fs::path& vault) {
        const auto started = std::chrono::steady_clock::now();
        note.writeBundle(vault / "Bench.html", "html", scratch.path() / "bundle.zip");
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        fs::remove(scratch.path() / "bundle.zip");
        return seconds;
    };
    const auto [freshSeconds, agedSeconds] = bench::timeAlternately(
        state,
        [&] {
            writeNote(freshVault);
            return bundled(fresh, freshVault);
        },
        [&] { return bundled(aged, agedVault); });
    state.counters["fresh_ms"] = 1000 * freshSeconds / static_cast<double>(state.iterations());
    state.counters["aged_ms"] = 1000 * agedSeconds / static_cast<double>(state.iterations());
    state.counters["fresh_over_aged"] = freshSeconds / agedSeconds;
}
BENCHMARK(bundleFreshBesideAged)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
