/*
 * Checks the path pattern matcher in three ways: a table of single rules, a comparison with an
 * equivalent regular expression on random input, and very long patterns under a time limit. A
 * pattern without a slash is matched against the last name of a path at any depth, and one with a
 * slash against the whole path. The random part translates each pattern by the same rules, so a
 * change of rule has to be made in the table and in that translation.
 */
#include "TovuCore/AgentFiles/PathGlob.h"

#include "TovuPlatform/text/Regex.h"
#include "TovuTestSupport/Slowdown.h"

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <random>
#include <string>

namespace tovu {
namespace {

struct Case {
    std::string pattern;
    std::string path;
    bool matches;
};

TEST(PathGlobTests, WildcardsStandForWhatTheyName) {
    // Brackets are plain characters here, so "[ab].md" matches only a file of that very name. "*"
    // matches "a/b" through its last name "b", while "?" fails on "a/bc" because "bc" has two
    // characters.
    const std::vector<Case> cases = {
        {"*.md", "a.md", true},
        {"*.md", "notes/deep/a.md", true},
        {"*.md", "a.md/b.txt", false},
        {"notes/*.md", "notes/a.md", true},
        {"notes/*.md", "notes/x/a.md", false},
        {"notes/**/a.md", "notes/a.md", true},
        {"notes/**/a.md", "notes/x/y/a.md", true},
        {"notes/**/a.md", "notesx/a.md", false},
        {"notes/**", "notes/x/y/a.md", true},
        {"**.md", "x/y.md", true},
        {"a?.md", "ab.md", true},
        {"a?.md", "a/.md", false},
        {"a?.md", "a.md", false},
        {"[ab].md", "[ab].md", true},
        {"[ab].md", "a.md", false},
        {"A.MD", "x/a.md", true},
        {"\xC3\x84rger.md", "\xC3\xA4rger.md", true},  // Ä and ä
        {"?rger.md", "\xC3\xA4rger.md", true},         // one character of two bytes
        {"/a.md", "a.md", false},
        {"a.md", "ba.md", false},
        {"*", "a/b", true},
        {"?", "a/bc", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PathGlob(c.pattern).matches(c.path), c.matches) << c.pattern << " on " << c.path;
    }
}

// The matcher against the regular expression the same pattern translates to, on random short
// patterns and paths of a few letters, slashes and wildcards.
TEST(PathGlobTests, AgreesWithTheEquivalentRegularExpression) {
    const auto expression = [](const std::string& pattern) {
        std::string text = pattern.find('/') != std::string::npos ? "^" : "^(?:.*/)?";
        for (std::size_t index = 0; index < pattern.size(); ++index) {
            const char c = pattern[index];
            if (pattern.compare(index, 3, "**/") == 0) {
                text += "(?:.*/)?";
                index += 2;
            } else if (pattern.compare(index, 2, "**") == 0) {
                text += ".*";
                ++index;
            } else if (c == '*') {
                text += "[^/]*";
            } else if (c == '?') {
                text += "[^/]";
            } else {
                // Escaping makes a dot in the pattern match only a dot.
                text += std::isalnum(static_cast<unsigned char>(c)) ? std::string(1, c) : std::string("\\") + c;
            }
        }
        return platform::Regex(text + "$", platform::RegexOptions{.caseInsensitive = true});
    };
    std::mt19937 random(7);
    const std::string patternAlphabet = "ab/*?.";
    const std::string pathAlphabet = "abB/.";
    for (int round = 0; round < 3000; ++round) {
        std::string pattern, path;
        // The pattern has at least one character, while the path may be empty. The moduli 6 and 5
        // are the lengths of the two alphabets and must change with them.
        for (int length = 1 + int(random() % 7); length > 0; --length) pattern += patternAlphabet[random() % 6];
        for (int length = int(random() % 8); length > 0; --length) path += pathAlphabet[random() % 5];
        EXPECT_EQ(PathGlob(pattern).matches(path), expression(pattern).firstMatch(path).has_value())
            << pattern << " on " << path;
    }
}

// Long patterns give the same answer as their short forms, and fast: repeated "**/" and "*" are
// one, and a pattern needing more characters than a path has is refused at once.
TEST(PathGlobTests, LongPatternsAnswerRightInTimeLinearInTheirLength) {
    std::string folders, stars, letters;
    for (int copy = 0; copy < 16000; ++copy) folders += "**/";
    for (int copy = 0; copy < 100000; ++copy) stars += "*";
    for (int copy = 0; copy < 100000; ++copy) letters += "a*";
    // The clock starts before the patterns are built, so the cost of preparing them counts towards
    // the limit as well.
    const auto started = std::chrono::steady_clock::now();
    const PathGlob anyFolder(folders + "*.md"), anyName(stars + ".md"), manyLetters(letters);
    for (int path = 0; path < 20000; ++path) {
        const std::string note = "Notes/Folder " + std::to_string(path % 50) + "/Note " + std::to_string(path) + ".md";
        ASSERT_TRUE(anyFolder.matches(note)) << note;
        ASSERT_TRUE(anyName.matches(note)) << note;
        // The pattern needs 100000 letters "a", far more than any of these paths has characters.
        ASSERT_FALSE(manyLetters.matches(note)) << note;
    }
    EXPECT_TRUE(PathGlob(folders + "a.md").matches("a.md"));
    EXPECT_FALSE(PathGlob(folders + "a.md").matches("x/b.md"));
    // The first 400 characters are 200 times "a*", which 300 letters satisfy with the stars taking
    // up the rest.
    EXPECT_TRUE(PathGlob(letters.substr(0, 400)).matches(std::string(300, 'a')));
    EXPECT_LT(std::chrono::steady_clock::now() - started, testing::scaled(std::chrono::milliseconds(500)));
}

}  // namespace
}  // namespace tovu
