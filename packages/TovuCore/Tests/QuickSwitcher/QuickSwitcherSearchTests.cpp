/*
 * Checks the ranked title search against hand-written cases, against a slow reference that works
 * out the answer from scratch, and against the fzf command line tool. A search object remembers
 * the matches of its previous query and narrows them when the query grows, so the order of calls
 * within a test matters. The count of examined notes shows which path a call took. Random corpora
 * and queries come from a generator with a fixed seed, so a failure can be repeated.
 */
#include "TovuCore/QuickSwitcher/QuickSwitcherSearch.h"
#include "TovuCore/QuickSwitcher/QuickSwitcherText.h"
#include "TovuPlatform/text/Graphemes.h"
#include "TovuTestSupport/Commands.h"
#include "TovuTestSupport/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <fstream>
#include <map>
#include <numeric>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <unordered_map>
#include <vector>

namespace tovu {
namespace {

// Title and modification date drive most expected orders below, so they come first. An empty path
// is filled from the title before the title is moved out.
QuickSwitcherNote searchNote(std::string title, double modified = 0, std::string vault = "v", std::string path = "") {
    if (path.empty()) path = title + ".md";
    return {std::move(vault), std::move(path), std::move(title), Date::fromUnix(modified)};
}

QuickSwitcherSearch searchOver(std::vector<QuickSwitcherNote> notes) {
    return QuickSwitcherSearch(std::make_shared<const QuickSwitcherIndex>(std::move(notes)));
}

// The keys are assigned directly, without recording them one by one, so the order given is the
// recent order: the first key has the best rank.
QuickSwitcherRecents recentsOf(std::vector<QuickSwitcherKey> keys) {
    QuickSwitcherRecents recents;
    recents.keys = std::move(keys);
    return recents;
}

// A star after the title marks a recent match, so one list of strings checks order and flag
// together.
std::vector<std::string> titles(const std::vector<QuickSwitcherMatch>& matches) {
    std::vector<std::string> result;
    for (const auto& match : matches) result.push_back(match.note.title + (match.isRecent ? "*" : ""));
    return result;
}

using Titles = std::vector<std::string>;

TEST(QuickSwitcherSearch, EmptyQueryListsRecentsThenNewest) {
    std::vector<QuickSwitcherNote> notes;
    // The number doubles as the date, so n11 is the newest note and n0 the oldest.
    for (int number = 0; number < 12; ++number) notes.push_back(searchNote("n" + std::to_string(number), number));
    auto search = searchOver(notes);
    // n11 and n10 are the newest notes and recent too; a recent key the index lacks is ignored.
    const auto recents = recentsOf({notes[10].key(), {"closed", "x.md"}, notes[2].key(), notes[11].key()});
    // The three known recents keep their own order, whatever their dates. The six slots left go to
    // the newest other notes, n9 to n4, and no recent note is listed twice.
    EXPECT_EQ(titles(search.results("   ", recents, 9)),
              (Titles{"n10*", "n2*", "n11*", "n9", "n8", "n7", "n6", "n5", "n4"}));
    EXPECT_EQ(search.lastExamined(), 3U + 8U);  // three recents, eight newest walked (two of them recent)
    // Two recents fill the limit, so the newest list is not walked at all.
    EXPECT_EQ(titles(search.results("", recents, 2)), (Titles{"n10*", "n2*"}));
    EXPECT_EQ(search.lastExamined(), 2U);
    // A negative limit counts as 0.
    EXPECT_TRUE(search.results("", recents, -1).empty());
}

TEST(QuickSwitcherSearch, OneCharacterQueryTakesInitialsRecentsAndExactTitles) {
    const std::vector<QuickSwitcherNote> notes = {searchNote("Quarterly plan", 1), searchNote("Plan for q3", 2),
                                                  searchNote("faq", 3), searchNote("q", 0)};
    auto search = searchOver(notes);
    EXPECT_EQ(titles(search.results("q", {}, 9)), (Titles{"q", "Quarterly plan", "Plan for q3"}));
    // "faq" has its "q" inside a word, so it is no candidate by its initials and enters just
    // because it is recent. As a tier 3 match it still comes last.
    EXPECT_EQ(titles(search.results("Q", recentsOf({notes[2].key()}), 9)),
              (Titles{"q", "Quarterly plan", "Plan for q3", "faq*"}));
    // Not narrowable: "qu" starts again from the pair lists and finds nothing beyond them.
    EXPECT_EQ(titles(search.results("qu", {}, 9)), (Titles{"Quarterly plan"}));
    EXPECT_EQ(search.lastExamined(), 1U);
}

TEST(QuickSwitcherSearch, NarrowsWhileTheQueryGrows) {
    const std::vector<QuickSwitcherNote> notes = {searchNote("plan", 1),  searchNote("planet", 2),
                                                  searchNote("apple", 3), searchNote("people", 4),
                                                  searchNote("pl x", 5),  searchNote("zz", 6)};
    auto search = searchOver(notes);
    // The steps share one search object and run in order, because the examined count of a step
    // depends on the query before it. Each result is ordered by tier and then by date: for "pl"
    // the three prefix matches come first, then "people" and "apple", which hold the pair inside
    // the word.
    const struct {
        const char* query;
        std::size_t examined;
        Titles titles;
    } steps[] = {
        {"pl", 5, {"pl x", "planet", "plan", "people", "apple"}},  // the pair list of "pl"
        {"pla", 5, {"planet", "plan"}},                            // the matches of "pl"
        {"plan", 2, {"plan", "planet"}},                           // the matches of "pla"
        {"pl", 5, {"pl x", "planet", "plan", "people", "apple"}},  // not an extension: the pair lists again
        {"zq", 0, {}},
        {"a b", 0, {}},  // one-character tokens take the shorter letters list: "b" has none
        {"e p", 3, {"people", "apple", "planet"}},
    };
    for (const auto& step : steps) {
        EXPECT_EQ(titles(search.results(step.query, {}, 30)), step.titles) << step.query;
        EXPECT_EQ(search.lastExamined(), step.examined) << step.query;
    }
    // A limit of 0 still narrows.
    EXPECT_TRUE(search.results("pl", {}, 0).empty());
    // Five notes match "pl". That all five are examined here shows they were remembered although
    // none was returned.
    search.results("pla", {}, 0);
    EXPECT_EQ(search.lastExamined(), 5U);
}

TEST(QuickSwitcherSearch, OrdersByTierRecencyVaultDateLengthAndPath) {
    const std::vector<QuickSwitcherNote> notes = {
        searchNote("my plan", 1),                // word start
        searchNote("plan", 1),                   // exact
        searchNote("planning", 1),               // prefix
        searchNote("airplane", 1),               // contains
        searchNote("recent airplane", 1),        // contains, recent
        searchNote("old plan", 1, "v", "b.md"),  // word start, recent
        searchNote("new plan", 1, "w"),          // word start in another vault
        searchNote("big plan", 1, "v", "a.md"),  // same tier, vault, date and length as "old plan"
        searchNote("dated plan", 7),             // later date
    };
    auto search = searchOver(notes);
    search.vaultOrder = {{"w", 0}, {"v", 1}};
    // Being recent lifts a note within its group but not out of it. "old plan", a word start,
    // passes the prefix match "planning", while "recent airplane" stays behind the word starts
    // because matches inside a word form the last group. The exact title stays in front of both.
    const auto recents = recentsOf({notes[4].key(), notes[5].key()});
    EXPECT_EQ(titles(search.results("plan", recents, 30)),
              (Titles{"plan", "old plan*", "planning", "new plan", "dated plan", "my plan", "big plan",
                      "recent airplane*", "airplane"}));
    // Without a vault order the two vaults tie. Date then puts "dated plan" ahead, and length puts
    // "my plan" with 7 characters before the word starts with 8.
    search.vaultOrder = {};
    EXPECT_EQ(titles(search.results("plan", {}, 4)), (Titles{"plan", "planning", "dated plan", "my plan"}));
}

TEST(QuickSwitcherSearch, HighlightsFindEachPieceOnceInUtf16Units) {
    using Ranges = std::vector<platform::Utf16Range>;
    // A range is a start and a length. The emoji takes two UTF-16 units and the space one, so "ＡＢ"
    // starts at 3. Ranges follow the order of the query's pieces, may overlap, and a piece that is
    // not found, such as "x", adds none.
    const struct {
        const char* title;
        const char* query;
        Ranges ranges;
    } cases[] = {
        {"Café Plan", "cafe pl", {{0, 4}, {5, 2}}},
        {"Plan plan", "plan", {{0, 4}}},
        {"Plan", "x plan p", {{0, 4}, {0, 1}}},
        {"Plan", "", {}},
        {"😀 ＡＢ", "ab", {{3, 2}}},
    };
    for (const auto& item : cases)
        EXPECT_EQ(QuickSwitcherSearch::highlights(item.title, item.query), item.ranges) << item.title;
}

// A reference that tiers every note (or, for one character, the candidates that rule names,
// found without the index's maps) and sorts the lot by the nine keys.
struct Corpus {
    std::vector<QuickSwitcherNote> notes;
    std::vector<std::string> folded;
    // Later notes overwrite earlier ones with the same key, which matches how the index resolves
    // duplicate keys.
    std::map<QuickSwitcherKey, int> lastPosition;

    explicit Corpus(std::vector<QuickSwitcherNote> list) : notes(std::move(list)) {
        for (std::size_t position = 0; position < notes.size(); ++position) {
            folded.push_back(quick_switcher_text::folded(notes[position].title));
            lastPosition[notes[position].key()] = static_cast<int>(position);
        }
    }
};

// Computes the expected answer in plain steps: rank the recents, order all notes by date, gather
// candidates, tier them, sort, cut. It keeps no state between calls, so any wrong narrowing in the
// search shows up as a difference.
std::vector<QuickSwitcherMatch> reference(const Corpus& corpus, std::string_view query,
                                          const QuickSwitcherRecents& recents,
                                          const std::unordered_map<std::string, int>& vaultOrder, int limit) {
    const auto& notes = corpus.notes;
    const auto tokens = quick_switcher_text::tokens(query);
    const auto normalized = quick_switcher_text::normalized(query);
    std::map<int, int> rank;  // position -> recent rank
    for (std::size_t place = 0; place < recents.keys.size(); ++place) {
        const auto found = corpus.lastPosition.find(recents.keys[place]);
        // emplace keeps the first entry, so a key that occurs twice among the recents has its
        // better rank. Unknown keys are skipped but still use up a place, which leaves gaps in the
        // ranks and does not change their order.
        if (found != corpus.lastPosition.end()) rank.emplace(found->second, static_cast<int>(place));
    }
    std::vector<int> byDate(notes.size());
    std::iota(byDate.begin(), byDate.end(), 0);
    // The sort must be stable, because notes with equal dates keep their input order in the index
    // too.
    std::stable_sort(byDate.begin(), byDate.end(),
                     [&](int a, int b) { return notes[a].modifiedAt > notes[b].modifiedAt; });
    const auto bound = static_cast<std::size_t>(std::max(limit, 0));
    std::vector<QuickSwitcherMatch> result;
    if (tokens.empty()) {
        // The pairs are turned round to place first, so that sorting them restores the recent
        // order; the map itself is ordered by position.
        std::vector<std::pair<int, int>> recent;
        for (const auto& [position, place] : rank) recent.emplace_back(place, position);
        std::sort(recent.begin(), recent.end());
        for (const auto& [place, position] : recent) result.push_back({notes[position], true});
        for (const int position : byDate) {
            if (!rank.contains(position)) result.push_back({notes[position], false});
        }
        if (result.size() > bound) result.resize(bound);
        return result;
    }
    std::set<int> candidates;
    const bool oneCharacter = platform::graphemeCount(normalized) == 1;
    if (oneCharacter) {
        std::size_t initials = 0;
        std::size_t words = 0;
        // The walk goes from newest to oldest because the two caps below keep the first hits they
        // meet.
        for (const int position : byDate) {
            const std::string& title = corpus.folded[position];
            const quick_switcher_text::FoldedCharacters characters(title);
            // The counter rises only for a real hit, since it stands last in the condition. With
            // 20 known recents and a limit of 9, the newest 29 title initials become candidates.
            // The cap can change the answer: vault order is compared before date, so an older note
            // beyond it might otherwise rank high.
            if (characters.size() > 0 && characters[0] == normalized && initials++ < rank.size() + bound)
                candidates.insert(position);
            bool wordInitial = false;
            // Starting at 1 keeps the look back at j - 1 in range. A character equal to the
            // title's first one is skipped, since such a title is already listed under its title
            // initial.
            for (std::size_t j = 1; j < characters.size(); ++j) {
                wordInitial = wordInitial || (characters[j] == normalized && characters.isLetterOrNumber(j) &&
                                              !characters.isLetterOrNumber(j - 1) && characters[j] != characters[0]);
            }
            if (wordInitial && words++ < rank.size() + bound) candidates.insert(position);
            // Exact titles and recents are added outside the caps, so neither can be crowded out
            // by newer notes.
            if (title == normalized) candidates.insert(position);
        }
        for (const auto& [position, place] : rank) candidates.insert(position);
    } else {
        // Longer queries take the whole corpus here, so a note that the search's lists wrongly
        // leave out is noticed.
        for (std::size_t position = 0; position < notes.size(); ++position)
            candidates.insert(static_cast<int>(position));
    }
    struct Item {
        int position;
        int tier;
    };
    std::vector<Item> kept;
    for (const int position : candidates) {
        // Candidates without a tier are dropped. This matters for recents, which were added above
        // without a look at their titles.
        if (const auto tier = QuickSwitcherIndex::tier(corpus.folded[position], normalized, tokens)) {
            kept.push_back({position, *tier});
        }
    }
    const auto key = [&](const Item& item) {
        const auto found = rank.find(item.position);
        const int recentRank = found == rank.end() ? INT_MAX : found->second;
        const auto vault = vaultOrder.find(notes[item.position].vaultID);
        // Tuples compare from left to right and false sorts before true: exact titles lead,
        // matches inside a word trail, and in between recents go before the rest. A recent word
        // start thus beats a prefix match that is not recent, though its tier is higher. INT_MAX
        // puts missing ranks and vaults last, and the negated date puts newer notes first.
        return std::make_tuple(item.tier != 0, item.tier == 3, found == rank.end(), item.tier, recentRank,
                               vault == vaultOrder.end() ? INT_MAX : vault->second,
                               -notes[item.position].modifiedAt.unixSeconds(),
                               platform::graphemeCount(notes[item.position].title), notes[item.position].relativePath);
    };
    // The set hands out positions in ascending order, so notes that tie on all nine keys stay in
    // input order.
    std::stable_sort(kept.begin(), kept.end(), [&](const Item& a, const Item& b) { return key(a) < key(b); });
    for (const auto& item : kept) {
        if (result.size() >= bound) break;
        result.push_back({notes[item.position], rank.contains(item.position)});
    }
    return result;
}

// Titles from words in mixed case, with accents, full-width letters, digits and punctuation.
struct Generator {
    // The fixed seed makes the sequence the same in each run. Adding or removing a draw shifts all
    // values after it and so changes the corpora and queries.
    std::mt19937 random{20261227};
    // Gives a number from 0 to count - 1. The count must not be 0, as it is the divisor.
    std::size_t below(std::size_t count) { return random() % count; }

    std::string word(bool fullWidth) {
        // Several entries differ just in case or accents, such as "plan", "Plän" and "PLAN", so
        // that folding has to bring them together.
        static const std::vector<std::string> words = {
            "plan",    "Plän",     "PLAN", "notes",   "Café",   "cafe", "review", "Résumé", "q3",
            "2024",    "road-map", "idea", "Idées",   "weekly", "déjà", "vu",     "x",      "a",
            "meeting", "Über",     "über", "(draft)", "don't",  "list", "todo",   "ok"};
        std::string result = words[below(words.size())];
        if (fullWidth && below(6) == 0) {
            std::string wide;
            // The loop goes byte by byte. Bytes of accented letters fall in neither range and are
            // copied as they are, so the result stays valid UTF-8, as in "Plän", where "P", "l"
            // and "n" widen and "ä" does not.
            for (const char c : result) {
                if (c >= 'a' && c <= 'z') {
                    platform_appendWide(wide, static_cast<char32_t>(0xFF41 + (c - 'a')));
                } else if (c >= 'A' && c <= 'Z') {
                    platform_appendWide(wide, static_cast<char32_t>(0xFF21 + (c - 'A')));
                } else {
                    wide.push_back(c);
                }
            }
            return wide;
        }
        return result;
    }
    // Writes the three-byte UTF-8 form, which is right for scalars from 0x800 to 0xFFFF. The
    // full-width "a", 0xFF41, becomes EF BD 81.
    static void platform_appendWide(std::string& out, char32_t scalar) {
        out.push_back(static_cast<char>(0xE0 | (scalar >> 12)));
        out.push_back(static_cast<char>(0x80 | ((scalar >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (scalar & 0x3F)));
    }
    std::string title(bool fullWidth) {
        std::string result;
        const std::size_t count = 1 + below(4);
        for (std::size_t index = 0; index < count; ++index) {
            // About one gap in eight is two spaces wide, so titles can hold runs of white space
            // that a normalized query does not.
            if (index > 0) result += below(8) == 0 ? "  " : " ";
            result += word(fullWidth);
        }
        return result;
    }
    std::vector<QuickSwitcherNote> notes(std::size_t count, bool fullWidth) {
        std::vector<QuickSwitcherNote> result;
        for (std::size_t index = 0; index < count; ++index) {
            const std::string vault = "vault" + std::to_string(below(5));
            const std::string folder = below(3) == 0 ? "" : "f" + std::to_string(below(4)) + "/";
            std::string title = this->title(fullWidth);
            // Few distinct dates, 400 for 5000 notes in the larger comparison, force many ties
            // that the later sort keys must settle. The number in the path repeats after 997
            // notes, so keys are mostly but not strictly unique.
            result.push_back({vault, folder + title + "-" + std::to_string(index % 997) + ".md", title,
                              Date::fromUnix(static_cast<double>(below(400)))});
        }
        return result;
    }
};

TEST(QuickSwitcherSearch, MatchesABruteForceReferenceWhileTyping) {
    Generator generator;
    const auto notes = generator.notes(5000, true);
    const Corpus corpus(notes);
    QuickSwitcherSearch search(std::make_shared<const QuickSwitcherIndex>(notes));
    // vault1 and vault3 are left out, so their notes share the last vault rank.
    const std::unordered_map<std::string, int> order = {{"vault2", 0}, {"vault0", 1}, {"vault4", 2}};
    search.vaultOrder = order;
    QuickSwitcherRecents recents;
    for (int index = 0; index < 20; ++index) recents.keys.push_back(notes[generator.below(notes.size())].key());
    // A key that no note has, placed among the good ones, must be passed over without disturbing
    // the order of the recents after it.
    recents.keys.insert(recents.keys.begin() + 3, QuickSwitcherKey{"gone", "missing.md"});
    recents.keys.push_back(QuickSwitcherKey{"vault1", "not there.md"});

    const std::vector<std::string> typed = {"plan review",   "CAFE",      "déjà vu", "ｐｌａｎ", "q3 2024", "über",
                                            "road-map idea", "x",         "don't",   "(draft)",  "e",       "  ",
                                            "a plan",        "PLÄN NOTES"};
    std::size_t typedQueries = 0;
    std::size_t narrower = 0;
    int checked = 0;
    for (const auto& target : typed) {
        // Cutting at grapheme ends keeps a multi-byte character such as "é" whole.
        const auto ends = platform::graphemeEnds(target);
        std::vector<std::string> queries;
        for (const std::size_t end : ends) queries.push_back(target.substr(0, end));
        // After typing forward, the queries shrink again as if by backspace. "CAFE" gives C, CA,
        // CAF, CAFE, CAF, CA, C. A target of n characters makes 2n - 1 queries, and the shrinking
        // half checks that remembered matches are not reused for a shorter query.
        for (std::size_t back = ends.size(); back-- > 1;) queries.push_back(target.substr(0, ends[back - 1]));
        for (const auto& query : queries) {
            // The limit changes between queries on the same search, so matches cut from one answer
            // must still be there for the next.
            const int limit = std::array{9, 30, INT_MAX}[generator.below(3)];
            const auto got = search.results(query, recents, limit);
            ASSERT_EQ(got, reference(corpus, query, recents, order, limit))
                << "query \"" << query << "\" limit " << limit;
            ++checked;
            // Blank and one-character queries follow their own rules and are left out of this
            // count. For the others, the last check demands that the search looked at fewer notes
            // than the corpus holds.
            if (!quick_switcher_text::tokens(query).empty() &&
                platform::graphemeCount(quick_switcher_text::normalized(query)) > 1) {
                ++typedQueries;
                if (search.lastExamined() < notes.size()) ++narrower;
            }
        }
    }
    EXPECT_GT(checked, 100);
    EXPECT_EQ(narrower, typedQueries);
}

TEST(QuickSwitcherSearch, MatchSetsAgreeWithFzf) {
    if (!testing::runCommand("command -v fzf").succeeded) GTEST_SKIP() << "fzf is not installed";
    Generator generator;
    const auto notes = generator.notes(50000, false);
    std::vector<QuickSwitcherNote> plain;
    testing::TemporaryDirectory folder;
    {
        // The inner block closes the stream, so the titles are written out before any command
        // reads them.
        std::ofstream out(folder / "titles.txt");
        for (const auto& note : notes) {
            // fzf folds neither widths nor ß; "über" and its kin stay, as fzf folds Latin diacritics.
            if (note.title.find("\xC3\x9F") != std::string::npos) continue;
            plain.push_back(note);
            out << note.title << "\n";
        }
    }
    QuickSwitcherSearch search(std::make_shared<const QuickSwitcherIndex>(plain));
    std::vector<std::string> queries;
    // All pieces have at least two characters. This keeps clear of the one-character rule, which
    // does not return all titles that hold the character and so could not agree with fzf.
    const std::vector<std::string> pieces = {"pl",   "pla",  "plan",  "cafe", "caf",  "rev",  "resume", "q3",
                                             "20",   "2024", "road",  "-ma",  "idee", "wee",  "deja",   "vu",
                                             "meet", "uber", "draft", "(dr",  "don'", "list", "tod",    "ok",
                                             "no",   "te",   "an",    "ee",   "ide",  "ub"};
    for (int index = 0; index < 1000; ++index) {
        std::string query = pieces[generator.below(pieces.size())];
        // About a third of the queries have two pieces. fzf, like the search, then wants both in
        // the title, in any order.
        if (generator.below(3) == 0) query += " " + pieces[generator.below(pieces.size())];
        queries.push_back(query);
    }
    // One fzf run per query, a few side by side, each answer in its own file.
    std::filesystem::create_directories(folder / "answers");
    {
        std::ofstream out(folder / "runs.txt");
        for (std::size_t index = 0; index < queries.size(); ++index) {
            std::string quoted;
            // A single quote cannot stand inside a single-quoted shell string, so it closes the
            // string, adds an escaped quote and opens the string again.
            for (const char c : queries[index]) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
            out << "fzf --exact -i --filter '" << quoted << "' < '" << (folder / "titles.txt").string() << "' > '"
                << (folder / "answers" / std::to_string(index)).string() << "'\n";
        }
    }
    // xargs hands each line to its own shell, four at a time. fzf exits with an error status when
    // nothing matches, which is a valid answer here, so the test looks for the echoed word and not
    // for success.
    const auto fzf =
        testing::runCommand("xargs -P 4 -d '\\n' -n 1 sh -c < '" + (folder / "runs.txt").string() + "'; echo done");
    ASSERT_NE(fzf.output.find("done"), std::string::npos);
    for (std::size_t index = 0; index < queries.size(); ++index) {
        const auto& query = queries[index];
        // A multiset ignores the order, which the two tools rank differently, but still counts
        // titles that occur more than once.
        std::multiset<std::string> expected;
        std::ifstream lines(folder / "answers" / std::to_string(index));
        for (std::string line; std::getline(lines, line);) expected.insert(line);
        std::multiset<std::string> got;
        for (const auto& match : search.results(query, {}, INT_MAX)) got.insert(match.note.title);
        ASSERT_EQ(got, expected) << "query " << query;
    }
}

}  // namespace
}  // namespace tovu
