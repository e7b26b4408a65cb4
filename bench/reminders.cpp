// Reminders on real sizes, with the peer ratios printed as counters:
//   BM_TokensPlainNote / BM_TokensBesideRipgrep  the token finder over a 1 MB note without "(@"
//       and with 2,000 tokens, beside `rg --count-matches '\(@[-0-9]{10}[^)]*\)'` on the same file,
//       alternately, by CPU time (ours the thread's, ripgrep's its own process's, start-up
//       included); "rgOverOurs" is the goal's ratio (>= 1).
//   BM_NextOccurrenceBesideLibical  the next occurrence of 10,000 reminders started five years
//       ago, beside libical's RRULE iterator walking from each rule's start; "libicalOverOurs"
//       (goal >= 20).
//   BM_LinesOfNote (< 5 ms), BM_AgendaOf10000Lines (< 20 ms), BM_SuggestionsPerKeystroke (< 1 ms).
//   BM_RestyleChips/cold, /warm  a whole restyle of a note of 1,000 reminder lines: cold, every
//       label worded anew (a new year each pass, so no label is cached); warm, 250 reminders
//       repeated so every label is cached; "overPlain" is the time beside the same note with each
//       token replaced by plain text of its length, restyled alternately.
// Run it pinned, e.g. `taskset -c 3 build/release/bench/bench_reminders`; ripgrep inherits the
// pinning.
#include "PeerRatio.h"
#include "ScratchFolder.h"

#include "TovuMarkdown/Document/MarkdownReminder.h"
#include "TovuMarkdown/Reminders/MarkdownReminderAgenda.h"
#include "TovuMarkdown/Reminders/MarkdownReminderLine.h"
#include "TovuMarkdown/Reminders/MarkdownReminderSuggestions.h"
#include "TovuMarkdownEditor/Styling/MarkdownStyler.h"
#include "TovuPlatform/dates/Calendar.h"
#include "TovuPlatform/text/Utf.h"
#include "TovuUI/Text/TextStorage.h"

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <libical/ical.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <random>

namespace {

using namespace tovu;
using R = MarkdownReminder;
using Rec = R::Recurrence;

// Built once on first use and then shared. The fixed zone and locale keep dates and labels from
// depending on the settings of the machine that runs the benchmarks.
const platform::Calendar& calendar() {
    static const platform::Calendar zone(platform::TimeZone::named("Europe/Berlin"), "en_US");
    return zone;
}
// A fixed noon instead of the real clock, so the reminders generated for 2026 fall on the same
// side of "now" in each run.
Date now() { return *calendar().gregorianDate(2026, 3, 6, 12, 0); }

// The generators below index this table with a literal modulo of 12, so a change in its length
// must be carried over to them.
const char* const words[] = {"call",   "the",   "plan",   "meeting", "notes", "budget",
                             "review", "draft", "garden", "trip",    "and",   "with"};

// About `bytes` of note text; `tokens` reminder tokens spread over its lines.
std::string note(std::size_t bytes, int tokens) {
    // The fixed seed and the plain modulo on the engine's output give the same text on each run.
    std::mt19937 random(46);
    std::string text;
    int written = 0;
    int line = 0;
    // For 1 MB and 2,000 tokens this is 1,048,576 / 2,000 = 524 bytes. Without tokens it is only a
    // placeholder that avoids a division by zero.
    const std::size_t perToken = tokens > 0 ? bytes / static_cast<std::size_t>(tokens) : bytes + 1;
    while (text.size() < bytes) {
        text += line % 7 == 0 ? "- [ ] " : "";
        for (int w = 0; w < 9; ++w) text += std::string(words[random() % 12]) + (w == 8 ? "" : " ");
        // Token number n is due once the text has reached n * perToken bytes, so the first lands
        // on the first line and the last at 1,999 * 524 = 1,047,476 bytes, still inside the note.
        // A line takes at most one token, which keeps pace because a line is much shorter than 524
        // bytes.
        if (written < tokens && text.size() >= perToken * static_cast<std::size_t>(written)) {
            // Days stop at 28 so that the date exists in every month. Token 13, for example,
            // becomes "(@2026-02-14 09:13, every week)".
            text += fmt::format(" (@2026-{:02d}-{:02d} 09:{:02d}, every week)", 1 + written % 12, 1 + written % 28,
                                written % 60);
            ++written;
        }
        text += "\n";
        ++line;
    }
    return text;
}

// The token finder gets text already in memory as UTF-16, while ripgrep opens and reads the file
// itself. Both work on the same generated note, and each pass runs one after the other.
void tokensBesideRipgrep(benchmark::State& state, int tokenCount) {
    const bench::ScratchFolder folder("tovu-bench-reminders");
    const std::string utf8 = note(1 << 20, tokenCount);
    const auto file = folder.path() / "note.md";
    // The temporary stream is closed at the end of this statement, so the whole note is on disk
    // before ripgrep opens it.
    std::ofstream(file) << utf8;
    const std::u16string text = platform::toUTF16(utf8);
    // The single quotes keep the shell from interpreting the pattern's parentheses and
    // backslashes.
    const std::string command = "rg --count-matches '\\(@[-0-9]{10}[^)]*\\)' '" + file.string() + "' >/dev/null";
    double ours = 0, peer = 0;
    std::size_t found = 0;
    for (auto _ : state) {
        const double start = bench::threadCPUSeconds();
        found = R::tokens(text).size();
        ours += bench::threadCPUSeconds() - start;
        const double before = bench::childCPUSeconds();
        // Ripgrep exits with 1 when nothing matches, which is the expected outcome for the note
        // without tokens, so a nonzero status is not treated as an error here.
        if (std::system(command.c_str()) == -1) state.SkipWithError("ripgrep did not run");
        peer += bench::childCPUSeconds() - before;
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["tokens"] = static_cast<double>(found);
    state.counters["ours_ms"] = ours / n * 1e3;
    state.counters["rg_ms"] = peer / n * 1e3;
    state.counters["rgOverOurs"] = peer / ours;
}

void BM_TokensPlainNote(benchmark::State& state) { tokensBesideRipgrep(state, 0); }
void BM_TokensBesideRipgrep(benchmark::State& state) { tokensBesideRipgrep(state, 2000); }
// With a fixed iteration count the library does not call the function repeatedly to find one,
// which would generate the note and start ripgrep again each time.
BENCHMARK(BM_TokensPlainNote)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_TokensBesideRipgrep)->Unit(benchmark::kMillisecond)->Iterations(20);

// One rule in two notations. Both must describe the same dates, since the results are compared day
// by day. The RRULE text holds no start, so libical is given the reminder's day separately.
struct Rule {
    R reminder;
    std::string rrule;
};

// Daily, weekly, monthly by day and by weekday, and yearly rules started five years ago.
std::vector<Rule> rules(int count) {
    std::mt19937 random(2021);
    std::vector<Rule> out;
    const int64_t first = R::Day{2021, 3, 6}.daysSinceEpoch();
    // Indexed by the weekday's raw value, so the order here has to match that numbering.
    static const char* const days[] = {"MO", "TU", "WE", "TH", "FR", "SA", "SU"};
    for (int i = 0; i < count; ++i) {
        // Starts run from 6 March to 2 April 2021, so a monthly rule by day can carry 29, 30 or
        // 31, and an RRULE skips the months that lack such a day.
        R::Day start = R::Day::fromDaysSinceEpoch(first + static_cast<int64_t>(random() % 28));
        const int64_t every = 1 + static_cast<int64_t>(random() % 3);
        switch (i % 5) {
            case 0:
                out.push_back(
                    {R{start, {}, Rec{Rec::Daily{every}}, {}, {}}, fmt::format("FREQ=DAILY;INTERVAL={}", every)});
                break;
            case 1:
                out.push_back({R{start, {}, Rec{Rec::Weekly{every, {start.weekday()}}}, {}, {}},
                               fmt::format("FREQ=WEEKLY;INTERVAL={};BYDAY={}", every,
                                           days[MarkdownWeekdays::rawValue(start.weekday())])});
                break;
            case 2:
                out.push_back({R{start, {}, Rec{Rec::Monthly{every, start.day}}, {}, {}},
                               fmt::format("FREQ=MONTHLY;INTERVAL={};BYMONTHDAY={}", every, start.day)});
                break;
            case 3: {
                // The start has to be an occurrence of its own rule. This helper rule begins on
                // the first of the month and repeats monthly whatever `every` is, so it finds the
                // second Tuesday of the start's own month: 9 March for a start in March 2021, 13
                // April for one in April.
                const R probe{R::Day{start.year, start.month, 1},
                              {},
                              Rec{Rec::MonthlyWeekday{1, 2, R::Weekday::tuesday}},
                              {},
                              {}};
                start = *probe.occurrenceOnOrAfter(probe.day);
                out.push_back({R{start, {}, Rec{Rec::MonthlyWeekday{every, 2, R::Weekday::tuesday}}, {}, {}},
                               fmt::format("FREQ=MONTHLY;INTERVAL={};BYDAY=2TU", every)});
                break;
            }
            // The RRULE names neither month nor day, so libical takes both from the start. An
            // interval of three from March 2021 gives 2024 and then 2027, past the day asked
            // about.
            default:
                out.push_back(
                    {R{start, {}, Rec{Rec::Yearly{every}}, {}, {}}, fmt::format("FREQ=YEARLY;INTERVAL={}", every)});
                break;
        }
    }
    return out;
}

void BM_NextOccurrenceBesideLibical(benchmark::State& state) {
    const auto all = rules(10000);
    const R::Day today{2026, 3, 6};
    std::vector<icalrecurrencetype> parsed;
    std::vector<icaltimetype> starts;
    for (const auto& rule : all) {
        // Parsing rules and starts happens before the loop, so neither side's time includes
        // reading text.
        parsed.push_back(icalrecurrencetype_from_string(rule.rrule.c_str()));
        const auto& d = rule.reminder.day;
        // Eight digits without a time make a date-only value, so the iterator works in whole days.
        starts.push_back(icaltime_from_string(fmt::format("{:04d}{:02d}{:02d}", d.year, d.month, d.day).c_str()));
    }
    double ours = 0, peer = 0;
    int64_t agree = 0;
    for (auto _ : state) {
        std::vector<int64_t> mine, theirs;
        double start = bench::threadCPUSeconds();
        // The dereference relies on each rule having a next occurrence, which holds because the
        // generated rules have no end.
        for (const auto& rule : all) mine.push_back(rule.reminder.occurrenceOnOrAfter(today)->daysSinceEpoch());
        ours += bench::threadCPUSeconds() - start;
        start = bench::threadCPUSeconds();
        for (std::size_t i = 0; i < all.size(); ++i) {
            icalrecur_iterator* iterator = icalrecur_iterator_new(parsed[i], starts[i]);
            icaltimetype next = icalrecur_iterator_next(iterator);
            // The iterator begins at the rule's start, so the cost grows with the rule's age: a
            // daily rule from 6 March 2021 steps over 1,826 dates before it reaches 6 March 2026.
            while (!icaltime_is_null_time(next) &&
                   R::Day{next.year, next.month, next.day}.daysSinceEpoch() < today.daysSinceEpoch()) {
                next = icalrecur_iterator_next(iterator);
            }
            theirs.push_back(R::Day{next.year, next.month, next.day}.daysSinceEpoch());
            icalrecur_iterator_free(iterator);
        }
        peer += bench::threadCPUSeconds() - start;
        // Reset on each pass, so the counter reports the last pass alone; full agreement reads
        // 10,000. The comparison runs after both timers have stopped.
        agree = 0;
        for (std::size_t i = 0; i < mine.size(); ++i) agree += mine[i] == theirs[i];
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["agreeing"] = static_cast<double>(agree);
    state.counters["ours_ms"] = ours / n * 1e3;
    state.counters["libical_ms"] = peer / n * 1e3;
    state.counters["libicalOverOurs"] = peer / ours;
}
BENCHMARK(BM_NextOccurrenceBesideLibical)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_LinesOfNote(benchmark::State& state) {
    // Generating and converting the note stays outside the loop, so only the line finder is timed.
    const std::u16string text = platform::toUTF16(note(1 << 20, 2000));
    std::size_t count = 0;
    for (auto _ : state) count = MarkdownReminderLine::all(text).size();
    state.counters["reminders"] = static_cast<double>(count);
}
BENCHMARK(BM_LinesOfNote)->Unit(benchmark::kMillisecond);

void BM_AgendaOf10000Lines(benchmark::State& state) {
    std::vector<MarkdownReminderAgenda::Note> notes;
    for (int i = 0; i < 2000; ++i) {
        std::u16string text;
        for (int j = 0; j < 5; ++j) {
            const int k = i * 5 + j;
            text += platform::toUTF16(fmt::format("{}item {} (@2026-{:02d}-{:02d}{}{})\n", k % 3 == 0 ? "- [ ] " : "",
                                                  k, 1 + k % 12, 1 + k % 28, k % 2 ? " 10:30" : "",
                                                  k % 4 == 1 ? ", every week" : ""));
        }
        // Lines are parsed here, ahead of the loop, which leaves only the building of sections in
        // the measured time.
        notes.push_back({fmt::format("note-{}", i), MarkdownReminderLine::all(text)});
    }
    std::size_t sections = 0;
    for (auto _ : state) sections = MarkdownReminderAgenda::sections(notes, now(), {9, 0}, true, calendar()).size();
    state.counters["sections"] = static_cast<double>(sections);
}
BENCHMARK(BM_AgendaOf10000Lines)->Unit(benchmark::kMillisecond);

void BM_SuggestionsPerKeystroke(benchmark::State& state) {
    const std::string typed = "tomorrow at 5pm every week";
    std::size_t items = 0;
    for (auto _ : state) {
        // One pass types the whole phrase, asking for suggestions at "t", "to", "tom" and so on,
        // 26 requests in all.
        for (std::size_t length = 1; length <= typed.size(); ++length) {
            items += MarkdownReminderSuggestions::items(typed.substr(0, length), now(), calendar(), true).size();
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(typed.size()));
    state.counters["ms_per_keystroke"] = benchmark::Counter(
        static_cast<double>(typed.size()), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    benchmark::DoNotOptimize(items);
}
BENCHMARK(BM_SuggestionsPerKeystroke)->Unit(benchmark::kMillisecond);

// 1,000 task lines, each with a token naming one of `distinct` reminders, or with plain text of
// the same length in its place.
std::u16string chipNote(int distinct, bool plain) {
    std::string text;
    for (int k = 0; k < 1000; ++k) {
        // With 250 distinct reminders each token appears four times in the note; with 1,000 each
        // appears once.
        const int r = k % distinct;
        // Month and day alone repeat after 12 * 28 = 336 reminders; hour and minute keep the later
        // ones apart. Reminder 0 is 2026-01-01 08:00 and reminder 336 is 2026-01-01 14:36.
        std::string token = fmt::format("(@2026-{:02d}-{:02d} {:02d}:{:02d}, every week)", 1 + r % 12, 1 + r / 12 % 28,
                                        8 + r % 10, r % 60);
        if (plain) token = std::string(token.size(), 'x');
        text += fmt::format("- [ ] {} {} {}\n", words[k % 12], token, words[(k + 5) % 12]);
    }
    return platform::toUTF16(text);
}

double cpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

void BM_RestyleChips(benchmark::State& state) {
    const bool warm = state.range(0) != 0;
    ui::TextStorage chips(chipNote(warm ? 250 : 1000, false));
    ui::TextStorage plain(chipNote(warm ? 250 : 1000, true));
    MarkdownStyler styler;
    int year = 2026;
    // Captures the year by reference, so raising it in the loop moves the styler's clock without
    // setting this function again.
    styler.now = [&year] { return *calendar().gregorianDate(year, 3, 6, 12, 0); };
    styler.applyFullStyling(chips, 0);  // fills the cache for the warm runs
    double ours = 0, peer = 0;
    for (auto _ : state) {
        // A new year each pass words every label afresh.
        if (!warm) ++year;
        // The middle reading ends one restyle and begins the other, so both are timed back to back
        // within the same pass.
        const double a = cpuSeconds();
        styler.applyFullStyling(chips, 0);
        const double b = cpuSeconds();
        styler.applyFullStyling(plain, 0);
        const double c = cpuSeconds();
        ours += b - a;
        peer += c - b;
        // Only the note with reminders counts as the benchmark's own time; the plain one shows up
        // in the counters alone.
        state.SetIterationTime(b - a);
    }
    state.counters["chips"] = 1000;
    state.counters["overPlain"] = ours / peer;
    state.counters["plain_ms"] = peer * 1000 / static_cast<double>(state.iterations());
}
// Twenty cold passes move the clock from 2027 to 2046, the untimed first styling having used 2026.
BENCHMARK(BM_RestyleChips)
    ->Arg(0)
    ->Arg(1)
    ->ArgNames({"warm"})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20);

}  // namespace
