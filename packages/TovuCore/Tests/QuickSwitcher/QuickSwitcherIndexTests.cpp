/*
 * Builds small indexes from hand-written notes and checks which notes the lookups return. The
 * answers are positions, a position being a note's place in the list given to the constructor, so
 * the expected numbers depend on the order of the notes in a test. The tier checks need no index:
 * they rate a title against a query through static functions, where a lower number is a better
 * match.
 */
#include "TovuCore/QuickSwitcher/QuickSwitcherIndex.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tovu {
namespace {

using Positions = QuickSwitcherIndex::Positions;

// The path is built from the title before the title is moved out. Notes with equal titles
// therefore share a key unless a path is passed.
QuickSwitcherNote note(std::string title, double modified = 0, std::string path = "") {
    if (path.empty()) path = title + ".md";
    return {"v", std::move(path), std::move(title), Date::fromUnix(modified)};
}

// Every key of a map whose list holds the position.
std::vector<std::string> keysHolding(const QuickSwitcherIndex& index, const std::vector<std::string>& candidates,
                                     const Positions& (QuickSwitcherIndex::*list)(std::string_view) const,
                                     int position) {
    std::vector<std::string> result;
    for (const auto& key : candidates) {
        const auto& positions = (index.*list)(key);
        if (std::find(positions.begin(), positions.end(), position) != positions.end()) result.push_back(key);
    }
    return result;
}

TEST(QuickSwitcherIndex, InitialsTable) {
    // Initials outside this list would go unnoticed. "é" is in it to show that "Été" is filed
    // under the folded "e" and not under its own spelling.
    const std::vector<std::string> characters = {"a", "b", "d", "t", "n", "o", "2", "r", "(", "'", "x", "é", "e", "p"};
    // A word initial is a letter or number after a character that is neither, so "don't" gives
    // "t". One that equals the title initial is left out: "A-B a" lists "b" but not its last "a".
    const struct {
        const char* title;
        std::vector<std::string> titleInitials;
        std::vector<std::string> wordInitials;
    } cases[] = {
        {"abba2024", {"a"}, {}},
        {"don't", {"d"}, {"t"}},
        {"A-B a", {"a"}, {"b"}},
        {"2024 review", {"2"}, {"r"}},
        {"(old) notes", {"("}, {"o", "n"}},
        {" x", {}, {"x"}},
        {"Été pré", {"e"}, {"p"}},
        {"", {}, {}},
    };
    for (const auto& item : cases) {
        const QuickSwitcherIndex index({note(item.title)});
        auto sorted = [](std::vector<std::string> list) {
            std::sort(list.begin(), list.end());
            return list;
        };
        EXPECT_EQ(keysHolding(index, characters, &QuickSwitcherIndex::titleInitials, 0), sorted(item.titleInitials))
            << item.title;
        // Hits follow the order of the probed characters, so "(old) notes" yields "n" before "o".
        // Both sides are sorted to compare them as sets.
        EXPECT_EQ(sorted(keysHolding(index, characters, &QuickSwitcherIndex::wordInitials, 0)),
                  sorted(item.wordInitials))
            << item.title;
    }
}

TEST(QuickSwitcherIndex, PairsLettersAndExactTitles) {
    const QuickSwitcherIndex index({note("A-B a"), note("Straße"), note("ab ab"), note(""), note("ＡＢ")});
    EXPECT_EQ(index.folded(), (std::vector<std::string>{"a-b a", "strasse", "ab ab", "", "ab"}));
    EXPECT_EQ(index.pairs("a-"), (Positions{0}));
    EXPECT_EQ(index.pairs("b "), Positions{});  // no pair holds white space
    EXPECT_EQ(index.pairs(" a"), Positions{});
    EXPECT_EQ(index.pairs("ss"), (Positions{1}));
    EXPECT_EQ(index.pairs("ab"), (Positions{2, 4}));  // once per note, ascending
    EXPECT_EQ(index.letters("a"), (Positions{0, 1, 2, 4}));
    EXPECT_EQ(index.letters(" "), Positions{});
    EXPECT_EQ(index.exactTitles(""), (Positions{3}));
    EXPECT_EQ(index.exactTitles("ab"), (Positions{4}));
    EXPECT_EQ(index.exactTitles("ＡＢ"), Positions{});  // lookups take folded keys
}

TEST(QuickSwitcherIndex, NewestOrderAndDuplicateKeys) {
    const QuickSwitcherIndex index(
        {note("p one", 5, "same.md"), note("p two", 9), note("p three", 5), note("p four", 9, "same.md")});
    EXPECT_EQ(index.newest(), (Positions{1, 3, 0, 2}));  // equal dates keep their input order
    EXPECT_EQ(index.titleInitials("p"), (Positions{1, 3, 0, 2}));
    // Positions 0 and 3 have the same vault and path. The later note answers for the key, yet both
    // stay in the lists and in the count.
    EXPECT_EQ(index.note({"v", "same.md"})->title, "p four");
    EXPECT_EQ(index.count(), 4U);
    EXPECT_FALSE(index.note({"w", "same.md"}));
}

TEST(QuickSwitcherIndex, TierTable) {
    // Tier 0 is an equal title, 1 a prefix, 2 a match where the tokens start words, 3 a match
    // inside a word. A token that is missing altogether, as "x" in "plan x", gives no tier. Titles
    // are written here in folded form.
    const struct {
        const char* title;
        const char* query;
        std::optional<int> tier;
    } cases[] = {
        {"weekly plan - q3 roadmap", "weekly plan - q3 roadmap", 0},
        {"weekly plan - q3 roadmap", "week", 1},
        {"weekly plan - q3 roadmap", "plan road", 2},
        {"weekly plan - q3 roadmap", "q3", 2},
        {"weekly plan - q3 roadmap", "lan", 3},
        {"weekly plan - q3 roadmap", "plan x", std::nullopt},
        {"plan", "plan", 0},
        {"planning", "plan", 1},
        {"my plan", "plan", 2},
        {"airplane", "plan", 3},
        {"pan", "plan", std::nullopt},
        {"my plan", "plan my", 2},
        {"plan my", "plan  my", 0},  // the query is compared in its normalized form
        {"xplan plan", "plan", 2},   // a later occurrence may start the word
        {"ааплан", "план", 3},
        {"план", "пл", 1},
        {"да план", "пл", 2},
    };
    for (const auto& item : cases) {
        const auto tokens = QuickSwitcherIndex::tokens(item.query);
        std::string normalized;
        for (const auto& token : tokens) normalized += (normalized.empty() ? "" : " ") + token;
        EXPECT_EQ(QuickSwitcherIndex::tier(item.title, normalized, tokens), item.tier)
            << item.title << " / " << item.query;
    }
}

}  // namespace
}  // namespace tovu
