// A generated vault of a few thousand notes and a table of queries of every kind, with the top
// twenty hits each gave when the table was recorded: paths, scores, titles, snippets and their
// highlight ranges. Changes to how the index stores or ranks must leave every answer as it was;
// only the order and choice among hits of equal score at the end of a list may differ.
//
// TOVU_RECORD_SEARCH_RESULTS=1 writes the table afresh from the current code.
#include "TovuCore/Search/SQLiteSearchIndex.h"

#include "TovuTestSupport/TemporaryDirectory.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>

namespace tovu {
namespace {

// Small and fixed, so the vault is the same on every machine and with every library.
class Sequence {
public:
    explicit Sequence(std::uint64_t seed) : state_(seed) {}
    std::uint64_t next() {
        // Unsigned arithmetic wraps at 2^64 by definition, so the product cannot overflow. The low
        // bits of such a generator repeat soonest, so only the upper 31 are handed out.
        state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
        return state_ >> 33;
    }
    std::size_t below(std::size_t count) { return static_cast<std::size_t>(next() % count); }

private:
    // Each draw moves this on, so adding, dropping or reordering one changes what follows it, and
    // the recorded table no longer fits.
    std::uint64_t state_;
};

constexpr std::size_t noteCount = 2500;

// Deals out words and notes from one Sequence, so the order of calls shapes what a note holds. A
// word's rank is its place in words_, and low ranks are the frequent ones.
class ResultsVault {
public:
    ResultsVault() : sequence_(42) {
        const char* syllables[] = {"ka", "lo", "mi", "ren", "tu", "sa", "vel", "do", "qui", "ne", "bra", "po"};
        // Spells i in base 12, lowest digit first, one syllable a digit, and pads with ka to at
        // least four bytes: 0 gives kaka, 1 loka, 3 renka and 12 kalo.
        for (std::size_t i = 0; words_.size() < 3000; ++i) {
            std::string word;
            for (std::size_t n = i; word.size() < 4 || n > 0; n /= 12) word += syllables[n % 12];
            words_.push_back(word);
        }
        // Accents, other scripts and symbols among the common words.
        const char* special[] = {"caf\xC3\xA9",
                                 "\xC3\xBC"
                                 "ber",
                                 "na\xC3\xAF"
                                 "ve",
                                 "\xE9\x80\xB1\xE6\xAC\xA1",
                                 "\U0001F680",
                                 "r\xC3\xA9sum\xC3\xA9",
                                 "STRASSE",
                                 "don't"};
        // The positions rise from 3 to 52 in steps of 7, so no insertion shifts an earlier one and
        // each word ends at exactly that rank. The list grows to 3008 words.
        for (std::size_t i = 0; i < std::size(special); ++i)
            words_.insert(words_.begin() + static_cast<std::ptrdiff_t>(3 + i * 7), special[i]);
    }

    // Falls off steeply: the first words are everywhere, most are rare.
    const std::string& word() {
        // u stays below 1, so the index stays below size(). Cubing pulls it down: 0.5 gives 0.125
        // * 3008 = 376, so half of the draws fall on the first 376 words.
        const double u = static_cast<double>(sequence_.below(1'000'000)) / 1e6;
        return words_[static_cast<std::size_t>(u * u * u * static_cast<double>(words_.size()))];
    }
    const std::string& wordAt(std::size_t rank) const { return words_[rank]; }
    std::size_t below(std::size_t count) { return sequence_.below(count); }

    SearchDocument note(std::size_t i, std::size_t revision) {
        SearchDocument document;
        const std::string title = fmt::format("{} {} {}", word(), word(), i);
        document.relativePath = fmt::format("Area {}/{}.md", i % 40, title);
        document.noteID = platform::Uuid::fromSHA256(document.relativePath);
        document.title = title;
        const char* statuses[] = {"draft", "active", "done", ""};
        // Every fifth note has no status at all, while others with i % 4 == 3 have one with an
        // empty value, so the vault holds both missing and empty properties.
        if (i % 5 != 0) document.properties.push_back({"status", statuses[i % 4]});
        if (i % 7 == 0) document.properties.push_back({"Type", "meeting"});
        // The count is drawn in the loop's first part; in its condition it would be drawn anew on
        // each pass. A body gets one to three paragraphs of 20 to 59 words.
        for (std::size_t paragraph = 0, paragraphs = 1 + below(3); paragraph < paragraphs; ++paragraph) {
            for (std::size_t n = 0, length = 20 + below(40); n < length; ++n) {
                document.body += word();
                document.body += n + 1 == length ? ".\n\n" : (below(9) == 0 ? ",  " : " ");
            }
        }
        for (std::size_t n = 0, tags = below(4); n < tags; ++n) {
            document.tags.push_back(below(11) == 0 ? "---" : fmt::format("Area{}/topic{}", below(12), below(6)));
        }
        for (std::size_t n = 0, links = below(3); n < links; ++n)
            document.links.push_back(fmt::format("Note {}", below(noteCount)));
        // This comes after the body is finished, as it holds the body's size. The first number
        // never repeats: revision 0 spans 1000 to 3499, and revision 1 starts above 101000.
        document.fingerprint = {1000.0 + static_cast<double>(i) + static_cast<double>(revision) * 1e5,
                                static_cast<std::int64_t>(document.body.size())};
        return document;
    }

private:
    Sequence sequence_;
    std::vector<std::string> words_;
};

std::string highlightsText(const std::vector<SearchHighlight>& highlights) {
    std::string text;
    for (const SearchHighlight& highlight : highlights)
        text += fmt::format("{}+{} ", highlight.location, highlight.length);
    return text;
}

// One hit per line: score, path, title, title highlights, snippet, snippet highlights.
std::string hitLine(const SearchHit& hit) {
    std::string snippet = hit.snippet;
    // Tabs separate the fields of a table line and newlines end it. Swapping one byte for one
    // keeps the highlight ranges in step with the snippet.
    for (char& c : snippet) {
        if (c == '\n' || c == '\t') c = ' ';
    }
    // Listed hits all score zero, of either sign.
    const double score = hit.score == 0 ? 0.0 : hit.score;
    return fmt::format("{:.10g}\t{}\t{}\t{}\t{}\t{}", score, hit.relativePath, hit.title,
                       highlightsText(hit.titleHighlights), snippet, highlightsText(hit.highlights));
}

// The name is the heading in the table and the key on both sides, so it must be unique.
struct Case {
    std::string name;
    SearchQuery query;
};

std::vector<Case> cases(const ResultsVault& vault) {
    std::vector<Case> result;
    const auto add = [&](std::string name, const std::string& text) {
        result.push_back({std::move(name), SearchQuery::parse(text)});
    };
    for (std::size_t rank : {0, 1, 2, 5, 11, 40}) add(fmt::format("common term {}", rank), vault.wordAt(rank) + " ");
    for (std::size_t rank : {900, 1500, 2200, 2900}) add(fmt::format("rare term {}", rank), vault.wordAt(rank) + " ");
    add("two terms", vault.wordAt(0) + " " + vault.wordAt(20) + " ");
    // No trailing space here, so parse() takes the word as a prefix. substr() counts bytes, so
    // these ranks must hold plain ASCII words: rank 17 cut to three bytes would end inside its
    // accented letter. Rank 4 is renka, which gives re.
    add("prefix of two", vault.wordAt(4).substr(0, 2));
    add("prefix of three", vault.wordAt(30).substr(0, 3));
    add("prefix of four", vault.wordAt(300).substr(0, 4));
    add("word then prefix", vault.wordAt(1) + " " + vault.wordAt(9).substr(0, 3));
    add("phrase", "\"" + vault.wordAt(0) + " " + vault.wordAt(1) + "\"");
    add("title", "title:" + vault.wordAt(3));
    add("tag word", "#topic3");
    add("exact tag", "tag:#Area3/topic4");
    add("exact tag other case", "tag:#AREA7/TOPIC1");
    add("exact tag prefix only", "tag:#Area3");
    add("exact tag without letters", "tag:#---");
    add("exact tag with text", vault.wordAt(2) + " tag:#Area5/topic0 ");
    add("the same exact tag twice", "tag:#Area1/topic1 tag:#area1/TOPIC1");
    add("filtered", vault.wordAt(6) + " [status:done] path:\"Area 2/\" ");
    add("property only", "[status:draft]");
    add("empty property", "[status:null]");
    add("type property", "[type:meeting] " + vault.wordAt(8) + " ");
    add("path only", "path:Area 1");
    add("accented", "cafe ");
    // The literal is split because a \x escape takes in all hex digits after it, and B and E are
    // such digits.
    add("accented title case",
        "\xC3\x9C"
        "BER ");
    add("other script", "\xE9\x80\xB1\xE6\xAC\xA1 ");
    add("apostrophe", "don't ");
    add("nothing", "");
    // Without a relaxed query this case would be missing, and the count check in the test would
    // fail. Ranks 7 and 12 stand side by side and form a pair, while "for" separates rank 3 from
    // them.
    if (auto relaxed =
            SearchQuery::parse("the " + vault.wordAt(3) + " for " + vault.wordAt(7) + " " + vault.wordAt(12) + " ")
                .relaxed()) {
        result.push_back({"relaxed", *relaxed});
    }
    return result;
}

std::filesystem::path tablePath() { return testing::sourceRoot() / "testdata" / "search-results" / "top20.txt"; }

// "## name" starts a case; its hits follow, one per line.
std::map<std::string, std::vector<std::string>> readTable(const std::string& text) {
    std::map<std::string, std::vector<std::string>> table;
    // Map elements stay put when others are added, so the pointer stays valid. It is null until
    // the first heading, and lines before that are skipped.
    std::vector<std::string>* current = nullptr;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        const std::string line = text.substr(start, end - start);
        start = end == std::string::npos ? text.size() : end + 1;
        if (line.starts_with("## ")) {
            // This makes the entry even when no hits follow, so a case without results still
            // counts.
            current = &table[line.substr(3)];
        } else if (current && !line.empty()) {
            current->push_back(line);
        }
    }
    return table;
}

std::string scoreOf(const std::string& line) { return line.substr(0, line.find('\t')); }

// Hits of equal score may come in any order; those tied at the cut may be others of that score.
// Listed hits (score zero) come newest first, an order without ties in this vault.
void expectSameHits(const std::string& name, const std::vector<std::string>& expected,
                    const std::vector<std::string>& actual) {
    // A failure leaves only this function, so the other cases still run. The check also guards the
    // iterators into actual below, which use positions taken from expected.
    ASSERT_EQ(actual.size(), expected.size()) << name;
    std::size_t groupStart = 0;
    while (groupStart < expected.size()) {
        std::size_t groupEnd = groupStart + 1;
        const std::string score = scoreOf(expected[groupStart]);
        while (score != "0" && groupEnd < expected.size() && scoreOf(expected[groupEnd]) == score) ++groupEnd;
        std::vector<std::string> want(expected.begin() + static_cast<std::ptrdiff_t>(groupStart),
                                      expected.begin() + static_cast<std::ptrdiff_t>(groupEnd));
        std::vector<std::string> got(actual.begin() + static_cast<std::ptrdiff_t>(groupStart),
                                     actual.begin() + static_cast<std::ptrdiff_t>(groupEnd));
        for (const std::string& line : got) EXPECT_EQ(scoreOf(line), scoreOf(want.front())) << name << ": " << line;
        // The last group of a full list of 20 may be a tie cut in the middle, so it is checked by
        // score alone: with places 18 to 20 tied, three other hits of that score pass. A shorter
        // list was not cut and is compared throughout.
        if (groupEnd < expected.size() || expected.size() < 20) {
            std::sort(want.begin(), want.end());
            std::sort(got.begin(), got.end());
            EXPECT_EQ(got, want) << name;
        }
        groupStart = groupEnd;
    }
}

TEST(SearchResultsTable, TopHitsStayAsRecorded) {
    testing::TemporaryDirectory directory;
    // Declared after the directory, so it is destroyed before the directory is.
    SQLiteSearchIndex index(directory / "index-v1.sqlite");
    ResultsVault vault;
    std::vector<SearchDocument> batch;
    const auto flush = [&] {
        index.index(batch);
        batch.clear();
    };
    for (std::size_t i = 0; i < noteCount; ++i) {
        batch.push_back(vault.note(i, 0));
        if (batch.size() == 64) flush();
    }
    // 2500 notes make 39 batches of 64, and this sends the last 4.
    flush();
    // Some notes change and some go, so replaced and removed documents count too.
    for (std::size_t i = 3; i < noteCount; i += 10) {
        batch.push_back(vault.note(i, 1));
        if (batch.size() == 64) flush();
    }
    flush();
    std::set<std::string> removed;
    for (std::size_t i = 5; i < noteCount; i += 50) removed.insert(vault.note(i, 0).relativePath);
    index.remove(removed);

    std::string recorded;
    std::map<std::string, std::vector<std::string>> actual;
    for (const Case& entry : cases(vault)) {
        std::vector<std::string>& lines = actual[entry.name];
        // The limit must agree with the 20 in expectSameHits(), which tells a full list by it.
        for (const SearchHit& hit : index.search(entry.query, 20)) lines.push_back(hitLine(hit));
        recorded += "## " + entry.name + "\n";
        for (const std::string& line : lines) recorded += line + "\n";
    }
    // Any value turns recording on, even 0, as only the variable's presence is tested. The skip
    // leaves the test, so a fresh table is not compared with itself.
    if (std::getenv("TOVU_RECORD_SEARCH_RESULTS")) {
        std::filesystem::create_directories(tablePath().parent_path());
        std::ofstream(tablePath()) << recorded;
        GTEST_SKIP() << "recorded " << tablePath();
    }
    const auto expected = readTable(testing::readFile(tablePath()));
    ASSERT_EQ(expected.size(), actual.size());
    for (const auto& [name, lines] : expected) {
        ASSERT_TRUE(actual.contains(name)) << name;
        expectSameHits(name, lines, actual[name]);
    }
}

}  // namespace
}  // namespace tovu
