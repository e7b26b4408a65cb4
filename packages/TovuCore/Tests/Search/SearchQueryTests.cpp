/*
 * Pins how a typed search line becomes a SearchQuery and how that becomes a full-text match
 * expression. Most tests run a table of inputs through parse() or one of the extracting functions
 * and compare the whole result; others call matchExpression() and relaxed() on a parsed query.
 * endsMidWord links the two stages: parse() sets it when the last word may still grow, and
 * matchExpression() answers with a prefix asterisk. A trailing space in an input is therefore part
 * of the case.
 */
#include "TovuCore/Search/SearchQuery.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace tovu {
namespace {

using Term = SearchQuery::Term;
using Filter = SearchQuery::PropertyFilter;
using Match = SearchQuery::PropertyFilter::Match;

// The second value marks a quoted phrase. A word may hold spaces too: title:"weekly review" gives
// word("weekly review"), as only quoted text without a field becomes a phrase.
Term word(std::string value) { return {std::move(value), false}; }
Term phrase(std::string value) { return {std::move(value), true}; }

TEST(SearchQuery, ParsesFieldsPrefixesAndQuotes) {
    struct Case {
        std::string input;
        SearchQuery expected;
    };
    // A field name with nothing after its colon adds no term, and a later empty path: wipes an
    // earlier one, so path:Projects x path: ends without a path. An unknown scope is dropped and
    // leaves a valid one standing, as in:tags in:bogus shows. A closing quote or bracket ends the
    // last word as a space does; an unclosed quote leaves it open.
    const Case cases[] = {
        {"", SearchQuery{}},
        {"meeting notes", {.text = {word("meeting"), word("notes")}, .endsMidWord = true}},
        {"meeting notes ", {.text = {word("meeting"), word("notes")}}},
        {"\"weekly review\" #work title:plan",
         {.text = {phrase("weekly review")}, .title = {word("plan")}, .tags = {"work"}, .endsMidWord = true}},
        {"tag:#Work", {.exactTags = {"Work"}, .endsMidWord = true}},
        {"tag:Work", {.tags = {"Work"}, .endsMidWord = true}},
        {"TAG:Work", {.tags = {"Work"}, .endsMidWord = true}},
        {"#Work", {.tags = {"Work"}, .endsMidWord = true}},
        {"#", {.text = {word("#")}, .endsMidWord = true}},
        {"tag:", SearchQuery{}},
        {"tag:# x", {.text = {word("x")}, .endsMidWord = true}},
        {"title: ", SearchQuery{}},
        {"Title:Plan", {.title = {word("Plan")}, .endsMidWord = true}},
        {"title:\"weekly review\"", {.title = {word("weekly review")}}},
        {"title:\"weekly review", {.title = {word("weekly review")}, .endsMidWord = true}},
        {"ab\"cd ef\"", {.text = {word("ab"), phrase("cd ef")}}},
        {"\"open phrase", {.text = {phrase("open phrase")}, .endsMidWord = true}},
        {"\"tag:work\"", {.text = {phrase("tag:work")}}},
        {"path:Projects x path:", {.text = {word("x")}}},
        {"path:Projects x", {.text = {word("x")}, .pathFragment = "Projects", .endsMidWord = true}},
        {"path:\"My Notes\"", {.pathFragment = "My Notes"}},
        {"in:Links budget", {.text = {word("budget")}, .scope = SearchQuery::Scope::links, .endsMidWord = true}},
        {"in:nowhere budget", {.text = {word("budget")}, .endsMidWord = true}},
        {"in:tags in:bogus", {.scope = SearchQuery::Scope::tags, .endsMidWord = true}},
        {"meeting [status:done]", {.text = {word("meeting")}, .properties = {{"status", Match::equals("done")}}}},
        {"meeting [stat", {.text = {word("meeting")}}},
        {"a\tb\nc", {.text = {word("a"), word("b"), word("c")}, .endsMidWord = true}},
        {"new:", {.text = {word("new:")}}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SearchQuery::parse(c.input), c.expected) << c.input;
    }
}

// A term or filter given again is kept once, in its first place; the last word, still being
// typed, stays as well, as it is a prefix.
TEST(SearchQuery, RepeatedTermsAndFiltersCountOnce) {
    struct Case {
        std::string input;
        SearchQuery expected;
    };
    // Sameness is exact: case counts, a phrase differs from the same word, and each field is
    // judged on its own, so x stays in both text and title. #a and tag:a are one tag, while tag:#b
    // goes to the exact tags.
    const Case cases[] = {
        {"river river River river ", {.text = {word("river"), word("River")}}},
        {"river \"river\" river \"river\" ", {.text = {word("river"), phrase("river")}}},
        {"river ri river", {.text = {word("river"), word("ri"), word("river")}, .endsMidWord = true}},
        {"#a tag:a title:x title:x tag:#b tag:#b x ",
         {.text = {word("x")}, .title = {word("x")}, .tags = {"a"}, .exactTags = {"b"}}},
        {"[s:done] [s:done] [s:open] [s] [s] ",
         {.properties = {{"s", Match::equals("done")}, {"s", Match::equals("open")}, {"s", Match::exists()}}}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SearchQuery::parse(c.input), c.expected) << c.input;
    }
    // 100,000 copies come down to two terms. Pairs are formed from what is left, so there is
    // "river bank" but no "bank river", though the text holds both.
    std::string pasted;
    for (int copy = 0; copy < 100000; ++copy) pasted += "river bank ";
    const SearchQuery query = SearchQuery::parse(pasted);
    EXPECT_EQ(query.matchExpression(), "\"river\" AND \"bank\"");
    EXPECT_EQ(query.relaxed()->matchExpression(), "(\"river\" OR \"bank\" OR \"river bank\")");
}

// A NUL separates words as a space does: the full-text engine would read the match expression
// only up to it, and answer nothing where the words match notes.
TEST(SearchQuery, ANulSeparatesWordsLikeASpace) {
    // The lengths are given because a string built from a bare literal stops at its first NUL. 11
    // and 15 also take in the literal's own terminator, so all three inputs end in a NUL and their
    // last word counts as finished.
    for (const std::string& input :
         {std::string("rivers \0", 8), std::string("rivers a\0b", 11), std::string("\0rivers\0\0bank\0", 15)}) {
        std::string spaced = input;
        std::replace(spaced.begin(), spaced.end(), '\0', ' ');
        const SearchQuery query = SearchQuery::parse(input);
        EXPECT_EQ(query, SearchQuery::parse(spaced));
        ASSERT_TRUE(query.matchExpression());
        EXPECT_EQ(query.matchExpression()->find('\0'), std::string::npos);
    }
}

TEST(SearchQuery, ReadsBracketedPropertyFilters) {
    struct Case {
        std::string input;
        std::string remainder;
        std::vector<Filter> filters;
    };
    // A name that starts with a digit or has a space inside makes no filter, and its brackets stay
    // in the text. No value asks that the property exists; NULL or an empty pair of quotes asks
    // that it is empty. Bare values are trimmed and quoted ones keep their spaces. An unclosed
    // bracket takes the rest of the text with it.
    const Case cases[] = {
        {"plain text", "plain text", {}},
        {"[status]", "", {{"status", Match::exists()}}},
        {"[status:]", "", {{"status", Match::exists()}}},
        {"[status: done ]", "", {{"status", Match::equals("done")}}},
        {"[status:Done]", "", {{"status", Match::equals("Done")}}},
        {"[status:NULL]", "", {{"status", Match::empty()}}},
        {"[status:\"\"]", "", {{"status", Match::empty()}}},
        {"[status:\" In Review \"]", "", {{"status", Match::equals(" In Review ")}}},
        {"[status:\"]", "", {{"status", Match::equals("\"")}}},
        {"[ due-date_2 :x]", "", {{"due-date_2", Match::equals("x")}}},
        {"[2status:x]", "[2status:x]", {}},
        {"[my status]", "[my status]", {}},
        {"a[status]b", "ab", {{"status", Match::exists()}}},
        {"x [a[b] y", "x [a[b] y", {}},
        {"x [open", "x ", {}},
        {"[a:1][b:2] rest", " rest", {{"a", Match::equals("1")}, {"b", Match::equals("2")}}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SearchQuery::extractPropertyFilters(c.input),
                  (SearchQuery::PropertyExtraction{c.remainder, c.filters}))
            << c.input;
    }
}

TEST(SearchQuery, BuildsQuotedMatchExpressions) {
    struct Case {
        std::string input;
        std::optional<std::string> expected;
    };
    // Terms come out as text, title, then tags, whatever order they were typed in. A text word
    // gets the asterisk only when it is last and unfinished, but a title term has it even after a
    // closing quote and a space. Exact tags, properties, paths and scopes add nothing to the
    // expression, nor do quotes with nothing in them.
    const Case cases[] = {
        {"", std::nullopt},
        {"meeting notes", "\"meeting\" AND \"notes\"*"},
        {"meeting notes ", "\"meeting\" AND \"notes\""},
        {"\"weekly review\" #work title:plan", "\"weekly review\" AND title:\"plan\"* AND tags:\"work\""},
        {"title:\"weekly review\" ", "title:\"weekly review\"*"},
        {"tag:#Work", std::nullopt},
        {"[status:done] path:x in:links", std::nullopt},
        // Operators and syntax typed by the user stay inside quotes.
        {"a OR b NOT c", "\"a\" AND \"OR\" AND \"b\" AND \"NOT\" AND \"c\"*"},
        {"title:x* body:y ", "\"body:y\" AND title:\"x*\"*"},
        {"say\"\"", "\"say\""},
        {"\"\"\"\"", std::nullopt},
        {"x \"\"\"\"", "\"x\""},
        {"#a\"b ", "\"b\" AND tags:\"a\""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SearchQuery::parse(c.input).matchExpression(), c.expected) << c.input;
    }
    // A quote inside a value is doubled, never closes the string early.
    SearchQuery query{.text = {word("a\"b) OR (c")}};
    // The query is built by hand because parse() splits a word at a quote.
    EXPECT_EQ(query.matchExpression(), "\"a\"\"b) OR (c\"");
    // The last position gets the asterisk even when it is skipped.
    SearchQuery skipped{.text = {word("x"), word("\"")}, .endsMidWord = true};
    EXPECT_EQ(skipped.matchExpression(), "\"x\"");
}

TEST(SearchQuery, RelaxesStopWordsIntoAlternativesAndPairs) {
    // Stop words go, yet they still keep their neighbours apart: "for" stands between budget and
    // next, so "next year" is the only pair.
    const auto relaxed = SearchQuery::parse("the budget for next year ").relaxed();
    ASSERT_TRUE(relaxed);
    EXPECT_EQ(relaxed->text, (std::vector<Term>{word("budget"), word("next"), word("year")}));
    EXPECT_EQ(relaxed->adjacentPairs, std::vector<std::string>{"next year"});
    EXPECT_EQ(relaxed->matchExpression(), "(\"budget\" OR \"next\" OR \"year\" OR \"next year\")");

    // A lone word has nothing to relax, and stop words alone leave nothing to search for.
    EXPECT_EQ(SearchQuery::parse("budget").relaxed(), std::nullopt);
    EXPECT_EQ(SearchQuery::parse("the of").relaxed(), std::nullopt);
    const auto single = SearchQuery::parse("the budget ").relaxed();
    ASSERT_TRUE(single);
    EXPECT_EQ(single->matchExpression(), "\"budget\"");

    // The phrase joins no pair. As gam is unfinished, both it and the pair ending in it get the
    // asterisk.
    const auto typing = SearchQuery::parse("The \"big plan\" alpha beta gam").relaxed();
    ASSERT_TRUE(typing);
    EXPECT_EQ(typing->text, (std::vector<Term>{phrase("big plan"), word("alpha"), word("beta"), word("gam")}));
    EXPECT_EQ(typing->adjacentPairs, (std::vector<std::string>{"alpha beta", "beta gam"}));
    EXPECT_EQ(typing->matchExpression(),
              "(\"big plan\" OR \"alpha\" OR \"beta\" OR \"gam\"* OR \"alpha beta\" OR \"beta gam\"*)");

    std::string many;
    for (int i = 0; i < 12; ++i) many += "w" + std::to_string(i) + " ";
    // Twelve words in a row have eleven neighbouring pairs, w0 w1 to w10 w11; the list stops at
    // eight.
    EXPECT_EQ(SearchQuery::parse(many + "the").relaxed()->adjacentPairs.size(), 8u);
}

// Unlike parse(), which drops an unknown scope, this leaves in:foo in the text and goes on to the
// next one. A scope counts only once a space follows it, so one still being typed is not cut out.
// Spaces after it are removed, and those before it stay.
TEST(SearchQuery, ExtractsACompletedScopeWord) {
    using Extraction = SearchQuery::ScopeExtraction;
    EXPECT_EQ(SearchQuery::extractingScope("in:links budget"), (Extraction{SearchQuery::Scope::links, "budget"}));
    EXPECT_EQ(SearchQuery::extractingScope("in:links"), std::nullopt);
    EXPECT_EQ(SearchQuery::extractingScope("in:links "), (Extraction{SearchQuery::Scope::links, ""}));
    EXPECT_EQ(SearchQuery::extractingScope("budget in:tags review"),
              (Extraction{SearchQuery::Scope::tags, "budget review"}));
    EXPECT_EQ(SearchQuery::extractingScope("In:Reminders  x"), (Extraction{SearchQuery::Scope::reminders, "x"}));
    EXPECT_EQ(SearchQuery::extractingScope("a in:foo in:tags b"), (Extraction{SearchQuery::Scope::tags, "a in:foo b"}));
    EXPECT_EQ(SearchQuery::extractingScope("a  in:tags b"), (Extraction{SearchQuery::Scope::tags, "a  b"}));
}

TEST(SearchQuery, DerivedFlags) {
    EXPECT_TRUE(SearchQuery::parse("in:links ").isEmpty());
    EXPECT_FALSE(SearchQuery::parse("path:x").isEmpty());
    EXPECT_TRUE(SearchQuery::parse("path:x").filtersNotes());
    EXPECT_FALSE(SearchQuery::parse("words only").filtersNotes());
    EXPECT_TRUE(SearchQuery::parse("#tag").hasTextCriteria());
    EXPECT_FALSE(SearchQuery::parse("tag:#tag [a]").hasTextCriteria());
    // The raw name is compared with its case, unlike a typed scope, where In:Reminders is
    // accepted.
    EXPECT_EQ(SearchQuery::scopeFromRawValue("Links"), std::nullopt);
}

}  // namespace
}  // namespace tovu
