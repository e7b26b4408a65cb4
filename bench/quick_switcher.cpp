// The quick switcher over 50,000 generated titles in five vaults: the index build with the heap it
// holds, the search per keystroke while 20 queries are typed and deleted again (p50 and p99), and
// each query beside `fzf --exact -i --filter` on the same titles, fzf's start-up (its run on empty
// input) taken off. Run pinned (taskset) so that fzf, which inherits the affinity, gets the same
// cores.

#include "PeerCommand.h"
#include "PeerRatio.h"
#include "ScratchFolder.h"
#include "TovuCore/QuickSwitcher/QuickSwitcher.h"
#include "TovuCore/QuickSwitcher/QuickSwitcherIndex.h"
#include "TovuCore/QuickSwitcher/QuickSwitcherSearch.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace tovu;
using Clock = std::chrono::steady_clock;

// The seed is fixed and the draws use plain remainders, so each run gets the same 50,000 notes.
// Titles repeat on purpose: about one in six is a single word with no number, roughly 200 notes
// for each of the 40 words.
std::vector<QuickSwitcherNote> titles() {
    static const std::vector<std::string> words = {
        "plan",    "Plän",   "notes",  "Café",    "review",  "Résumé", "q3",    "2024",      "roadmap", "idea",
        "Idées",   "weekly", "déjà",   "meeting", "Über",    "draft",  "list",  "todo",      "budget",  "travel",
        "garden",  "recipe", "books",  "project", "Journal", "daily",  "call",  "Interview", "design",  "release",
        "notes-2", "sprint", "health", "family",  "reading", "ideas",  "retro", "kickoff",   "invoice", "taxes"};
    std::mt19937 random(55);
    std::vector<QuickSwitcherNote> notes;
    notes.reserve(50'000);
    for (int index = 0; index < 50'000; ++index) {
        std::string title;
        const int count = 1 + static_cast<int>(random() % 4);
        for (int word = 0; word < count; ++word) title += (word ? " " : "") + words[random() % words.size()];
        if (random() % 3 == 0) title += " " + std::to_string(random() % 100);
        const std::string vault = "vault" + std::to_string(random() % 5);
        // The running index goes into the path but not the title, so notes with equal titles still
        // have different paths. Items in braces are evaluated left to right, so the folder is
        // drawn before the date; swapping them changes the data for the same seed.
        notes.push_back({vault, "f" + std::to_string(random() % 40) + "/" + title + " " + std::to_string(index) + ".md",
                         title, Date::fromUnix(static_cast<double>(random() % 1'000'000))});
    }
    return notes;
}

// Queries must be non-empty plain ASCII without single quotes: typing cuts them byte by byte, and
// againstFzf puts them between single quotes in a shell command. Words such as "cafe" and "deja"
// lack the accents that the titles carry.
const std::vector<std::string>& queries() {
    static const std::vector<std::string> list = {"plan",        "cafe",   "review q3", "meeting notes", "roadmap",
                                                  "deja",        "uber",   "weekly",    "interview",     "design",
                                                  "budget 2024", "travel", "recipe",    "books",         "sprint",
                                                  "retro",       "idees",  "daily",     "family",        "invoice"};
    return list;
}

const std::vector<QuickSwitcherNote>& corpus() {
    static const auto notes = titles();
    return notes;
}

// Steps of 997 spread the 30 keys over the corpus; the last is note 28,913, so a corpus shorter
// than that would be read out of bounds.
QuickSwitcherRecents someRecents() {
    QuickSwitcherRecents recents;
    for (std::size_t index = 0; index < 30; ++index) recents.keys.push_back(corpus()[index * 997].key());
    return recents;
}

void indexBuild(benchmark::State& state) {
    double held = 0;
    for (auto _ : state) {
        held = bench::heapHeldBy([&](auto mark) {
            QuickSwitcherIndex index(corpus());
            // Called while the index is still alive, as it is destroyed at the closing brace.
            mark();
            benchmark::DoNotOptimize(index.count());
        });
    }
    state.counters["heap_MB"] = held / 1e6;
    state.counters["goal_ms"] = 200;
}
BENCHMARK(indexBuild)->Iterations(3)->Unit(benchmark::kMillisecond);

// Every prefix of each query, then back down to its first character, on one search value as the
// controller keeps it; each keystroke is the search for 30 rows and their layout.
void typing(benchmark::State& state) {
    const auto index = std::make_shared<const QuickSwitcherIndex>(corpus());
    const auto recents = someRecents();
    std::vector<double> keystrokes;
    for (auto _ : state) {
        // Made anew for each iteration but kept across the queries, so each pass begins without
        // anything left from the one before.
        QuickSwitcherSearch search(index, {{"vault0", 0}, {"vault3", 1}, {"vault1", 2}, {"vault4", 3}, {"vault2", 4}});
        for (const auto& query : queries()) {
            std::vector<std::string> steps;
            for (std::size_t length = 1; length <= query.size(); ++length) steps.push_back(query.substr(0, length));
            // The full query is not repeated: "plan" gives p, pl, pla, plan, pla, pl, p, which is
            // 2n - 1 steps for n bytes. The length is unsigned, so an empty query would wrap here.
            for (std::size_t length = query.size() - 1; length >= 1; --length) steps.push_back(query.substr(0, length));
            for (const auto& step : steps) {
                const auto started = Clock::now();
                const auto matches = search.results(step, recents, 30);
                const auto layout = QuickSwitcherRow::layout(step, matches, true);
                benchmark::DoNotOptimize(layout.rows.data());
                keystrokes.push_back(std::chrono::duration<double, std::milli>(Clock::now() - started).count());
            }
        }
    }
    std::sort(keystrokes.begin(), keystrokes.end());
    state.counters["p50_ms"] = keystrokes[keystrokes.size() / 2];
    // The 20 queries make 236 steps, so three iterations give 708 samples and this reads index 700
    // of the sorted list.
    state.counters["p99_ms"] = keystrokes[keystrokes.size() * 99 / 100];
    state.counters["max_ms"] = keystrokes.back();
    state.counters["keystrokes"] = static_cast<double>(keystrokes.size());
}
BENCHMARK(typing)->Iterations(3)->Unit(benchmark::kMillisecond);

// Each whole query typed at once into a fresh search (nothing to narrow from) beside fzf on the
// same titles, alternately, best of three each.
void againstFzf(benchmark::State& state) {
    if (!bench::commandOutput("command -v fzf")) {
        state.SkipWithError("fzf is not installed");
        return;
    }
    const bench::ScratchFolder folder("quick-switcher");
    const auto titlesFile = folder.path() / "titles.txt";
    {
        // The block closes the stream, so all titles are on disk before fzf reads them.
        std::ofstream out(titlesFile);
        for (const auto& note : corpus()) out << note.title << "\n";
    }
    const auto emptyFile = folder.path() / "empty.txt";
    // Opening the stream creates the file, which the shell's input redirection needs to exist.
    std::ofstream(emptyFile).close();
    const auto index = std::make_shared<const QuickSwitcherIndex>(corpus());
    const auto fzf = [&](const std::string& query, const std::filesystem::path& input) {
        // fzf exits with a non-zero status when nothing matches, as on the empty file; "|| true"
        // turns that into success.
        return bench::commandSeconds(
            "fzf --exact -i --filter '" + query + "' < '" + input.string() + "' > /dev/null || true", "fzf");
    };
    double logSum = 0;
    double lowest = 1e9;
    for (auto _ : state) {
        double startup = 1e9;
        for (int run = 0; run < 5; ++run) startup = std::min(startup, fzf("x", emptyFile));
        // Reset here, so the counters describe the last iteration only.
        logSum = 0;
        lowest = 1e9;
        for (const auto& query : queries()) {
            double ours = 1e9;
            double peer = 1e9;
            for (int run = 0; run < 3; ++run) {
                const auto started = Clock::now();
                QuickSwitcherSearch search(index);
                benchmark::DoNotOptimize(search.results(query, {}, 30).size());
                ours = std::min(ours, std::chrono::duration<double>(Clock::now() - started).count());
                peer = std::min(peer, fzf(query, titlesFile));
            }
            // Timing noise can put fzf's best run below its start-up; the floor of one microsecond
            // keeps the ratio positive and its logarithm finite. With 12 ms for fzf, 4 ms start-up
            // and 0.5 ms for ours, the ratio is 16.
            const double ratio = std::max(peer - startup, 1e-6) / ours;
            std::printf("  %-14s ours %.3f ms  fzf %.1f ms (start-up %.1f)  ratio %.0f\n", query.c_str(), ours * 1e3,
                        peer * 1e3, startup * 1e3, ratio);
            logSum += std::log(ratio);
            lowest = std::min(lowest, ratio);
        }
    }
    // The mean of the logarithms, raised back, keeps one very high ratio from dominating: 10 and
    // 40 average to 20, not 25.
    state.counters["geomean_ratio"] = std::exp(logSum / static_cast<double>(queries().size()));
    state.counters["lowest_ratio"] = lowest;
}
BENCHMARK(againstFzf)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
