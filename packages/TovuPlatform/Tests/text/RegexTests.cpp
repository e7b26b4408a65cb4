/*
 * Exercises the regular expression wrapper on UTF-8 and UTF-16 text: searching, full matches,
 * replacement, typed errors, limits and the shared cache. Ranges are a start and a length in the
 * units of the text that was searched, so the same match has different numbers in each encoding.
 * Matches are asked for their groups with the searched text passed in again. Calls that cannot
 * finish throw a RegexError whose code tells a time limit or stop from exhausted backtracking
 * memory, and expectEveryCallFails checks that across the kinds of call.
 */
#include "TovuPlatform/text/Regex.h"
#include "TovuPlatform/text/Utf.h"
#include "TovuTestSupport/Slowdown.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace tovu::platform {
namespace {

TEST(Regex, FindsGroupsInTheUnitsOfTheSearchedText) {
    const Regex wikilink(R"(!?\[\[([^\]|]+)(?:\|([^\]]+))?\]\])");
    const std::string text = "Café [[Note|shown]] and [[Other#Head]]";

    const auto matches = wikilink.allMatches(text);
    ASSERT_EQ(matches.size(), 2u);
    // "Café " fills six bytes and the link fourteen, which gives the start and the length.
    EXPECT_EQ(matches[0].range(), (TextRange{6, 14}));  // "é" takes two bytes
    EXPECT_EQ(matches[0].group(text, 1), "Note");
    EXPECT_EQ(matches[0].group(text, 2), "shown");
    EXPECT_EQ(matches[1].group(text, 1), "Other#Head");
    EXPECT_EQ(matches[1].group(text, 2), std::nullopt);  // took no part
    // The pattern has two groups; asking for a ninth answers nullopt, just like a group that took
    // no part.
    EXPECT_EQ(matches[1].group(text, 9), std::nullopt);

    // The converted text is kept in a variable because the views passed below only point into it.
    const std::u16string utf16 = toUTF16(text);
    const auto first = wikilink.firstMatch(std::u16string_view(utf16));
    ASSERT_TRUE(first);
    EXPECT_EQ(first->range(), (TextRange{5, 14}));  // one UTF-16 unit
    EXPECT_EQ(first->group(std::u16string_view(utf16), 1), u"Note");
}

TEST(Regex, FullMatchAndOptions) {
    const Regex number(R"([-+]?(?:\d+(?:\.\d*)?|\.\d+)(?:[eE][-+]?\d+)?)");
    EXPECT_TRUE(number.fullMatch("-1.5e3"));
    // The number matches at the start, but a full match must also use up " apples".
    EXPECT_FALSE(number.fullMatch("1.5 apples"));
    EXPECT_TRUE(number.fullMatch(std::u16string_view(u".5")));

    const Regex fence(R"(^(`{3,}|~{3,})\s*(richlink|cardlink)\s*$)", {.caseInsensitive = true});
    EXPECT_TRUE(fence.fullMatch("```RichLink"));
    EXPECT_FALSE(Regex(R"(^(`{3,}|~{3,})\s*(richlink|cardlink)\s*$)").fullMatch("```RichLink"));

    EXPECT_EQ(Regex("^x", {.anchorsMatchLines = true}).allMatches("x\nx").size(), 2u);
    EXPECT_EQ(Regex("^x").allMatches("x\nx").size(), 1u);
    EXPECT_TRUE(Regex("a.b", {.dotMatchesLineSeparators = true}).fullMatch("a\nb"));
    EXPECT_FALSE(Regex("a.b").fullMatch("a\nb"));
    // Property classes work on letters outside ASCII.
    EXPECT_TRUE(Regex(R"([\p{L}\p{N}_]+)").fullMatch("Größe_2"));
}

TEST(Regex, LookaroundSeesLettersOutsideASCII) {
    // Underscores that are not inside a word, with words of accented letters and CJK.
    const Regex looseUnderscore(R"((?<![\p{L}\p{N}])_|_(?![\p{L}\p{N}]))");
    // The first underscore has no letter before it and the second has a space after it, so both
    // go. Those in "snake_été" and "漢_字" have letters on both sides, so neither alternative
    // matches.
    EXPECT_EQ(looseUnderscore.replacingAll("_naïve_ snake_été 漢_字", ""), "naïve snake_été 漢_字");
    const std::string text = "é_ x";
    const auto match = looseUnderscore.firstMatch(text);
    ASSERT_TRUE(match);
    EXPECT_EQ(match->range(), (TextRange{2, 1}));
    // Ill-formed bytes read as replacement characters and keep their byte offsets.
    const std::string damaged = "a\xFF[[b]]";
    const auto link = Regex(R"(\[\[(.+?)\]\])").firstMatch(damaged);
    ASSERT_TRUE(link);
    // "a" and the stray byte count one each, so the link starts at 2, although a replacement
    // character would itself take three bytes in UTF-8.
    EXPECT_EQ(link->range(), (TextRange{2, 5}));
    EXPECT_EQ(link->group(damaged, 1), "b");
}

TEST(Regex, EmptyMatchesAdvance) {
    // The matches are empty at 0, "x" at 1, empty at 2 and empty at the end, 3. The search has to
    // step on after an empty match, or it would find the same one forever.
    const auto matches = Regex("x*").allMatches("axb");
    ASSERT_EQ(matches.size(), 4u);  // "", "x", "", ""
    EXPECT_EQ(matches[1].range(), (TextRange{1, 1}));
    EXPECT_EQ(matches[3].range(), (TextRange{3, 0}));
}

TEST(Regex, ReplacesWithTemplatesAndFunctions) {
    const Regex spaceBeforeLetter(R"((\d)[\s\x{00A0}\x{202F}]+(\p{L}))");
    // The groups put the digit and the letter back, so only the space between them is dropped.
    EXPECT_EQ(spaceBeforeLetter.replacingAll("3:05\u202FPM", "$1$2"), "3:05PM");
    EXPECT_EQ(Regex(R"(\\([\\`*_]))").replacingAll(R"(a\*b\\c)", "$1"), R"(a*b\c)");
    // A backslash makes the dollar sign literal in a template; each of the two "o"s becomes one.
    EXPECT_EQ(Regex("o").replacingAll("foo", R"(\$)"), "f$$");
    EXPECT_EQ(Regex("é").replacingAll(std::u16string_view(u"café"), u"e"), u"cafe");
    EXPECT_THROW(
        {
            try {
                Regex("o").replacingAll("foo", "$9");
            } catch (const RegexError& error) {
                // The code is checked here and the error thrown again, because EXPECT_THROW has to
                // see it leave the block.
                EXPECT_EQ(error.code(), RegexErrorCode::invalidTemplate);
                throw;
            }
        },
        RegexError);

    // Like a wiki link's display text when present, else its target.
    const Regex wikilink(R"(\[\[([^\]|]+)(?:\|([^\]]+))?\]\])");
    const std::string text = "See [[A|alpha]] and [[B]].";
    EXPECT_EQ(wikilink.replacingMatches(text,
                                        [&](const RegexMatch& match) {
                                            // The fallback is evaluated even when group 2 took
                                            // part, which works because group 1 is mandatory in
                                            // the pattern and so is set in every match.
                                            return std::string(match.group(text, 2).value_or(*match.group(text, 1)));
                                        }),
              "See alpha and B.");
}

TEST(Regex, InvalidPatternIsATypedError) {
    try {
        // Compiling happens in the constructor, so a bad pattern fails before there is an object
        // to search with.
        Regex broken("(unclosed");
        FAIL() << "compiled";
    } catch (const RegexError& error) {
        EXPECT_EQ(error.code(), RegexErrorCode::invalidPattern);
    }
    EXPECT_THROW(Regex::cached("[z-a]"), RegexError);
}

// Every kind of call of the expression on the text fails with the code.
void expectEveryCallFails(const Regex& regex, const std::string& text, RegexErrorCode code) {
    // The lambdas capture by reference and run inside this loop, while the arguments are still
    // alive. A call that returns normally is recorded as a failure without ending the loop, so one
    // run reports on all five. The stop function answers false, so it is not what ends its call.
    for (const auto& call : std::vector<std::function<void()>>{
             [&] { regex.firstMatch(text); },
             [&] { regex.allMatches(std::u16string_view(toUTF16(text))); },
             [&] { regex.allMatches(text, [] { return false; }); },
             [&] { regex.replacingAll(text, "x"); },
             [&] { regex.fullMatch(text); },
         }) {
        try {
            call();
            ADD_FAILURE() << "finished a match that should have failed";
        } catch (const RegexError& error) {
            EXPECT_EQ(error.code(), code);
        }
    }
}

TEST(Regex, CatastrophicBacktrackingTimesOut) {
    // The nested repeats can split 64 letters in 2^63 ways, and the "!" keeps the end anchor from
    // matching, so a backtracking search would have to try them all.
    const Regex catastrophic("(a+)+$", {.timeLimit = std::chrono::milliseconds(50)});
    const std::string text = std::string(64, 'a') + "!";
    const auto started = std::chrono::steady_clock::now();
    expectEveryCallFails(catastrophic, text, RegexErrorCode::timedOut);
    // Five calls of 50 ms each need about a quarter of a second, which leaves wide room below the
    // bound.
    EXPECT_LT(std::chrono::steady_clock::now() - started, testing::scaled(std::chrono::seconds(5)));
    // The same pattern on harmless input answers normally.
    EXPECT_TRUE(catastrophic.firstMatch("aaa"));
}

// A caller that stops a match ends it within a few thousand steps, long before its time limit,
// and the same call with a caller that never stops answers as allMatches does.
TEST(Regex, AMatchEndsOnceItsCallerStopsIt) {
    // The limit is far above the 100 ms checked below, so a quick end can only come from the stop
    // function.
    const Regex catastrophic("(a+)+$", {.timeLimit = std::chrono::seconds(20)});
    const std::string text = std::string(64, 'a') + "!";
    int asked = 0;
    const auto started = std::chrono::steady_clock::now();
    try {
        catastrophic.allMatches(text, [&] { return ++asked > 3; });
        FAIL() << "finished a match that was stopped";
    } catch (const RegexError& error) {
        // A stop carries the same code as an expired time limit, so the code alone does not tell
        // them apart.
        EXPECT_EQ(error.code(), RegexErrorCode::timedOut);
    }
    EXPECT_LT(std::chrono::steady_clock::now() - started, testing::scaled(std::chrono::milliseconds(100)));
    // The function answers false three times and true on the fourth; a count of four shows it is
    // not asked again after that.
    EXPECT_EQ(asked, 4);
    const Regex words("\\w+");
    EXPECT_EQ(words.allMatches("two words", [] { return false; }).size(), 2u);
}

TEST(Regex, BacktrackingBeyondTheMemoryBoundIsTooComplex) {
    // Without a "c" the match cannot succeed, and each repeat of the group leaves a choice to
    // return to. The long time limit lets memory run out before the clock does.
    const std::string text(4'000'000, 'a');
    try {
        Regex("(a|b)*c", {.timeLimit = std::chrono::seconds(20)}).firstMatch(text);
        FAIL() << "matched without running out of backtracking memory";
    } catch (const RegexError& error) {
        EXPECT_EQ(error.code(), RegexErrorCode::tooComplex);
    }
    // The bound is the caller's: the same match fits in ICU's default and outgrows a small one,
    // on every kind of call.
    const std::string shorter = std::string(20'000, 'a') + "c";
    EXPECT_TRUE(Regex("(a|b)*c").firstMatch(shorter));
    // 64 KiB for 20,000 repeats is only about three bytes each, too little to remember the way
    // back.
    expectEveryCallFails(Regex("(a|b)*c", {.stackLimitBytes = 64 * 1024}), shorter, RegexErrorCode::tooComplex);
}

TEST(Regex, CacheSharesCompiledPatternsAcrossThreads) {
    const auto first = Regex::cached("[a-z]+");
    EXPECT_EQ(first, Regex::cached("[a-z]+"));
    // The options are part of the cache key: the same pattern text with another option is a
    // different expression.
    EXPECT_NE(first, Regex::cached("[a-z]+", {.caseInsensitive = true}));

    std::vector<std::thread> threads;
    // The counters get their full size before any thread starts, so none moves while in use. Each
    // thread writes only its own slot, and the slots are read after the joins.
    std::vector<std::size_t> counts(8);
    for (std::size_t index = 0; index < counts.size(); ++index) {
        threads.emplace_back([&counts, index] {
            for (int round = 0; round < 200; ++round) {
                counts[index] += Regex::cached("[a-z]+")->allMatches("one two three").size();
            }
        });
    }
    for (auto& thread : threads) thread.join();
    // 200 rounds with three words each make 600.
    for (const auto count : counts) EXPECT_EQ(count, 600u);
}

}  // namespace
}  // namespace tovu::platform
