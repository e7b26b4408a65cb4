// The search index over a generated vault of 50,000 notes: the first full index, a reconcile
// that finds nothing to do, p50 and p99 latencies of term, prefix, phrase, tag and filtered
// queries, and title completion per keystroke. ripgrep counting the same terms over the vault
// folder (`rg -c`) is the peer of the term search; the counter "rgOverOurs" is its median time
// over our median.
#include "TovuCore/Notes/NoteProperty.h"
#include "TovuCore/Search/NoteIndex.h"
#include "TovuCore/Search/SQLiteSearchIndex.h"
#include "TovuCore/Search/SearchIndexer.h"

#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <system_error>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using tovu::NoteFile;
using tovu::SearchQuery;

constexpr std::size_t noteCount = 50'000;
constexpr std::size_t queriesPerKind = 300;

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Tags from "#word", links from "[[target]]", properties from the front matter.
tovu::NoteReferenceSet references(std::string_view text) {
    tovu::NoteReferenceSet set;
    set.properties = tovu::NoteProperties::all(text);
    for (std::size_t at = text.find('#'); at != std::string_view::npos; at = text.find('#', at + 1)) {
        if (at > 0 && text[at - 1] != ' ' && text[at - 1] != '\n') continue;
        const std::size_t end = text.find_first_of(" \n", at);
        if (end > at + 1) set.tags.emplace_back(text.substr(at + 1, end - at - 1));
    }
    for (std::size_t at = text.find("[["); at != std::string_view::npos; at = text.find("[[", at + 2)) {
        const std::size_t end = text.find("]]", at);
        if (end == std::string_view::npos) break;
        set.links.emplace_back(text.substr(at + 2, end - at - 2));
    }
    return set;
}

// A vault of notes written from a vocabulary of made-up words whose use falls off steeply, as a
// language's does, with titles, nested tags, links between notes and front matter.
class GeneratedVault {
public:
    GeneratedVault() : random_(2026) {
        std::string pattern = (fs::temp_directory_path() / "tovu-bench-search-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) throw std::system_error(errno, std::generic_category(), "mkdtemp");
        base_ = pattern;
        root_ = base_ / "Vault";
        const char* syllables[] = {"ka", "lo", "mi", "ren", "tu", "sa", "vel", "do", "qui", "ne", "bra", "po", "ish", "gor", "ta", "wen"};
        for (std::size_t i = 0; words_.size() < 20'000; ++i) {
            std::string word;
            for (std::size_t n = i; word.size() < 4 || n > 0; n /= 16) word += syllables[n % 16];
            words_.push_back(word);
        }
        for (std::size_t i = 0; i < noteCount; ++i) titles_.push_back(fmt::format("{} {} {}", capitalized(word()), word(), i));
        for (std::size_t i = 0; i < noteCount; ++i) writeNote(i);
    }
    ~GeneratedVault() {
        std::error_code ignored;
        fs::remove_all(base_, ignored);
    }

    const fs::path& root() const { return root_; }
    const fs::path& base() const { return base_; }
    const std::vector<std::string>& titles() const { return titles_; }
    // A word as often as the notes use it.
    const std::string& word() {
        const double u = std::uniform_real_distribution<double>(0, 1)(random_);
        return words_[static_cast<std::size_t>(u * u * u * static_cast<double>(words_.size()))];
    }
    std::string tag() { return fmt::format("area{}/topic{}", pick(20), pick(10)); }
    std::size_t pick(std::size_t count) { return std::uniform_int_distribution<std::size_t>(0, count - 1)(random_); }

private:
    static std::string capitalized(std::string text) {
        text[0] = static_cast<char>(text[0] - 'a' + 'A');
        return text;
    }

    void writeNote(std::size_t i) {
        const fs::path folder = root_ / fmt::format("Area {}", i % 50);
        if (i < 50) fs::create_directories(folder);
        const char* statuses[] = {"draft", "active", "done"};
        std::string text = fmt::format("---\nstatus: {}\ncreated: 2024-0{}-1{}\n---\n", statuses[i % 3], 1 + i % 9, i % 10);
        for (std::size_t paragraph = 0, paragraphs = 2 + pick(4); paragraph < paragraphs; ++paragraph) {
            for (std::size_t n = 0, length = 30 + pick(50); n < length; ++n) text += word() + (n + 1 == length ? ".\n\n" : " ");
        }
        for (std::size_t n = 0, tags = 1 + pick(3); n < tags; ++n) text += "#" + tag() + " ";
        for (std::size_t n = 0, links = 1 + pick(4); n < links; ++n) text += "[[" + titles_[pick(noteCount)] + "]] ";
        std::ofstream(folder / (titles_[i] + ".md")) << text << "\n";
    }

    std::mt19937 random_;
    fs::path base_;
    fs::path root_;
    std::vector<std::string> words_;
    std::vector<std::string> titles_;
};

GeneratedVault& vault() {
    static GeneratedVault generated;
    return generated;
}

struct Listing {
    std::vector<NoteFile> notes;
    std::unordered_map<std::string, tovu::SearchFingerprint> fingerprints;
};

// The notes of the vault with the fingerprints a reconcile compares, as a listing gives them.
Listing list(const fs::path& root) {
    Listing listing;
    for (const auto& item : fs::recursive_directory_iterator(root)) {
        if (!item.is_regular_file()) continue;
        const std::string path = item.path().lexically_relative(root).string();
        listing.notes.emplace_back(item.path(), path, tovu::Date::fromTimePoint(std::chrono::file_clock::to_sys(item.last_write_time())));
        listing.fingerprints[path] = tovu::SearchIndexer::fingerprint(listing.notes.back());
    }
    return listing;
}

struct IndexedVault {
    IndexedVault() {
        const Listing listing = list(vault().root());
        index = std::make_shared<tovu::SQLiteSearchIndex>(vault().base() / "index/index-v1.sqlite");
        indexer = std::make_unique<tovu::SearchIndexer>(index, references, tovu::SearchIndexer::Metadata(),
                                                        [](const auto& entries) { return tovu::NoteIndex(entries); });
        const auto start = Clock::now();
        stats = indexer->reconcile(listing.notes, listing.fingerprints);
        seconds = secondsSince(start);
    }

    std::shared_ptr<tovu::SQLiteSearchIndex> index;
    std::unique_ptr<tovu::SearchIndexer> indexer;
    tovu::SearchIndexer::ReconcileStats stats;
    double seconds = 0;
};

IndexedVault& indexed() {
    static IndexedVault built;
    return built;
}

struct Latencies {
    double p50 = 0;
    double p99 = 0;
};

Latencies percentiles(std::vector<double> seconds) {
    std::sort(seconds.begin(), seconds.end());
    const auto at = [&](double fraction) { return seconds[static_cast<std::size_t>(fraction * static_cast<double>(seconds.size() - 1))]; };
    return {at(0.5), at(0.99)};
}

void firstFullIndex(benchmark::State& state) {
    vault();
    for (auto _ : state) state.SetIterationTime(indexed().seconds);
    state.counters["notes"] = static_cast<double>(indexed().stats.indexed);
    state.counters["notesPerSecond"] = static_cast<double>(indexed().stats.indexed) / indexed().seconds;
}
BENCHMARK(firstFullIndex)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

// Listing with fingerprints, then a reconcile that must find nothing to do.
void noOpReconcile(benchmark::State& state) {
    IndexedVault& built = indexed();
    for (auto _ : state) {
        const Listing listing = list(vault().root());
        const auto stats = built.indexer->reconcile(listing.notes, listing.fingerprints);
        if (stats.bodyReads != 0 || stats.removed != 0) state.SkipWithError("the reconcile was not a no-op");
    }
}
BENCHMARK(noOpReconcile)->Iterations(3)->Unit(benchmark::kMillisecond);

// Runs each query once, after a warm-up pass, and reports p50 and p99 in milliseconds.
void queryLatencies(benchmark::State& state, const std::vector<std::string>& texts) {
    IndexedVault& built = indexed();
    std::vector<SearchQuery> queries;
    for (const std::string& text : texts) queries.push_back(SearchQuery::parse(text));
    std::size_t hits = 0;
    for (const SearchQuery& query : queries) hits += built.indexer->search(query, 20).size();
    std::vector<double> seconds;
    for (auto _ : state) {
        for (const SearchQuery& query : queries) {
            const auto start = Clock::now();
            benchmark::DoNotOptimize(built.indexer->search(query, 20));
            seconds.push_back(secondsSince(start));
        }
    }
    const Latencies latencies = percentiles(seconds);
    state.counters["p50_ms"] = latencies.p50 * 1e3;
    state.counters["p99_ms"] = latencies.p99 * 1e3;
    state.counters["hitsPerQuery"] = static_cast<double>(hits) / static_cast<double>(queries.size());
}

std::vector<std::string> queryTexts(const std::function<std::string(GeneratedVault&)>& make) {
    std::vector<std::string> texts;
    for (std::size_t i = 0; i < queriesPerKind; ++i) texts.push_back(make(vault()));
    return texts;
}

void termQuery(benchmark::State& state) {
    queryLatencies(state, queryTexts([](GeneratedVault& v) { return v.word() + " "; }));
}
BENCHMARK(termQuery)->Iterations(1);

void prefixQuery(benchmark::State& state) {
    queryLatencies(state, queryTexts([](GeneratedVault& v) { return v.word().substr(0, 3); }));
}
BENCHMARK(prefixQuery)->Iterations(1);

void phraseQuery(benchmark::State& state) {
    queryLatencies(state, queryTexts([](GeneratedVault& v) { return "\"" + v.word() + " " + v.word() + "\""; }));
}
BENCHMARK(phraseQuery)->Iterations(1);

void tagQuery(benchmark::State& state) {
    queryLatencies(state, queryTexts([](GeneratedVault& v) { return "tag:#" + v.tag(); }));
}
BENCHMARK(tagQuery)->Iterations(1);

void filteredQuery(benchmark::State& state) {
    queryLatencies(state, queryTexts([](GeneratedVault& v) {
        return v.word() + " [status:done] path:\"Area " + std::to_string(v.pick(50)) + "/\" ";
    }));
}
BENCHMARK(filteredQuery)->Iterations(1);

// The same term searches as ripgrep runs them: files holding the word, counted per file.
void termQueryRipgrep(benchmark::State& state) {
    IndexedVault& built = indexed();
    std::vector<std::string> terms;
    for (std::size_t i = 0; i < 15; ++i) terms.push_back(vault().word());
    std::vector<double> ours;
    std::vector<double> ripgrep;
    for (auto _ : state) {
        for (const std::string& term : terms) {
            const SearchQuery query = SearchQuery::parse(term + " ");
            auto start = Clock::now();
            benchmark::DoNotOptimize(built.indexer->search(query, 20));
            ours.push_back(secondsSince(start));
            start = Clock::now();
            const std::string command = "rg -c -i -w -F '" + term + "' '" + vault().root().string() + "' > /dev/null";
            if (std::system(command.c_str()) == -1) state.SkipWithError("ripgrep did not run");
            ripgrep.push_back(secondsSince(start));
        }
    }
    const double ourMedian = percentiles(ours).p50;
    const double ripgrepMedian = percentiles(ripgrep).p50;
    state.counters["ours_ms"] = ourMedian * 1e3;
    state.counters["rg_ms"] = ripgrepMedian * 1e3;
    state.counters["rgOverOurs"] = ripgrepMedian / ourMedian;
}
BENCHMARK(termQueryRipgrep)->Iterations(1);

// Typing the first eight characters of titles, one completion of twenty per keystroke.
void titleCompletionPerKeystroke(benchmark::State& state) {
    const tovu::NoteIndex graph = indexed().indexer->noteIndex();
    std::vector<double> seconds;
    for (auto _ : state) {
        for (std::size_t i = 0; i < 100; ++i) {
            const std::string& title = vault().titles()[vault().pick(noteCount)];
            for (std::size_t typed = 1; typed <= std::min<std::size_t>(8, title.size()); ++typed) {
                const auto start = Clock::now();
                benchmark::DoNotOptimize(graph.completionsForTitle(title.substr(0, typed), 20));
                seconds.push_back(secondsSince(start));
            }
        }
    }
    const Latencies latencies = percentiles(seconds);
    state.counters["p50_ms"] = latencies.p50 * 1e3;
    state.counters["p99_ms"] = latencies.p99 * 1e3;
    state.counters["notes"] = static_cast<double>(graph.count());
}
BENCHMARK(titleCompletionPerKeystroke)->Iterations(1);

}  // namespace
