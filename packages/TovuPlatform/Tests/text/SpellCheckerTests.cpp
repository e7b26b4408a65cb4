/*
 * Compares the spell checker's findings in a mixed sentence with a fixed list and with the output
 * of the hunspell program, then covers start offsets, learned words and an unknown language. It
 * needs the en_US dictionary and the program installed.
 */
#include "TovuPlatform/text/SpellChecker.h"
#include "TovuPlatform/text/Utf.h"
#include "TovuTestSupport/Commands.h"
#include "TovuTestSupport/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>

namespace tovu::platform {
namespace {

std::set<std::string> misspelled(const SpellChecker& checker, std::u16string_view text) {
    std::set<std::string> words;
    // Each search starts where the last finding ended, which moves the loop forward until
    // notFound. The set drops repeats and order.
    for (std::int64_t at = 0;;) {
        const Utf16Range found = checker.checkSpelling(text, at);
        if (found.location == Utf16Range::notFound) break;
        words.insert(
            toUTF8(text.substr(static_cast<std::size_t>(found.location), static_cast<std::size_t>(found.length))));
        at = found.end();
    }
    return words;
}

TEST(SpellChecker, FindsTheWordsHunspellLists) {
    auto checker = SpellChecker::open("en_US");
    ASSERT_NE(checker, nullptr) << "Debian's hunspell-en-us dictionary";
    const std::u16string text =
        u"The quikc brown fox jumpd over the lazzy dog. It's 42 times, naïve cafe\u0301 Qwzxq, recieve and teh.\n"
        u"Numbers 123 and symbols #$% are no words; well-known welll-known.";
    // Only "welll" is expected from "welll-known", so the parts of a hyphenated word are judged
    // separately.
    EXPECT_EQ(misspelled(*checker, text), (std::set<std::string>{"quikc", "jumpd", "lazzy", "Qwzxq", "recieve", "teh",
                                                                 "welll", "na\u00EFve", "cafe\u0301"}))
        << "the dictionary has neither accented form";

    testing::TemporaryDirectory dir;
    // The temporary stream closes at the end of this statement, so the file is complete before
    // hunspell reads it.
    std::ofstream(dir.path() / "text.txt") << toUTF8(text);
    const auto listed =
        testing::runCommand("hunspell -l -d en_US " + (dir.path() / "text.txt").string() + " | sort -u");
    ASSERT_TRUE(listed.succeeded) << "Debian's hunspell program";
    {
        std::set<std::string> expected;
        for (std::size_t from = 0, to; (to = listed.output.find('\n', from)) != std::string::npos; from = to + 1)
            expected.insert(listed.output.substr(from, to - from));
        EXPECT_EQ(misspelled(*checker, text), expected);
    }

    EXPECT_EQ(checker->checkSpelling(u"fine words only").location, Utf16Range::notFound);
    EXPECT_EQ(checker->checkSpelling(u"teh", 1).location, Utf16Range::notFound) << "a word begun before the start";
    // Learning changes this checker, so it comes after the comparisons that expect "Qwzxq" to be
    // reported.
    checker->learn(u"Qwzxq");
    EXPECT_TRUE(checker->isCorrect(u"Qwzxq"));
    EXPECT_EQ(SpellChecker::open("xx_NOWHERE"), nullptr);
}

}  // namespace
}  // namespace tovu::platform
