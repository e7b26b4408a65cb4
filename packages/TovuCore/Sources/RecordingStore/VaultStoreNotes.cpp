/*
 * Connects recordings with their notes: it creates a note for a session, finds the note a session
 * owns and rewrites that note's text. ownedNoteLocked looks first at the stored path, then asks
 * the locator, then searches the notes. Rewrites read the text, work out the new one and pass both
 * to replaceNoteText, which refuses if the file no longer holds the text they started from.
 * Sessions are not edited in place; a changed memo is copied into a new session and saved. Methods
 * that take the lock by reference need it held on entry, and it may be released for a while
 * inside.
 */
#include "TovuCore/RecordingStore/VaultStore.h"

#include "TovuCore/Diagnostics/TovuLog.h"
#include "TovuCore/NoteStore/NoteStore.h"
#include "TovuCore/Notes/EditableNoteDocument.h"
#include "TovuCore/Notes/NoteDocument.h"
#include "TovuCore/Notes/NoteFileName.h"
#include "TovuCore/Notes/NoteProvenance.h"
#include "TovuCore/Notes/RecordingReference.h"
#include "TovuCore/Recording/MemoMarkdownRenderer.h"
#include "TovuCore/Recording/VoiceMemoTitle.h"
#include "TovuPlatform/text/CaseMapping.h"
#include "TovuPlatform/text/Utf.h"

#include <algorithm>

namespace tovu {

namespace {

// How far before a recording's start the note search looks.
constexpr double noteSearchLeadSeconds = 600;
// How often editNote reads the note and tries again before it leaves a note alone that keeps
// changing.
constexpr int noteEditRounds = 3;

// Compares normalized keys, not the raw front matter text. A note without a recording path matches
// nothing.
bool names(const NoteFrontMatter& frontMatter, std::string_view key) {
    const auto source = NoteProvenance(frontMatter).recordingPath;
    return source && RecordingReference::key(*source) == key;
}

}  // namespace

std::string VaultStore::SummaryAppendFailure::description() const {
    switch (kind) {
        case Kind::noteNotListed:
            return "the note at " + path + " is not in the vault \u2014 renamed, moved, or deleted";
        case Kind::noteUnreadable:
            return "the note at " + path + " could not be read: " + reason;
        case Kind::noNote:
            return "the recording has no note";
        // Leaves the switch for the return below, so the function also ends in a return for a
        // value outside the cases.
        case Kind::emptySummary:
            break;
    }
    return "the summary had no text in it";
}

// pointNoteLocked writes this value into notes and refers searches note bodies for it, so both
// must keep using the same form.
std::string VaultStore::sourcePath(const VoiceMemoSession& session) const {
    return MemoMarkdownRenderer::sourceRecordingPath(session.directoryURL, rootURL_);
}

std::string VaultStore::renderedNote(const VoiceMemoSession& session) const {
    return MemoMarkdownRenderer::renderEditableNote(session.memo, sourcePath(session));
}

// Only builds the value; the caller has to pass it to saveLocked for the change to reach the disk.
VoiceMemoSession VaultStore::rebuilt(const VoiceMemoSession& session, VoiceMemo memo) const {
    return VoiceMemoSession(session.directoryURL, std::move(memo), rootURL_);
}

// Loads the layout from the vault on each call instead of using layout_. The memo's own noteFolder
// counts only for voice memos, with an empty string standing in when it is unset.
std::string VaultStore::folderForNote(const VoiceMemo& memo) const {
    const VaultLayout layout = VaultLayout::load(rootURL_);
    const VoiceMemo::Kind kind = memo.effectiveKind();
    if (kind == VoiceMemo::Kind::voiceMemo) {
        return layout.folderForNewNote(NewNoteFolder::voiceMemos, memo.noteFolder.value_or(std::string()));
    }
    return layout.folderForNewNote(kind);
}

NoteFile VaultStore::createNoteLocked(const VoiceMemo& memo, const VoiceMemoSession& session, std::string_view folder) {
    return notes_.create(NoteFileName::defaultTitle(memo),
                         MemoMarkdownRenderer::renderEditableNote(memo, sourcePath(session)), folder);
}

// The note comes first because the record has to store the relative path that the created note
// reports.
std::pair<NoteFile, VoiceMemoSession> VaultStore::createLinkedNoteLocked(const VoiceMemoSession& session,
                                                                         std::string_view folder) {
    NoteFile note = createNoteLocked(session.memo, session, folder);
    VoiceMemo linked = session.memo;
    linked.notePath = note.relativePath;
    VoiceMemoSession withNote = rebuilt(session, std::move(linked));
    saveLocked(withNote, false);
    return {std::move(note), std::move(withNote)};
}

// The note path and origin are filled in after the recording has begun, so they need a save of
// their own before the session is returned.
VoiceMemoSession VaultStore::beginForNoteLocked(std::unique_lock<std::mutex>& lock, std::string_view notePath,
                                                VoiceMemo::Origin origin, Date start, const platform::Uuid& id) {
    const VoiceMemoSession begun = beginMemoLocked(lock, VoiceMemo::Kind::voiceMemo, start, id, "");
    VoiceMemo memo = begun.memo;
    memo.notePath = std::string(notePath);
    memo.origin = origin;
    VoiceMemoSession session = rebuilt(begun, std::move(memo));
    saveLocked(session, false);
    return session;
}

// A nullopt path clears the link. The memo is saved as the caller passed it, so its other fields
// overwrite what the record holds.
VoiceMemoSession VaultStore::linkNote(const std::optional<std::string>& path, const VoiceMemoSession& session) {
    std::lock_guard lock(mutex_);
    VoiceMemo memo = session.memo;
    memo.notePath = path;
    VoiceMemoSession linked = rebuilt(session, std::move(memo));
    saveLocked(linked, false);
    return linked;
}

void VaultStore::setNoteLocator(NoteLocator locator) {
    std::lock_guard lock(mutex_);
    // Held by shared pointer so that ownedNoteLocked can keep its own reference while it runs the
    // locator unlocked, even if another thread replaces the locator meanwhile. An empty locator
    // turns the lookup off.
    locateNote_ = locator ? std::make_shared<const NoteLocator>(std::move(locator)) : nullptr;
}

std::int64_t VaultStore::noteSearchCount() const {
    std::lock_guard lock(mutex_);
    return noteSearchCount_;
}

// refreshNoteLocked reads notes with mutex_ held, so the hook must not call a method that takes
// it.
void VaultStore::setAfterNoteRead(std::function<void(const NoteFile&)> hook) {
    std::lock_guard lock(mutex_);
    afterNoteRead_ = std::move(hook);
}

// With no file at the path the answer is nullopt at once. pointNoteLocked relies on that to do
// nothing for a note that is gone.
std::optional<NoteFile> VaultStore::existingNote(std::string_view path) {
    if (!NoteStore::fileExists(rootURL_ / std::string(path))) return std::nullopt;
    if (auto note = notes_.noteAtRelativePath(path)) return note;
    // There is a file, but it is no note the store may reach: say why.
    return notes_.noteAt(rootURL_ / std::string(path));
}

// In throwing mode the original exception passes on, so a returned value is always set and
// editNote can dereference it unchecked. The hook runs only after a successful read and outside
// the try block, so its own exceptions reach the caller in both modes.
std::optional<std::string> VaultStore::readNote(const NoteFile& note, Read mode) {
    std::optional<std::string> text;
    try {
        text = notes_.read(note);
    } catch (const std::exception&) {
        if (mode == Read::throwing) throw;
        return std::nullopt;
    }
    if (afterNoteRead_) afterNoteRead_(note);
    return text;
}

// Returns false, with nothing written, when the note cannot be read or no longer equals the
// expected text. Errors from the write itself are not caught here.
bool VaultStore::replaceNoteText(const NoteFile& note, std::string_view expected, std::string_view text,
                                 std::optional<VersionCause> cause) {
    std::string onDisk;
    try {
        onDisk = notes_.read(note);
    } catch (const std::exception&) {
        return false;
    }
    if (onDisk != expected) return false;
    // A change that lands after this read is caught by the guarded write, which keeps it in a
    // conflict copy beside the note; the note holds `text` either way.
    const WriteOutcome outcome = notes_.write(text, note, expected, cause);
    if (outcome.kind == WriteOutcome::Kind::wroteOverExternalChange) {
        TovuLog::vault().error("A recording's note changed while it was rewritten; the other text is in {}",
                               platform::privateValue(outcome.conflictCopy));
    }
    return true;
}

// Returns nullopt when the edit declines or every round found the note changed; otherwise the flag
// tells whether the file was written. The callback can run once per round, each time on freshly
// read text, so it must not count on being called once. An unreadable note throws.
std::optional<VaultStore::NoteEditOutcome> VaultStore::editNote(
    const NoteFile& note, const std::function<std::optional<NoteSummaryEdit>(std::u16string_view)>& edit,
    std::optional<VersionCause> cause) {
    for (int round = 0; round < noteEditRounds; ++round) {
        const std::string text = *readNote(note, Read::throwing);
        const std::u16string wide = platform::toUTF16(text);
        const auto change = edit(wide);
        if (!change) return std::nullopt;
        const std::u16string changed = change->applied(wide);
        // An edit that leaves the text as it was ends here without a write, yet still reports what
        // it holds as written.
        if (changed == wide) return NoteEditOutcome{false, change->written};
        if (replaceNoteText(note, text, platform::toUTF8(changed), cause))
            return NoteEditOutcome{true, change->written};
    }
    TovuLog::vault().info("Left a recording's note alone that kept changing: {}",
                          platform::privateValue(note.relativePath));
    return std::nullopt;
}

bool VaultStore::refers(std::string_view text, const VoiceMemoSession& session) const {
    const EditableNoteDocument document(text);
    if (names(document.frontMatter, RecordingReference::key(session.directoryURL, rootURL_))) return true;
    // Finds an embed of a file in the recording's folder, ignoring case. The closing slash
    // matters: for a source path Memos/A it accepts an embed of Memos/A/x but not one of
    // Memos/AB/x.
    return platform::lowercased(document.body).find(platform::lowercased("![[" + sourcePath(session) + "/")) !=
           std::string::npos;
}

std::optional<NoteFile> VaultStore::ownedNoteLocked(std::unique_lock<std::mutex>& lock,
                                                    const VoiceMemoSession& session) {
    const VoiceMemo& memo = session.memo;
    if (memo.notePath) {
        if (auto note = notes_.noteAtRelativePath(*memo.notePath)) {
            // While the recording runs or is transcribed, and for a take, the stored path is
            // enough. In other cases the note's text must refer to the recording, or the search
            // goes on below.
            const bool inProgress =
                memo.status == VoiceMemo::Status::recording || memo.status == VoiceMemo::Status::transcribing;
            if (inProgress || memo.origin == VoiceMemo::Origin::take) return note;
            if (const auto text = readNote(*note, Read::quiet); text && refers(*text, session)) return note;
        }
    }
    if (const auto locator = locateNote_) {
        // The locator runs without the lock, so other threads can use the store meanwhile and
        // state read earlier may have changed. Its exceptions are caught so that the lock is taken
        // again before returning, as callers expect.
        lock.unlock();
        NoteLocation where = NoteLocation::unknown();
        try {
            where = (*locator)(session);
        } catch (const std::exception& error) {
            TovuLog::vault().error("The note locator failed: {}", platform::privateValue(std::string(error.what())));
        }
        lock.lock();
        // An answer of at or nowhere is final, even when the store has no note at the given path.
        // Only unknown, which also stands after a failed locator, leads to the full search.
        if (where.kind == NoteLocation::Kind::at) return notes_.noteAtRelativePath(where.path);
        if (where.kind == NoteLocation::Kind::nowhere) return std::nullopt;
    }
    ++noteSearchCount_;
    return noteNamingLocked(session);
}

// A note that names the recording in its front matter beats one that merely embeds its files, even
// if the latter is older. Unreadable notes are passed over, and a failed listing gives nullopt.
std::optional<NoteFile> VaultStore::noteNamingLocked(const VoiceMemoSession& session) {
    const Date cutOff = session.memo.createdAt.addingSeconds(-noteSearchLeadSeconds);
    const bool isTake = session.memo.origin == VoiceMemo::Origin::take;
    std::vector<NoteFile> candidates;
    try {
        for (NoteFile& note : notes_.listNotes(false)) {
            // A take can belong to a note older than itself, so its notes are filtered by change
            // time. For a recording made at 12:00 the limit is 11:50: a note created at 11:40 and
            // changed at 12:05 stays in for a take but drops out otherwise.
            if ((isTake ? note.modifiedAt : note.createdAt) >= cutOff) candidates.push_back(std::move(note));
        }
    } catch (const std::exception&) {
        return std::nullopt;
    }
    // Oldest first, so the earliest created note wins among several that name the recording.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const NoteFile& a, const NoteFile& b) { return a.createdAt < b.createdAt; });
    const std::string key = RecordingReference::key(session.directoryURL, rootURL_);
    std::optional<NoteFile> fallback;
    for (const NoteFile& note : candidates) {
        std::string text;
        try {
            text = notes_.read(note);
        } catch (const std::exception&) {
            continue;
        }
        if (names(EditableNoteDocument::frontMatterOf(text), key)) return note;
        if (!fallback && refers(text, session)) fallback = note;
    }
    return fallback;
}

std::optional<NoteFile> VaultStore::refreshNote(const VoiceMemoSession& session, std::string_view expected) {
    // A unique_lock, because ownedNoteLocked has to release it around the locator.
    std::unique_lock lock(mutex_);
    return refreshNoteLocked(lock, session, expected);
}

// Rewrites the note only if it still holds the expected text, so a user's edits are left alone.
// Nullopt means no note was found, it could not be read or it was edited; the note is also
// returned when no rewrite was needed or the rewrite failed.
std::optional<NoteFile> VaultStore::refreshNoteLocked(std::unique_lock<std::mutex>& lock,
                                                      const VoiceMemoSession& session, std::string_view expected) {
    auto note = ownedNoteLocked(lock, session);
    if (!note) return std::nullopt;
    const auto text = readNote(*note, Read::quiet);
    if (!text) return std::nullopt;
    if (*text != expected) {
        // A note made before it carried its type line still counts as untouched.
        const VoiceMemo::Kind kind = session.memo.effectiveKind();
        if (kind != VoiceMemo::Kind::voiceMemo && kind != VoiceMemo::Kind::meeting) return std::nullopt;
        // If the expected text has the lines "type: meeting" and "title: A" and the note has only
        // "title: A", removing the first type line makes them equal and the note is refreshed.
        const std::string_view line = kind == VoiceMemo::Kind::meeting ? "type: meeting\n" : "type: voice-memo\n";
        std::string shortened(expected);
        const std::size_t at = shortened.find(line);
        if (at == std::string::npos) return std::nullopt;
        shortened.erase(at, line.size());
        if (*text != shortened) return std::nullopt;
    }
    const std::string rendering = renderedNote(session);
    if (rendering == *text) return note;
    try {
        // Compares against the text just read, not the expected one, since the two differ when the
        // type line was absent. The result is ignored: a note that changed in the meantime simply
        // stays as it is.
        replaceNoteText(*note, *text, rendering, VersionCause::generated);
    } catch (const std::exception& error) {
        TovuLog::vault().error("Could not refresh a recording's note: {}",
                               platform::privateValue(std::string(error.what())));
    }
    return note;
}

void VaultStore::pointNoteLocked(std::string_view path, const VoiceMemoSession& session) {
    const auto note = existingNote(path);
    if (!note) return;
    const auto text = readNote(*note, Read::quiet);
    if (!text) return;
    std::string pointed;
    // With front matter present only the one key is set and the body is kept. Without it a new
    // block goes in front, so a note reading "Hello" gets the block, a blank line and then
    // "Hello".
    if (!NoteDocument::split(*text).frontMatter.empty()) {
        EditableNoteDocument document(*text);
        // A note that already names a recording keeps it.
        if (NoteProvenance(document.frontMatter).recordingPath) return;
        document.frontMatter =
            document.frontMatter.setting("source_recording", sourcePath(session), NoteFrontMatter::ValueKind::text);
        pointed = document.frontMatter.rendered() + document.body;
    } else {
        pointed = "---\nsource_recording: " + sourcePath(session) + "\n---\n\n" + *text;
    }
    // If the note changed since it was read, nothing is written and no second attempt is made.
    replaceNoteText(*note, *text, pointed, std::nullopt);
}

}  // namespace tovu
