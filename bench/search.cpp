// The search index over generated vaults of 10,000 and 50,000 notes (at 50,000 about 295 million
// characters in 2,000 folders: a Zipf vocabulary, front matter, nested tags and wiki links), each
// measured beside its peer, plain SQLite FTS5 on the same database file:
// - every kind of query (rare and common term, prefix, phrase, exact tag, filtered) as we run it
//   and in each plain SQL form that gives the same rows with highlights (same SQL, rank order,
//   two-step); p50 and p99 of each, and ours over the fastest plain form at each percentile, and
//   how many top-20 path sets agree;
// - title completion per keystroke against a flat scan of the same folded titles;
// - the first full index against the same rows written in one plain transaction ("plainOverOurs"
//   is the fraction of the plain build's speed that ours reaches);
// - a reconcile that finds nothing to do, with the note store's listing, beside `find` listing the
//   same notes with dates and sizes and one plain SELECT of the indexed dates and sizes;
// ripgrep counting the same rare terms over the vault folder is printed beside the term search.
// A note of tens of thousands of matches is shown beside plain FTS5's snippet() of it.
// Two more follow a vault session over the 50,000 notes, whose index then follows the files:
// - opening the session, which returns before its reconcile, and the time until that reconcile
//   found the index current ("reconciledAfterOpen_ms" is the time past the open's return);
// - another process rewriting 1,000 notes (copied over them, as a checkout writes them), and the
//   time from its start until search finds every one of them by its new word.
// Latencies are the calling thread's CPU time, so that the load of a shared machine does not blur
// them; the index builds print both CPU and wall-clock seconds.
#include "TovuCore/NoteStore/NoteStore.h"
#include "TovuCore/Notes/NoteProperty.h"
#include "TovuCore/Search/NoteIndex.h"
#include "TovuCore/Search/SQLiteSearchIndex.h"
#include "TovuCore/Search/SearchIndexLocation.h"
#include "TovuCore/Search/SearchIndexer.h"
#include "TovuCore/Search/SearchText.h"
#include "TovuCore/Session/VaultSession.h"

#include "PeerRatio.h"
#include "ScratchFolder.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <span>
#include <sstream>
#include <thread>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using tovu::NoteFile;
using tovu::SearchQuery;

// Each benchmark runs over a vault of 10,000 and one of 50,000 notes, 25 notes a folder.
constexpr std::size_t notesPerFolder = 25;
constexpr std::size_t vocabularySize = 60'000;
constexpr std::size_t queriesPerKind = 200;

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

double cpuSeconds(clockid_t clock) {
    timespec now{};
    clock_gettime(clock, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// CPU time of the calling thread, for one query at a time.
struct ThreadTimer {
    double start = cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
    double seconds() const { return cpuSeconds(CLOCK_THREAD_CPUTIME_ID) - start; }
};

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

// Notes written from made-up words used as often as Zipf's law says a language uses its words,
// with titles, front matter, nested tags and links between notes.
class GeneratedVault {
public:
    explicit GeneratedVault(std::size_t noteCount)
        : noteCount_(noteCount), folderCount_(noteCount / notesPerFolder), random_(2026), folder_("tovu-bench-search") {
        const char* syllables[] = {"ka",  "lo", "mi",  "ren", "tu",  "sa",  "vel", "do",
                                   "qui", "ne", "bra", "po",  "ish", "gor", "ta",  "wen"};
        for (std::size_t i = 0; words_.size() < vocabularySize; ++i) {
            std::string word;
            for (std::size_t n = i; word.size() < 3 || n > 0; n /= 16) word += syllables[n % 16];
            words_.push_back(word);
        }
        double total = 0;
        for (std::size_t rank = 1; rank <= vocabularySize; ++rank) {
            total += 1.0 / std::pow(static_cast<double>(rank), 1.05);
            cumulative_.push_back(total);
        }
        for (std::size_t i = 0; i < noteCount_; ++i)
            titles_.push_back(fmt::format("{} {} {}", capitalized(word()), word(), i));
        for (std::size_t i = 0; i < noteCount_; ++i) characters_ += writeNote(i);
    }

    const fs::path& root() const { return root_; }
    const fs::path& base() const { return folder_.path(); }
    const std::vector<std::string>& titles() const { return titles_; }
    std::size_t characters() const { return characters_; }
    std::size_t noteCount() const { return noteCount_; }
    // Folders are "Area NN/Folder NN", forty folders an area.
    std::size_t areaCount() const { return std::max<std::size_t>(1, folderCount_ / 40); }
    const std::string& word() {
        const double u = std::uniform_real_distribution<double>(0, cumulative_.back())(random_);
        return words_[static_cast<std::size_t>(std::upper_bound(cumulative_.begin(), cumulative_.end() - 1, u) -
                                               cumulative_.begin())];
    }
    const std::string& wordOfRank(std::size_t rank) const { return words_[rank]; }
    // Two words that follow each other somewhere in the vault.
    const std::string& pair() { return pairs_[pick(pairs_.size())]; }
    std::string tag() { return fmt::format("area{}/topic{}", pick(20), pick(10)); }
    std::size_t pick(std::size_t count) { return std::uniform_int_distribution<std::size_t>(0, count - 1)(random_); }

private:
    static std::string capitalized(std::string text) {
        text[0] = static_cast<char>(text[0] - 'a' + 'A');
        return text;
    }

    std::size_t writeNote(std::size_t i) {
        const std::size_t folder = i % folderCount_;
        const fs::path directory =
            root_ / fmt::format("Area {:02}", folder / 40) / fmt::format("Folder {:02}", folder % 40);
        if (i < folderCount_) fs::create_directories(directory);
        const char* statuses[] = {"draft", "active", "done"};
        std::string text =
            fmt::format("---\nstatus: {}\ncreated: 2024-0{}-1{}\n---\n", statuses[i % 3], 1 + i % 9, i % 10);
        for (std::size_t paragraph = 0, paragraphs = 4 + pick(8); paragraph < paragraphs; ++paragraph) {
            std::string previous;
            for (std::size_t n = 0, length = 40 + pick(100); n < length; ++n) {
                const std::string& next = word();
                if (pick(400) == 0 && !previous.empty()) pairs_.push_back(previous + " " + next);
                text += next;
                text += n + 1 == length ? ".\n\n" : " ";
                previous = next;
            }
        }
        for (std::size_t n = 0, tags = 1 + pick(3); n < tags; ++n) text += "#" + tag() + " ";
        for (std::size_t n = 0, links = 1 + pick(4); n < links; ++n) text += "[[" + titles_[pick(noteCount_)] + "]] ";
        text += "\n";
        std::ofstream(directory / (titles_[i] + ".md")) << text;
        return text.size();
    }

    std::size_t noteCount_;
    std::size_t folderCount_;
    std::mt19937 random_;
    tovu::bench::ScratchFolder folder_;
    fs::path root_ = folder_.path() / "Vault";
    std::vector<std::string> words_;
    std::vector<double> cumulative_;
    std::vector<std::string> titles_;
    std::vector<std::string> pairs_;
    std::size_t characters_ = 0;
};

// The size the running benchmark measures; each benchmark sets it from its argument first.
std::size_t currentNotes = 50'000;

void measure(const benchmark::State& state) { currentNotes = static_cast<std::size_t>(state.range(0)); }

GeneratedVault& vault() {
    static std::map<std::size_t, std::unique_ptr<GeneratedVault>> generated;
    auto& each = generated[currentNotes];
    if (!each) each = std::make_unique<GeneratedVault>(currentNotes);
    return *each;
}

struct Listing {
    std::vector<NoteFile> notes;
    std::unordered_map<std::string, tovu::SearchFingerprint> fingerprints;
};

// The notes as the note store lists them, with the fingerprints a reconcile compares.
Listing list(tovu::NoteStore& store) {
    Listing listing;
    listing.notes = store.listNotes(false);
    listing.fingerprints.reserve(listing.notes.size());
    for (const NoteFile& note : listing.notes)
        listing.fingerprints[note.relativePath] = tovu::SearchIndexer::listedFingerprint(note);
    return listing;
}

fs::path indexFile() { return vault().base() / "index/index-v1.sqlite"; }

struct IndexedVault {
    IndexedVault() : store(vault().root(), tovu::VaultLayout()) {
        const Listing listing = list(store);
        index = std::make_shared<tovu::SQLiteSearchIndex>(indexFile());
        indexer = std::make_unique<tovu::SearchIndexer>(index, references, tovu::SearchIndexer::Metadata(),
                                                        [](const auto& entries) { return tovu::NoteIndex(entries); });
        const auto start = Clock::now();
        const double cpuStart = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
        stats = indexer->reconcile(listing.notes, listing.fingerprints);
        cpu = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - cpuStart;
        seconds = secondsSince(start);
    }

    tovu::NoteStore store;
    std::shared_ptr<tovu::SQLiteSearchIndex> index;
    std::unique_ptr<tovu::SearchIndexer> indexer;
    tovu::SearchIndexer::ReconcileStats stats;
    double seconds = 0;
    double cpu = 0;
};

IndexedVault& indexed() {
    static std::map<std::size_t, std::unique_ptr<IndexedVault>> built;
    auto& each = built[currentNotes];
    if (!each) each = std::make_unique<IndexedVault>();
    return *each;
}

struct Latencies {
    double p50 = 0;
    double p99 = 0;
};

Latencies percentiles(std::vector<double> seconds) {
    std::sort(seconds.begin(), seconds.end());
    const auto at = [&](double fraction) {
        return seconds[static_cast<std::size_t>(fraction * static_cast<double>(seconds.size() - 1))];
    };
    return {at(0.5), at(0.99)};
}

// A plain connection of its own to the same file, as another reader would open it.
class PlainReader {
public:
    PlainReader() {
        if (sqlite3_open_v2(indexFile().c_str(), &handle_, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr) !=
            SQLITE_OK) {
            throw std::runtime_error("cannot open the index");
        }
    }
    ~PlainReader() { sqlite3_close_v2(handle_); }

    // Runs the SQL with its text parameters and gives back column 1 (the path) of every row; every
    // column is read as text, as a caller making hits would.
    std::vector<std::string> paths(const std::string& sql, const std::vector<std::string>& parameters) const {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(handle_, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
            throw std::runtime_error(sqlite3_errmsg(handle_));
        }
        for (std::size_t i = 0; i < parameters.size(); ++i) {
            sqlite3_bind_text(statement, static_cast<int>(i + 1), parameters[i].c_str(), -1, SQLITE_TRANSIENT);
        }
        std::vector<std::string> result;
        while (sqlite3_step(statement) == SQLITE_ROW) {
            for (int column = 0; column < sqlite3_column_count(statement); ++column) {
                benchmark::DoNotOptimize(sqlite3_column_text(statement, column));
            }
            result.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(statement, 1)));
        }
        sqlite3_finalize(statement);
        return result;
    }

private:
    sqlite3* handle_ = nullptr;
};

// The plain ways to the same rows, each the fastest plain SQL of its kind, with the filters as
// `conditions` on "d" (the documents row) binding from ?2 on:
// - same SQL: highlights and snippets in the select list, ordered by bm25 with the limit;
// - rank order: FTS5 ranks with the same weights itself and highlights the rows it hands over;
// - two-step: the best rows by bm25 first, then highlights and snippets for those rows only.
// The fastest of them at each percentile is the peer ours is measured against.
constexpr const char* highlightColumns =
    "d.note_id, d.relative_path, d.title, highlight(documents_fts, 0, char(2), char(3)),\n"
    "       snippet(documents_fts, 1, char(2), char(3), '\u2026', 12)";

std::string sameSQL(const std::string& conditions) {
    return std::string("SELECT ") + highlightColumns + ", bm25(documents_fts, 10.0, 1.0, 5.0)\n" +
           "FROM documents_fts JOIN documents d ON d.id = documents_fts.rowid\n"
           "WHERE documents_fts MATCH ?1" +
           conditions + " ORDER BY bm25(documents_fts, 10.0, 1.0, 5.0) LIMIT 20";
}

std::string rankOrderSQL(const std::string& conditions) {
    return std::string("SELECT ") + highlightColumns + ", rank\n" +
           "FROM documents_fts JOIN documents d ON d.id = documents_fts.rowid\n"
           "WHERE documents_fts MATCH ?1 AND rank MATCH 'bm25(10.0, 1.0, 5.0)'" +
           conditions + " ORDER BY rank LIMIT 20";
}

std::string twoStepSQL(const std::string& conditions) {
    const std::string best =
        conditions.empty() ? "SELECT rowid AS id, bm25(documents_fts, 10.0, 1.0, 5.0) AS score FROM documents_fts\n"
                             "      WHERE documents_fts MATCH ?1"
                           : "SELECT d.id AS id, bm25(documents_fts, 10.0, 1.0, 5.0) AS score\n"
                             "      FROM documents_fts JOIN documents d ON d.id = documents_fts.rowid\n"
                             "      WHERE documents_fts MATCH ?1" +
                                 conditions;
    return std::string("SELECT ") + highlightColumns + ", top.score\n" + "FROM (" + best +
           " ORDER BY score LIMIT 20) AS top\n"
           "JOIN documents_fts ON documents_fts.rowid = top.id\n"
           "JOIN documents d ON d.id = top.id\n"
           "WHERE documents_fts MATCH ?1\n"
           "ORDER BY top.score";
}

struct PlainQuery {
    std::string name;
    std::string sql;
    std::vector<std::string> parameters;
};

struct QueryCase {
    SearchQuery ours;
    // The plain ways to the same rows; the first is the one whose rows ours are compared with.
    std::vector<PlainQuery> plain;
};

std::vector<PlainQuery> plainForms(const std::string& conditions, const std::vector<std::string>& parameters) {
    return {{"twoStep", twoStepSQL(conditions), parameters},
            {"sameSQL", sameSQL(conditions), parameters},
            {"rankOrder", rankOrderSQL(conditions), parameters}};
}

std::string quotedForMatch(const std::string& text) {
    std::string quoted = "\"";
    for (char c : text) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    return quoted + "\"";
}

std::vector<std::string> sortedPaths(const std::vector<tovu::SearchHit>& hits) {
    std::vector<std::string> paths;
    for (const auto& hit : hits) paths.push_back(hit.relativePath);
    std::sort(paths.begin(), paths.end());
    return paths;
}

// Runs every query ours and each plain way in turn after a warm-up pass of each, who goes first
// taking turns, since whoever goes first reads the query's pages into the file cache.
void compare(benchmark::State& state, const std::vector<QueryCase>& cases) {
    IndexedVault& built = indexed();
    const PlainReader plain;
    const std::size_t forms = cases.front().plain.size();
    std::size_t hits = 0;
    std::vector<std::size_t> samePaths(forms);
    for (const QueryCase& query : cases) {
        const auto ours = sortedPaths(built.indexer->search(query.ours, 20));
        hits += ours.size();
        for (std::size_t form = 0; form < forms; ++form) {
            auto theirs = plain.paths(query.plain[form].sql, query.plain[form].parameters);
            std::sort(theirs.begin(), theirs.end());
            if (ours == theirs) ++samePaths[form];
        }
    }
    std::vector<double> ourSeconds;
    std::vector<std::vector<double>> plainSeconds(forms);
    for (auto _ : state) {
        for (std::size_t i = 0; i < cases.size(); ++i) {
            const QueryCase& query = cases[i];
            for (std::size_t turn = 0; turn <= forms; ++turn) {
                const std::size_t who = (i + turn) % (forms + 1);
                ThreadTimer timer;
                if (who == forms) {
                    benchmark::DoNotOptimize(built.indexer->search(query.ours, 20));
                    ourSeconds.push_back(timer.seconds());
                } else {
                    benchmark::DoNotOptimize(plain.paths(query.plain[who].sql, query.plain[who].parameters));
                    plainSeconds[who].push_back(timer.seconds());
                }
            }
        }
    }
    const Latencies ours = percentiles(ourSeconds);
    Latencies peer{INFINITY, INFINITY};
    for (std::size_t form = 0; form < forms; ++form) {
        const Latencies theirs = percentiles(plainSeconds[form]);
        const std::string& name = cases.front().plain[form].name;
        state.counters[name + "_p50_ms"] = theirs.p50 * 1e3;
        state.counters[name + "_p99_ms"] = theirs.p99 * 1e3;
        state.counters[name + "_samePathSets"] =
            static_cast<double>(samePaths[form]) / static_cast<double>(cases.size());
        peer.p50 = std::min(peer.p50, theirs.p50);
        peer.p99 = std::min(peer.p99, theirs.p99);
    }
    state.counters["ours_p50_ms"] = ours.p50 * 1e3;
    state.counters["ours_p99_ms"] = ours.p99 * 1e3;
    state.counters["ratio_p50"] = ours.p50 / peer.p50;
    state.counters["ratio_p99"] = ours.p99 / peer.p99;
    state.counters["hitsPerQuery"] = static_cast<double>(hits) / static_cast<double>(cases.size());
}

std::vector<QueryCase> textCases(const std::function<std::string(GeneratedVault&)>& make) {
    std::vector<QueryCase> cases;
    for (std::size_t i = 0; i < queriesPerKind; ++i) {
        const SearchQuery query = SearchQuery::parse(make(vault()));
        cases.push_back({query, plainForms("", {*query.matchExpression()})});
    }
    return cases;
}

void firstFullIndex(benchmark::State& state) {
    measure(state);
    vault();
    for (auto _ : state) state.SetIterationTime(indexed().seconds);
    state.counters["notes"] = static_cast<double>(indexed().stats.indexed);
    state.counters["millionCharacters"] = static_cast<double>(vault().characters()) / 1e6;
    state.counters["notesPerSecond"] = static_cast<double>(indexed().stats.indexed) / indexed().seconds;
    state.counters["cpu_s"] = indexed().cpu;
}
BENCHMARK(firstFullIndex)->Arg(10'000)->Arg(50'000)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

// The same notes read, their references taken, and their rows written in one transaction with
// statements prepared once, into a fresh file of the same schema.
void plainFullBuild(benchmark::State& state) {
    measure(state);
    const Listing listing = list(indexed().store);
    const fs::path file = vault().base() / "plain/index-v1.sqlite";
    { tovu::SQLiteSearchIndex schema(file); }
    double seconds = 0;
    double cpu = 0;
    for (auto _ : state) {
        sqlite3* handle = nullptr;
        sqlite3_open_v2(file.c_str(), &handle, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
        const auto start = Clock::now();
        const double cpuStart = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
        sqlite3_exec(handle, "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_stmt* document = nullptr;
        sqlite3_stmt* text = nullptr;
        sqlite3_stmt* property = nullptr;
        sqlite3_prepare_v2(
            handle,
            "INSERT INTO documents(relative_path, note_id, title, tags, links, metadata, modified_at, file_size, "
            "recordings) VALUES(?, ?, ?, ?, ?, NULL, ?, ?, '')",
            -1, &document, nullptr);
        sqlite3_prepare_v2(handle, "INSERT INTO documents_fts(rowid, title, body, tags) VALUES(?, ?, ?, ?)", -1, &text,
                           nullptr);
        sqlite3_prepare_v2(handle, "INSERT INTO properties(document_id, name, value) VALUES(?, ?, ?)", -1, &property,
                           nullptr);
        for (const NoteFile& note : listing.notes) {
            std::ifstream in(note.url);
            std::stringstream buffer;
            buffer << in.rdbuf();
            const std::string body = buffer.str();
            const auto set = references(body);
            std::string tags;
            for (const auto& tag : set.tags) tags += (tags.empty() ? "" : " ") + tag;
            std::string links;
            for (const auto& link : set.links) links += (links.empty() ? "" : "\n") + link;
            const auto fingerprint = listing.fingerprints.at(note.relativePath);
            const std::string id = note.id.uuidString();
            sqlite3_bind_text(document, 1, note.relativePath.c_str(), -1, SQLITE_STATIC);
            sqlite3_bind_text(document, 2, id.c_str(), -1, SQLITE_STATIC);
            sqlite3_bind_text(document, 3, note.title.c_str(), -1, SQLITE_STATIC);
            sqlite3_bind_text(document, 4, tags.c_str(), -1, SQLITE_STATIC);
            sqlite3_bind_text(document, 5, links.c_str(), -1, SQLITE_STATIC);
            sqlite3_bind_double(document, 6, fingerprint.modifiedAt);
            sqlite3_bind_int64(document, 7, fingerprint.fileSize);
            sqlite3_step(document);
            sqlite3_reset(document);
            const sqlite3_int64 row = sqlite3_last_insert_rowid(handle);
            sqlite3_bind_int64(text, 1, row);
            sqlite3_bind_text(text, 2, note.title.c_str(), -1, SQLITE_STATIC);
            sqlite3_bind_text(text, 3, body.c_str(), static_cast<int>(body.size()), SQLITE_STATIC);
            sqlite3_bind_text(text, 4, tags.c_str(), -1, SQLITE_STATIC);
            sqlite3_step(text);
            sqlite3_reset(text);
            for (const auto& each : set.properties) {
                sqlite3_bind_int64(property, 1, row);
                sqlite3_bind_text(property, 2, each.name.c_str(), -1, SQLITE_STATIC);
                sqlite3_bind_text(property, 3, each.value.c_str(), -1, SQLITE_STATIC);
                sqlite3_step(property);
                sqlite3_reset(property);
            }
        }
        sqlite3_finalize(document);
        sqlite3_finalize(text);
        sqlite3_finalize(property);
        sqlite3_exec(handle, "COMMIT", nullptr, nullptr, nullptr);
        seconds = secondsSince(start);
        cpu = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - cpuStart;
        sqlite3_close_v2(handle);
        state.SetIterationTime(seconds);
    }
    state.counters["plain_s"] = seconds;
    state.counters["ours_s"] = indexed().seconds;
    state.counters["plainOverOurs"] = seconds / indexed().seconds;
    state.counters["plain_cpu_s"] = cpu;
    state.counters["ours_cpu_s"] = indexed().cpu;
    state.counters["plainOverOurs_cpu"] = cpu / indexed().cpu;
}
BENCHMARK(plainFullBuild)->Arg(10'000)->Arg(50'000)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

// The note store's listing with fingerprints, then a reconcile that must find nothing to do, as a
// vault's index is kept current: the listing gives paths, dates and sizes, and notes would be made
// only for a reconcile with work to do. The listing's CPU time counts every thread of the process,
// since folders are read in parallel. The peer does the same plainly: `find` prints every note's
// date, size and path, and one SELECT reads the indexed paths, dates and sizes.
void noOpReconcile(benchmark::State& state) {
    measure(state);
    IndexedVault& built = indexed();
    std::vector<double> listings;
    std::vector<double> listingCPU;
    std::vector<double> reconciles;
    std::vector<double> reconcileCPU;
    std::vector<double> cycleCPU;
    for (auto _ : state) {
        auto start = Clock::now();
        const double cpuStart = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
        const auto entries = built.store.listNoteEntries(false);
        const auto fingerprints = entries.fingerprints();
        listings.push_back(secondsSince(start));
        listingCPU.push_back(cpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - cpuStart);
        start = Clock::now();
        const double reconcileStart = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
        const auto stats = built.indexer->reconcileListed(fingerprints, [&] { return entries.notes(); });
        reconciles.push_back(secondsSince(start));
        reconcileCPU.push_back(cpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - reconcileStart);
        cycleCPU.push_back(listingCPU.back() + reconcileCPU.back());
        if (stats.bodyReads != 0 || stats.removed != 0) state.SkipWithError("the reconcile was not a no-op");
    }
    const std::string command =
        "find '" + vault().root().native() + "' -type f -name '*.md' -printf '%T@ %s %P\\n' >/dev/null";
    std::vector<double> findCPU;
    std::vector<double> selectCPU;
    const PlainReader plain;
    for (std::int64_t i = 0; i < state.iterations(); ++i) {
        const double before = tovu::bench::childCPUSeconds();
        if (std::system(command.c_str()) != 0) state.SkipWithError("find did not run");
        findCPU.push_back(tovu::bench::childCPUSeconds() - before);
        ThreadTimer select;
        benchmark::DoNotOptimize(plain.paths("SELECT modified_at, relative_path, file_size FROM documents", {}));
        selectCPU.push_back(select.seconds());
    }
    const double peerListing = percentiles(findCPU).p50;
    const double peerReconcile = percentiles(selectCPU).p50;
    state.counters["listing_ms"] = percentiles(listings).p50 * 1e3;
    state.counters["listing_cpu_ms"] = percentiles(listingCPU).p50 * 1e3;
    state.counters["reconcile_ms"] = percentiles(reconciles).p50 * 1e3;
    state.counters["reconcile_cpu_ms"] = percentiles(reconcileCPU).p50 * 1e3;
    state.counters["cycle_cpu_ms"] = percentiles(cycleCPU).p50 * 1e3;
    state.counters["find_cpu_ms"] = peerListing * 1e3;
    state.counters["select_cpu_ms"] = peerReconcile * 1e3;
    state.counters["listing_vsFind"] = percentiles(listingCPU).p50 / peerListing;
    state.counters["reconcile_vsSelect"] = percentiles(reconcileCPU).p50 / peerReconcile;
    state.counters["cycle_vsPeer"] = percentiles(cycleCPU).p50 / (peerListing + peerReconcile);
}
BENCHMARK(noOpReconcile)->Arg(50'000)->Iterations(5)->Unit(benchmark::kMillisecond);

void termRare(benchmark::State& state) {
    measure(state);
    compare(state,
            textCases([](GeneratedVault& v) { return v.wordOfRank(2'000 + v.pick(vocabularySize - 2'000)) + " "; }));
}
BENCHMARK(termRare)->Arg(10'000)->Arg(50'000)->Iterations(1);

void termCommon(benchmark::State& state) {
    measure(state);
    compare(state, textCases([](GeneratedVault& v) { return v.wordOfRank(v.pick(100)) + " "; }));
}
BENCHMARK(termCommon)->Arg(10'000)->Arg(50'000)->Iterations(1);

void prefix(benchmark::State& state) {
    measure(state);
    compare(state, textCases([](GeneratedVault& v) {
                const std::string& word = v.word();
                return word.substr(0, std::min<std::size_t>(word.size(), 2 + v.pick(3)));
            }));
}
BENCHMARK(prefix)->Arg(10'000)->Arg(50'000)->Iterations(1);

void phrase(benchmark::State& state) {
    measure(state);
    compare(state, textCases([](GeneratedVault& v) { return "\"" + v.pair() + "\""; }));
}
BENCHMARK(phrase)->Arg(10'000)->Arg(50'000)->Iterations(1);

void filtered(benchmark::State& state) {
    measure(state);
    std::vector<QueryCase> cases;
    for (std::size_t i = 0; i < queriesPerKind; ++i) {
        const std::string area = fmt::format("Area {:02}/", vault().pick(vault().areaCount()));
        const SearchQuery query = SearchQuery::parse(vault().word() + " [status:done] path:\"" + area + "\" ");
        const std::string conditions =
            " AND d.relative_path LIKE ?2"
            " AND EXISTS (SELECT 1 FROM properties p WHERE p.document_id = d.id AND p.name = 'status' AND p.value = "
            "'done')";
        cases.push_back({query, plainForms(conditions, {*query.matchExpression(), "%" + area + "%"})});
    }
    compare(state, cases);
}
BENCHMARK(filtered)->Arg(10'000)->Arg(50'000)->Iterations(1);

// A tag's notes, most recently changed first: narrowed by the tags column of the full-text
// index, or by reading every row's tags.
void exactTag(benchmark::State& state) {
    measure(state);
    std::vector<QueryCase> cases;
    const std::string tagCondition = "instr(' ' || lower(tags) || ' ', ' ' || lower(?2) || ' ') > 0";
    for (std::size_t i = 0; i < queriesPerKind; ++i) {
        const std::string tag = vault().tag();
        const std::vector<std::string> parameters{"tags : " + quotedForMatch(tag), tag};
        cases.push_back({SearchQuery::parse("tag:#" + tag),
                         {{"narrowed",
                           "SELECT note_id, relative_path, title FROM documents\n"
                           "WHERE id IN (SELECT rowid FROM documents_fts WHERE documents_fts MATCH ?1)\n"
                           "  AND " +
                               tagCondition + "\nORDER BY modified_at DESC LIMIT 20",
                           parameters},
                          {"scan",
                           "SELECT note_id, relative_path, title FROM documents\n"
                           "WHERE ?1 IS NOT NULL AND " +
                               tagCondition + "\nORDER BY modified_at DESC LIMIT 20",
                           parameters}}});
    }
    compare(state, cases);
}
BENCHMARK(exactTag)->Arg(10'000)->Arg(50'000)->Iterations(1);

// The same rare terms counted per file by ripgrep over the vault folder.
void termRareRipgrep(benchmark::State& state) {
    measure(state);
    IndexedVault& built = indexed();
    std::vector<double> ours;
    std::vector<double> ripgrep;
    for (auto _ : state) {
        for (std::size_t i = 0; i < 10; ++i) {
            const std::string term = vault().wordOfRank(2'000 + vault().pick(vocabularySize - 2'000));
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
    state.counters["ours_ms"] = percentiles(ours).p50 * 1e3;
    state.counters["rg_ms"] = percentiles(ripgrep).p50 * 1e3;
    state.counters["rgOverOurs"] = percentiles(ripgrep).p50 / percentiles(ours).p50;
}
BENCHMARK(termRareRipgrep)->Arg(50'000)->Iterations(1);

// Typing the first eight characters of titles, one completion of twenty per keystroke, beside a
// flat scan of the same folded titles that keeps the twenty earliest matches.
void titleCompletionPerKeystroke(benchmark::State& state) {
    measure(state);
    const tovu::NoteIndex graph = indexed().indexer->noteIndex();
    std::vector<std::string> folded;
    for (const auto& entry : graph.entries()) folded.push_back(tovu::search_text::folded(entry.title));
    graph.completionsForTitle("a", 20);
    std::vector<double> ours;
    std::vector<double> flat;
    for (auto _ : state) {
        for (std::size_t i = 0; i < 200; ++i) {
            const std::string& title = vault().titles()[vault().pick(vault().noteCount())];
            for (std::size_t typed = 1; typed <= std::min<std::size_t>(8, title.size()); ++typed) {
                const std::string query = title.substr(0, typed);
                ThreadTimer ourTimer;
                benchmark::DoNotOptimize(graph.completionsForTitle(query, 20));
                ours.push_back(ourTimer.seconds());
                ThreadTimer flatTimer;
                const std::string key = tovu::search_text::folded(query);
                std::vector<std::pair<std::size_t, std::size_t>> best;
                for (std::size_t n = 0; n < folded.size(); ++n) {
                    const std::size_t at = folded[n].find(key);
                    if (at == std::string::npos) continue;
                    if (best.size() == 20 && at >= best.back().first) continue;
                    best.insert(std::upper_bound(best.begin(), best.end(), std::pair{at, n}), std::pair{at, n});
                    if (best.size() > 20) best.pop_back();
                }
                benchmark::DoNotOptimize(best);
                flat.push_back(flatTimer.seconds());
            }
        }
    }
    const Latencies latencies = percentiles(ours);
    state.counters["p50_ms"] = latencies.p50 * 1e3;
    state.counters["p99_ms"] = latencies.p99 * 1e3;
    state.counters["flat_p99_ms"] = percentiles(flat).p99 * 1e3;
    state.counters["notes"] = static_cast<double>(graph.count());
}
BENCHMARK(titleCompletionPerKeystroke)->Arg(50'000)->Iterations(1);

// The session's own index, made from the benchmark's built one (its fingerprints are the notes'
// own, so the session's reconcile has nothing to do), in the folder the session looks under.
fs::path sessionSupport() {
    static const fs::path support = [] {
        const fs::path folder = vault().base() / "support";
        const fs::path file = tovu::SearchIndexLocation::indexURL(vault().root(), folder);
        fs::create_directories(file.parent_path());
        sqlite3* from = nullptr;
        sqlite3* to = nullptr;
        sqlite3_open_v2(indexFile().c_str(), &from, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_open_v2(file.c_str(), &to, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
        sqlite3_backup* copy = sqlite3_backup_init(to, "main", from, "main");
        sqlite3_backup_step(copy, -1);
        sqlite3_backup_finish(copy);
        sqlite3_close_v2(from);
        sqlite3_close_v2(to);
        return folder;
    }();
    return support;
}

tovu::VaultSession::Options sessionOptions() { return {.applicationSupport = sessionSupport()}; }

// Opening a session on the unchanged vault: how long open() takes to return, and how long until
// the reconcile it started in the background (the watcher's start, the listing, the comparison
// with the index) found the index current.
void sessionOpenAndReconcile(benchmark::State& state) {
    measure(state);
    indexed();
    std::vector<double> opens;
    std::vector<double> reconciled;
    for (auto _ : state) {
        const auto start = Clock::now();
        const auto session = tovu::VaultSession::open(vault().root(), sessionOptions());
        opens.push_back(secondsSince(start));
        const auto progress = session->waitForIndex(std::chrono::minutes(5));
        reconciled.push_back(secondsSince(start));
        if (progress.state != tovu::SearchIndexProgress::State::current) state.SkipWithError("never current");
        if (session->searchIndex()->url() != tovu::SearchIndexLocation::indexURL(vault().root(), sessionSupport()))
            state.SkipWithError("the session's index is not the copied one");
        session->close();
    }
    const double open = percentiles(opens).p50;
    const double ready = percentiles(reconciled).p50;
    state.counters["open_ms"] = open * 1e3;
    state.counters["openAndReconciled_ms"] = ready * 1e3;
    state.counters["reconciledAfterOpen_ms"] = (ready - open) * 1e3;
}
BENCHMARK(sessionOpenAndReconcile)->Arg(50'000)->Iterations(5)->Unit(benchmark::kMillisecond);

// Another process copies 1,000 rewritten notes over theirs (as `git checkout` of a branch that
// changed them writes them) while a session is open; measured from the copy's start until a
// search finds all 1,000 by the word each now holds, and the index is current again.
void outsideRewriteReachesSearch(benchmark::State& state) {
    measure(state);
    indexed();
    constexpr std::size_t rewritten = 1'000;
    const auto session = tovu::VaultSession::open(vault().root(), sessionOptions());
    if (session->waitForIndex(std::chrono::minutes(5)).state != tovu::SearchIndexProgress::State::current)
        state.SkipWithError("never current");
    const auto listed = session->notes()->listNoteEntries(false);
    std::vector<std::string> paths;
    // Every other listed note, across the vault's folders.
    for (std::size_t i = 0; i < listed.listed.size() && paths.size() < rewritten; i += 2)
        paths.push_back(listed.listed[i].relativePath);
    std::vector<double> copies;
    std::vector<double> reflected;
    std::int64_t round = 0;
    for (auto _ : state) {
        ++round;
        const std::string word = fmt::format("rewrittenround{}", round);
        const fs::path staging = vault().base() / fmt::format("staging{}", round);
        for (const auto& path : paths) {
            std::ifstream in(vault().root() / path);
            std::stringstream text;
            text << in.rdbuf();
            fs::create_directories((staging / path).parent_path());
            std::ofstream(staging / path) << text.str() << word << "\n";
        }
        const std::string command = "cp -r '" + staging.native() + "/.' '" + vault().root().native() + "'";
        const auto start = Clock::now();
        if (std::system(command.c_str()) != 0) state.SkipWithError("cp did not run");
        copies.push_back(secondsSince(start));
        const SearchQuery query = SearchQuery::parse(word + " ");
        while (session->indexer()->search(query, 2 * rewritten).size() < rewritten) {
            if (secondsSince(start) > 120) {
                state.SkipWithError("the rewritten notes were not found");
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        session->waitForIndex(std::chrono::minutes(2));
        reflected.push_back(secondsSince(start));
        fs::remove_all(staging);
    }
    session->close();
    state.counters["notes"] = static_cast<double>(paths.size());
    state.counters["copy_s"] = percentiles(copies).p50;
    state.counters["reflected_s"] = percentiles(reflected).p50;
    state.counters["reflected_max_s"] = *std::max_element(reflected.begin(), reflected.end());
}
BENCHMARK(outsideRewriteReachesSearch)->Arg(50'000)->Iterations(3)->Unit(benchmark::kSecond);

// One note whose every line holds the word searched for, of 5,000 to 40,000 lines: ours shows it
// with its snippet beside plain FTS5 giving the same row with snippet(), alternated, three rounds;
// "vsPlain" is ours over plain, and "usPerMatch" ours per matching line (flat when linear).
void noteOfManyMatches(benchmark::State& state) {
    const auto lines = static_cast<int>(state.range(0));
    tovu::bench::ScratchFolder folder("tovu-bench-many-matches");
    const auto url = folder.path() / "index.sqlite";
    tovu::SQLiteSearchIndex index(url);
    tovu::SearchDocument document;
    document.noteID = tovu::platform::Uuid::fromSHA256("Lines.md");
    document.relativePath = "Lines.md";
    document.title = "Lines";
    for (int line = 0; line < lines; ++line) document.body += "line " + std::to_string(line) + " river\n";
    document.fingerprint = {100, static_cast<std::int64_t>(document.body.size())};
    index.index({document});
    sqlite3* plain = nullptr;
    sqlite3_open_v2(url.c_str(), &plain, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(plain,
                       "SELECT snippet(documents_fts, 1, char(2), char(3), '\u2026', 12) FROM documents_fts "
                       "WHERE documents_fts MATCH 'line'",
                       -1, &statement, nullptr);
    const auto query = tovu::SearchQuery::parse("line ");
    std::vector<double> ours, theirs;
    bool oursFirst = true;
    for (auto _ : state) {
        tovu::bench::alternately(
            oursFirst,
            [&] {
                const ThreadTimer timer;
                benchmark::DoNotOptimize(index.search(query, 10));
                ours.push_back(timer.seconds());
            },
            [&] {
                const ThreadTimer timer;
                while (sqlite3_step(statement) == SQLITE_ROW)
                    benchmark::DoNotOptimize(sqlite3_column_text(statement, 0));
                sqlite3_reset(statement);
                theirs.push_back(timer.seconds());
            });
        state.SetIterationTime(ours.back());
    }
    sqlite3_finalize(statement);
    sqlite3_close_v2(plain);
    const double mine = tovu::bench::percentile(ours, 0.5), peer = tovu::bench::percentile(theirs, 0.5);
    state.counters["ours_ms"] = mine * 1e3;
    state.counters["plain_ms"] = peer * 1e3;
    state.counters["vsPlain"] = mine / peer;
    state.counters["usPerMatch"] = mine * 1e6 / lines;
}
BENCHMARK(noteOfManyMatches)
    ->Arg(5'000)
    ->Arg(10'000)
    ->Arg(20'000)
    ->Arg(40'000)
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
