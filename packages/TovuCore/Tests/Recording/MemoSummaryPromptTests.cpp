/*
 * Checks the instruction texts for summarizing a recording. Meetings get the body text followed by
 * a paragraph about the owner, the other kinds get the cleanup text, and a further text is added
 * when an existing note is being updated. The fixed texts are pinned by length, so a change in
 * their wording normally shows up here.
 */
#include "TovuCore/Recording/MemoSummaryPrompt.h"

#include "TovuPlatform/text/Utf.h"

#include <gtest/gtest.h>

namespace tovu {
namespace {

using Kind = VoiceMemo::Kind;

// The prompts are measured in characters as a reader counts them (each dash one).
std::size_t characters(std::string_view text) { return platform::toUTF16(text).size(); }

TEST(MemoSummaryPrompt, FixedTextsHaveTheirLengths) {
    EXPECT_EQ(characters(MemoSummaryPrompt::bodyInstructions), 886u);
    EXPECT_EQ(characters(MemoSummaryPrompt::mergeInstructions), 1087u);
    EXPECT_EQ(characters(MemoSummaryPrompt::cleanupInstructions), 853u);
    EXPECT_EQ(characters(MemoSummaryPrompt::cleanupMergeInstructions), 571u);
    for (const Kind kind : {Kind::voiceMemo, Kind::dictation, Kind::note}) {
        EXPECT_EQ(MemoSummaryPrompt::instructions(kind, "Ann", false), MemoSummaryPrompt::cleanupInstructions);
        // 853 + 571 is 1424, so the two cleanup texts are joined with nothing added between them.
        EXPECT_EQ(characters(MemoSummaryPrompt::instructions(kind, std::nullopt, true)), 1424u);
    }
}

TEST(MemoSummaryPrompt, MeetingsAddTheOwnerParagraph) {
    // A name of just spaces is treated as no name, giving the same paragraph as nullopt.
    const std::string plain = MemoSummaryPrompt::instructions(Kind::meeting, "   ", false);
    EXPECT_EQ(plain, std::string(MemoSummaryPrompt::bodyInstructions) + "\n\n" +
                         MemoSummaryPrompt::ownerContext(Kind::meeting, std::nullopt));
    EXPECT_NE(plain.find("the owner's personal notes. The speaker labeled Me"), std::string::npos);
    EXPECT_FALSE(plain.ends_with("\n"));

    const std::string named = MemoSummaryPrompt::ownerContext(Kind::meeting, "  Ann Lee\n");
    std::size_t count = 0;
    for (std::size_t at = named.find("Ann Lee"); at != std::string::npos; at = named.find("Ann Lee", at + 1)) ++count;
    EXPECT_EQ(count, 4u);
    // The name is trimmed before it is inserted, so stray spaces and line breaks cannot split the
    // sentences around it.
    EXPECT_EQ(named.find(" Ann Lee\n"), std::string::npos);

    const std::string merging = MemoSummaryPrompt::instructions(Kind::meeting, "Ann", true);
    EXPECT_NE(merging.find("who owns it.\nYou are updating a note that was written from this recording"),
              std::string::npos);
    // The paragraph exists for voice memos too, although their instructions above consist of the
    // cleanup text alone.
    EXPECT_EQ(MemoSummaryPrompt::ownerContext(Kind::voiceMemo, "Ann"),
              "This is a voice memo Ann recorded into their own notes. Write for them coming back later. Do not refer "
              "to them as \"the user.\"");
}

}  // namespace
}  // namespace tovu
