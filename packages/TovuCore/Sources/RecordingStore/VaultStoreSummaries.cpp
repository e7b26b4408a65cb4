/*
 * Carries calendar events, speaker labels, summaries, spoken requests and takes into the saved
 * session, its note, or both. Methods that change a session work on a copy, save it and return it,
 * so callers must go on with the returned session. The session is saved before its note is
 * touched, which means a note that cannot be written does not undo the saved change. Notes change
 * in two ways: a whole new rendering goes in where the note still equals the old one, or editNote
 * runs a callback that works out an edit from the note's current text. The store's methods here
 * take mutex_ themselves, except applySummaryLocked, which needs it held, and summaryEdit, which
 * takes no lock.
 */
#include "TovuCore/RecordingStore/VaultStore.h"

#include "TovuCore/NoteStore/NoteStore.h"
#include "TovuCore/Notes/EditableNoteDocument.h"
#include "TovuCore/Notes/NoteFileName.h"
#include "TovuCore/Recording/MeetingFrontMatter.h"
#include "TovuCore/Recording/MemoMarkdownRenderer.h"
#include "TovuCore/Recording/NoteTake.h"
#include "TovuCore/Recording/TranscriptText.h"
#include "TovuPlatform/text/CharacterClasses.h"
#include "TovuPlatform/text/Utf.h"

namespace tovu {

namespace {

// The whole note replaced by `changed`, or nothing when it stays the same.
std::optional<NoteSummaryEdit> wholeNote(std::u16string_view note, std::u16string changed) {
    if (changed == note) return std::nullopt;
    // The range counts UTF-16 units, as do the texts: "abc" gives {0, 3}, while a single emoji
    // outside the basic plane gives {0, 2}.
    return NoteSummaryEdit{{0, note.size()}, std::move(changed), {}};
}

}  // namespace

// --- Meeting details ---

VoiceMemoSession VaultStore::updateCalendarEvent(const VoiceMemoSession& session,
                                                 const std::optional<MeetingEvent>& event) {
    std::lock_guard lock(mutex_);
    VoiceMemo memo = session.memo;
    // An empty event clears the stored one. The note's front matter is left alone here;
    // setMeetingProperties changes that.
    memo.calendarEvent = event;
    VoiceMemoSession changed = rebuilt(session, std::move(memo));
    saveLocked(changed, true);
    return changed;
}

VaultStore::MeetingPropertiesOutcome VaultStore::setMeetingProperties(const std::optional<MeetingEvent>& event,
                                                                      const VoiceMemoSession& session,
                                                                      bool replacingExisting) {
    std::unique_lock lock(mutex_);
    const auto note = ownedNoteLocked(lock, session);
    if (!note) return {MeetingPropertiesOutcomeKind::noNote, std::nullopt};
    const auto outcome = editNote(
        *note,
        [&](std::u16string_view text) -> std::optional<NoteSummaryEdit> {
            // Edits work on UTF-16 and the document on UTF-8, so the text is converted here and
            // back again below.
            EditableNoteDocument document(platform::toUTF8(text));
            // This comes before the event is looked at: without replacingExisting, even an empty
            // event does not remove a meeting already in the note.
            if (!replacingExisting && MeetingFrontMatter::hasMeeting(document.frontMatter)) return std::nullopt;
            document.frontMatter =
                event ? MeetingFrontMatter::applying(*event, document.frontMatter, platform::TimeZone::current())
                      : MeetingFrontMatter::removing(document.frontMatter);
            return wholeNote(text, platform::toUTF16(document.rendered()));
        },
        std::nullopt);
    // Unchanged stands both for an edit that gave no outcome and for one that wrote nothing; the
    // caller cannot tell them apart.
    if (!outcome || !outcome->wrote) return {MeetingPropertiesOutcomeKind::unchanged, std::nullopt};
    return {MeetingPropertiesOutcomeKind::written, note};
}

// --- Summaries and speaker labels ---

VoiceMemoSession VaultStore::applySummaryLocked(const VoiceMemoSession& session, const VoiceMemo::Summary& summary) {
    VoiceMemoSession changed = session;
    changed.memo.summary = summary;
    // A copy of the labels in force when the summary is stored. updateSpeakerLabels later changes
    // speakerLabels but not this copy, so the two can differ. A session without labels stores an
    // empty set.
    changed.memo.summarySpeakerLabels =
        SpeakerAttributor::cleanedLabels(session.memo.speakerLabels.value_or(SpeakerLabels{}));
    saveLocked(changed, true);
    return changed;
}

VoiceMemoSession VaultStore::updateSpeakerLabels(const VoiceMemoSession& session,
                                                 const std::map<std::string, std::string>& labels,
                                                 const std::optional<SpeakerDirectory::Recognition>& recognition) {
    std::unique_lock lock(mutex_);
    // Must come from the session as passed in: below, the note is rewritten if it still equals
    // this text exactly.
    const std::string before = renderedNote(session);
    VoiceMemo memo = session.memo;
    SpeakerLabels cleaned = SpeakerAttributor::cleanedLabels(labels);
    // Labels that cleaning leaves empty are stored as no labels, not as an empty map.
    memo.speakerLabels = cleaned.empty() ? std::nullopt : std::optional(std::move(cleaned));
    // Three cases: no recognition keeps the stored one, a recognition with matches or rejections
    // replaces it, and one with neither clears it.
    if (recognition) {
        const bool holdsAny = !recognition->matched.empty() || !recognition->rejected.empty();
        memo.speakerRecognition = holdsAny ? recognition : std::optional<SpeakerDirectory::Recognition>();
    }
    VoiceMemoSession changed = rebuilt(session, std::move(memo));
    saveLocked(changed, true);
    // A meeting's note holds its summary, which new names do not change.
    if (changed.memo.effectiveKind() == VoiceMemo::Kind::meeting) return changed;
    const auto note = ownedNoteLocked(lock, changed);
    if (!note) return changed;
    const auto text = readNote(*note, Read::quiet);
    // Any difference from the old rendering, even one character, keeps the note as it is. The new
    // labels are already saved in the session.
    if (!text || *text != before) return changed;
    const std::string rendering = renderedNote(changed);
    if (rendering != *text) replaceNoteText(*note, *text, rendering, std::nullopt);
    return changed;
}

VaultStore::SummaryNoteResult VaultStore::applySummaryRewritingNote(const VoiceMemoSession& session,
                                                                    const VoiceMemo::Summary& summary,
                                                                    bool creatingMissingNote) {
    std::unique_lock lock(mutex_);
    // Taken before the summary is applied; afterwards the old text could no longer be rendered
    // from the changed session.
    const std::string before = renderedNote(session);
    const VoiceMemoSession changed = applySummaryLocked(session, summary);
    if (const auto note = ownedNoteLocked(lock, changed)) {
        const auto text = readNote(*note, Read::quiet);
        // A note that was edited or could not be read is kept. The result then carries the session
        // with its summary but no note, which tells the caller that the note lacks it.
        if (!text || *text != before) return {changed, std::nullopt};
        const std::string rendering = renderedNote(changed);
        // A rendering equal to the note counts as success without a write.
        if (rendering == *text || replaceNoteText(*note, *text, rendering, VersionCause::generated))
            return {changed, note};
        return {changed, std::nullopt};
    }
    const VoiceMemo::Kind kind = changed.memo.effectiveKind();
    // Reached when the session has no note of its own. Other kinds get none even when the caller
    // asks for one.
    if (!creatingMissingNote || (kind != VoiceMemo::Kind::voiceMemo && kind != VoiceMemo::Kind::meeting)) {
        return {changed, std::nullopt};
    }
    // Creating the note also yields a session linked to it. That one is returned, since changed
    // does not know the new note.
    auto [created, withNote] = createLinkedNoteLocked(changed, folderForNote(changed.memo));
    return {std::move(withNote), std::move(created)};
}

std::optional<NoteSummaryEdit> VaultStore::summaryEdit(const VoiceMemoSession& session, std::u16string_view noteText,
                                                       std::string_view summaryText,
                                                       const std::filesystem::path& rootURL) {
    // Checked before the kind, so a take that also counts as a meeting still gets its summary
    // placed by NoteTake.
    if (session.memo.origin == VoiceMemo::Origin::take) {
        return NoteTake::fromSession(session, rootURL).summaryInsertion(noteText, summaryText);
    }
    if (session.memo.effectiveKind() == VoiceMemo::Kind::meeting) {
        // A meeting's summary is replaced, so summarizing again does not stack up copies, whereas
        // the last case appends.
        return NoteSummaryEdit::replacingMeetingSummary(noteText, platform::toUTF16(summaryText));
    }
    return NoteSummaryEdit::appending(platform::toUTF16(summaryText), noteText);
}

VaultStore::SummaryEditResult VaultStore::addSummaryToNote(const VoiceMemoSession& session,
                                                           const VoiceMemo::Summary& summary, const NoteFile& note) {
    std::lock_guard lock(mutex_);
    const VoiceMemoSession changed = applySummaryLocked(session, summary);
    // The note is the one the caller names, with no check that the session owns it. The edit is
    // worked out by summaryEdit, which can run under mutex_ because it does not lock.
    const auto outcome = editNote(
        note, [&](std::u16string_view text) { return summaryEdit(changed, text, summary.text, rootURL_); },
        VersionCause::generated);
    // The summary is saved even when the note could not be edited, so the changed session is
    // returned either way.
    if (!outcome) return {changed, std::nullopt, std::nullopt};
    return {changed, note, outcome->written};
}

std::pair<VoiceMemoSession, NoteFile> VaultStore::createNote(const VoiceMemoSession& session,
                                                             const VoiceMemo::Summary& summary) {
    std::lock_guard lock(mutex_);
    const VoiceMemoSession saved = applySummaryLocked(session, summary);
    // This copy shapes the new note and is not itself saved here. The session returned keeps its
    // own kind and origin.
    VoiceMemo copy = saved.memo;
    // Narrowed to two kinds: a meeting stays a meeting and anything else becomes a voice memo. The
    // folder below is chosen by this narrowed kind.
    copy.kind =
        saved.memo.effectiveKind() == VoiceMemo::Kind::meeting ? VoiceMemo::Kind::meeting : VoiceMemo::Kind::voiceMemo;
    copy.origin.reset();
    const NoteFile note = createNoteLocked(copy, saved, VaultLayout::load(rootURL_).folderForNewNote(*copy.kind));
    return {saved, note};
}

VaultStore::MeetingSummaryResult VaultStore::appendMeetingSummary(const VoiceMemoSession& session,
                                                                  const VoiceMemo::Summary& summary) {
    using Failure = SummaryAppendFailure;
    std::unique_lock lock(mutex_);
    // Saved before any check on the note, so each failure below still returns a session that holds
    // the summary.
    const VoiceMemoSession changed = applySummaryLocked(session, summary);
    const auto note = ownedNoteLocked(lock, changed);
    if (!note) {
        // A memo that names a note which is not found as its own reports that path; a memo that
        // names none reports noNote.
        if (changed.memo.notePath)
            return {changed, std::nullopt, Failure{Failure::Kind::noteNotListed, *changed.memo.notePath, {}}};
        return {changed, std::nullopt, Failure{Failure::Kind::noNote, {}, {}}};
    }
    try {
        // Read for the exception alone, the text being dropped: it supplies the error message for
        // the failure, which an empty outcome from editNote would not carry.
        readNote(*note, Read::throwing);
    } catch (const std::exception& error) {
        return {changed, std::nullopt, Failure{Failure::Kind::noteUnreadable, note->relativePath, error.what()}};
    }
    const std::u16string summaryText = platform::toUTF16(summary.text);
    // Tested on the rendered section, the form that would go into the note, so that a summary with
    // nothing to show gets its own failure.
    if (MemoMarkdownRenderer::meetingSummarySection(summaryText).empty()) {
        return {changed, std::nullopt, Failure{Failure::Kind::emptySummary, {}, {}}};
    }
    const auto outcome = editNote(
        *note,
        [&](std::u16string_view text) -> std::optional<NoteSummaryEdit> {
            const auto edit = MemoMarkdownRenderer::meetingSummaryEdit(text, summaryText);
            if (!edit) return std::nullopt;
            return NoteSummaryEdit{edit->range, edit->replacement, {}};
        },
        VersionCause::generated);
    // Neither a note nor a failure is set here, so callers must read both being empty as a note
    // that was not written.
    if (!outcome) return {changed, std::nullopt, std::nullopt};
    // The outcome's wrote flag is not consulted: an edit that left the text alone still returns
    // the note.
    return {changed, note, std::nullopt};
}

// --- Spoken requests ---

VoiceMemoSession VaultStore::setSpokenRequest(bool isRequest, const VoiceMemoSession& session) {
    std::lock_guard lock(mutex_);
    // Without this, turning on a request that exists would replace it with a blank one and lose
    // its route, state and chat path.
    if (isRequest == session.memo.request.has_value()) return session;
    VoiceMemo memo = session.memo;
    // Turning the request off drops everything it held; turning it on again starts from defaults.
    memo.request = isRequest ? std::optional(SpokenRequest{}) : std::nullopt;
    VoiceMemoSession changed = rebuilt(session, std::move(memo));
    saveLocked(changed, false);
    return changed;
}

VoiceMemoSession VaultStore::routeSpokenRequest(SpokenRequest::Route route, const VoiceMemoSession& session) {
    std::lock_guard lock(mutex_);
    if (!session.memo.request) return session;
    VoiceMemo memo = session.memo;
    memo.request->route = route;
    VoiceMemoSession changed = rebuilt(session, std::move(memo));
    saveLocked(changed, true);
    // A request routed to chat gets no note, and a memo that already names one gets no second.
    if (route == SpokenRequest::Route::chat || changed.memo.notePath) return changed;
    return createLinkedNoteLocked(changed, folderForNote(changed.memo)).second;
}

VoiceMemoSession VaultStore::linkChat(std::string_view chatPath, const VoiceMemoSession& session) {
    std::unique_lock lock(mutex_);
    if (!session.memo.request) return session;
    // Rendered while the memo still lacks the new chat path, as refreshNoteLocked takes the
    // earlier text to go with the changed session.
    const std::string before = renderedNote(session);
    VoiceMemo memo = session.memo;
    memo.request->chatPath = std::string(chatPath);
    VoiceMemoSession changed = rebuilt(session, std::move(memo));
    saveLocked(changed, true);
    refreshNoteLocked(lock, changed, before);
    return changed;
}

VoiceMemoSession VaultStore::recordSpokenRequest(SpokenRequest::State state,
                                                 const std::optional<VoiceMemo::Summary>& answer,
                                                 const VoiceMemoSession& session, bool rewritesUntouchedNote) {
    std::unique_lock lock(mutex_);
    if (!session.memo.request) return session;
    const std::string before = renderedNote(session);
    VoiceMemo memo = session.memo;
    memo.request->state = state;
    // No answer means keep what is there: a state change alone does not erase an earlier summary.
    if (answer) memo.summary = answer;
    VoiceMemoSession changed = rebuilt(session, std::move(memo));
    saveLocked(changed, true);
    // With the flag off only the session changes, and the note stays as it was.
    if (rewritesUntouchedNote) refreshNoteLocked(lock, changed, before);
    return changed;
}

std::optional<VaultStore::NoteEdit> VaultStore::writeSpokenRequestOutcome(SpokenRequest::State state,
                                                                          const std::optional<std::string>& answer,
                                                                          const NoteFile& note) {
    std::lock_guard lock(mutex_);
    const auto outcome = editNote(
        note,
        [&](std::u16string_view text) {
            // An answered state without an answer falls through to the status edit, so the note
            // still shows the new state.
            if (state == SpokenRequest::State::answered && answer) return SpokenRequestNote::answerEdit(text, *answer);
            return SpokenRequestNote::statusEdit(text, state);
        },
        VersionCause::generated);
    // Empty covers both a failed edit and one that changed nothing; a result therefore means that
    // the note was written.
    if (!outcome || !outcome->wrote) return std::nullopt;
    return NoteEdit{note, outcome->written};
}

// --- Takes ---

VoiceMemoSession VaultStore::beginTake(std::string_view notePath, Date start, const platform::Uuid& id) {
    std::unique_lock lock(mutex_);
    // Unlike a shared recording, a take does not go through pointNoteLocked when it begins.
    return beginForNoteLocked(lock, notePath, VoiceMemo::Origin::take, start, id);
}

std::optional<NoteFile> VaultStore::insertTake(const VoiceMemoSession& session, std::string_view text) {
    std::unique_lock lock(mutex_);
    auto note = ownedNoteLocked(lock, session);
    if (!note) return std::nullopt;
    const NoteTake take = NoteTake::fromSession(session, rootURL_);
    editNote(
        *note,
        [&](std::u16string_view current) -> std::optional<NoteSummaryEdit> {
            // Checked against the text being edited, not an earlier reading, so a second call does
            // not insert the take twice.
            if (take.isPresent(current)) return std::nullopt;
            const NoteTextEdit edit = take.insertion(text, current, std::nullopt, std::nullopt);
            return NoteSummaryEdit{edit.range, edit.replacement, {}};
        },
        std::nullopt);
    // The edit's outcome is not looked at: a returned note says that the session's note was found,
    // not that text was written.
    return note;
}

bool VaultStore::completeTake(const VoiceMemoSession& session, std::string_view text,
                              const std::optional<std::string>& title) {
    std::unique_lock lock(mutex_);
    const auto note = ownedNoteLocked(lock, session);
    if (!note) return false;
    const NoteTake take = NoteTake::fromSession(session, rootURL_);
    const auto outcome = editNote(
        *note,
        [&](std::u16string_view current) {
            // Title and text are applied one after the other to this working copy, because the
            // title can shift the text's place. If it adds five units ahead of the take, a range
            // worked out on the original would be five too low. Both then reach the note in one
            // write.
            std::u16string changed(current);
            if (title) {
                if (const auto titled = take.titling(changed, *title)) changed = titled->applied(changed);
            }
            // Title and text are independent: when one finds no place in the note, the other is
            // still applied.
            if (const auto filled = take.textInsertion(changed, text)) changed = filled->applied(changed);
            return wholeNote(current, std::move(changed));
        },
        VersionCause::generated);
    return outcome && outcome->wrote;
}

bool VaultStore::titleTake(const VoiceMemoSession& session, std::string_view title) {
    std::unique_lock lock(mutex_);
    const auto note = ownedNoteLocked(lock, session);
    if (!note) return false;
    const NoteTake take = NoteTake::fromSession(session, rootURL_);
    const auto outcome = editNote(
        *note,
        [&](std::u16string_view current) -> std::optional<NoteSummaryEdit> {
            const auto edit = take.titling(current, title);
            if (!edit) return std::nullopt;
            return NoteSummaryEdit{edit->range, edit->replacement, {}};
        },
        std::nullopt);
    // False covers a failed edit as well as a title that led to no change.
    return outcome && outcome->wrote;
}

}  // namespace tovu
