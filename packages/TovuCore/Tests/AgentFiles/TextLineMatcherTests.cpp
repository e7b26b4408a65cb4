/*
 * Checks which lines a matcher reports for a plain ASCII query, a Unicode query and a compiled
 * expression, and how it shortens their texts. After a set of fixed cases, generated files are
 * searched and the line numbers compared with those of grep, of a short Python script or of the
 * expression run over the whole text. The helpers bring both sides to the same form, a list of
 * line numbers in ascending order. The generators have fixed seeds, so a round named in a failure
 * can be repeated. The comparisons need grep with Perl expressions and python3 on the machine.
 */
#include "TovuCore/AgentFiles/TextLineMatcher.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <sstream>

#include "TovuTestSupport/Commands.h"
#include "TovuTestSupport/Slowdown.h"
#include "TovuTestSupport/TemporaryDirectory.h"

namespace tovu {
namespace {

using Match = TextLineMatcher::Match;

// Drops the texts, because the outside tools are compared by line number alone.
std::vector<int> lines(const std::vector<Match>& matches) {
    std::vector<int> result;
    for (const auto& match : matches) result.push_back(match.line);
    return result;
}

// The line numbers a command prints as "N:" at the start of each output line.
std::vector<int> numbersFrom(const std::string& output) {
    std::vector<int> result;
    std::istringstream stream(output);
    std::string line;
    while (std::getline(stream, line)) {
        // "12:some text" gives 12. A line that does not start with a number makes stoi throw, so
        // error output cannot pass as a result.
        if (!line.empty()) result.push_back(std::stoi(line.substr(0, line.find(':'))));
    }
    return result;
}

// Single quotes keep the shell from touching backslashes, "$" and "|" in a pattern. The text must
// not hold a single quote itself, as that would end the quoting.
std::string quoted(const std::string& text) { return "'" + text + "'"; }

TEST(TextLineMatcherTests, ReportedLinesAndTheirTexts) {
    // The last argument is how many characters of a line are shown before it is cut and given an
    // ellipsis.
    const TextLineMatcher ascii("needle", nullptr, false, 10);
    const std::string data = "a NEEDLE and a needle\r\nnothing\r\nneedle at the end of a long line\nlast Needle";
    EXPECT_EQ(ascii.matches(data, 10),
              (std::vector<Match>{{1, "a NEEDLE a\u2026"}, {3, "needle at \u2026"}, {4, "last Needl\u2026"}}));
    EXPECT_EQ(ascii.matches(data, 2).size(), 2u);
    EXPECT_TRUE(ascii.matches(data, 0).empty());
    EXPECT_TRUE(ascii.matches("", 5).empty());
    const TextLineMatcher exact("needle", nullptr, true, 500);
    EXPECT_EQ(lines(exact.matches(data, 10)), (std::vector<int>{1, 3}));
    // Exactly the limit is whole; one more character is cut.
    const TextLineMatcher bounded("x", nullptr, true, 5);
    EXPECT_EQ(bounded.matches("xxxxx\nxxxxxx", 5), (std::vector<Match>{{1, "xxxxx"}, {2, "xxxxx\u2026"}}));
    // Invalid bytes show as U+FFFD for byte kinds; the Unicode kind gives nothing for such data.
    const std::string latin("caf\xE9 NEEDLE\n", 12);
    // The cut counts characters and not bytes: "caf", the replacement character, a space and
    // "NEEDL" make ten.
    EXPECT_EQ(ascii.matches(latin, 5), (std::vector<Match>{{1, "caf\uFFFD NEEDL\u2026"}}));
    // A query with a letter outside ASCII is compared by Unicode rules, so the composed capital
    // matches a small "e" followed by a combining accent. The reported text keeps the spelling of
    // the file.
    const TextLineMatcher unicode("CAF\u00C9", nullptr, false, 500);
    EXPECT_TRUE(unicode.matches(latin, 5).empty());
    EXPECT_EQ(unicode.matches("x\nun cafe\u0301 noir\nSTRASSE", 5), (std::vector<Match>{{2, "un cafe\u0301 noir"}}));
    // The sharp s folds to "ss", so the query matches a line that is one letter longer than
    // itself.
    const TextLineMatcher sharpS("stra\u00DFe", nullptr, false, 500);
    EXPECT_EQ(lines(sharpS.matches("x\nSTRASSE", 5)), std::vector<int>{2});
    // A match across a line break belongs to the line where it starts; two in one line count once.
    const auto across = std::make_shared<platform::Regex>("b\\nc|x", platform::RegexOptions{.anchorsMatchLines = true});
    const TextLineMatcher regex("", across, true, 500);
    EXPECT_EQ(regex.matches("ab\ncd\nxx x", 5), (std::vector<Match>{{1, "ab"}, {3, "xx x"}}));
}

TEST(TextLineMatcherTests, ByteSearchesAgreeWithGrepOnGeneratedFiles) {
    testing::TemporaryDirectory folder;
    std::mt19937 random(7);
    // "ne" followed by "edle" forms the word only where two pieces meet. The lone FF byte is not
    // valid UTF-8, so the data has to be searched as bytes.
    const std::vector<std::string> pieces = {"Needle", "needle", "nEEDLE",   "hay",      " ",  "\r\n",
                                             "\n",     "\xFF",   "\xC3\xA9", "NeedLe\r", "ne", "edle"};
    for (int round = 0; round < 20; ++round) {
        std::string data;
        // Round 0 searches an empty file, for which both sides must give no lines.
        const int count = round == 0 ? 0 : 200 + static_cast<int>(random() % 400);
        for (int i = 0; i < count; ++i) data += pieces[random() % pieces.size()];
        // Round 1 adds a match far inside a line of more than 300000 characters and another at the
        // very end of the data, with no line break after it.
        if (round == 1) data += std::string(300000, 'y') + "needle" + std::string(10, 'z') + "\nneedle";
        testing::writeFile(folder / "data", data);
        const auto file = quoted((folder / "data").string());
        for (const bool caseSensitive : {true, false}) {
            const TextLineMatcher matcher("needle", nullptr, caseSensitive, 500);
            // The C locale makes grep compare bytes, -a stops it from treating the file as binary
            // and -F takes the query as plain text.
            const auto expected = numbersFrom(
                testing::runCommand("LC_ALL=C grep -anF" + std::string(caseSensitive ? "" : "i") + " needle " + file)
                    .output);
            // The limit is far above the number of lines, so no result is cut off before the
            // comparison.
            const auto found = matcher.matches(data, 1000000);
            EXPECT_EQ(lines(found), expected) << "round " << round << " case-sensitive " << caseSensitive;
            // The shown characters here take at most three bytes, and the ellipsis takes three
            // more.
            for (const auto& match : found) EXPECT_LE(match.text.size(), 500u * 3 + 3);
        }
    }
}

TEST(TextLineMatcherTests, UnicodeAndRegexKindsAgreeWithPythonAndGrep) {
    testing::TemporaryDirectory folder;
    std::mt19937 random(11);
    // The same letters appear composed and decomposed, next to characters that fold to something
    // else: the capital sharp s to "ss", the Kelvin sign to "k" and the long s to "s".
    const std::vector<std::string> pieces = {"\u00C9t\u00E9",
                                             "E\u0301T\u00C9",
                                             "\u00E9t\u00E9",
                                             "ete",
                                             " ",
                                             "\n",
                                             "\r\n",
                                             "\u1E9E",
                                             "SS",
                                             "stra\u00DFe",
                                             "x",
                                             "\u00DF",
                                             "k",
                                             "K",
                                             "\u212A",
                                             "st",
                                             "\u017Ft"};
    for (int round = 0; round < 10; ++round) {
        std::string data;
        for (int i = 0; i < 300; ++i) data += pieces[random() % pieces.size()];
        testing::writeFile(folder / "data", data);
        const auto file = quoted((folder / "data").string());
        // The Kelvin sign and the long s fold to ASCII letters, which then match lines of ASCII alone.
        for (const std::string query : {"\u00C9T\u00C9", "STRA\u00DFE", "\u1E9E", "\u212A", "x\u017FT", "\u00E9 k"}) {
            const TextLineMatcher matcher(query, nullptr, false, 500);
            // The script decomposes, folds case and decomposes again, because folding can yield
            // composed characters. Opening with newline='' keeps each CR, and splitting at "\n"
            // alone avoids the further line breaks that splitlines would recognise.
            const auto script =
                "import sys, unicodedata\n"
                "k = lambda s: unicodedata.normalize('NFD', unicodedata.normalize('NFD', s).casefold())\n"
                "q = k(sys.argv[2])\n"
                "for n, line in enumerate(open(sys.argv[1], encoding='utf-8', newline='').read().split('\\n'), 1):\n"
                "    if q in k(line): print(f'{n}:')\n";
            testing::writeFile(folder / "fold.py", script);
            const auto expected = numbersFrom(testing::runCommand("python3 " + quoted((folder / "fold.py").string()) +
                                                                  " " + file + " " + quoted(query))
                                                  .output);
            EXPECT_EQ(lines(matcher.matches(data, 100000)), expected) << "round " << round << " " << query;
        }
        for (const std::string pattern : {"t.+x", "^ete", "S{2}\\r?$", "[0-9a-e]+t"}) {
            // With this option "^" and "$" work at each line of the whole text, as they do in
            // grep, which sees one line at a time.
            const auto compiled =
                std::make_shared<platform::Regex>(pattern, platform::RegexOptions{.anchorsMatchLines = true});
            const TextLineMatcher matcher("", compiled, true, 500);
            // An expression's "$" also matches before the CR of CR LF; grep keeps the CR in the line,
            // so the pattern takes an optional CR to mean the same there.
            const auto expected = numbersFrom(testing::runCommand("grep -anP " + quoted(pattern) + " " + file).output);
            EXPECT_EQ(lines(matcher.matches(data, 100000)), expected) << "round " << round << " " << pattern;
        }
    }
}

// The lines an expression's matches start in, straight from the expression over the whole text.
std::vector<int> expressionLines(const platform::Regex& expression, const std::string& text) {
    std::vector<int> result;
    for (const auto& match : expression.allMatches(text)) {
        // The line is one more than the number of line breaks before the start of the match, so a
        // match that runs over a break counts for its first line.
        const int line =
            1 + static_cast<int>(
                    std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(match.range().location), '\n'));
        // Matches come in the order of the text, so comparing with the last entry is enough to
        // leave out duplicates.
        if (result.empty() || result.back() != line) result.push_back(line);
    }
    return result;
}

// Files are passed over by a byte scan for text every match must contain: whatever the pattern,
// the lines found are those the expression itself finds in the whole text.
TEST(TextLineMatcherTests, TheExpressionPrefilterChangesNoResult) {
    std::mt19937 random(5);
    // Several pieces are near misses, such as "needdle" and "Nele", and others spell out
    // characters that are special in a pattern, such as "a.b", "x{2}" and "(q)".
    const std::vector<std::string> pieces = {"Needle", "needdle", "Nele",   "NEEDLE",  "in", " ", "\t",     "\n",
                                             "\r\n",   "a.b",     "x{2}",   "\u212A",  "k",  "K", "\u017F", "s",
                                             "S",      "(q)",     "\u00E9", "e\u0301", "|",  "ab"};
    // The flag says whether case is ignored. The patterns are those where text that looks required
    // may not be: "Ne?edle" also matches "Nedle", "Needle|ab" has no text common to both branches,
    // and "a.b" must not be looked up with a literal dot, whereas "a\.b" may be.
    const std::vector<std::pair<std::string, bool>> patterns = {
        {"Need+le\\s+in", false},
        {"Need+le\\s+in", true},
        {"Ne?edle", false},
        {"Ne*dle", false},
        {"Ne{0,2}dle", false},
        {"Ne{2}dle", false},
        {"a\\.b", false},
        {"a.b", false},
        {"(?:Need|Nele)", false},
        {"Needle|ab", false},
        {"[Nn]eedle", false},
        {"k", true},
        {"K", true},
        {"s", true},
        {"ss", true},
        {"\u00E9", false},
        {"\u00E9", true},
        {"x\\{2\\}", false},
        {"(q)+", false},
        {"ab(?=\\s)", false},
        {"\\(q\\)", false},
        {"^in", false},
        {"in$", false},
        {"Needle\\s*$", true},
        {"(?i)needle", false},
        {"n(?i:EEDLE)", false},
        {"\\x{41}b", true},
        {"\\Qa.b\\E", false},
        {"Ne+?d", false},
        {"NEE++DLE", true},
        {"[]a]b", false},
        {"\\p{Lu}EEDLE", false},
    };
    for (int round = 0; round < 30; ++round) {
        std::string data;
        // Round 0 has a single piece, so a pattern is also tried on text of just one word or one
        // character.
        const int count = round == 0 ? 1 : 1 + static_cast<int>(random() % 60);
        for (int i = 0; i < count; ++i) data += pieces[random() % pieces.size()];
        for (const auto& [pattern, caseInsensitive] : patterns) {
            const auto compiled = std::make_shared<platform::Regex>(
                pattern, platform::RegexOptions{.caseInsensitive = caseInsensitive, .anchorsMatchLines = true});
            // The matcher takes the opposite flag, case-sensitive, and it has to agree with the
            // option the expression was compiled with.
            const TextLineMatcher matcher("", compiled, !caseInsensitive, 500);
            // Both sides use the same compiled expression, so a difference can only come from the
            // matcher's own work around it.
            EXPECT_EQ(lines(matcher.matches(data, 100000)), expressionLines(*compiled, data))
                << "round " << round << " " << pattern << (caseInsensitive ? " (i)" : "") << " in " << quoted(data);
        }
    }
}

TEST(TextLineMatcherTests, ARunawayExpressionStopsAndMatchesNothing) {
    // The "!" keeps "$" from matching after the letters, so a backtracking engine goes on trying
    // the countless ways to split the run between the two nested repeats.
    const std::string data = std::string(4 * 1048576, 'a') + "!";
    const auto compiled = std::make_shared<platform::Regex>(
        "(a+)+$", platform::RegexOptions{.timeLimit = std::chrono::milliseconds(300)});
    const TextLineMatcher matcher("", compiled, true, 500);
    bool timedOut = false;
    const auto started = std::chrono::steady_clock::now();
    // The flag tells a search that gave up from one that found nothing, since both return an empty
    // list.
    EXPECT_TRUE(matcher.matches(data, 10, &timedOut).empty());
    EXPECT_TRUE(timedOut);
    // A generous bound: the expression has a time limit and must not run on for minutes.
    EXPECT_LT(std::chrono::steady_clock::now() - started, testing::scaled(std::chrono::seconds(60)));
}

}  // namespace
}  // namespace tovu
