#include "TovuMarkdown/Highlighting/HighlightNodePattern.h"
#include "TovuMarkdown/Highlighting/TreeSitterCodeHighlighter.h"

#include <gtest/gtest.h>

#include <string>

namespace tovu {
namespace {

// Capture names as a query numbers them: "a" 0, "b" 1; any other name is unknown.
std::optional<uint32_t> captureIndex(std::string_view name) {
    if (name == "a") return 0;
    if (name == "b") return 1;
    if (name == "c.d") return 2;
    return std::nullopt;
}

std::optional<HighlightNodePattern> parsed(std::string_view text) {
    return HighlightNodePattern::parse(text, TreeSitterCodeHighlighter::parserLanguage("json"), captureIndex);
}

TSSymbol symbol(const char* name, bool named) {
    return ts_language_symbol_for_name(TreeSitterCodeHighlighter::parserLanguage("json"), name,
                                       static_cast<uint32_t>(std::char_traits<char>::length(name)), named);
}

TEST(HighlightNodePatternTests, chainsOfSingleNodesAreTakenWithTheirStepsFieldsAndCaptures) {
    struct Case {
        const char* pattern;
        std::size_t steps;
    };
    const Case cases[] = {
        {"(string) @a", 1},
        {"(string) @a @b ; a comment\n\n; and the next pattern's heading\n", 1},
        {"[\"{\" \"}\"] @a", 1},
        {"[(true) @a (false) @b] @c.d", 1},
        {"_ @a", 1},
        {"(pair key: (_) @a)", 2},
        {"((string) @a (#match? @a \"^[a-z]\\\\d\"))", 1},
        {"(object (pair value: (string) @a))", 3},
        {"(pair (#eq? @a \"x\") key: (string) @a)", 2},
        {"(pair value: [(string) (number)] @a) @b", 2},
        {"\"\\\"\" @a", 1},
        {"(pair key: (string) @a value: (number))", 2},
        {"(object (pair key: (string) @a \":\" @b))", 3},
    };
    for (const auto& test : cases) {
        const auto pattern = parsed(test.pattern);
        ASSERT_TRUE(pattern.has_value()) << test.pattern;
        EXPECT_EQ(pattern->steps.size(), test.steps) << test.pattern;
    }

    const auto pair = parsed("(object (pair key: (string) @a) @b)");
    ASSERT_TRUE(pair.has_value());
    const TSFieldId key = ts_language_field_id_for_name(TreeSitterCodeHighlighter::parserLanguage("json"), "key", 3);
    EXPECT_EQ(pair->steps[0].field, 0);
    EXPECT_EQ(pair->steps[1].field, 0);
    EXPECT_EQ(pair->steps[2].field, key);
    EXPECT_EQ(pair->steps[1].captures, std::vector<uint32_t>{1});
    EXPECT_EQ(pair->steps[2].captures, std::vector<uint32_t>{0});
    EXPECT_EQ(pair->steps[2].alternative(symbol("string", true)), 0);
    EXPECT_EQ(pair->steps[2].alternative(symbol("number", true)), -1);

    // A second child pattern is a sibling of the next step's node, before or after it.
    const auto after = parsed("(pair key: (string) @a value: [(number) (object)])");
    ASSERT_TRUE(after.has_value());
    ASSERT_TRUE(after->steps[0].sibling.has_value());
    EXPECT_FALSE(after->steps[0].siblingBefore);
    EXPECT_EQ(after->steps[0].sibling->field,
              ts_language_field_id_for_name(TreeSitterCodeHighlighter::parserLanguage("json"), "value", 5));
    EXPECT_EQ(after->steps[0].sibling->alternative(symbol("object", true)), 1);
    EXPECT_EQ(after->steps[1].alternative(symbol("string", true)), 0);
    const auto before = parsed("(pair \":\" @b (object (pair) @a))");
    ASSERT_TRUE(before.has_value());
    ASSERT_EQ(before->steps.size(), 3u);
    EXPECT_TRUE(before->steps[0].siblingBefore);
    EXPECT_EQ(before->steps[0].sibling->captures, std::vector<uint32_t>{1});
    EXPECT_EQ(before->steps[1].alternative(symbol("object", true)), 0);

    // Alternatives by symbol, named and anonymous apart; "(_)" takes named nodes only.
    const auto alternatives = parsed("[(true) \"{\" (_)] @a");
    ASSERT_FALSE(alternatives.has_value());  // "(_)" takes "(true)" too
    const auto kinds = parsed("[(true) \"{\"] @a");
    ASSERT_TRUE(kinds.has_value());
    EXPECT_EQ(kinds->steps[0].alternative(symbol("true", true)), 0);
    EXPECT_EQ(kinds->steps[0].alternative(symbol("{", false)), 1);
    EXPECT_EQ(kinds->steps[0].alternative(symbol("}", false)), -1);
    const auto named = parsed("(_) @a");
    ASSERT_TRUE(named.has_value());
    EXPECT_GE(named->steps[0].alternative(symbol("pair", true)), 0);
    EXPECT_EQ(named->steps[0].alternative(symbol("{", false)), -1);
}

TEST(HighlightNodePatternTests, whatTheQueryCursorMustMatchIsLeftToIt) {
    // Each of these, taken as a chain, would match nodes the cursor does not, or miss or merge
    // matches it makes.
    const char* const cases[] = {
        "(pair . (string) @a)",                      // anchor
        "(object (pair) @a .)",                      // anchor after the child
        "(string)+ @a",                              // quantifiers
        "(object (pair)* @a)",                       //
        "(object (pair)? @a)",                       //
        "(pair !key) @a",                            // negated field
        "(pair (string) (string) (number))",         // three child patterns
        "(object (pair (string)) (pair (number)))",  // two with children of their own
        "[(string) (_)] @a",                         // alternatives that overlap
        "[(pair key: (string))] @a",                 // alternative with children
        "[key: (string)] @a",                        // alternative with a field
        "((string) (number)) @a",                    // captures of a group of siblings
        "((string) @a (number) @b)",                 //
        "(string) @unknown",                         // a capture the query lacks
        "(pair nokey: (string) @a)",                 // a field the language lacks
        "(no_such_node) @a",                         // a type the language lacks
        "(ERROR) @a",                                //
        "(MISSING) @a",                              //
        "(value/string) @a",                         // supertype
        "(string) @a (number) @b",                   // two patterns in one text
        "(string @a",                                // unfinished
        "\"\\q\" @a",                                // unknown escape
    };
    for (const char* pattern : cases) EXPECT_FALSE(parsed(pattern).has_value()) << pattern;
}

}  // namespace
}  // namespace tovu
