// The note model's hot paths at the sizes note lists have: previews and row summaries of 10,000
// generated notes (the note list of a large vault), a 30-line front matter parsed (every property
// query parses again), and 50,000 titles sorted by the file-browser comparison. The counters read
// as time per note, per parse and per title.
#include "TovuCore/Notes/NoteFile.h"
#include "TovuCore/Notes/NoteFrontMatter.h"
#include "TovuCore/Notes/NotePreview.h"
#include "TovuCore/Notes/NoteRowSummary.h"
#include "TovuCore/Notes/NoteSortOrder.h"

#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

namespace {

using tovu::NoteFile;
using tovu::NoteFrontMatter;

// Sixteen words, two of them with a letter outside ASCII, so the generated text also takes the
// code under test through multi-byte UTF-8.
const char* const words[] = {"plan",   "meeting", "garden", "invoice", "café",   "review", "draft", "idea",
                             "Zürich", "travel",  "budget", "notes",   "recipe", "sprint", "book",  "call"};

// Takes one draw from the caller's generator per word and so moves it on: two calls in a row give
// different phrases. Spaces go between words only, and a count of 0 gives an empty string.
std::string phrase(std::mt19937& random, int count) {
    std::string text;
    for (int i = 0; i < count; ++i) {
        if (i > 0) text += ' ';
        text += words[random() % std::size(words)];
    }
    return text;
}

// Notes as a vault holds them: front matter on most, headings, lists, tasks, links, embeds,
// emphasis, now and then a link card or a recording take.
std::vector<std::string> generatedNotes(std::size_t count) {
    // The fixed seed gives the same notes on each run of a build, so timings of separate runs
    // compare like with like.
    std::mt19937 random(42);
    std::vector<std::string> notes;
    notes.reserve(count);
    for (std::size_t index = 0; index < count; ++index) {
        std::string note;
        // The remainders below combine into varied notes. Index 77 gets front matter dated
        // 2024-03-06 (77 % 9 is 5), a link card and a recording embed; index 4 gets none of these
        // and starts at its heading.
        if (index % 4 != 0) {
            note += "---\ntitle: " + phrase(random, 3) + "\ntags: [" + phrase(random, 1) + ", " + phrase(random, 1) +
                    "]\ncreated: 2024-03-0" + std::to_string(1 + index % 9) + "\n";
            // An index ending in 1 is odd and so never a multiple of 4, which means the enclosing
            // condition drops none of these: exactly one note in ten names a recording.
            if (index % 10 == 1) note += "source_recording: Recordings/2024-03-01T10-00-00Z\n";
            note += "---\n\n";
        }
        if (index % 7 == 0)
            note += "```richlink\nurl: https://example.com/" + std::to_string(index) +
                    "\ntitle: \"Example\"\nfavicon: https://example.com/icon.png\n```\n";
        if (index % 11 == 0) note += "![[Recordings/X" + std::to_string(index) + "/mic.aac|Take]]\n\n";
        note += "# " + phrase(random, 2) + "\n\n";
        for (int paragraph = 0; paragraph < 6; ++paragraph) {
            note += "- [ ] **" + phrase(random, 2) + "** with [[" + phrase(random, 2) + "|a link]] and _" +
                    phrase(random, 1) + "_ and [site](https://example.com)\n";
            note += phrase(random, 12) + " `code` and ![[photo.png|300]]\n\n";
        }
        notes.push_back(std::move(note));
    }
    return notes;
}

// Generated on the first call and kept until the process ends, so both benchmarks over notes work
// on the same texts and the reference stays valid.
const std::vector<std::string>& notes() {
    static const std::vector<std::string> generated = generatedNotes(10'000);
    return generated;
}

// The rate flag multiplies count by the iterations and divides by the elapsed time; the invert
// flag turns that into time per note. With 10,000 notes and 50 ms per iteration the counter reads
// 5 microseconds. The count must therefore be the notes handled in one iteration, not in the whole
// run.
void perNote(benchmark::State& state, std::size_t count) {
    state.counters["per note"] = benchmark::Counter(
        static_cast<double>(count), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void previewsOfTenThousandNotes(benchmark::State& state) {
    for (auto _ : state) {
        for (const auto& note : notes()) benchmark::DoNotOptimize(tovu::NotePreview::text(note, 240));
    }
    perNote(state, notes().size());
}
BENCHMARK(previewsOfTenThousandNotes)->Unit(benchmark::kMillisecond);

void rowSummariesOfTenThousandNotes(benchmark::State& state) {
    for (auto _ : state) {
        for (const auto& note : notes()) benchmark::DoNotOptimize(tovu::NoteRowSummary::make(note));
    }
    perNote(state, notes().size());
}
BENCHMARK(rowSummariesOfTenThousandNotes)->Unit(benchmark::kMillisecond);

// The text mixes the shapes a parser has to tell apart: a comma inside a quoted list item, block
// lists with and without indentation, a block scalar with a blank line inside, a comment, a nested
// map and a key without a value. Dropping one of them makes the measurement cover less.
void parseThirtyLineFrontMatter(benchmark::State& state) {
    const std::string raw =
        "title: Quarterly planning with the garden club\n"
        "aliases: [Planning, \"Q3, garden\"]\n"
        "tags:\n  - planning\n  - garden\n  - club\n"
        "created: 2024-03-01\n"
        "updated: 2024-03-02T10:15:30+01:00\n"
        "priority: 2\n"
        "done: false\n"
        "\"quoted key\": 'single quoted'\n"
        "source: https://example.com/garden\n"
        "author: \"[[Ann Example|Ann]]\"\n"
        "summary: |\n  First line of a block\n  second line of it\n\n  after a blank line\n"
        "location: Zürich\n"
        "# a comment line\n"
        "budget: 1200.50\n"
        "status: in progress\n"
        "related: [\"[[Garden]]\", \"[[Club]]\"]\n"
        "nested:\n  kept: as is\n"
        "reviewers:\n- Ann\n- Bob\n"
        "empty:\n";
    // Constructed once outside the loop, so the time is that of properties() alone.
    const NoteFrontMatter frontMatter(raw);
    for (auto _ : state) benchmark::DoNotOptimize(frontMatter.properties());
    state.counters["lines"] = 30;
}
BENCHMARK(parseThirtyLineFrontMatter)->Unit(benchmark::kMicrosecond);

void sortFiftyThousandTitles(benchmark::State& state) {
    std::mt19937 random(7);
    std::vector<NoteFile> files;
    files.reserve(50'000);
    for (int index = 0; index < 50'000; ++index) {
        // Two words and a number below 500 allow 128,000 titles, so among 50,000 files some are
        // expected to repeat and the sort also meets ties. The numbers have one to three digits,
        // which makes number order and plain character order differ.
        std::string title = phrase(random, 2) + " " + std::to_string(random() % 500);
        // A third of the titles get a capital first letter, so upper and lower case mix. The cast
        // to unsigned char is needed because toupper is undefined for negative values other than
        // EOF.
        if (index % 3 == 0) title[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(title[0])));
        files.emplace_back("/vault/" + title + ".md", title + ".md", tovu::Date::fromUnix(index));
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(tovu::NoteOrdering::sorted(files, {tovu::NoteSortKey::title, true}, {}));
    // Same inverted rate as in perNote: a sort of 100 ms over 50,000 files reads as 2 microseconds
    // per title.
    state.counters["per title"] = benchmark::Counter(
        static_cast<double>(files.size()), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(sortFiftyThousandTitles)->Unit(benchmark::kMillisecond);

}  // namespace
