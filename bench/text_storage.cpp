// The attributed storage under a 1 MB note styled into 100,000 attribute runs: one unit typed
// and taken out again, and longest-effective-range queries of one key at random places (what the
// layout manager's drawing asks for each element). items_per_second counts edits or queries.
//
// Beside QTextDocument's own text (its piece table, no layout): a keystroke at random places of a
// 10 MB note, ours and the peer's in turn, each timed by the thread's CPU time (p50, p99 and
// "oursOverPeer_p99"), and the heap bytes the note's text holds per million units. Run pinned
// (taskset) in the release build.
#include "NoteText.h"
#include "PeerRatio.h"
#include "TovuUI/Text/TextStorage.h"

#include <QString>
#include <QTextCursor>
#include <QTextDocument>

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
    for (std::int64_t at = 0; at + 10 <= storage->length(); at += 10)
        storage->addAttribute(styleKey, static_cast<std::int64_t>(at / 10 % 7), {at, 10});
    for (std::int64_t at = 0; at + 200 <= storage->length(); at += 400)
        storage->addAttribute(elementKey, true, {at, 200});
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

const std::u16string& tenMegabytes() {
    static const std::u16string text = tovu::bench::noteText(10'000'000);
    return text;
}

QString qString(const std::u16string& s) {
    return QString(reinterpret_cast<const QChar*>(s.data()), static_cast<qsizetype>(s.size()));
}

void KeystrokeInTenMegabytes(benchmark::State& state) {
    TextStorage storage(tenMegabytes());
    QTextDocument document;
    document.setPlainText(qString(tenMegabytes()));
    std::mt19937 random(6);
    std::vector<double> ours, peer;
    for (auto _ : state) {
        const auto at = static_cast<std::int64_t>(random() % tenMegabytes().size());
        double start = tovu::bench::threadCPUSeconds();
        storage.replaceCharacters({at, 0}, u"k");
        benchmark::DoNotOptimize(storage.characterAt(at));
        ours.push_back(tovu::bench::threadCPUSeconds() - start);
        storage.replaceCharacters({at, 1}, u"");

        QTextCursor cursor(&document);
        cursor.setPosition(static_cast<int>(at));
        start = tovu::bench::threadCPUSeconds();
        cursor.insertText(QStringLiteral("k"));
        benchmark::DoNotOptimize(document.characterAt(static_cast<int>(at)));
        peer.push_back(tovu::bench::threadCPUSeconds() - start);
        cursor.deletePreviousChar();
    }
    using tovu::bench::percentile;
    state.counters["p50_us"] = percentile(ours, 0.5) * 1e6;
    state.counters["p99_us"] = percentile(ours, 0.99) * 1e6;
    state.counters["peer_p50_us"] = percentile(peer, 0.5) * 1e6;
    state.counters["peer_p99_us"] = percentile(peer, 0.99) * 1e6;
    state.counters["oursOverPeer_p99"] = percentile(ours, 0.99) / percentile(peer, 0.99);
}
BENCHMARK(KeystrokeInTenMegabytes)->Unit(benchmark::kMicrosecond)->Iterations(2000);

void MemoryOfTenMegabytes(benchmark::State& state) {
    const QString qtText = qString(tenMegabytes());
    tovu::bench::reportHeapPerMillionUnits(
        state, static_cast<double>(tenMegabytes().size()),
        [&](auto mark) {
            TextStorage storage(tenMegabytes());
            storage.addAttribute(styleKey, std::int64_t{1}, {0, storage.length() / 2});
            mark();
        },
        [&](auto mark) {
            QTextDocument document;
            document.setPlainText(qtText);
            mark();
        });
}
BENCHMARK(MemoryOfTenMegabytes)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
