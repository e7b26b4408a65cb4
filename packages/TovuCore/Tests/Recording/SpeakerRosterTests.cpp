/*
 * Builds memos by hand and checks the speaker rows derived from them: order, names, talk time, the
 * sample to play and the colour slot. Segments are the source of rows; labels, voiceprints and
 * recognition only add detail to speakers that have a segment. The main test stores segments out
 * of time order on purpose, because row order follows storage while first words and samples follow
 * time. Further tests cover which speakers still need a name and whether a summary is older than
 * the names.
 */
#include "TovuCore/Recording/SpeakerRoster.h"

#include "TovuCore/Recording/SpeakerPalette.h"

#include <gtest/gtest.h>

namespace tovu {
namespace {

// Times are in milliseconds, while the rows report seconds.
VoiceMemo::TranscriptSegment said(std::string speaker, std::int64_t start, std::int64_t end, std::string text = "") {
    return {std::move(speaker), start, end, std::move(text)};
}

TEST(SpeakerRoster, RowsFollowStoredOrderWhileTalkFollowsTime) {
    VoiceMemo memo;
    EXPECT_TRUE(SpeakerRoster::entries(memo).empty());
    memo.speakerLabels = std::map<std::string, std::string>{{"speaker-2", " Ann "}, {"speaker-1", "   "}};
    memo.segments = std::vector<VoiceMemo::TranscriptSegment>{};
    EXPECT_TRUE(SpeakerRoster::entries(memo).empty());  // labels alone make no rows

    // Stored out of time order: rows by first stored occurrence, words and samples by time.
    memo.segments = std::vector{
        said("speaker-2", 20'000, 30'000, "later words"),  // 10 s: the sample, capped at 6
        said("speaker-1", 5'000, 5'000, "  "),
        said("speaker-2", 1'000, 4'000, "  first words \n"),
        said("me", 0, 1'000, "hi"),
        said("speaker-2", 40'000, 50'000, "tie keeps the earlier"),
        said("speaker-1", 6'000, 2'000, "backwards"),
    };
    memo.speakerVoiceprints = std::map<std::string, SpeakerVoiceprint>{};
    memo.speakerRecognition = SpeakerDirectory::Recognition{{{"speaker-2", platform::Uuid::random()}}, {}};
    const auto rows = SpeakerRoster::entries(memo);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].id, "speaker-2");
    EXPECT_EQ(rows[1].id, "speaker-1");
    EXPECT_EQ(rows[2].id, "me");

    // Labels are trimmed before use, so the blank one for speaker-1 counts as no name and its row
    // falls back to the placeholder made from the id.
    EXPECT_EQ(rows[0].name, "Ann");
    EXPECT_EQ(rows[0].placeholder, "Speaker 2");
    EXPECT_TRUE(rows[0].wasRecognized);
    EXPECT_EQ(rows[0].turns, 3);
    // 10 + 3 + 10 seconds. The owner's one second brings the total to 24, and speaker-1's
    // backwards segment adds 0 rather than -4.
    EXPECT_DOUBLE_EQ(rows[0].speakingSeconds, 23);
    EXPECT_DOUBLE_EQ(rows[0].shareOfTalk, 23.0 / 24);
    EXPECT_EQ(rows[0].firstWords, "first words");
    // The sample comes from the longest segment. Two last 10 s, and the one starting at 20 s beats
    // the one at 40 s because it is earlier.
    EXPECT_DOUBLE_EQ(rows[0].sampleStart, 20);
    EXPECT_DOUBLE_EQ(rows[0].sampleDuration, SpeakerRoster::sampleSeconds);

    // Only zero and negative lengths: turns but no talk and no sample; a blank label is no name.
    EXPECT_FALSE(rows[1].isNamed());
    EXPECT_EQ(rows[1].displayName(), "Speaker 1");
    EXPECT_EQ(rows[1].turns, 2);
    EXPECT_EQ(rows[1].speakingSeconds, 0);
    EXPECT_EQ(rows[1].shareOfTalk, 0);
    EXPECT_FALSE(rows[1].hasSample());
    EXPECT_EQ(rows[1].sampleStart, 0);
    // The segment at 5 s is earlier but blank, so the words come from the next one with text, even
    // though that one has no positive length.
    EXPECT_EQ(rows[1].firstWords, "backwards");

    EXPECT_TRUE(rows[2].isOwner);
    EXPECT_EQ(rows[2].placeholder, "Me");
    EXPECT_FALSE(rows[2].isKnownVoice);
    EXPECT_FALSE(rows[2].canRemember());

    // Nobody spoke for any length: every share is 0.
    memo.segments = std::vector{said("me", 0, 0), said("them", 3, 3)};
    for (const auto& row : SpeakerRoster::entries(memo)) EXPECT_EQ(row.shareOfTalk, 0) << row.id;
}

TEST(SpeakerRoster, KnownVoicesAndRemembering) {
    VoiceMemo memo;
    memo.segments =
        std::vector{said("speaker-1", 0, 1000), said("speaker-2", 1000, 2000), said("speaker-3", 2000, 3000)};
    memo.speakerLabels = std::map<std::string, std::string>{{"speaker-1", "guest"}, {"speaker-2", "Bo"}};
    memo.speakerVoiceprints = std::map<std::string, SpeakerVoiceprint>{{"speaker-2", SpeakerVoiceprint()}};

    // Known names are compared without regard to case but are not trimmed, as the \" guest\" call
    // below shows; callers must pass them trimmed.
    auto rows = SpeakerRoster::entries(memo, std::vector<std::string>{"GUEST"});
    EXPECT_EQ(rows[0].isKnownVoice, true);
    EXPECT_EQ(rows[1].isKnownVoice, false);
    // Bo has a name, a stored print and no known voice. An empty print is enough here, as its
    // values play no part.
    EXPECT_TRUE(rows[1].canRemember());
    EXPECT_FALSE(rows[2].isKnownVoice);  // no name
    rows = SpeakerRoster::entries(memo, std::vector<std::string>{" guest"});
    EXPECT_EQ(rows[0].isKnownVoice, false);

    const auto unnamed = SpeakerRoster::unnamed(memo);
    ASSERT_EQ(unnamed.size(), 1u);
    EXPECT_EQ(unnamed[0].id, "speaker-3");
    memo.segments->push_back(said("me", 3000, 4000));
    EXPECT_EQ(SpeakerRoster::unnamed(memo).size(), 1u);  // the owner is never asked for
}

TEST(SpeakerRoster, SummaryLinesAndStaleSummaries) {
    const struct {
        int turns;
        double share;
        const char* line;
    } cases[] = {{1, 0.004, "1 turn"},
                 {1, 0.005, "1% · 1 turn"},
                 {0, 0, "0 turns"},
                 {3, 0.42, "42% · 3 turns"},
                 {2, 1, "100% · 2 turns"}};
    for (const auto& c : cases) {
        SpeakerRosterEntry entry;
        entry.turns = c.turns;
        entry.shareOfTalk = c.share;
        EXPECT_EQ(SpeakerRoster::summary(entry), c.line);
    }

    VoiceMemo memo;
    memo.speakerLabels = std::map<std::string, std::string>{{"speaker-1", "Ann"}};
    // Without a summary nothing can be out of date, even when names exist.
    EXPECT_FALSE(SpeakerRoster::summaryPredatesNames(memo));
    memo.summary = VoiceMemo::Summary{"text", "p", "m", Date::fromUnix(0)};
    // Differs from the current label only in whitespace, which doesn't make the summary stale.
    memo.summarySpeakerLabels = std::map<std::string, std::string>{{"speaker-1", " Ann\n"}};
    EXPECT_FALSE(SpeakerRoster::summaryPredatesNames(memo));
    memo.speakerLabels->emplace("speaker-2", "Bo");
    EXPECT_TRUE(SpeakerRoster::summaryPredatesNames(memo));
}

TEST(SpeakerPalette, SlotsOfRosterRows) {
    SpeakerRosterEntry owner;
    owner.isOwner = true;
    owner.name = "maple";
    SpeakerRosterEntry unnamed;
    SpeakerRosterEntry named;
    named.name = "Maple";
    // A known slot beats the one worked out from the name and is passed on unchecked: stone gives
    // 42 here, not its usual 6.
    const std::map<std::string, int> known{{"river", 7}, {"stone", 42}};
    SpeakerRosterEntry river;
    river.name = "River";
    SpeakerRosterEntry stone;
    stone.name = "stone";
    const struct {
        const SpeakerRosterEntry* entry;
        std::size_t index;
        int slot;
    } cases[] = {{&owner, 3, 0}, {&unnamed, 0, 1}, {&unnamed, 8, 9}, {&unnamed, 9, 1},
                 {&named, 0, 3}, {&river, 0, 7},   {&stone, 0, 42}};
    for (const auto& c : cases) EXPECT_EQ(SpeakerPalette::slot(*c.entry, c.index, known), c.slot) << c.index;
}

}  // namespace
}  // namespace tovu
