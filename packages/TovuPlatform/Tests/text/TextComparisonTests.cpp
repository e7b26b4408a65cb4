/*
 * Covers four ways to compare text, from strict to lenient: canonical equality, scalar order of
 * composed forms, case folding, and the locale's order for listings. The first three are called
 * without any locale set up. Collation depends on the current locale, so the tests about Swedish
 * and sort keys pin one for as long as a PinnedTimeZone object lives. Sort keys must give the same
 * order as the direct comparison, so that either can be used for sorting.
 */
#include "TovuPlatform/text/CaseMapping.h"
#include "TovuPlatform/text/Collation.h"
#include "TovuPlatform/text/Normalization.h"
#include "TovuPlatform/text/Utf.h"

#include "TovuTestSupport/PinnedTimeZone.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace tovu::platform {
namespace {

TEST(Normalization, ComposedAndDecomposedFormsAreEqual) {
    const std::string composed = "Caf\u00E9";
    const std::string decomposed = "Cafe\u0301";
    // The two spellings must differ as bytes, or the equalities below would prove nothing.
    EXPECT_NE(composed, decomposed);
    EXPECT_TRUE(nfcEqual(composed, decomposed));
    EXPECT_TRUE(nfcEqual(std::u16string_view(toUTF16(composed)), std::u16string_view(toUTF16(decomposed))));
    EXPECT_EQ(nfc(decomposed), composed);
    EXPECT_EQ(nfc(std::u16string_view(toUTF16(decomposed))), toUTF16(composed));

    EXPECT_FALSE(nfcEqual("Cafe", composed));
    // Compatibility forms are not canonical: the ligature stays apart from "fi".
    EXPECT_FALSE(nfcEqual("\uFB01", "fi"));
    // Combining marks in a different order but of different classes are canonically equal.
    EXPECT_TRUE(nfcEqual("a\u0323\u0302", "a\u0302\u0323"));
    // A compatibility-free singleton: the Kelvin sign is canonically the letter K.
    EXPECT_TRUE(nfcEqual("\u212A", "K"));
}

TEST(Normalization, PlainOrderComparesScalarsOfTheComposedForms) {
    // Case is not ignored here: "B" is U+0042 and "a" is U+0061, so the capital comes first.
    EXPECT_EQ(nfcCompare("B", "a"), std::weak_ordering::less);
    EXPECT_EQ(nfcCompare("Cafe\u0301", "Caf\u00E9"), std::weak_ordering::equivalent);
    // Decomposed, "e" + U+0301 would sort before "f"; composed, U+00E9 sorts after "z".
    EXPECT_EQ(nfcCompare("Cafe\u0301", "Cafz"), std::weak_ordering::greater);
    EXPECT_EQ(nfcCompare("a/b", "a b"), std::weak_ordering::greater);
    // Scalars decide, not UTF-16 units: U+1F600 is above U+FFFD, though its first surrogate,
    // 0xD83D, is below it.
    EXPECT_EQ(nfcCompare("\U0001F600", "\uFFFD"), std::weak_ordering::greater);
}

TEST(CaseMapping, LowerCasesWithoutLocaleAndFoldsFully) {
    EXPECT_EQ(lowercased("TAGS Tag"), "tags tag");
    EXPECT_EQ(lowercased("\u00C9T\u00C9"), "\u00E9t\u00E9");
    // The root locale keeps the dotted i even where a Turkish locale would not.
    EXPECT_EQ(lowercased("I"), "i");
    // Lowercasing can lengthen text: this one unit becomes two, an "i" and a combining dot.
    EXPECT_EQ(lowercased(std::u16string_view(u"\u0130")), u"i\u0307");
    // Folding turns the sharp s into "ss", so six letters become seven and match the spelling in
    // capitals.
    EXPECT_EQ(caseFolded("Stra\u00DFe"), "strasse");
    EXPECT_EQ(caseFolded("STRASSE"), "strasse");

    EXPECT_EQ(caseInsensitiveCompare("Notes", "notes"), std::weak_ordering::equivalent);
    EXPECT_EQ(caseInsensitiveCompare("apple", "Banana"), std::weak_ordering::less);
    EXPECT_EQ(caseInsensitiveCompare("Zebra", "apple"), std::weak_ordering::greater);
}

TEST(Collation, OrdersLikeAFileBrowser) {
    std::vector<std::string> names = {"file10.png", "File2.png", "file1.png", "\u00C9cole", "ecole", "Apple", "zeta"};
    // Names that compare as equivalent keep their order from the list, since the sort is stable.
    std::stable_sort(names.begin(), names.end(),
                     [](const std::string& a, const std::string& b) { return localizedStandardCompare(a, b) < 0; });
    const std::vector<std::string> expected = {"Apple",     "ecole",      "\u00C9cole", "file1.png",
                                               "File2.png", "file10.png", "zeta"};
    EXPECT_EQ(names, expected);

    // Equivalent does not mean identical: names that differ only in case tie, so a tie must not be
    // taken for the same name.
    EXPECT_EQ(localizedStandardCompare("Notes", "notes"), std::weak_ordering::equivalent);
    // Accents count at secondary strength.
    EXPECT_NE(localizedStandardCompare("resume", "r\u00E9sum\u00E9"), std::weak_ordering::equivalent);
    // Runs of digits compare as numbers and leading zeros do not count, so this is 9 against 10.
    EXPECT_EQ(localizedStandardCompare("a9", "a010"), std::weak_ordering::less);
}

// Keys stand in for the comparison when a listing is sorted: every pair orders by its keys' bytes
// as the comparison orders it, equivalent texts included.
TEST(Collation, SortKeysOrderEveryPairAsTheComparisonDoes) {
    // The list mixes near-ties (case, accents, composed and decomposed forms, 10 and 010) with
    // ill-formed bytes. The last text is given its length, because a plain literal would end at
    // the NUL.
    const std::vector<std::string> texts = {"",
                                            "Projects/Project 2.md",
                                            "Projects/Project 10.md",
                                            "projects/project 10.md",
                                            "Projects/Archive",
                                            "Projects-2024/A.md",
                                            "Projects/\u00C9cole.md",
                                            "Projects/ecole.md",
                                            "Projects/e\u0301cole.md",
                                            "a9",
                                            "a010",
                                            "a10",
                                            "Notes",
                                            "notes",
                                            "r\u00E9sum\u00E9",
                                            "resume",
                                            "\u00E5ngstr\u00F6m",
                                            "zebra",
                                            "\U0001F600 smile",
                                            "bad \xFF byte",
                                            "bad \xFE byte",
                                            std::string("nul\0inside", 10)};
    // string::compare returns an int of any size and the comparison an ordering type; both are
    // reduced to -1, 0 or 1 so that they can be compared.
    const auto sign = [](auto ordering) { return ordering < 0 ? -1 : ordering > 0 ? 1 : 0; };
    for (const char* locale : {"en_US", "sv_SE"}) {
        const testing::PinnedTimeZone pinned("UTC", locale);
        // The keys are built anew for each locale, since keys made under different locales must
        // not be compared with each other.
        std::vector<std::string> keys;
        for (const auto& text : texts) {
            keys.push_back(localizedStandardSortKey(text));
            // Both key functions must return the same bytes for a text under the pinned locale.
            EXPECT_EQ(freshLocalizedStandardSortKey(text), keys.back()) << locale << ": \"" << text << "\"";
        }
        for (std::size_t a = 0; a < texts.size(); ++a) {
            // Starting at 0 covers both directions of a pair and each text against itself: 22
            // texts give 484 comparisons per locale.
            for (std::size_t b = 0; b < texts.size(); ++b) {
                EXPECT_EQ(sign(keys[a].compare(keys[b])), sign(localizedStandardCompare(texts[a], texts[b])))
                    << locale << ": \"" << texts[a] << "\" and \"" << texts[b] << "\"";
            }
        }
    }
}

TEST(Collation, FollowsTheCurrentLocale) {
    {
        // The inner block ends this pin before the Swedish one begins, so the two do not overlap.
        const testing::PinnedTimeZone english("UTC", "en_US");
        EXPECT_EQ(localizedStandardCompare("\u00E5ngstr\u00F6m", "zebra"), std::weak_ordering::less);
    }
    // Swedish sorts "å" after "z".
    const testing::PinnedTimeZone swedish("UTC", "sv_SE");
    EXPECT_EQ(localizedStandardCompare("\u00E5ngstr\u00F6m", "zebra"), std::weak_ordering::greater);
}

}  // namespace
}  // namespace tovu::platform
