/*
 * Feeds small dictionaries to TranscriptCorrector and compares both the corrected text and the
 * list of corrections, each of which keeps the words as they stood in the input. The cases fix
 * where a match may begin and end, which of several overlapping variants wins, and how letters are
 * folded. The last test turns to TranscriptReplacements, which builds on the same dictionary and
 * can be loaded from a vault folder or from a store.
 */
#include "TovuCore/Vocabulary/TranscriptCorrector.h"

#include "TovuTestSupport/TemporaryDirectory.h"

#include <gtest/gtest.h>

namespace tovu {
namespace {

VaultDictionary dictionaryOf(std::vector<VaultDictionary::Term> terms) { return VaultDictionary(std::move(terms)); }

TEST(TranscriptCorrector, ReplacesWholeWordsAndPhrasesOnly) {
    // The second variant ends in a full stop, and `acme inc.x` is still corrected: a letter may
    // follow punctuation. `xacme inc.` is not, because there two letters touch. Digits and
    // accented letters block a match just as plain letters do.
    const TranscriptCorrector corrector(dictionaryOf({{"Quorvex", {"core vex"}}, {"Acme Inc.", {"acme inc."}}}));
    const struct {
        const char* input;
        const char* expected;
        // The replaced input in order of appearance, in its own case. An empty list also means
        // that the result must call itself unchanged.
        std::vector<std::string> heard;
    } cases[] = {
        {"we deploy on Core Vex daily", "we deploy on Quorvex daily", {"Core Vex"}},
        {"core vexa and acore vex", "core vexa and acore vex", {}},
        {"(core vex)", "(Quorvex)", {"core vex"}},
        {"core vex", "Quorvex", {"core vex"}},
        {"CORE VEX, core vex.", "Quorvex, Quorvex.", {"CORE VEX", "core vex"}},
        {"core vex1", "core vex1", {}},
        {"2core vex", "2core vex", {}},
        {"écore vex", "écore vex", {}},
        {"acme inc.x", "Acme Inc.x", {"acme inc."}},
        {"xacme inc.", "xacme inc.", {}},
        {"core  vex", "core  vex", {}},
        {"", "", {}},
    };
    for (const auto& c : cases) {
        const auto result = corrector.correcting(c.input);
        EXPECT_EQ(result.text, c.expected) << c.input;
        std::vector<std::string> heard;
        for (const auto& correction : result.corrections) heard.push_back(correction.heard);
        EXPECT_EQ(heard, c.heard) << c.input;
        EXPECT_EQ(result.isUnchanged(), c.heard.empty());
    }
}

TEST(TranscriptCorrector, LongerVariantsWinAndTheFirstTermWinsATie) {
    // "new your" is the beginning of "new your city", so both match at the same place. The longer
    // one has to win although its term comes second.
    const TranscriptCorrector corrector(dictionaryOf({{"New York", {"new your"}}, {"NYC", {"new your city"}}}));
    EXPECT_EQ(corrector.corrected("new your city hall"), "NYC hall");
    EXPECT_EQ(corrector.corrected("new your state"), "New York state");

    // Both variants are equal once case is folded, so only the order of the terms can decide.
    const TranscriptCorrector tie(dictionaryOf({{"First", {"same words"}}, {"Second", {"SAME WORDS"}}}));
    EXPECT_EQ(tie.corrected("the same words"), "the First");

    // A term without variants has nothing to look for, and its canonical spelling in the text is
    // not counted as a correction.
    EXPECT_TRUE(TranscriptCorrector(dictionaryOf({{"Plain", {}}})).correcting("Plain text").isUnchanged());
    EXPECT_EQ(TranscriptCorrector::empty().correcting("anything").text, "anything");
}

TEST(TranscriptCorrector, MatchesByFullCaseFoldingWithoutDiacriticFolding) {
    const TranscriptCorrector corrector(dictionaryOf({{"Strasse Co", {"strasse"}}, {"Café Nero", {"cafe nero"}}}));
    // Folding turns ß into "ss", so the six letters of `STRAßE` match the seven of "strasse". é
    // stays distinct from e, so `Café Nero` is left alone and only two corrections remain.
    const auto result = corrector.correcting("STRAßE and Café Nero and cafe nero");
    EXPECT_EQ(result.text, "Strasse Co and Café Nero and Café Nero");
    ASSERT_EQ(result.corrections.size(), 2u);
    EXPECT_EQ(result.corrections[0], (TranscriptCorrection{"STRAßE", "Strasse Co"}));
    EXPECT_EQ(result.corrections[1].heard, "cafe nero");
    // A match never ends inside a character: "cafe" does not match the "cafe" of "cafe\u0301".
    EXPECT_EQ(TranscriptCorrector(dictionaryOf({{"X", {"cafe"}}})).corrected("cafe\u0301!"), "cafe\u0301!");
}

TEST(TranscriptReplacements, TitleInputLoadingAndEquality) {
    EXPECT_EQ(TranscriptReplacements::titleInput("words", std::nullopt), "Transcript:\n\nwords");
    // A write-up of nothing but whitespace counts as none, while any other is passed on with its
    // outer spaces and line breaks intact.
    EXPECT_EQ(TranscriptReplacements::titleInput("words", " \n\t"), "Transcript:\n\nwords");
    EXPECT_EQ(TranscriptReplacements::titleInput("words", " notes\n"),
              "Transcript:\n\nwords\n\nGenerated write-up:\n\n notes\n");

    testing::TemporaryDirectory vault;
    VaultDictionary dictionary;
    dictionary.setTerm("Quorvex", {"core vex"});
    dictionary.save(vault.path());
    const auto loaded = TranscriptReplacements::load(vault.path());
    EXPECT_EQ(loaded, TranscriptReplacements(dictionary));
    EXPECT_EQ(loaded.corrected("core vex").text, "Quorvex");
    VaultDictionaryStore store(vault.path());
    EXPECT_EQ(TranscriptReplacements::load(store), loaded);
    // A missing folder loads as the empty set instead of failing.
    EXPECT_FALSE(TranscriptReplacements::load(vault / "missing") == loaded);
    EXPECT_EQ(TranscriptReplacements::load(vault / "missing"), TranscriptReplacements::empty());
}

}  // namespace
}  // namespace tovu
