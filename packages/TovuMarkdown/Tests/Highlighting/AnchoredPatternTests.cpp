/*
 * Checks a small matcher for patterns that start with "^", which must either agree with the ICU
 * regex engine or decline. It can decline twice: parse gives nothing for a pattern outside its
 * subset, and matches gives nothing for a text it can't judge. The first test compares its answers
 * with the engine's for accepted patterns, the second checks both ways of declining.
 */
#include "TovuMarkdown/Highlighting/AnchoredPattern.h"
#include "TovuPlatform/text/Regex.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace tovu {
namespace {

// Patterns of the grammars' highlight queries and nearby shapes, each judged against ICU.
const std::vector<std::string> acceptedPatterns = {
    "^[A-Z]",
    "^[a-z]",
    "^f",
    "^--",
    "^-",
    "^[A-Z][A-Z_]*$",
    "^[A-Z][A-Z_]+$",
    "^[A-Z][A-Z\\d_]*$",
    "^[A-Z][A-Z\\d_]+$",
    "^[A-Z_][A-Z\\d_]+$",
    "^_*[A-Z][A-Z\\d_]+$",
    "^[A-Z\\d_]+$",
    "^///[^/]",
    "^///$",
    "^/[*][*][^*].*[*]/$",
    "^(private|protected|public)$",
    "^(len|print|println)$",
    "^__(FILE|LINE|ENCODING)__$",
    "^(a|)b?$",
    "^a?a?aa$",
    "^x*y*x*$",
    "^[^A-Z_]+",
    "^\\.\\*\\[$",
    "^[\\]\\-\\\\]+$",
    "^[_*/.'\"#@!,;=%<>+?|()]+$",
    "^_-/'\"#@!,;=%<>:~& $",
    "^.",
    "^$",
    "^",
};

// Shapes outside the subset: left to the engine.
const std::vector<std::string> refusedPatterns = {
    "[A-Z]",        "^a|b",         "^(a|b)*", "^a{2}",   "^a*?",   "^a++",   "^\\w+",    "^\\s",
    "^[[:alpha:]]", "^[a-z&&[^x]]", "^[a-]",   "^[-a]",   "^[z-a]", "^[ab",   "^(ab",     "^(a(b))",
    "^(a)(b)",      "^a$b",         "^a\\\\$", "^[$]",    "^[a b]", "^a^",    "^\\p{Lu}", "^(?i)a",
    "^[\\p{Lu}]",   "^a\\",         "^\\1",    "^(a|b*)", "^[]a]",  "^[^]a]",
};

// The fixed texts hit cases that random ones seldom reach. For "^a?a?aa$", "aa" must match
// although the optional parts could take both letters, "aaaa" matches too, and "a" and "aaaaa"
// fail.
TEST(AnchoredPattern, AnswersLikeTheRegexEngineOnPrintableText) {
    // Units the patterns name, and some they do not.
    const std::u16string alphabet = u"AZQaz0942_*/.-'\"#@!,;=%<>:~& []\\|()?+fFLIprvtebx^$";
    // A fixed seed, so that a failure comes back on the next run.
    std::mt19937 random(7);
    std::vector<std::u16string> texts = {u"",         u"A",
                                         u"a",        u"MAX_SIZE",
                                         u"_MAX2",    u"Max",
                                         u"__FILE__", u"__LINE",
                                         u"print",    u"println",
                                         u"prin",     u"printx",
                                         u"/** x */", u"/***/",
                                         u"/** */",   u"///",
                                         u"////",     u"/// a",
                                         u"--x",      u"-",
                                         u".*[",      u"xyx",
                                         u"yyxx",     u"aa",
                                         u"aaa",      u"aaaa",
                                         u"aaaaa",    u"b",
                                         u"ab",       u"A_1_B",
                                         u"public",   u"private",
                                         u"publics",  u"_-/'\"#@!,;=%<>:~& "};
    for (int i = 0; i < 3000; ++i) {
        // Zero to nine units, so the empty text can come up here too.
        std::u16string text(std::uniform_int_distribution<int>(0, 9)(random), u' ');
        for (auto& unit : text)
            unit = alphabet[std::uniform_int_distribution<std::size_t>(0, alphabet.size() - 1)(random)];
        texts.push_back(text);
    }
    platform::RegexOptions options;
    for (const std::string& pattern : acceptedPatterns) {
        SCOPED_TRACE(pattern);
        const auto anchored = AnchoredPattern::parse(pattern);
        ASSERT_TRUE(anchored);
        const platform::Regex regex(pattern, options);
        std::size_t matched = 0;
        for (const std::u16string& text : texts) {
            const auto quick = anchored->matches(text);
            // Tests that there is an answer, not that the answer is true: printable ASCII must
            // never be passed on to the engine.
            ASSERT_TRUE(quick);
            const bool engine = regex.firstMatch(text).has_value();
            // Copying unit by unit into a std::string is enough for the message, because the texts
            // are all ASCII.
            ASSERT_EQ(*quick, engine) << std::string(text.begin(), text.end());
            matched += engine;
        }
        // Each pattern is seen both matching and failing, but "^", which matches every text.
        EXPECT_GT(matched, 0u);
        if (pattern != "^") {
            EXPECT_LT(matched, texts.size());
        }
    }
}

// A refused pattern is not an invalid one. "^a|b" is left out because its "^" binds the first
// branch alone, so "b" may match anywhere, and "^\w+" because ICU counts letters far beyond ASCII.
TEST(AnchoredPattern, LeavesOtherShapesAndOtherTextsToTheEngine) {
    for (const std::string& pattern : refusedPatterns) {
        EXPECT_FALSE(AnchoredPattern::parse(pattern)) << pattern;
    }
    // Line ends before "$", Unicode digits and letters, controls: ICU's rules decide there.
    const auto constant = AnchoredPattern::parse("^[A-Z][A-Z\\d_]*$");
    ASSERT_TRUE(constant);
    // In ICU "$" also matches before a final line end, so "MAX\n" can match there, and "\d" takes
    // the Arabic digit U+0661. A plain comparison of units would get both wrong.
    for (const std::u16string text :
         {u"MAX\n", u"MAX\r\n", u"MAX\u2028", u"A\u0661", u"\u00c9T\u00c9", u"A\t", u"A\x7f"}) {
        // False here means that no answer was given, not that the text fails to match.
        EXPECT_FALSE(constant->matches(text));
    }
    // The same pattern does answer for plain text, so the refusals above come from the texts.
    EXPECT_EQ(constant->matches(u"MAX_2"), true);
}

}  // namespace
}  // namespace tovu
