/*
 * Checks how the unfinished tag at the end of a search text is found, completed and matched
 * against known tags. A text is first turned into a pending completion, which then either rebuilds
 * the whole text with a chosen tag or filters candidates, given as a list or drawn from a note
 * graph.
 */
#include "TovuCore/Search/SearchTagCompletion.h"

#include <gtest/gtest.h>

namespace tovu {
namespace {

TEST(SearchTagCompletion, FindsThePendingTag) {
    struct Case {
        std::string text;
        std::optional<SearchTagCompletion> expected;
        bool exact = false;
    };
    // The first string is the tag as typed, its case kept, and the second is all the text before
    // it, marker included. U+3000 separates words as a space does. Nothing is pending after a
    // trailing space, inside an unclosed quote or bracket, or when a combining mark follows the
    // number sign.
    const Case cases[] = {
        {"#pro", SearchTagCompletion{"pro", "#"}},
        {"budget tag:#Pro", SearchTagCompletion{"Pro", "budget tag:#"}, true},
        {"TAG:work", SearchTagCompletion{"work", "TAG:"}},
        {"tag:", SearchTagCompletion{"", "tag:"}},
        {"#", SearchTagCompletion{"", "#"}},
        {"budget #pro", SearchTagCompletion{"pro", "budget #"}, true},
        {"a\u3000#\u30BF\u30B0", SearchTagCompletion{"\u30BF\u30B0", "a\u3000#"}, true},
        {"[status:done] #x", SearchTagCompletion{"x", "[status:done] #"}, true},
        {"", std::nullopt},
        {"#a#b", std::nullopt},
        {"budget ", std::nullopt},
        {"budget", std::nullopt},
        {"\"open #pro", std::nullopt},
        {"[status #pro", std::nullopt},
        {"#\u0301x", std::nullopt},
    };
    for (const Case& c : cases) {
        const auto completion = SearchTagCompletion::pending(c.text);
        EXPECT_EQ(completion, c.expected) << c.text;
        if (completion) {
            EXPECT_EQ(completion->isExact(), c.exact) << c.text;
        }
    }
}

TEST(SearchTagCompletion, CompletesAndFiltersCandidates) {
    EXPECT_EQ(SearchTagCompletion::pending("budget #pro")->completing("project"), "budget #project ");

    const auto hash = SearchTagCompletion::pending("#project");
    // The only candidate is what was typed, apart from case, so there is nothing left to offer.
    EXPECT_TRUE(hash->suggestions({"Project"}).empty());
    EXPECT_EQ(hash->suggestions({"project", "projects"}), (std::vector<std::string>{"project", "projects"}));
    // After "tag:" or an earlier word, a typed tag that is itself a candidate ends the
    // suggestions, even though "projects" would extend it.
    EXPECT_TRUE(SearchTagCompletion::pending("tag:#project")->suggestions({"project", "projects"}).empty());
    EXPECT_TRUE(SearchTagCompletion::pending("budget #project")->suggestions({"project", "projects"}).empty());

    const NoteIndex graph(
        {NoteIndex::Entry{platform::Uuid::random(), "One", {"project/alpha", "alpha"}, {}, {}, {}, {}, {}}});
    EXPECT_EQ(SearchTagCompletion::pending("tag:alp")->suggestions(graph, 10),
              (std::vector<std::string>{"alpha", "project/alpha"}));
    // No note carries "project" itself; it is offered as the parent of "project/alpha".
    EXPECT_EQ(SearchTagCompletion::pending("#")->suggestions(graph, 10),
              (std::vector<std::string>{"alpha", "project", "project/alpha"}));
}

}  // namespace
}  // namespace tovu
