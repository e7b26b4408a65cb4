// Transcript text work at real sizes, beside the command-line tools that do the same job:
// - the corrector over a 60,000-character transcript with 500 heard variants, beside GNU sed with
//   one case-insensitive, word-bounded alternation of the same variants (ratio = ours / sed);
// - the word diff of two 4,000-word transcripts, beside wdiff on the same files (ratio, and the
//   table's bytes as a counter).
// Each peer runs as a process, so its start-up counts against it; that is milliseconds here.
#include "ScratchFolder.h"

#include "TovuCore/Recording/WordDiff.h"
#include "TovuCore/Vocabulary/TranscriptCorrector.h"
#include "TovuPlatform/fs/Files.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

// Returns the mean wall-clock time of one round, so a slow round is averaged in, not dropped. For
// work that calls std::system, the shell and the process it starts are part of the time. rounds
// must be above zero, as it is the divisor.
double secondsOf(const std::function<void()>& work, int rounds) {
    const auto start = Clock::now();
    for (int i = 0; i < rounds; ++i) work();
    return std::chrono::duration<double>(Clock::now() - start).count() / rounds;
}

// Joins one to three syllables, giving words of 2 to 9 lowercase letters. The upper bound 11 is
// inclusive and is the table's last index, so it has to change with the table.
std::string syllableWord(std::mt19937& random) {
    static const char* syllables[] = {"ka", "lo", "mi", "ren", "sto", "va", "qu", "or", "tex", "bri", "den", "ul"};
    std::uniform_int_distribution<int> count(1, 3), pick(0, 11);
    std::string word;
    for (int n = count(random); n > 0; --n) word += syllables[pick(random)];
    return word;
}

struct CorrectionInput {
    tovu::VaultDictionary dictionary;
    std::string transcript;
};

// Built on the first call and shared afterwards; the fixed seed keeps the input the same from run
// to run.
const CorrectionInput& correctionInput() {
    static const CorrectionInput input = [] {
        std::mt19937 random(1);
        CorrectionInput made;
        std::vector<std::string> variants;
        for (int term = 0; term < 250; ++term) {
            const std::string a = syllableWord(random) + " " + syllableWord(random);
            // No syllable ends in "te", so a plain word can never equal this variant: it gets into
            // the transcript only when picked on purpose. The two-word variant above can also
            // arise by chance from two neighbouring words.
            const std::string b = syllableWord(random) + syllableWord(random) + "x";
            made.dictionary.terms.push_back({"Term" + std::to_string(term), {a, b}});
            variants.push_back(a);
            variants.push_back(b);
        }
        std::uniform_int_distribution<std::size_t> pickVariant(0, variants.size() - 1);
        std::bernoulli_distribution heard(0.03);
        while (made.transcript.size() < 60000) {
            made.transcript += heard(random) ? variants[pickVariant(random)] : syllableWord(random);
            // The length so far picks the separator without another random draw: at 22 bytes the
            // word gets a full stop, at 23 only a space.
            made.transcript += made.transcript.size() % 11 == 0 ? ". " : " ";
        }
        return made;
    }();
    return input;
}

void correctorBesideSed(benchmark::State& state) {
    const auto& input = correctionInput();
    const tovu::TranscriptCorrector corrector(input.dictionary);
    tovu::bench::ScratchFolder folder("tovu-bench-corrector");
    const auto text = folder.path() / "transcript.txt";
    tovu::platform::writeFileAtomically(text, input.transcript);
    // The variants hold only lowercase letters and spaces, so they go into the sed expression
    // without escaping.
    std::string alternation;
    for (const auto& term : input.dictionary.terms) {
        for (const auto& variant : term.variants) alternation += (alternation.empty() ? "" : "|") + variant;
    }
    const auto script = folder.path() / "script.sed";
    tovu::platform::writeFileAtomically(script, "s/\\b(" + alternation + ")\\b/X/gI\n");
    const std::string sed = "sed -E -f " + script.string() + " " + text.string() + " > /dev/null";
    if (std::system("command -v sed > /dev/null") != 0) {
        state.SkipWithError("sed is not installed");
        return;
    }
    std::size_t corrections = 0;
    for (auto _ : state) {
        const auto result = corrector.correcting(input.transcript);
        corrections = result.corrections.size();
        benchmark::DoNotOptimize(result);
    }
    // Both sides are timed by the same helper over five rounds, apart from the benchmark loop, so
    // the ratio compares like with like. The corrector is already built here, while each sed
    // process reads and compiles its script again.
    const double ours = secondsOf([&] { benchmark::DoNotOptimize(corrector.correcting(input.transcript)); }, 5);
    const double theirs = secondsOf([&] { (void)std::system(sed.c_str()); }, 5);
    state.counters["corrections"] = static_cast<double>(corrections);
    state.counters["ours_ms"] = ours * 1000;
    state.counters["sed_ms"] = theirs * 1000;
    state.counters["ratio"] = ours / theirs;
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.transcript.size()));
}
BENCHMARK(correctorBesideSed)->Unit(benchmark::kMillisecond);

void wordDiffBesideWdiff(benchmark::State& state) {
    std::mt19937 random(2);
    std::string before, after;
    std::bernoulli_distribution change(0.1);
    for (int i = 0; i < 4000; ++i) {
        const std::string word = syllableWord(random);
        before += word + (i % 12 == 11 ? "\n" : " ");
        // About one word in ten is drawn again, and the new draw may equal the old word. Both
        // texts break after every twelfth word, so they differ in words and not in line structure.
        after += (change(random) ? syllableWord(random) : word) + (i % 12 == 11 ? "\n" : " ");
    }
    tovu::bench::ScratchFolder folder("tovu-bench-worddiff");
    tovu::platform::writeFileAtomically(folder.path() / "a.txt", before);
    tovu::platform::writeFileAtomically(folder.path() / "b.txt", after);
    if (std::system("command -v wdiff > /dev/null") != 0) {
        state.SkipWithError("wdiff is not installed");
        return;
    }
    const std::string wdiff =
        "wdiff " + (folder.path() / "a.txt").string() + " " + (folder.path() / "b.txt").string() + " > /dev/null";
    for (auto _ : state) benchmark::DoNotOptimize(tovu::WordDiff::tokens(before, after));
    const double ours = secondsOf([&] { benchmark::DoNotOptimize(tovu::WordDiff::tokens(before, after)); }, 3);
    // The exit status is ignored because wdiff returns 1 when the files differ, as they do here.
    const double theirs = secondsOf([&] { (void)std::system(wdiff.c_str()); }, 3);
    state.counters["ours_ms"] = ours * 1000;
    state.counters["wdiff_ms"] = theirs * 1000;
    state.counters["ratio"] = ours / theirs;
    // Worked out, not measured: 4,001 by 4,001 cells of two bytes, one more per side than the
    // 4,000 words, come to about 30.5 MiB. It must follow the word count in the loop above.
    state.counters["table_MiB"] = 4001.0 * 4001.0 * 2 / (1024 * 1024);
}
BENCHMARK(wordDiffBesideWdiff)->Unit(benchmark::kMillisecond);

}  // namespace
