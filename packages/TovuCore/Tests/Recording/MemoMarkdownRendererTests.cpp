/*
 * Checks the Markdown produced from recordings: whole notes for a memo, and the meeting summary
 * section added to a note the user may already have written in. A summary's headings are first
 * demoted to level three or deeper, because the section ends at the next heading of level one or
 * two. An edit then replaces just that section, or appends one if there is none, leaving the
 * user's text around it alone. Text is handled in UTF-16 and edit positions count its units, so
 * the tests convert from and to UTF-8 at the edges.
 */
#include "TovuCore/Recording/MemoMarkdownRenderer.h"

#include "TovuPlatform/text/Utf.h"
#include "TovuTestSupport/PinnedTimeZone.h"

#include <gtest/gtest.h>

namespace tovu {
namespace {

using platform::toUTF16;
using platform::toUTF8;

// Applies the edit to the same text it was computed from, since its range is valid for no other.
// The word (none) stands for no edit, which differs from an edit that changes nothing.
std::string afterEdit(const std::string& note, const std::string& summary) {
    const auto edit = MemoMarkdownRenderer::meetingSummaryEdit(toUTF16(note), toUTF16(summary));
    return edit ? toUTF8(edit->applied(toUTF16(note))) : "(none)";
}

TEST(MemoMarkdownRenderer, SourceRecordingPathIsVaultRelative) {
    // Dot segments and trailing slashes are resolved before the vault prefix is removed. A path
    // outside the vault falls back to Recordings/ and its last component. /vault2 only shares
    // letters with /vault, so the comparison must respect component borders.
    EXPECT_EQ(MemoMarkdownRenderer::sourceRecordingPath("/v/Recordings/2025-03-04/", "/v"), "Recordings/2025-03-04");
    EXPECT_EQ(MemoMarkdownRenderer::sourceRecordingPath("/v/./Recordings/../Recordings/X", "/v/"), "Recordings/X");
    EXPECT_EQ(MemoMarkdownRenderer::sourceRecordingPath("/elsewhere/X", "/v"), "Recordings/X");
    EXPECT_EQ(MemoMarkdownRenderer::sourceRecordingPath("/vault2/X", "/vault"), "Recordings/X");
}

TEST(MemoMarkdownRenderer, DemotesSummaryHeadingsToLevelThree) {
    // The highest heading sets one shift for the whole text: level 1 moves to 3, so the rest move
    // by two as well. Level 5 would become 7 and is held at 6, the deepest Markdown has. A #
    // without a space, or seven of them, is no heading.
    EXPECT_EQ(toUTF8(MemoMarkdownRenderer::demotingHeadings(u"# A\n## B\n##### C\n###### D\n#hashtag\n####### x")),
              "### A\n#### B\n###### C\n###### D\n#hashtag\n####### x");
    EXPECT_EQ(toUTF8(MemoMarkdownRenderer::demotingHeadings(u"## A\ntext")), "### A\ntext");
    // The text already starts at level three, so the shift is zero; headings are not raised or
    // lowered further.
    EXPECT_EQ(toUTF8(MemoMarkdownRenderer::demotingHeadings(u"### A\n#### B")), "### A\n#### B");
    EXPECT_EQ(MemoMarkdownRenderer::meetingSummarySection(u" \n "), u"");
}

TEST(MemoMarkdownRenderer, TellsNotesThatAreOnlyFrontMatter) {
    // This decides whether a separating rule is needed before an appended section. A blank note
    // counts as well, while a block with no closing line or with nothing between its lines does
    // not.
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
    // A rule goes in only when there is body text to separate from; trailing newlines are folded
    // into the one gap. The ### Details heading is inside the old section and is replaced with it,
    // while ## Action items ends the section and stays. The words in the middle of a line are not
    // taken for the heading.
    const Case cases[] = {
        {"", "## Meeting Summary\n\nNew\n"},
        {"Notes\n\n\n", "Notes\n\n---\n\n## Meeting Summary\n\nNew\n"},
        {"---\na: 1\n---\n", "---\na: 1\n---\n\n## Meeting Summary\n\nNew\n"},
        {"Notes\n\n---\n\n## Meeting Summary\n\nOld\n### Details\nmore\n",
         "Notes\n\n---\n\n## Meeting Summary\n\nNew\n"},
        {"Notes\n\n---\n\n## Meeting Summary\n\nOld\n\n## Action items\n- mine\n",
         "Notes\n\n---\n\n## Meeting Summary\n\nNew\n\n## Action items\n- mine\n"},
        {"Mid ## Meeting Summary line\n", "Mid ## Meeting Summary line\n\n---\n\n## Meeting Summary\n\nNew\n"},
        // An empty section followed by the user's own heading: the user's text stays.
        {"## Meeting Summary\n\n\n## Overview\nMine\n", "## Meeting Summary\n\nNew\n\n## Overview\nMine\n"},
        {"## Meeting Summary\n\n# Title\nMine", "## Meeting Summary\n\nNew\n\n# Title\nMine"},
    };
    for (const auto& c : cases) EXPECT_EQ(afterEdit(c.note, "New"), c.expected) << c.note;
    // A blank summary yields no edit, so an existing note is not given an empty section.
    EXPECT_EQ(afterEdit("Notes", "  \n"), "(none)");
    EXPECT_EQ(afterEdit("x", "# Top\n## Sub"), "x\n\n---\n\n## Meeting Summary\n\n### Top\n#### Sub\n");

    // Ranges count UTF-16 units: the emoji before the section takes two.
    const auto range = MemoMarkdownRenderer::meetingSummaryRange(u"\U0001F600\n## Meeting Summary\nOld");
    // The emoji fills units 0 and 1, so 2 is the newline before the heading: the range takes in
    // that line break.
    EXPECT_EQ(range.location, 2u);
}

TEST(MemoMarkdownRenderer, RepeatedSummariesNeverPileUpRules) {
    std::string note = "Notes";
    // The first round adds the rule and the heading. Later rounds must find that section and swap
    // its text; appending again would leave three rules and three headings.
    for (int round = 0; round < 3; ++round) note = afterEdit(note, "Round " + std::to_string(round));
    EXPECT_EQ(note, "Notes\n\n---\n\n## Meeting Summary\n\nRound 2\n");
}

VoiceMemo recording(VoiceMemo::Kind kind, VoiceMemo::Status status) {
    VoiceMemo memo;
    memo.kind = kind;
    memo.status = status;
    return memo;
}

TEST(MemoMarkdownRenderer, EditableNotesByKindOriginAndState) {
    // Meeting times in the note are written in the local zone, which has to be fixed for the
    // expected +00:00 to hold.
    testing::PinnedTimeZone zone("UTC");
    using Kind = VoiceMemo::Kind;
    using Status = VoiceMemo::Status;
    // The closing line of the front matter is missing on purpose, as each case adds its own
    // further keys before it.
    const std::string front = "---\nsource_recording: Recordings/2025-03-14T09-26-53.589Z\n";

    VoiceMemo memo = recording(Kind::voiceMemo, Status::completed);
    memo.transcript = "First thought. Second thought.";
    // The segments add up to the transcript and lie 2000 apart, which becomes a paragraph break in
    // the note.
    memo.segments = {{{"me", 0, 1000, "First thought."}, {"me", 3000, 4000, "Second thought."}}};
    VoiceMemo corrected = memo;
    // This text no longer matches the segments copied with the memo, so the note must use the
    // corrected transcript and not rebuild it from them.
    corrected.transcript = "First thought, corrected.";
    VoiceMemo shared = memo;
    shared.origin = VoiceMemo::Origin::shareSheet;
    VoiceMemo summarized = memo;
    summarized.summary = VoiceMemo::Summary{"\n  Two thoughts.  \n", "p", "m", Date()};
    VoiceMemo failed = recording(Kind::dictation, Status::failed);
    failed.error = "";
    VoiceMemo meeting = recording(Kind::meeting, Status::completed);
    meeting.transcript = "Said in the meeting.";
    meeting.request = SpokenRequest{SpokenRequest::State::answered, "Chats/c.md", SpokenRequest::Route::note};
    VoiceMemo summarizedMeeting = meeting;
    summarizedMeeting.summary = VoiceMemo::Summary{"# Decisions\nShip it.", "p", "m", Date()};
    MeetingEvent event;
    event.title = "Sync";
    event.startedAt = Date::fromUnix(1741944600);
    event.endedAt = Date::fromUnix(1741946400);
    // The event is copied into a memo before the flag is flipped for the next one. Swapping these
    // steps would give both memos the same state and hide the difference between detached and
    // attached.
    event.isDetached = true;
    summarizedMeeting.calendarEvent = event;
    VoiceMemo attachedMeeting = meeting;
    event.isDetached = false;
    attachedMeeting.calendarEvent = event;
    VoiceMemo request = memo;
    request.request = SpokenRequest{SpokenRequest::State::answered, "Chats/c.md", SpokenRequest::Route::note};
    request.summary = VoiceMemo::Summary{"Dear Ann,", "p", "m", Date()};
    VoiceMemo pendingRequest = recording(Kind::voiceMemo, Status::transcribing);
    pendingRequest.request = SpokenRequest{};

    // A summary takes the place of the transcript in a voice memo. A meeting's transcript is never
    // put in the note, and its answered request adds no source_chat, unlike that of a voice memo.
    // A detached event writes no meeting keys. A memo from the share sheet gets no type.
    const std::pair<const VoiceMemo*, std::string> cases[] = {
        {&memo, front + "type: voice-memo\n---\n\nFirst thought.\n\nSecond thought.\n"},
        {&corrected, front + "type: voice-memo\n---\n\nFirst thought, corrected.\n"},
        {&shared, front + "---\n\nFirst thought.\n\nSecond thought.\n"},
        {&summarized, front + "type: voice-memo\n---\n\nTwo thoughts.\n"},
        {&failed, front + "---\n\n_This recording failed._\n"},
        {&meeting, front + "type: meeting\n---\n\n"},
        {&summarizedMeeting, front + "type: meeting\n---\n\n## Meeting Summary\n\n### Decisions\nShip it.\n"},
        {&attachedMeeting, front + "type: meeting\nmeeting: Sync\nmeeting_start: 2025-03-14T09:30+00:00\n"
                                   "meeting_end: 2025-03-14T10:00+00:00\n---\n\n"},
        {&request, front + "type: voice-memo\nsource_chat: Chats/c.md\n---\n\nDear Ann,\n"},
        {&pendingRequest, front + "type: voice-memo\n---\n\n_Transcribing…_\n"},
    };
    for (const auto& [memo, expected] : cases) {
        EXPECT_EQ(MemoMarkdownRenderer::renderEditableNote(*memo, "Recordings/2025-03-14T09-26-53.589Z"), expected);
    }
    // The transcript rendering reports the error text itself, where the editable note above has a
    // fixed sentence.
    EXPECT_EQ(MemoMarkdownRenderer::render(failed),
              "## Voice Memo Transcript\n\n_Transcription failed: . The original audio is preserved._\n");
}

TEST(MemoMarkdownRenderer, MeetingSummaryAppendixAndAppliedNote) {
    // The flag says whether text comes before the section; without it, neither the rule nor the
    // leading blank lines are written.
    EXPECT_EQ(MemoMarkdownRenderer::meetingSummaryAppendix(u" Done. ", true),
              u"\n\n---\n\n## Meeting Summary\n\nDone.\n");
    EXPECT_EQ(MemoMarkdownRenderer::meetingSummaryAppendix(u" Done. ", false), u"## Meeting Summary\n\nDone.\n");
    EXPECT_EQ(MemoMarkdownRenderer::meetingSummaryAppendix(u" \n", true), u"");
    // Newlines at the end of the note are removed before the separator is added, so the gap is the
    // same however the note ended.
    EXPECT_EQ(MemoMarkdownRenderer::noteAppendingMeetingSummary(u"My notes\n\n", u"Done."),
              u"My notes\n\n---\n\n## Meeting Summary\n\nDone.\n");
    EXPECT_FALSE(MemoMarkdownRenderer::noteAppendingMeetingSummary(u"My notes", u"  "));
}

}  // namespace
}  // namespace tovu
