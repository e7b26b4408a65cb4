/*
 * Checks text folding and search over UTF-8 strings: folding alone, then the grapheme ends that
 * bound whole characters, then a search object built from a text and three options. The options
 * switch case, diacritic and width folding, in that order. A search answers with a byte offset and
 * byte length in the unfolded text, and the same object turns that range into UTF-16 units.
 */
#include "TovuPlatform/text/CanonicalSearch.h"
#include "TovuPlatform/text/CaseMapping.h"
#include "TovuPlatform/text/Graphemes.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace tovu::platform {
namespace {

TEST(WidthFolding, FoldsCaseDiacriticsAndWidthsWithoutALocale) {
    const struct {
        const char* text;
        const char* folded;
    } cases[] = {
        {"Café \uFF21", "cafe a"},
        {"Straße", "strasse"},
        {"\uFF34\uFF4F\uFF56\uFF55 \uFF11\uFF12", "tovu 12"},  // full-width letters and digits
        {"\uFF76\uFF9E", "\u30AB"},                            // half-width katakana with its voiced mark
        {"\u0130stanbul", "istanbul"},                         // no Turkish rules, and the dot goes
        {"ÅNGSTRÖM", "angstrom"},
        {"plain ascii", "plain ascii"},
        {"", ""},
        {"\u00BD", "\u00BD"},  // a fraction is a compatibility form, not a width form
    };
    for (const auto& item : cases) EXPECT_EQ(caseDiacriticAndWidthFolded(item.text), item.folded) << item.text;
    // Without width folding a full-width letter stays itself.
    EXPECT_EQ(caseAndDiacriticFolded("\uFF21"), "\uFF41");
}

TEST(WidthFolding, GraphemeEndsWalkWholeCharacters) {
    // Ends are byte offsets just past each cluster. CR LF counts as one, so after 2 the next end
    // is 4.
    EXPECT_EQ(graphemeEnds("ab\r\nc"), (std::vector<std::size_t>{1, 2, 4, 5}));
    // "e" is one byte and U+0301 two, so the first cluster ends at 3.
    EXPECT_EQ(graphemeEnds("e\u0301x"), (std::vector<std::size_t>{3, 4}));
    EXPECT_TRUE(graphemeEnds("").empty());
}

TEST(WidthFolding, CanonicalTextMatchesWithoutDiacriticsOrWidthsWholeCharactersOnly) {
    const CanonicalText::Options all{true, true, true};
    const struct {
        const char* text;
        const char* needle;
        // Offsets and lengths count UTF-8 bytes of the original text: "Café" takes 5 because é has
        // two, which puts "Plan" at 6 after the space.
        std::optional<CanonicalText::Range> range;
    } cases[] = {
        {"Café Plan", "cafe", CanonicalText::Range{0, 5}},
        {"Café Plan", "pl", CanonicalText::Range{6, 2}},
        {"Cafe\u0301 Plan", "CAFÉ", CanonicalText::Range{0, 6}},
        {"\uFF21\uFF42c", "ab", CanonicalText::Range{0, 6}},
        {"Straße", "STRASSE", CanonicalText::Range{0, 7}},
        {"Straße", "stras", std::nullopt},  // half of ß is not a whole character
        {"Straße", "x", std::nullopt},
    };
    for (const auto& item : cases) {
        const CanonicalText text(item.text, all);
        EXPECT_EQ(text.find(item.needle), item.range) << item.text << " / " << item.needle;
    }
    // Each option on its own.
    EXPECT_FALSE(CanonicalText("Café", CanonicalText::Options{true, false, false}).find("cafe"));
    EXPECT_FALSE(CanonicalText("\uFF21", CanonicalText::Options{true, true, false}).find("a"));
    // With the case option off, the capital C keeps the lower-case needle from matching, though
    // the other two are on.
    EXPECT_FALSE(CanonicalText("Cafe", CanonicalText::Options{false, true, true}).find("cafe"));
}

TEST(WidthFolding, RangesConvertToUtf16Units) {
    const std::string title = "😀 Café Plan";
    const CanonicalText text(title, CanonicalText::Options{true, true, true});
    const auto found = text.find("plan");
    ASSERT_TRUE(found);
    // The emoji is four bytes but two UTF-16 units, so "Plan" starts at byte 11 and at unit 2 + 1
    // + 4 + 1 = 8.
    EXPECT_EQ(text.utf16Range(*found), (Utf16Range{8, 4}));
    EXPECT_EQ(text.utf16Range(*text.find("cafe")), (Utf16Range{3, 4}));
}

}  // namespace
}  // namespace tovu::platform
