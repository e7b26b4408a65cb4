/*
 * Checks how a recorded memo turns into text: what a speaker is called, how timed segments are
 * gathered into passages, and what the finished Markdown says for each state of a memo. The tests
 * run from the bottom up, since speaker names appear in the passages and both appear in the
 * rendered transcript. Expected strings are compared whole, so blank lines and trailing newlines
 * are part of what is fixed here. Each test builds its own segments and memos, and none depends on
 * another having run.
 */
#include "TovuCore/Recording/MemoMarkdownRenderer.h"
#include "TovuCore/Recording/TranscriptText.h"

#include <gtest/gtest.h>

namespace tovu {
namespace {

using Segment = VoiceMemo::TranscriptSegment;

TEST(SpeakerAttributor, NamesAndLabelMaps) {
    // A tail after "speaker-" becomes a number only if it parses as a positive integer: "07" gives
    // 7 and "+3" gives 3, while "0", "-3" and an empty tail fall through to plain capitalising.
    // Labels are trimmed, and one that is blank after trimming counts as missing, so "them" with "
    // \n" still reads "Speaker 1".
    const std::pair<std::pair<const char*, std::optional<SpeakerLabels>>, const char*> names[] = {
        {{"speaker-0", std::nullopt}, "Speaker-0"},
        {{"speaker-", std::nullopt}, "Speaker-"},
        {{"speaker-07", std::nullopt}, "Speaker 7"},
        {{"speaker-+3", std::nullopt}, "Speaker 3"},
        {{"speaker--3", std::nullopt}, "Speaker--3"},
        {{"me", SpeakerLabels{{"me", "  Host  "}}}, "Host"},
        {{"me", std::nullopt}, "Me"},
        {{"them", SpeakerLabels{{"them", " \n"}}}, "Speaker 1"},
        {{"guest of HONOUR", std::nullopt}, "Guest Of Honour"},
        {{"élan vital", std::nullopt}, "Élan Vital"},
    };
    for (const auto& [input, expected] : names) {
        EXPECT_EQ(SpeakerAttributor::displayName(input.first, input.second), expected) << input.first;
    }
    // Cleaning trims each label and drops the entry when nothing is left, so " " removes "me"
    // altogether.
    EXPECT_EQ(SpeakerAttributor::cleanedLabels({{"me", " "}, {"speaker-1", " Guest\n"}}),
              (SpeakerLabels{{"speaker-1", "Guest"}}));
    // Just the "me" entry survives, trimmed. Without any labels the result is an empty map.
    EXPECT_EQ(SpeakerAttributor::ownerNameOnly(SpeakerLabels{{"me", " Jo "}, {"them", "Al"}}),
              (SpeakerLabels{{"me", "Jo"}}));
    EXPECT_EQ(SpeakerAttributor::ownerNameOnly(std::nullopt), SpeakerLabels{});
    // The owner's name fills "me" where no label is stored; a stored "Chair" is kept over "Host".
    EXPECT_EQ(SpeakerAttributor::applyingOwnerName("  Host ", std::nullopt), (SpeakerLabels{{"me", "Host"}}));
    EXPECT_EQ(SpeakerAttributor::applyingOwnerName("Host", SpeakerLabels{{"me", "Chair"}}),
              (SpeakerLabels{{"me", "Chair"}}));
    // Names are compared without regard to case: "HOST" on speaker-2 repeats the owner's "Host"
    // and is removed, while the "me" entry itself stays.
    EXPECT_EQ(SpeakerAttributor::removingOwnerNameFromOtherSpeakers(
                  {{"me", "Host"}, {"speaker-2", "HOST"}, {"speaker-3", "Guest"}}),
              (SpeakerLabels{{"me", "Host"}, {"speaker-3", "Guest"}}));
}

// Reduces passages to their text, so that the table below need not spell out ids, speakers and
// times.
std::vector<std::string> texts(const std::vector<TranscriptPassage>& passages) {
    std::vector<std::string> all;
    for (const auto& passage : passages) all.push_back(passage.text);
    return all;
}

TEST(TranscriptPassage, ParagraphsBreakAfterASentenceAndAPause) {
    struct Case {
        const char* what;
        std::vector<Segment> segments;
        std::vector<std::string> passages;
    };
    // A break needs both a finished sentence and a pause of more than 1000 ms: 1902 - 900 = 1002
    // splits, 1900 - 900 = 1000 does not. Closing quotes and brackets after the final mark are
    // looked through. A comma does not end a sentence, so even a gap of 8100 ms keeps "well, then"
    // together.
    const Case cases[] = {
        {"gap of 1002 ms",
         {{"me", 0, 900, "Hello there."}, {"me", 1902, 2500, "Next part"}},
         {"Hello there.", "Next part"}},
        {"gap of 1000 ms",
         {{"me", 0, 900, "Hello there."}, {"me", 1900, 2500, "Next part"}},
         {"Hello there. Next part"}},
        {"closing quote",
         {{"me", 0, 900, "he said \u201Cstop.\u201D"}, {"me", 3000, 3500, "Then"}},
         {"he said \u201Cstop.\u201D", "Then"}},
        {"bracket", {{"me", 0, 900, "(done!)"}, {"me", 3000, 3500, "Then"}}, {"(done!)", "Then"}},
        {"ellipsis dots", {{"me", 0, 900, "etc..."}, {"me", 3000, 3500, "Then"}}, {"etc...", "Then"}},
        {"comma", {{"me", 0, 900, "well,"}, {"me", 9000, 9500, "then"}}, {"well, then"}},
        {"empty first", {{"me", 0, 100, ""}, {"me", 500, 900, "Words"}}, {"Words"}},
        {"blank only", {{"me", 0, 100, "  "}}, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(texts(TranscriptPassage::passages(c.segments, std::nullopt, std::nullopt, false)), c.passages)
            << c.what;
    }
    // Blank and empty text differ in one respect. A segment holding a space still opens the
    // passage, so the start stays 0; an empty one is passed over, and the start below comes from
    // the second segment, 700 ms or 0.7 s.
    const auto spaced = TranscriptPassage::passages({{"me", 0, 100, " "}, {"me", 700, 900, "Words"}}, std::nullopt,
                                                    std::nullopt, false);
    ASSERT_EQ(spaced.size(), 1u);
    EXPECT_EQ(spaced[0].start, 0);
    const auto late =
        TranscriptPassage::passages({{"me", 0, 100, ""}, {"me", 700, 900, "Words"}}, std::nullopt, std::nullopt, false);
    EXPECT_EQ(late[0].start, 0.7);

    // With no segments the fallback text is used instead. It is trimmed, gives no passage when
    // blank, and otherwise gives a single passage without a speaker that starts at 0.
    EXPECT_TRUE(TranscriptPassage::passages({}, std::nullopt, std::string(" \n "), false).empty());
    EXPECT_EQ(TranscriptPassage::passages({}, std::nullopt, std::string(" Fallback\n"), true),
              (std::vector<TranscriptPassage>{{0, std::nullopt, std::nullopt, 0, "Fallback"}}));
}

TEST(TranscriptPassage, MeetingTurnsFollowTheSpeaker) {
    // The first two segments share a speaker, so they stay one turn although 2100 ms pass after a
    // full stop; the pause becomes a blank line inside the text. The change of speaker opens the
    // second passage, which starts at 3600 ms, or 3.6 s.
    const std::vector<Segment> segments{
        {"speaker-1", 0, 900, "Done."}, {"speaker-1", 3000, 3500, "Next."}, {"speaker-2", 3600, 4000, "Mine"}};
    const auto passages =
        TranscriptPassage::passages(segments, SpeakerLabels{{"speaker-2", "Ana"}}, std::nullopt, true);
    const std::vector<TranscriptPassage> expected{{0, "speaker-1", "Speaker 1", 0, "Done.\n\nNext."},
                                                  {1, "speaker-2", "Ana", 3.6, "Mine"}};
    EXPECT_EQ(passages, expected);
    EXPECT_EQ(TranscriptHeading::heading(VoiceMemo::Kind::dictation), "## Voice Memo Transcript");
    EXPECT_EQ(TranscriptHeading::heading(VoiceMemo::Kind::note), "## Voice Memo Transcript");
    EXPECT_EQ(TranscriptHeading::heading(VoiceMemo::Kind::meeting), "## Meeting Transcript");
}

TEST(MemoMarkdownRenderer, TranscriptFileShowsTheStateOrTheTranscript) {
    using Status = VoiceMemo::Status;
    VoiceMemo meeting;
    meeting.kind = VoiceMemo::Kind::meeting;
    meeting.status = Status::completed;
    // Starts are cut down to whole seconds: 59,999 ms shows as 0:59, and 3,725,000 ms as 1:02:05
    // because hours appear from 3,600,000 ms on. The last two ends lie before their starts, and
    // the turns still come out in list order.
    meeting.segments = std::vector<Segment>{
        {"me", 59'999, 60'000, "First."}, {"them", 3'600'000, 1, "Second."}, {"speaker-2", 3'725'000, 1, "Third."}};
    meeting.speakerLabels = SpeakerLabels{{"me", "Jon"}};
    VoiceMemo memo;
    memo.status = Status::completed;
    struct Case {
        const char* what;
        VoiceMemo memo;
        const char* text;
    };
    // An empty string and an absent value are different inputs here: a transcript of "" means
    // nothing was said, and an error of "" is printed as it is, whereas a missing error reads
    // "Unknown error".
    VoiceMemo empty = memo;
    empty.transcript = "";
    VoiceMemo failed = memo;
    failed.status = Status::failed;
    failed.error = "";
    VoiceMemo failedWithout = memo;
    failedWithout.status = Status::failed;
    VoiceMemo recording = memo;
    recording.status = Status::recording;
    VoiceMemo transcribing = memo;
    transcribing.status = Status::transcribing;
    VoiceMemo spoken = memo;
    spoken.transcript = "Corrected words.";
    spoken.segments = std::vector<Segment>{{"me", 0, 1, "corrected"}};
    VoiceMemo segmentsOnly = memo;
    segmentsOnly.segments = std::vector<Segment>{{"me", 0, 1, "one"}, {"me", 5000, 6000, "two"}};
    // Each case holds its own copy of the memo, so later changes to the variables do not reach
    // this table.
    const Case cases[] = {
        {"meeting", meeting,
         "## Meeting Transcript\n\n**[0:59] Jon:** First.\n\n**[1:00:00] Speaker 1:** Second.\n\n"
         "**[1:02:05] Speaker 2:** Third.\n\n\n"},
        {"no speech", empty, "## Voice Memo Transcript\n\n_No speech detected._\n"},
        {"failed, empty error", failed,
         "## Voice Memo Transcript\n\n_Transcription failed: . The original audio is preserved._\n"},
        {"failed, no error", failedWithout,
         "## Voice Memo Transcript\n\n_Transcription failed: Unknown error. The original audio is preserved._\n"},
        {"recording", recording, "## Voice Memo Transcript\n\nRecording in progress…\n"},
        {"transcribing", transcribing, "## Voice Memo Transcript\n\nTranscription in progress…\n"},
        {"stored transcript wins", spoken, "## Voice Memo Transcript\n\nCorrected words.\n\n"},
        {"segments joined", segmentsOnly, "## Voice Memo Transcript\n\none two\n\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(MemoMarkdownRenderer::render(c.memo), c.text) << c.what;

    EXPECT_EQ(MemoMarkdownRenderer::placeholder(empty), "_No speech detected._");
    // Unlike the rendered file, the placeholder leaves out the colon when the error is empty.
    EXPECT_EQ(MemoMarkdownRenderer::placeholder(failed), "_This recording failed._");
    failed.error = "Disk full";
    EXPECT_EQ(MemoMarkdownRenderer::placeholder(failed), "_This recording failed: Disk full_");
    EXPECT_EQ(MemoMarkdownRenderer::placeholder(recording), "_Listening…_");
    EXPECT_EQ(MemoMarkdownRenderer::placeholder(transcribing), "_Transcribing…_");

    // The same turns as in the rendered meeting, but without the heading and the trailing
    // newlines.
    EXPECT_EQ(MemoMarkdownRenderer::summaryInput(meeting),
              "**[0:59] Jon:** First.\n\n**[1:00:00] Speaker 1:** Second.\n\n**[1:02:05] Speaker 2:** Third.");
    EXPECT_EQ(MemoMarkdownRenderer::spokenParagraphs(segmentsOnly), "one two");
    EXPECT_EQ(MemoMarkdownRenderer::spokenParagraphs(spoken), "Corrected words.");
    // This transcript differs from the joined segments in whitespace alone and comes out in their
    // form, "one two". When the words themselves differ, as in "spoken", the stored transcript is
    // returned.
    VoiceMemo same = segmentsOnly;
    same.transcript = " one\ntwo ";
    EXPECT_EQ(MemoMarkdownRenderer::spokenParagraphs(same), "one two");
}

}  // namespace
}  // namespace tovu
