// Editing commands in a generated 1 MB note (500 fenced blocks, lists, quotes, tables): Return in
// a list item, Tab on an item, Backspace after a marker, toggling a bullet, the selection state
// and the completion match, each at a thousand carets, p50 and p99 of one call, with the code
// blocks given (those around the caret, as the editor's block index hands them in) and with the
// whole-note scan. No peer does this job; the goal is p99 under 100 µs with the blocks given.
#include "PeerRatio.h"

#include "TovuMarkdown/Commands/MarkdownCommandEngine.h"
#include "TovuMarkdown/Commands/MarkdownCompletionContext.h"
#include "TovuMarkdown/Document/MarkdownDocumentParser.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <string>
#include <vector>

namespace {

using tovu::MarkdownCodeBlock;
using tovu::MarkdownCommand;
using tovu::MarkdownCommandEngine;
using tovu::platform::Utf16Range;

struct Note {
    std::u16string text;
    std::vector<int64_t> itemEnds;     // carets at the end of a list item
    std::vector<int64_t> markerEnds;   // carets right after a "- "
    std::vector<int64_t> plainCarets;  // carets in paragraph words
};

Note makeNote() {
    Note note;
    auto& t = note.text;
    std::mt19937 random(7);
    int section = 0;
    while (t.size() < 1000000) {
        t += u"## Section " + std::u16string(1, static_cast<char16_t>(u'A' + section % 26)) + u"\n\n";
        t += u"Some paragraph text with **bold** and ==marked== words, a [[Linked note]] and #tag.\n";
        note.plainCarets.push_back(static_cast<int64_t>(t.size()) - 30);
        t += u"\n";
        for (int i = 0; i < 6; ++i) {
            t += u"- item number ";
            t += static_cast<char16_t>(u'0' + i);
            note.itemEnds.push_back(static_cast<int64_t>(t.size()));
            t += u"\n";
        }
        for (int i = 1; i <= 4; ++i) t += std::u16string(1, static_cast<char16_t>(u'0' + i)) + u". numbered entry\n";
        t += u"- ";
        note.markerEnds.push_back(static_cast<int64_t>(t.size()));
        t += u"x\n\n> a quote line\n> another\n\n| A | B |\n| --- | --- |\n| 1 | 2 |\n\n";
        if (section % 2 == 0 && section < 1000) t += u"```swift\nlet value = 1\n    indented()\n```\n\n";
        ++section;
    }
    return note;
}

// The blocks that touch the caret's line, found outside the timing as the block index would.
std::vector<MarkdownCodeBlock> around(const std::vector<MarkdownCodeBlock>& blocks, std::u16string_view text,
                                      int64_t caret) {
    const auto line = tovu::platform::lineRange(text, {caret, 0});
    std::vector<MarkdownCodeBlock> near;
    auto it = std::lower_bound(blocks.begin(), blocks.end(), line.location,
                               [](const MarkdownCodeBlock& b, int64_t at) { return b.range.end() < at; });
    for (; it != blocks.end() && it->range.location <= line.end(); ++it) near.push_back(*it);
    return near;
}

template <typename Operation>
void percentiles(benchmark::State& state, const std::vector<int64_t>& carets, Operation operation) {
    static const Note note = makeNote();
    static const auto blocks = tovu::MarkdownDocumentParser::codeBlocks(note.text);
    const bool given = state.range(0) == 1;
    std::vector<double> nanoseconds;
    for (auto _ : state) {
        nanoseconds.clear();
        for (const auto caret : carets) {
            const auto near = given ? around(blocks, note.text, caret) : std::vector<MarkdownCodeBlock>{};
            const auto started = std::chrono::steady_clock::now();
            operation(note.text, caret, given ? &near : nullptr);
            nanoseconds.push_back(
                std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - started).count());
        }
    }
    std::sort(nanoseconds.begin(), nanoseconds.end());
    state.counters["p50_us"] = nanoseconds[nanoseconds.size() / 2] / 1000;
    state.counters["p99_us"] = nanoseconds[nanoseconds.size() * 99 / 100] / 1000;
    state.counters["note_MB"] = static_cast<double>(note.text.size() * 2) / 1e6;
    state.counters["blocks"] = static_cast<double>(blocks.size());
}

const Note& theNote() {
    static const Note note = makeNote();
    return note;
}

std::vector<int64_t> sample(const std::vector<int64_t>& from) {
    std::vector<int64_t> picked;
    std::mt19937 random(11);
    for (int i = 0; i < 1000; ++i) picked.push_back(from[random() % from.size()]);
    return picked;
}

void command(benchmark::State& state, MarkdownCommand which, const std::vector<int64_t>& carets) {
    percentiles(state, carets,
                [&](std::u16string_view text, int64_t caret, const std::vector<MarkdownCodeBlock>* near) {
                    const auto edit = near ? MarkdownCommandEngine::edit(which, text, {caret, 0}, *near)
                                           : MarkdownCommandEngine::edit(which, text, {caret, 0});
                    benchmark::DoNotOptimize(edit);
                });
}

void returnInAList(benchmark::State& state) {
    command(state, MarkdownCommand::Case::newline, sample(theNote().itemEnds));
}
void tabOnAnItem(benchmark::State& state) { command(state, MarkdownCommand::Case::indent, sample(theNote().itemEnds)); }
void backspaceAfterAMarker(benchmark::State& state) {
    command(state, MarkdownCommand::Case::deleteBackward, sample(theNote().markerEnds));
}
void toggleBullet(benchmark::State& state) {
    command(state, MarkdownCommand::Case::toggleBullet, sample(theNote().plainCarets));
}

void selectionState(benchmark::State& state) {
    percentiles(state, sample(theNote().plainCarets),
                [](std::u16string_view text, int64_t caret, const std::vector<MarkdownCodeBlock>* near) {
                    const auto result = near ? MarkdownCommandEngine::selectionState(text, {caret, 0}, *near)
                                             : MarkdownCommandEngine::selectionState(text, {caret, 0});
                    benchmark::DoNotOptimize(result);
                });
}

void completionMatch(benchmark::State& state) {
    percentiles(state, sample(theNote().plainCarets),
                [](std::u16string_view text, int64_t caret, const std::vector<MarkdownCodeBlock>* near) {
                    // Without the index the caller scans the note for its blocks first.
                    const auto blocks = near ? *near : tovu::MarkdownDocumentParser::codeBlocks(text);
                    const auto match = tovu::MarkdownCompletionContext::match(text, {caret, 0}, blocks);
                    benchmark::DoNotOptimize(match);
                });
}

// Argument 1: the blocks around the caret given; 0: the whole note scanned.
BENCHMARK(returnInAList)->Arg(1)->Arg(0)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(tabOnAnItem)->Arg(1)->Arg(0)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(backspaceAfterAMarker)->Arg(1)->Arg(0)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(toggleBullet)->Arg(1)->Arg(0)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(selectionState)->Arg(1)->Arg(0)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(completionMatch)->Arg(1)->Arg(0)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
