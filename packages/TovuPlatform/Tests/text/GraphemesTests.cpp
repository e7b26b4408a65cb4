#include "TovuPlatform/text/Graphemes.h"
#include "TovuPlatform/text/Utf.h"

#include <gtest/gtest.h>
#include <unicode/brkiter.h>

#include <algorithm>
#include <memory>
#include <random>

#include <string>

namespace tovu::platform {
namespace {

struct GraphemeCase {
    const char* name;
    std::string text;
    std::size_t count;
};

// A family of five joined by ZWJ, a flag, a thumbs-up with a skin tone, an accented letter made
// of two scalars and a Hangul syllable made of jamo: each one character.
const std::string family = "\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466";
const std::string flag = "\U0001F1E8\U0001F1ED";
const std::string thumbsUp = "\U0001F44D\U0001F3FD";
const std::string decomposedE = "e\u0301";
const std::string jamo = "\u1100\u1161\u11A8";

TEST(Graphemes, CountsUserPerceivedCharacters) {
    const GraphemeCase cases[] = {
        {"empty", "", 0},
        {"ascii", "hello", 5},
        {"CR LF is one", "a\r\nb", 3},
        {"LF CR is two", "a\n\rb", 4},
        {"lone CRs", "\r\r", 2},
        {"ZWJ family", family, 1},
        {"family between letters", "a" + family + "b", 3},
        {"flags pair up", flag + flag, 2},
        {"odd regional indicator", flag + "\U0001F1E8", 2},
        {"skin tone", thumbsUp, 1},
        {"combining mark after ascii", decomposedE + "x", 2},
        {"jamo", jamo, 1},
        {"CR LF before emoji", "\r\n" + family, 2},
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(graphemeCount(testCase.text), testCase.count) << testCase.name;
        EXPECT_EQ(graphemeCount(std::u16string_view(toUTF16(testCase.text))), testCase.count) << testCase.name;
    }
}

TEST(Graphemes, PrefixNeverCutsACluster) {
    EXPECT_EQ(graphemePrefix("a" + family + "b", 2), "a" + family);
    EXPECT_EQ(graphemePrefix("ab\r\ncd", 3), "ab\r\n");
    // An ASCII letter directly followed by a combining mark belongs to the mark's cluster.
    EXPECT_EQ(graphemePrefix("ab" + decomposedE, 3), "ab" + decomposedE);
    EXPECT_EQ(graphemePrefix(decomposedE + "z", 1), decomposedE);
    EXPECT_EQ(graphemePrefix("short", 10), "short");
    EXPECT_EQ(graphemePrefix("text", 0), "");

    const std::u16string utf16 = toUTF16(thumbsUp + thumbsUp);
    EXPECT_EQ(graphemePrefix(std::u16string_view(utf16), 1), std::u16string_view(utf16).substr(0, 4));
}

// Fitting into bytes: whole characters while one fits, code points of the first one when it alone
// is too long, so a name is never cut to nothing.
TEST(Graphemes, PrefixWithinBytesKeepsCharactersAndNeverEmpties) {
    std::string longMark = "e";
    for (int i = 0; i < 125; ++i) longMark += "\u0301";
    struct Case {
        const char* what;
        std::string text;
        std::size_t bytes;
        std::string expected;
    };
    const Case cases[] = {
        {"fits", "short", 10, "short"},
        {"ASCII", "abcdef", 4, "abcd"},
        {"CR LF stays whole", "ab\r\ncd", 3, "ab"},
        {"before a family", "a" + family + "b", family.size(), "a"},
        {"a whole family", "a" + family + "b", family.size() + 1, "a" + family},
        {"a mark after the cut keeps its letter out", "ab" + decomposedE, 3, "ab"},
        {"flags pair from the start", flag + flag + flag, flag.size() * 2 + 3, flag + flag},
        {"one long character: its code points", longMark, 248, longMark.substr(0, 247)},
        {"one long emoji: its code points", family, 9, family.substr(0, 7)},
        {"no room at all", "abc", 0, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(graphemePrefixWithin(c.text, c.bytes), c.expected) << c.what;
    }
    // Only the bytes around the cut are looked at: a character of a few megabytes costs nothing.
    std::string huge = "e";
    for (int i = 0; i < (1 << 20); ++i) huge += "\u0301";
    EXPECT_EQ(graphemePrefixWithin(huge, 4), "e\u0301");
}

TEST(Graphemes, BoundariesKeepMarksAndCRLFWithTheirCharacter) {
    const std::string quoted = "\"" + decomposedE + "\"";
    EXPECT_TRUE(isGraphemeBoundary(quoted, 0));
    EXPECT_TRUE(isGraphemeBoundary(quoted, 1));
    // The "e" and its combining accent are one character.
    EXPECT_FALSE(isGraphemeBoundary(quoted, 2));
    EXPECT_TRUE(isGraphemeBoundary(quoted, quoted.size() - 1));
    EXPECT_TRUE(isGraphemeBoundary(quoted, quoted.size()));
    EXPECT_FALSE(isGraphemeBoundary(quoted, quoted.size() + 1));
    EXPECT_FALSE(isGraphemeBoundary("a\r\nb", 2));
    EXPECT_TRUE(isGraphemeBoundary("a\r\nb", 3));
    EXPECT_FALSE(isGraphemeBoundary(family + "x", 4));
    const std::u16string utf16 = toUTF16("a" + thumbsUp);
    EXPECT_TRUE(isGraphemeBoundary(std::u16string_view(utf16), 1));
    EXPECT_FALSE(isGraphemeBoundary(std::u16string_view(utf16), 2));
}

// ICU's own boundaries over the whole text, the reference for the shortcuts taken on ASCII.
std::vector<std::size_t> referenceBoundaries(const std::u16string& text) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> iterator(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    const icu::UnicodeString string(false, text.data(), static_cast<int32_t>(text.size()));
    iterator->setText(string);
    std::vector<std::size_t> boundaries;
    for (int32_t next = iterator->next(); next != icu::BreakIterator::DONE; next = iterator->next())
        boundaries.push_back(static_cast<std::size_t>(next));
    return boundaries;
}

TEST(Graphemes, AgreesWithICUOnMixedText) {
    // Pieces that join with their neighbours in every way the rules allow: combining marks and
    // ZWJ after ASCII, a prepended mark before ASCII, flags, CR LF, long and short ASCII runs.
    const std::vector<std::string> pieces = {"a",
                                             "b",
                                             " ",
                                             "\r",
                                             "\n",
                                             "\r\n",
                                             "\u0301",
                                             "\u200D",
                                             "\U0001F469",
                                             "\U0001F1E8",
                                             "\u0600",
                                             "\u093F",
                                             "\u1100",
                                             "\u1161",
                                             "\U0001F3FD",
                                             "\uFE0F",
                                             "0123456789abcdefghij",
                                             "\t",
                                             "\u00E9",
                                             "\u0915\u094D",
                                             "\u0903",
                                             "\uAC00",
                                             "\u11A8",
                                             "\u200B",
                                             "\U0001F1EB",
                                             "\u65E5"};
    std::mt19937 random(20250307);
    for (int round = 0; round < 2000; ++round) {
        std::string text;
        const int length = static_cast<int>(random() % 24);
        for (int piece = 0; piece < length; ++piece) text += pieces[random() % pieces.size()];
        const std::u16string utf16 = toUTF16(text);
        const auto boundaries = referenceBoundaries(utf16);
        ASSERT_EQ(graphemeCount(text), boundaries.size()) << text;
        ASSERT_EQ(graphemeCount(std::u16string_view(utf16)), boundaries.size()) << text;
        for (std::size_t count = 0; count <= boundaries.size(); ++count) {
            const std::size_t expected = count == 0 ? 0 : boundaries[count - 1];
            ASSERT_EQ(graphemePrefix(std::u16string_view(utf16), count).size(), expected)
                << text << " prefix " << count;
            ASSERT_EQ(toUTF16(graphemePrefix(text, count)).size(), expected) << text << " prefix " << count;
        }
        for (std::size_t offset = 1; offset < utf16.size(); ++offset) {
            const bool expected = std::find(boundaries.begin(), boundaries.end(), offset) != boundaries.end();
            ASSERT_EQ(isGraphemeBoundary(std::u16string_view(utf16), offset), expected) << text << " offset " << offset;
        }
        // The same in UTF-8, at every scalar's start and inside scalars, where there is none.
        for (std::size_t offset = 1; offset < text.size(); ++offset) {
            const bool scalarStart = (static_cast<unsigned char>(text[offset]) & 0xC0) != 0x80;
            const std::size_t units = toUTF16(text.substr(0, offset)).size();
            const bool expected =
                scalarStart && std::find(boundaries.begin(), boundaries.end(), units) != boundaries.end();
            ASSERT_EQ(isGraphemeBoundary(text, offset), expected) << text << " byte " << offset;
        }
    }
}

TEST(Graphemes, IllFormedUTF8StillCounts) {
    // Each stray byte stands for one replacement character.
    EXPECT_EQ(graphemeCount(std::string("a\xFF\xFE"
                                        "b")),
              4u);
}

TEST(Utf, ConvertsBothWaysAndReplacesIllFormedInput) {
    const std::string text = "Zoë " + family;
    const std::u16string utf16 = toUTF16(text);
    EXPECT_EQ(utf16.size(), 4u + 11u);
    EXPECT_EQ(utf16Length(text), utf16.size());
    EXPECT_EQ(toUTF8(utf16), text);

    EXPECT_EQ(toUTF16("a\xC3"), u"a\uFFFD");
    EXPECT_EQ(toUTF8(u"\xD800x"), "\uFFFDx");
}

}  // namespace
}  // namespace tovu::platform
