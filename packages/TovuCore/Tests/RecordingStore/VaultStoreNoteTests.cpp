/*
 * Drives VaultStore's note operations against a vault on disk and checks the Markdown files
 * themselves as well as the sessions handed back. A test builds a NoteVault, begins a recording,
 * moves it on with calls such as complete or fail, and carries the returned session into the next
 * call, because the record inside it holds the note path, status and transcript. The user's part
 * is played by editFromOutside, which replaces a note behind the store's back, while
 * setAfterNoteRead times such an edit between the store's read and write, and setNoteLocator
 * decides where a note is said to be. The rule behind most expectations is that text typed by the
 * user survives whatever the store does.
 */
#include "TovuCore/RecordingStore/VaultStore.h"

#include "RecordingStoreTesting.h"

#include "TovuCore/NoteStore/NoteStore.h"
#include "TovuCore/Recording/MemoMarkdownRenderer.h"
#include "TovuCore/Recording/TranscriptText.h"
#include "TovuPlatform/text/Utf.h"
#include "TovuTestSupport/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace tovu {
namespace {

namespace fs = std::filesystem;
using tovu::testing::readFile;
using tovu::testing::TemporaryDirectory;
using tovu::testing::writeFile;
using Kind = VoiceMemo::Kind;
using Status = VoiceMemo::Status;
using Outcome = VaultStore::MeetingPropertiesOutcomeKind;

// A fixed start, 2025-03-14T09:26:53.589Z, keeps names and rendered notes repeatable. Tests that
// begin several recordings in one vault add seconds to it to keep them apart.
const Date noteStart = Date::fromUnix(1741944413.589);

// The helpers dereference the note path and the lookup result without a check, so they are meant
// for sessions whose note is known to exist. Tests assert notePath first where that is itself in
// question.
struct NoteVault : testing::RecordingVault {
    fs::path path(const VoiceMemoSession& session) const { return root() / *session.memo.notePath; }
    std::string note(const VoiceMemoSession& session) const { return readFile(path(session)); }
    // The text the note would have if it were rendered afresh from the session's record. Comparing
    // note() with it tells whether the file is still exactly the store's own rendering.
    std::string rendered(const VoiceMemoSession& session) const {
        return MemoMarkdownRenderer::renderEditableNote(
            session.memo, MemoMarkdownRenderer::sourceRecordingPath(session.directoryURL, root()));
    }
    NoteFile noteFile(std::string_view relative) const { return *notes->noteAtRelativePath(relative); }
    // A completed voice memo with its note.
    VoiceMemoSession completedMemo(int id, std::string_view transcript = "Buy milk.") {
        // The id also serves as an offset in seconds: id 1 starts one second after noteStart,
        // stops at second 6 and lasts 5 seconds, so memos with different ids differ in start time
        // too.
        auto session = store->beginMemo(Kind::voiceMemo, noteStart.addingSeconds(id), testing::recordingID(id), "");
        session = store->markTranscribing(session, noteStart.addingSeconds(id + 5), 5, std::nullopt, std::nullopt);
        return store->complete(session, transcript, "pocketsphinx", std::nullopt, std::nullopt, std::nullopt);
    }
};

// Edits the note file from outside, as `sed -i` would: a new file renamed over the old.
void editFromOutside(const fs::path& note, std::string_view appended) {
    const std::string text = readFile(note) + std::string(appended);
    writeFile(note.string() + ".sed", text);
    // The rename swaps the whole text in one step and leaves a different file at the same path. A
    // descriptor opened earlier still refers to the old file, so a store that trusted it would
    // miss the edit.
    fs::rename(note.string() + ".sed", note);
}

// Provider, model and date are constant, so two summaries made from the same text compare equal.
VoiceMemo::Summary summary(std::string text) { return {std::move(text), "provider", "model", noteStart}; }

// The note counts as the store's own only while its text is still what the store wrote. The test
// walks through both sides of that rule, then through the kinds of recording that get no note at
// this step.
TEST(VaultStoreNotes, CompletingAVoiceMemoMakesItsNoteAndRefreshesItOnlyWhileUntouched) {
    NoteVault vault;
    auto session = vault.completedMemo(1);
    ASSERT_TRUE(session.memo.notePath);
    EXPECT_EQ(vault.note(session), vault.rendered(session));
    EXPECT_NE(vault.note(session).find("type: voice-memo\n"), std::string::npos);
    // The bytes on disk must equal the encoding of the returned session, which shows that the new
    // note path was saved and not just handed back.
    EXPECT_EQ(encodeVoiceMemo(session.memo), readFile(session.metadataURL));

    // Untouched: a later failure shows in the note.
    session = vault.store->fail(session, "Model missing");
    EXPECT_EQ(vault.note(session), vault.rendered(session));

    // Edited by the user: a new transcript leaves the note alone.
    editFromOutside(vault.path(session), "My own line.\n");
    // The text is kept before the second complete, so the comparison covers the store's part of
    // the note as well as the added line.
    const std::string edited = vault.note(session);
    session = vault.store->complete(session, "Buy bread.", "pocketsphinx", std::nullopt, std::nullopt, std::nullopt);
    EXPECT_EQ(vault.note(session), edited);

    // Dictations and spoken requests never get a note from completing.
    auto dictation = vault.store->beginMemo(Kind::dictation, noteStart.addingSeconds(50), testing::recordingID(50), "");
    dictation = vault.store->complete(dictation, "Hello.", "e", std::nullopt, std::nullopt, std::nullopt);
    EXPECT_FALSE(dictation.memo.notePath);
    auto request = vault.store->beginMemo(Kind::voiceMemo, noteStart.addingSeconds(60), testing::recordingID(60), "");
    // The mark has to be set before complete runs, since complete is the step that would otherwise
    // make the note.
    request = vault.store->setSpokenRequest(true, request);
    request = vault.store->complete(request, "Write Ann.", "e", std::nullopt, std::nullopt, std::nullopt);
    EXPECT_FALSE(request.memo.notePath);
}

// Unlike a voice memo, a meeting has its note path as soon as beginMemo returns, before there is a
// transcript.
TEST(VaultStoreNotes, AMeetingGetsItsNoteWhenItBegins) {
    NoteVault vault;
    const auto meeting = vault.store->beginMemo(Kind::meeting, noteStart, testing::recordingID(1), "Ignored");
    ASSERT_TRUE(meeting.memo.notePath);
    EXPECT_EQ(vault.note(meeting), vault.rendered(meeting));
    // The record written at the start already names the note, so the link does not depend on a
    // later step.
    EXPECT_EQ(encodeVoiceMemo(meeting.memo), readFile(meeting.metadataURL));
    // Its transcript stays out of the note.
    const auto done = vault.store->complete(meeting, "We agreed.", "e", std::nullopt, std::nullopt, std::nullopt);
    EXPECT_EQ(vault.note(done).find("We agreed."), std::string::npos);
}

// Each operation gets a vault of its own and is disturbed at its worst moment: the note was read
// and judged, but not yet written or deleted. What was decided from the stale text must then not
// be carried out.
TEST(VaultStoreNotes, AnOutsideEditBetweenReadAndWriteSurvivesEveryNoteOperation) {
    NoteVault vault;
    struct Step {
        const char* name;
        std::function<void(NoteVault&, VoiceMemoSession&)> run;
    };
    // The steps cover rewriting the whole note, changing its front matter and deleting it. Each
    // stores the session it gets back, if any, in s.
    const Step steps[] = {
        {"complete", [](NoteVault& v, VoiceMemoSession& s) { s = v.store->complete(s, "Other.", "e", {}, {}, {}); }},
        {"fail", [](NoteVault& v, VoiceMemoSession& s) { s = v.store->fail(s, "Broke", true); }},
        {"speaker labels",
         [](NoteVault& v, VoiceMemoSession& s) {
             s = v.store->updateSpeakerLabels(s, {{"me", "Ann"}}, {});
         }},
        {"summary rewrite",
         [](NoteVault& v, VoiceMemoSession& s) {
             s = v.store->applySummaryRewritingNote(s, summary("Gist."), true).session;
         }},
        {"meeting properties",
         [](NoteVault& v, VoiceMemoSession& s) {
             MeetingEvent event;
             event.title = "Sync";
             // Losing the race is reported as unchanged, not as an error: the note does not hold
             // the properties, and the caller can tell so from the outcome.
             EXPECT_EQ(v.store->setMeetingProperties(event, s, true).kind, Outcome::unchanged);
         }},
        {"discard", [](NoteVault& v, VoiceMemoSession& s) { v.store->discard(s); }},
    };
    int id = 0;
    // The id is raised before use, so the six steps run with ids 1 to 6.
    for (const Step& step : steps) {
        NoteVault vault;
        auto session = vault.completedMemo(++id);
        const fs::path note = vault.path(session);
        // The hook edits after every read, not just the first. An operation that reads again and
        // retries is disturbed again and never finds a quiet moment.
        vault.store->setAfterNoteRead([&](const NoteFile&) { editFromOutside(note, "Typed meanwhile.\n"); });
        step.run(vault, session);
        // The lambda holds note by reference, and note is destroyed before vault, so the hook is
        // taken out as soon as the step is over.
        vault.store->setAfterNoteRead(nullptr);
        // This matters for discard, which deletes a note it takes for untouched; the edit made
        // after its read has to stop that.
        ASSERT_TRUE(fs::exists(note)) << step.name;
        EXPECT_NE(readFile(note).find("Typed meanwhile.\n"), std::string::npos) << step.name;
        // Only the complete step brings in this text. Finding it would mean the new transcript had
        // gone into a note the user had just changed.
        EXPECT_EQ(readFile(note).find("Other."), std::string::npos) << step.name;
    }
}

// An insertion needs no untouched note, only a correct position. When the text changes after the
// read, the store works out the place again on the new text instead of giving up.
TEST(VaultStoreNotes, PositionalEditsAreMadeAgainOnTheFreshText) {
    NoteVault vault;
    auto session = vault.completedMemo(1);
    const fs::path note = vault.path(session);
    int reads = 0;
    vault.store->setAfterNoteRead([&](const NoteFile&) {
        // Only the first read is followed by an edit, so the second attempt meets a quiet file and
        // can succeed. With an edit after every read, as in the test before, it could not.
        if (++reads == 1) editFromOutside(note, "Typed meanwhile.\n");
    });
    const auto result =
        vault.store->addSummaryToNote(session, summary("The gist."), vault.noteFile(*session.memo.notePath));
    vault.store->setAfterNoteRead(nullptr);
    ASSERT_TRUE(result.note);
    const std::string text = readFile(note);
    // The typed line stands before the separator: the summary was placed at the end of the fresh
    // text, not at the end of the text first read.
    EXPECT_TRUE(text.ends_with("Buy milk.\nTyped meanwhile.\n\n---\n\nThe gist.\n")) << text;
    // The written range counts UTF-16 units, so the note is converted before it is cut; byte
    // offsets would drift after any non-ASCII character. The range covers the summary alone, 9
    // units here, without the separator or the final newline.
    EXPECT_EQ(platform::toUTF8(platform::toUTF16(text).substr(result.written->location, result.written->length)),
              "The gist.");
    EXPECT_EQ(result.session.memo.summary, summary("The gist."));
    // The labels in force when the summary was made are recorded even if there were none, as an
    // empty set rather than as no value.
    EXPECT_EQ(result.session.memo.summarySpeakerLabels, SpeakerLabels{});
}

// Three summaries in a row must leave one section holding the last of them, with the user's agenda
// and headings whole.
TEST(VaultStoreNotes, MeetingSummariesReplaceTheirSectionAndKeepTheUsersHeadings) {
    NoteVault vault;
    auto meeting = vault.store->beginMemo(Kind::meeting, noteStart, testing::recordingID(1), "");
    // The user's own second-level heading marks a place where replacing the section must stop.
    // Running on to the end of the note would delete the action items.
    editFromOutside(vault.path(meeting), "My agenda.\n\n## Action items\n- call Bob\n");
    // The second summary opens with a heading of its own. The third must still replace all of it:
    // both endings accepted below leave no room for "More." after the agenda.
    for (const char* text : {"First.", "# Second\nMore.", "Third."}) {
        const auto result = vault.store->appendMeetingSummary(meeting, summary(text));
        EXPECT_FALSE(result.failure);
        EXPECT_TRUE(result.rewrittenNote);
        meeting = result.session;
    }
    const std::string text = vault.note(meeting);
    // Two places are accepted for the section, before the user's heading or after everything. In
    // both, the agenda and the action items are unchanged.
    EXPECT_TRUE(
        text.ends_with("---\n\nMy agenda.\n\n---\n\n## Meeting Summary\n\nThird.\n\n## Action items\n- call Bob\n") ||
        text.ends_with("My agenda.\n\n## Action items\n- call Bob\n\n---\n\n## Meeting Summary\n\nThird.\n"))
        << text;
    // First and last occurrence at the same position means the heading is there exactly once; the
    // check above already rules out its absence.
    EXPECT_EQ(text.find("## Meeting Summary"), text.rfind("## Meeting Summary"));

    using Failure = VaultStore::SummaryAppendFailure;
    // Text made of blanks alone counts as an empty summary.
    EXPECT_EQ(vault.store->appendMeetingSummary(meeting, summary("  ")).failure->kind, Failure::Kind::emptySummary);
    auto lonely = vault.store->beginMemo(Kind::voiceMemo, noteStart.addingSeconds(9), testing::recordingID(9), "");
    // The locator answers that there is no note at all, so the failure comes from the missing note
    // and not from a search that found nothing.
    vault.store->setNoteLocator([](const VoiceMemoSession&) { return VaultStore::NoteLocation::nowhere(); });
    const auto none = vault.store->appendMeetingSummary(lonely, summary("x"));
    EXPECT_EQ(none.failure, (Failure{Failure::Kind::noNote, {}, {}}));
    EXPECT_EQ(none.failure->description(), "the recording has no note");
    // Linking does not require the note to exist. The dangling path then gives a different failure
    // from having no note, and its description names the path.
    lonely = vault.store->linkNote("Gone.md", lonely);
    EXPECT_EQ(vault.store->appendMeetingSummary(lonely, summary("x")).failure->description(),
              "the note at Gone.md is not in the vault \u2014 renamed, moved, or deleted");
    EXPECT_EQ(lonely.memo.summary, std::nullopt);
    // The summary is kept even though no note could take it: it is in the record on disk, while
    // the caller's lonely still lacks it. A caller that goes on needs the session from the result.
    EXPECT_TRUE(decodeVoiceMemo(readFile(lonely.metadataURL))->summary);
}

// noteSearchCount shows which way the note was found: it rises by one when the vault is searched
// and stays put when the locator settles the matter.
TEST(VaultStoreNotes, TheNoteIsFoundByLinkLocatorOrSearch) {
    NoteVault vault;
    auto session = vault.completedMemo(1);
    const std::string source = MemoMarkdownRenderer::sourceRecordingPath(session.directoryURL, vault.root());
    const auto transcribed = [&](std::string_view words) {
        session = vault.store->complete(session, words, "e", std::nullopt, std::nullopt, std::nullopt);
    };
    // The user renamed the note: the link no longer leads to it.
    fs::rename(vault.path(session), vault.root() / "Renamed.md");
    // A decoy that mentions the same recording, but only as an embed in its text. The search has
    // to pick the renamed note and leave this one alone.
    writeFile(vault.root() / "Embeds.md", "Older note\n\n![[" + source + "/mic.aac]]\n");
    // Counts are compared with this baseline, because earlier steps may have searched already.
    const std::int64_t searches = vault.store->noteSearchCount();
    transcribed("Buy bread.");
    EXPECT_EQ(vault.store->noteSearchCount(), searches + 1);
    EXPECT_TRUE(readFile(vault.root() / "Renamed.md").ends_with("\nBuy bread.\n"));
    EXPECT_EQ(readFile(vault.root() / "Embeds.md").find("bread"), std::string::npos);

    // One answer is used up by each complete, in this order. A fourth call would run past the end,
    // which is why the number of calls is checked to be 3.
    std::vector<VaultStore::NoteLocation> answers{VaultStore::NoteLocation::nowhere(),
                                                  VaultStore::NoteLocation::unknown(),
                                                  VaultStore::NoteLocation::at("Renamed.md")};
    std::size_t asked = 0;
    vault.store->setNoteLocator([&](const VoiceMemoSession&) {
        // The locator runs outside the store's turn, so it may use the store.
        EXPECT_GE(vault.store->noteSearchCount(), 1);
        return answers[asked++];
    });
    transcribed("Buy cheese.");  // nowhere: no search, no note
    EXPECT_EQ(vault.store->noteSearchCount(), searches + 1);
    // The record has moved on to "Buy cheese." while the note still says "Buy bread." That gap is
    // why the search in the next step finds the note and still does not refresh it.
    EXPECT_TRUE(readFile(vault.root() / "Renamed.md").ends_with("\nBuy bread.\n"));
    transcribed("Buy eggs.");  // unknown: searched, but the note no longer shows what the store last wrote
    EXPECT_EQ(vault.store->noteSearchCount(), searches + 2);
    EXPECT_TRUE(readFile(vault.root() / "Renamed.md").ends_with("\nBuy bread.\n"));
    transcribed("Buy eggs.");  // at: the note is taken as named, unread by the lookup
    EXPECT_EQ(asked, 3u);
    EXPECT_EQ(vault.store->noteSearchCount(), searches + 2);
}

// The same note goes through writing, repeating, declining and removing, and must end up byte for
// byte as it began.
TEST(VaultStoreNotes, MeetingPropertiesAreWrittenOnceAndRemovedAgain) {
    NoteVault vault;
    auto session = vault.completedMemo(1);
    const std::string front =
        "---\nsource_recording: " + MemoMarkdownRenderer::sourceRecordingPath(session.directoryURL, vault.root()) +
        "\n";
    // The rendered note is replaced by a minimal one whose text is fully known, so the checks can
    // compare exactly what goes in and what is left after removal.
    writeFile(vault.path(session), front + "---\nJust my text.\n");
    MeetingEvent event;
    event.title = "Sync";
    event.startedAt = noteStart;
    event.endedAt = noteStart.addingSeconds(600);
    const auto first = vault.store->setMeetingProperties(event, session, true);
    EXPECT_EQ(first.kind, Outcome::written);
    // The properties go in at the end of the front matter, after the existing key and before the
    // closing line.
    EXPECT_TRUE(vault.note(session).starts_with(front + "meeting: Sync\nmeeting_start: "));
    EXPECT_TRUE(vault.note(session).ends_with("---\nJust my text.\n"));
    // The same event again asks for what the note already says, so nothing is written.
    EXPECT_EQ(vault.store->setMeetingProperties(event, session, true).kind, Outcome::unchanged);
    event.title = "Other";
    // The title differs now, but with the flag false the properties already in the note stay as
    // they are.
    EXPECT_EQ(vault.store->setMeetingProperties(event, session, false).kind, Outcome::unchanged);
    // No event means removal. The note still carries "Sync", as the call before changed nothing.
    EXPECT_EQ(vault.store->setMeetingProperties(std::nullopt, session, true).kind, Outcome::written);
    EXPECT_EQ(vault.note(session), front + "---\nJust my text.\n");

    vault.store->setNoteLocator([](const VoiceMemoSession&) { return VaultStore::NoteLocation::nowhere(); });
    const auto bare =
        vault.store->beginMemo(Kind::voiceMemo, noteStart.addingSeconds(30), testing::recordingID(30), "");
    // This memo was begun but never completed, so it has no note; the outcome keeps that apart
    // from a note that needed no change.
    EXPECT_EQ(vault.store->setMeetingProperties(event, bare, true).kind, Outcome::noNote);
}

// A take lives inside a note that already exists. Embed, text and title may each be put in once,
// and repeating a step must not double anything.
TEST(VaultStoreNotes, TakesAreEmbeddedFilledAndTitledOnce) {
    NoteVault vault;
    writeFile(vault.root() / "Journal.md", "Morning pages\n");
    const auto take = vault.store->beginTake("Journal.md", noteStart, testing::recordingID(1));
    EXPECT_EQ(take.memo.origin, VoiceMemo::Origin::take);
    // The closing brackets are left off on purpose: a title is later inserted between the path and
    // the brackets, so both forms can be built from this one string.
    const std::string embed =
        "![[" + MemoMarkdownRenderer::sourceRecordingPath(take.directoryURL, vault.root()) + "/mic.aac";
    ASSERT_TRUE(vault.store->insertTake(take, ""));
    // The repeat returns true although it writes nothing, so true means the embed is in the note.
    // completeTake and titleTake instead return false when their part is already there.
    ASSERT_TRUE(vault.store->insertTake(take, "ignored the second time"));
    EXPECT_EQ(readFile(vault.root() / "Journal.md"), "Morning pages\n\n" + embed + "]]\n");

    // The text is trimmed and set off by a blank line. The size given here leaves no trace in the
    // embed of this sound file.
    EXPECT_TRUE(vault.store->completeTake(take, " Walked the dog. ", "1920x1080"));
    EXPECT_FALSE(vault.store->completeTake(take, "Walked the dog.", std::nullopt));
    EXPECT_EQ(readFile(vault.root() / "Journal.md"), "Morning pages\n\n" + embed + "]]\n\nWalked the dog.\n");
    // Square brackets and the bar are part of the embed syntax and would break the link, so "Dog
    // [walk] | park" becomes "Dog (walk) - park".
    EXPECT_TRUE(vault.store->titleTake(take, "Dog [walk] | park"));
    EXPECT_FALSE(vault.store->titleTake(take, "Another"));
    EXPECT_EQ(readFile(vault.root() / "Journal.md"),
              "Morning pages\n\n" + embed + "|Dog (walk) - park]]\n\nWalked the dog.\n");
}

TEST(VaultStoreNotes, SharedRecordingsAreAdoptedAndTheirTextAppendedOnce) {
    NoteVault vault;
    writeFile(vault.root() / "Capture.md", "A shared link");
    TemporaryDirectory outside;
    writeFile(outside.path() / "context.aac", "AUDIO");
    // No duration is passed and the five bytes are not real audio, so the record below shows a
    // duration of 0.
    auto session = vault.store->adoptSharedRecording(outside.path() / "context.aac", std::nullopt, "Capture.md",
                                                     noteStart, testing::recordingID(1));
    // The file is moved, not copied: the source is gone once the vault has it.
    EXPECT_FALSE(fs::exists(outside.path() / "context.aac"));
    EXPECT_EQ(readFile(session.audioURL), "AUDIO");
    // There is nothing left to record, so an adopted session starts out as transcribing.
    EXPECT_EQ(session.memo.status, Status::transcribing);
    EXPECT_EQ(session.memo.duration, 0);
    EXPECT_EQ(session.memo.origin, VoiceMemo::Origin::shareSheet);
    // The note had no front matter and gets one that points to the recording. Its body stays as it
    // was, even without a final newline.
    EXPECT_EQ(
        readFile(vault.root() / "Capture.md"),
        "---\nsource_recording: " + MemoMarkdownRenderer::sourceRecordingPath(session.directoryURL, vault.root()) +
            "\n---\n\nA shared link");
    EXPECT_EQ(readFile(session.metadataURL), encodeVoiceMemo(session.memo));

    session = vault.store->complete(session, "Worth reading.", "e", std::nullopt, std::nullopt, std::nullopt);
    ASSERT_TRUE(vault.store->appendSharedContext(session));
    // Repeating succeeds without adding the text again; the ending checked next holds it once,
    // after a blank line.
    ASSERT_TRUE(vault.store->appendSharedContext(session));
    EXPECT_TRUE(readFile(vault.root() / "Capture.md").ends_with("A shared link\n\nWorth reading.\n"));

    // Only a regular file is taken; nothing is made for anything else.
    const fs::path fifo = outside.path() / "pipe.aac";
    // Opening a pipe for reading can block until someone writes to it, so the store has to refuse
    // by file type rather than try to read.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_THROW(vault.store->adoptSharedRecording(fifo, 3.0, "Capture.md", noteStart, testing::recordingID(2)),
                 platform::FileError);
    // The count would be 3 if the refused pipe had left a folder behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(vault.root() / "Recordings"), fs::directory_iterator()),
              2);  // session + dictation
}

// Follows one request from the mark through routing and the linked chat to the answer, with a
// single note whose body shows the current state.
TEST(VaultStoreNotes, SpokenRequestsMakeOneNoteAndKeepItsStatusCurrent) {
    NoteVault vault;
    auto session = vault.store->beginMemo(Kind::voiceMemo, noteStart, testing::recordingID(1), "");
    session = vault.store->setSpokenRequest(true, session);
    // Marking twice leaves a plain default request, the same as marking once.
    session = vault.store->setSpokenRequest(true, session);
    EXPECT_EQ(session.memo.request, SpokenRequest{});
    session = vault.store->complete(session, "Draft an email to Ann.", "e", std::nullopt, std::nullopt, std::nullopt);
    // complete made no note for a request; routing it to a note does.
    session = vault.store->routeSpokenRequest(SpokenRequest::Route::note, session);
    ASSERT_TRUE(session.memo.notePath);
    const std::string path = *session.memo.notePath;
    // Routing again keeps the path, so no second note appears beside the first.
    session = vault.store->routeSpokenRequest(SpokenRequest::Route::note, session);
    EXPECT_EQ(session.memo.notePath, path);
    EXPECT_TRUE(vault.note(session).ends_with("---\n\n_Tovu is working on this…_\n"));

    session = vault.store->linkChat("Chats/Email.md", session);
    EXPECT_NE(vault.note(session).find("source_chat: Chats/Email.md\n"), std::string::npos);

    // The outcome is written through a NoteFile, and each call here looks it up anew, so the store
    // starts from the text the previous call left.
    const auto edit =
        vault.store->writeSpokenRequestOutcome(SpokenRequest::State::unanswered, std::nullopt, vault.noteFile(path));
    ASSERT_TRUE(edit);
    EXPECT_TRUE(vault.note(session).ends_with("---\n\n_Not answered yet. Open the chat below to try again._\n"));
    // The note already shows this state, so there is no edit to return.
    EXPECT_FALSE(
        vault.store->writeSpokenRequestOutcome(SpokenRequest::State::unanswered, std::nullopt, vault.noteFile(path)));
    ASSERT_TRUE(
        vault.store->writeSpokenRequestOutcome(SpokenRequest::State::answered, "Dear Ann,", vault.noteFile(path)));
    // The answer takes the place of the status line instead of being added below it.
    EXPECT_TRUE(vault.note(session).ends_with("---\n\nDear Ann,\n"));

    session = vault.store->setSpokenRequest(false, session);
    EXPECT_FALSE(decodeVoiceMemo(readFile(session.metadataURL))->request);
}

TEST(VaultStoreNotes, DiscardDeletesOnlyAnUntouchedNote) {
    // Both runs differ in one outside edit only, so the fate of the note can be put down to that
    // edit.
    for (const bool edited : {false, true}) {
        NoteVault vault;
        auto meeting = vault.store->beginMemo(Kind::meeting, noteStart, testing::recordingID(1), "");
        MeetingEvent event;
        event.title = "Sync";
        // Meeting properties written into the note are no edit of the user's.
        EXPECT_EQ(vault.store->setMeetingProperties(event, meeting, true).kind, Outcome::written);
        if (edited) editFromOutside(vault.path(meeting), "Mine.\n");
        // The path is taken before discard, so the file can still be checked once the recording is
        // gone.
        const fs::path note = vault.path(meeting);
        vault.store->discard(meeting);
        // The recording's folder goes in both runs; only the note depends on the edit.
        EXPECT_FALSE(fs::exists(meeting.directoryURL));
        EXPECT_EQ(fs::exists(note), edited);
        // Already gone: no error.
        vault.store->discard(meeting);
    }
    NoteVault vault;
    auto nested = vault.completedMemo(1);
    fs::create_directories(nested.directoryURL / "inner");
    // This session points one level below a recording but carries the real memo, whose note is
    // untouched and could be deleted. The folder must be refused before anything is removed, as
    // the checks on folder and note show.
    const VoiceMemoSession deep(nested.directoryURL / "inner", nested.memo, vault.root());
    EXPECT_THROW(vault.store->discard(deep), VaultStore::VaultError);
    EXPECT_TRUE(fs::exists(nested.directoryURL / "inner"));
    EXPECT_TRUE(fs::exists(vault.path(nested)));
}

}  // namespace
}  // namespace tovu
