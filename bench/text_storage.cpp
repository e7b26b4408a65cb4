// The attributed storage under a 1 MB note styled into 100,000 attribute runs: one unit typed
// and taken out again, and longest-effective-range queries of one key at random places (what the
// layout manager's drawing asks for each element). items_per_second counts edits or queries.
#include "TovuUI/Text/TextStorage.h"

#include <benchmark/benchmark.h>

#include <random>

namespace {

using namespace tovu::ui;

const AttributeKey styleKey{"BenchStyle"};
const AttributeKey elementKey{"BenchElement"};

std::unique_ptr<TextStorage> styledMegabyte() {
    std::u16string text;
    while (text.size() < 1'000'000) text += u"A line of a note with **bold** words and [[links]] in it.\n";
    auto storage = std::make_unique<TextStorage>(std::move(text));
    // 100,000 runs: every 10 units a new value, and a longer element every 400.
    for (std::int64_t at = 0; at + 10 <= storage->length(); at += 10) storage->addAttribute(styleKey, static_cast<std::int64_t>(at / 10 % 7), {at, 10});
    for (std::int64_t at = 0; at + 200 <= storage->length(); at += 400) storage->addAttribute(elementKey, true, {at, 200});
    return storage;
}

void OneUnitEditWithManyRuns(benchmark::State& state) {
    auto storage = styledMegabyte();
    std::mt19937 random(3);
    for (auto _ : state) {
        const auto at = static_cast<std::int64_t>(random() % storage->length());
        storage->replaceCharacters({at, 0}, u"x");
        storage->replaceCharacters({at, 1}, u"");
    }
    state.counters["runs"] = static_cast<double>(storage->runCount());
    state.SetItemsProcessed(state.iterations() * 2);
}
BENCHMARK(OneUnitEditWithManyRuns);

void LongestEffectiveRangeQueries(benchmark::State& state) {
    auto storage = styledMegabyte();
    std::mt19937 random(4);
    const Utf16Range whole{0, storage->length()};
    for (auto _ : state) {
        const auto at = static_cast<std::int64_t>(random() % storage->length());
        Utf16Range longest;
        benchmark::DoNotOptimize(storage->attribute(elementKey, at, &longest, whole));
        benchmark::DoNotOptimize(longest);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(LongestEffectiveRangeQueries);

}  // namespace
