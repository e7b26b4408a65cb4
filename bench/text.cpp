// The text operations that note lists run per note: counting and cutting characters of a note's
// body, matching the preview's markup patterns line by line, and sorting names the way a file
// browser does. Sizes are those of real notes (4 KiB bodies, 240-character previews, folders of
// a thousand names); items_per_second counts notes, lines or comparisons.
#include "TovuPlatform/json/JsonParsing.h"
#include "TovuPlatform/text/Collation.h"
#include "TovuPlatform/text/Graphemes.h"
#include "TovuPlatform/text/Regex.h"
#include "TovuPlatform/text/Utf.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace tovu::platform;

// Whole lines are appended until `size` is reached, so the body can run over by less than one line
// and never ends inside a UTF-8 sequence. With plain lines of 77 bytes, a size of 4096 gives 54
// lines, 4158 bytes.
std::string noteBody(std::size_t size, bool withEmoji) {
    const std::string plain = "Call the framer about the prints, then [[Shopping|groceries]] and **milk**.\r\n";
    // Clusters of several code points: a family of three emoji held by joiners, and a flag made of
    // two regional indicators. The plain line's CRLF is likewise one cluster of two.
    const std::string emoji =
        "Trip \U0001F468\u200D\U0001F469\u200D\U0001F467 to Z\u00FCrich caf\u00E9s \U0001F1E8\U0001F1ED\n";
    std::string text;
    for (std::size_t line = 0; text.size() < size; ++line) text += (withEmoji && line % 3 == 0) ? emoji : plain;
    return text;
}

void graphemeCountOfNote(benchmark::State& state) {
    const std::string body = noteBody(4096, state.range(0) != 0);
    for (auto _ : state) benchmark::DoNotOptimize(graphemeCount(body));
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(body.size()));
}
BENCHMARK(graphemeCountOfNote)->Arg(0)->Arg(1)->ArgNames({"emoji"});

void graphemeCountOfUTF16Note(benchmark::State& state) {
    // Converted before the loop, so the time covers counting alone.
    const std::u16string body = toUTF16(noteBody(4096, true));
    for (auto _ : state) benchmark::DoNotOptimize(graphemeCount(std::u16string_view(body)));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(graphemeCountOfUTF16Note);

void previewPrefixOfNote(benchmark::State& state) {
    // The body is far longer than the 240 characters kept, so a cut that walked all of it would
    // show up in the time.
    const std::string body = noteBody(64 * 1024, true);
    for (auto _ : state) benchmark::DoNotOptimize(graphemePrefix(body, 240));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(previewPrefixOfNote);

void wikilinkRegexPerLine(benchmark::State& state) {
    const std::string body = noteBody(4096, true);
    std::vector<std::string_view> lines;
    for (std::size_t start = 0; start < body.size();) {
        // `find` gives npos when no newline is left; `min` turns that into the body's end, and
        // `start` then steps past it and ends the loop. The views point into `body` and keep the
        // CR of plain lines.
        const std::size_t end = std::min(body.find('\n', start), body.size());
        lines.push_back(std::string_view(body).substr(start, end - start));
        start = end + 1;
    }
    for (auto _ : state) {
        for (const auto line : lines) {
            // Fetched again for each line, so the cost of the cache lookup is part of the result.
            // `[[Shopping|groceries]]` matches with "Shopping" and "groceries" as its groups.
            const auto regex = Regex::cached(R"(!?\[\[([^\]|]+)(?:\|([^\]]+))?\]\])");
            benchmark::DoNotOptimize(regex->allMatches(line));
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(lines.size()));
}
BENCHMARK(wikilinkRegexPerLine);

void sortFolderOfNames(benchmark::State& state) {
    // The fixed seed gives the same names in every run, which keeps results comparable.
    std::mt19937 random(7);
    std::vector<std::string> names;
    for (int index = 0; index < 1000; ++index) {
        names.push_back((index % 2 ? "Meeting " : "file") + std::to_string(random() % 5000) +
                        (index % 3 ? ".md" : ".png"));
    }
    int64_t comparisons = 0;
    for (auto _ : state) {
        // Each iteration sorts a fresh unsorted copy, since sorting names already in order would
        // take fewer comparisons. The copying is timed too.
        auto copy = names;
        std::stable_sort(copy.begin(), copy.end(), [&](const std::string& a, const std::string& b) {
            ++comparisons;
            return localizedStandardCompare(a, b) < 0;
        });
        benchmark::DoNotOptimize(copy.data());
    }
    // `comparisons` already adds up over all iterations, so it isn't multiplied by their number.
    state.SetItemsProcessed(comparisons);
}
BENCHMARK(sortFolderOfNames);

void parseBoundedJson(benchmark::State& state) {
    std::string text = "[";
    for (int index = 0; index < 2000; ++index) {
        // No comma before the first object, which keeps the array valid JSON.
        if (index) text += ',';
        text += R"({"id":"E65CAF45-0A63-87EF-9340-F5CCEBBC6A78","title":"Note )" + std::to_string(index) +
                R"(","modified":763049109.5,"tags":["a","b"]})";
    }
    text += "]";
    for (auto _ : state) benchmark::DoNotOptimize(parseJson(text));
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(parseBoundedJson);

}  // namespace
