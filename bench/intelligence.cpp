// Token estimates and transcript chunking at real sizes (1 and 10 MB of transcript), beside a bare
// ICU grapheme count of the same text, which is the least any character-counting estimate must
// do. Counters: ms_per_MB for ours, and ratio = ours / the bare count (both in this process).
#include "TovuCore/Intelligence/ContextBudget.h"

#include <benchmark/benchmark.h>
#include <unicode/brkiter.h>
#include <unicode/utext.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

// Mean wall-clock seconds of one call. The rounds divide the total, so they must be above zero;
// the work returns nothing, so callers pass its result through DoNotOptimize to keep it from being
// dropped.
double secondsOf(const std::function<void()>& work, int rounds) {
    const auto start = Clock::now();
    for (int i = 0; i < rounds; ++i) work();
    return std::chrono::duration<double>(Clock::now() - start).count() / rounds;
}

// A meeting transcript: speaker-labelled paragraphs of plain words, with the odd accented word,
// emoji and CRLF line ends mixed in.
const std::string& transcript(std::size_t megabytes) {
    // Built once per size and kept. Adding another size to a std::map leaves earlier references
    // valid, so callers may hold the returned text.
    static std::map<std::size_t, std::string> made;
    auto& text = made[megabytes];
    if (!text.empty()) return text;
    // The fixed seed gives the same text on every run with the same standard library.
    std::mt19937 random(7);
    const char* words[] = {"the",      "budget", "meeting", "we",      "should",      "ship", "café", "next",  "week",
                           "👋🏽", "déjà",   "vu",      "roadmap", "👩‍💻", "and",  "then", "review"};
    // Both bounds are inclusive: 0 to 16 covers the 17 words, so a change to the list must change
    // this range.
    std::uniform_int_distribution<int> pick(0, 16), length(8, 60);
    const std::size_t target = megabytes * 1024 * 1024;
    int turn = 0;
    // The size is checked only between paragraphs, so the text may run past the target by part of
    // one but never ends inside a character.
    while (text.size() < target) {
        text += (turn++ % 2 == 0) ? "Me: " : "Them: ";
        for (int n = length(random); n > 0; --n) {
            text += words[pick(random)];
            text += ' ';
        }
        // The turn was already raised above, so the 7th, 14th and later seventh paragraphs end in
        // CRLF.
        text += (turn % 7 == 0) ? "\r\n\r\n" : "\n\n";
    }
    return text;
}

std::size_t icuGraphemes(const std::string& text) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> iterator(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    // The UText reads the UTF-8 bytes in place, without a UTF-16 copy, so the text must outlive
    // the iteration.
    UText* utext = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
    iterator->setText(utext, status);
    std::size_t count = 0;
    // The boundary at 0 is not counted; each later one ends a grapheme, so a CRLF pair adds one.
    iterator->first();
    while (iterator->next() != icu::BreakIterator::DONE) ++count;
    utext_close(utext);
    return count;
}

// Takes the seconds of one pass over the whole text: 0.05 for 10 MB gives 5 ms_per_MB.
void report(benchmark::State& state, std::size_t megabytes, double ours) {
    const auto& text = transcript(megabytes);
    const double bare = secondsOf([&] { benchmark::DoNotOptimize(icuGraphemes(text)); }, 2);
    state.counters["ms_per_MB"] = ours * 1000 / static_cast<double>(megabytes);
    state.counters["ratio"] = ours / bare;
}

void BM_EstimatedTokens(benchmark::State& state) {
    const auto megabytes = static_cast<std::size_t>(state.range(0));
    const auto& text = transcript(megabytes);
    const auto budget = tovu::ContextBudget::make(128000, 16000, 3.0);
    for (auto _ : state) benchmark::DoNotOptimize(budget.estimatedTokens(text));
    // The counters need seconds of their own, so the work is timed again, apart from the loop
    // above.
    report(state, megabytes, secondsOf([&] { benchmark::DoNotOptimize(budget.estimatedTokens(text)); }, 2));
}

void BM_Chunks(benchmark::State& state) {
    const auto megabytes = static_cast<std::size_t>(state.range(0));
    const auto& text = transcript(megabytes);
    const auto budget = tovu::ContextBudget::make(32768, 8192, 3.0);
    const std::string instructions(900, 'i');
    for (auto _ : state) benchmark::DoNotOptimize(budget.chunks(text, instructions));
    report(state, megabytes, secondsOf([&] { benchmark::DoNotOptimize(budget.chunks(text, instructions)); }, 2));
}

}  // namespace

BENCHMARK(BM_EstimatedTokens)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Chunks)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond)->Iterations(3);
