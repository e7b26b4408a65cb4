#include "TovuCore/Recording/MemoMarkdownRenderer.h"

#include "TovuPlatform/text/Utf.h"

#include <gtest/gtest.h>

namespace tovu {
namespace {

using platform::toUTF16;
using platform::toUTF8;

std::string afterEdit(const std::string& note, const std::string& summary) {
    const auto edit = MemoMarkdownRenderer::meetingSummaryEdit(toUTF16(note), toUTF16(summary));
    return edit ? toUTF8(edit->applied(toUTF16(note))) : "(none)";
}

TEST(MemoMarkdownRenderer, SourceRecordingPathIsVaultRelative) {
    EXPECT_EQ(MemoMarkdownRenderer::sourceRecordingPath("/v/Recordings/2025-03-04/", "/v"), "Recordings/2025-03-04");
    EXPECT_EQ(MemoMarkdownRenderer::sourceRecordingPath("/v/./Recordings/../Recordings/X", "/v/"), "Recordings/X");
    EXPECT_EQ(MemoMarkdownRenderer::sourceRecordingPath("/elsewhere/X", "/v"), "Recordings/X");
    EXPECT_EQ(MemoMarkdownRenderer::sourceRecordingPath("/vault2/X", "/vault"), "Recordings/X");
}

TEST(MemoMarkdownRenderer, DemotesSummaryHeadingsToLevelThree) {
    EXPECT_EQ(toUTF8(MemoMarkdownRenderer::demotingHeadings(u"# A\n## B\n##### C\n###### D\n#hashtag\n####### x")),
              "### A\n#### B\n###### C\n###### D\n#hashtag\n####### x");
    EXPECT_EQ(toUTF8(MemoMarkdownRenderer::demotingHeadings(u"## A\ntext")), "### A\ntext");
    EXPECT_EQ(toUTF8(MemoMarkdownRenderer::demotingHeadings(u"### A\n#### B")), "### A\n#### B");
    EXPECT_EQ(MemoMarkdownRenderer::meetingSummarySection(u" \n "), u"");
}

TEST(MemoMarkdownRenderer, TellsNotesThatAreOnlyFrontMatter) {
    EXPECT_TRUE(MemoMarkdownRenderer::isOnlyFrontMatter(u"---\na: 1\n---\n\n"));
    EXPECT_TRUE(MemoMarkdownRenderer::isOnlyFrontMatter(u"  \n"));
    EXPECT_FALSE(MemoMarkdownRenderer::isOnlyFrontMatter(u"---\na: 1\n---\nText"));
    EXPECT_FALSE(MemoMarkdownRenderer::isOnlyFrontMatter(u"---\na: 1\n"));
    EXPECT_FALSE(MemoMarkdownRenderer::isOnlyFrontMatter(u"---\n---\n"));
}

TEST(MemoMarkdownRenderer, MeetingSummaryEditsReplaceOnlyTheSection) {
    struct Case {
        std::string note;
        std::string expected;
    };
    const Case cases[] = {
        {"", "## Meeting Summary\n\nNew\n"},
        {"Notes\n\n\n", "Notes\n\n---\n\n## Meeting Summary\n\nNew\n"},
        {"---\na: 1\n---\n", "---\na: 1\n---\n\n## Meeting Summary\n\nNew\n"},
        {"Notes\n\n---\n\n## Meeting Summary\n\nOld\n### Details\nmore\n", "Notes\n\n---\n\n## Meeting Summary\n\nNew\n"},
        {"Notes\n\n---\n\n## Meeting Summary\n\nOld\n\n## Action items\n- mine\n",
         "Notes\n\n---\n\n## Meeting Summary\n\nNew\n\n## Action items\n- mine\n"},
        {"Mid ## Meeting Summary line\n", "Mid ## Meeting Summary line\n\n---\n\n## Meeting Summary\n\nNew\n"},
        // An empty section followed by the user's own heading: the user's text stays.
        {"## Meeting Summary\n\n\n## Overview\nMine\n", "## Meeting Summary\n\nNew\n\n## Overview\nMine\n"},
        {"## Meeting Summary\n\n# Title\nMine", "## Meeting Summary\n\nNew\n\n# Title\nMine"},
    };
    for (const auto& c : cases) EXPECT_EQ(afterEdit(c.note, "New"), c.expected) << c.note;
    EXPECT_EQ(afterEdit("Notes", "  \n"), "(none)");
    EXPECT_EQ(afterEdit("x", "# Top\n## Sub"), "x\n\n---\n\n## Meeting Summary\n\n### Top\n#### Sub\n");

    // Ranges count UTF-16 units: the emoji before the section takes two.
    const auto range = MemoMarkdownRenderer::meetingSummaryRange(u"\U0001F600\n## Meeting Summary\nOld");
    EXPECT_EQ(range.location, 2u);
}

TEST(MemoMarkdownRenderer, RepeatedSummariesNeverPileUpRules) {
    std::string note = "Notes";
    for (int round = 0; round < 3; ++round) note = afterEdit(note, "Round " + std::to_string(round));
    EXPECT_EQ(note, "Notes\n\n---\n\n## Meeting Summary\n\nRound 2\n");
}

}  // namespace
}  // namespace tovu
