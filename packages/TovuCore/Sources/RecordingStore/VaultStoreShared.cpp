/*
 * Starts sessions for recordings shared into a note, takes their audio into the session's folder,
 * adds a session's text to its note, and discards a session with its note and folder. The public
 * methods take mutex_, while those ending in Locked need it held already; mutex_ is a plain
 * std::mutex, so calling a public method under the lock would lock it twice. Note text is compared
 * with a fresh reading before it is replaced or deleted, because the user may be writing in the
 * same note.
 */
#include "TovuCore/RecordingStore/VaultStore.h"

#include "TovuCore/Diagnostics/TovuLog.h"
#include "TovuCore/NoteStore/NoteStore.h"
#include "TovuCore/Notes/EditableNoteDocument.h"
#include "TovuCore/Recording/MeetingFrontMatter.h"
#include "TovuCore/Recording/MemoMarkdownRenderer.h"
#include "TovuPlatform/fs/FileError.h"
#include "TovuPlatform/fs/PathText.h"
#include "TovuPlatform/text/CharacterClasses.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace tovu {

namespace {

namespace fs = std::filesystem;

// discard runs both the note and the session's rendering through this, so a note that differs only
// in its meeting properties still counts as untouched.
std::string withoutMeetingProperties(std::string_view text) {
    EditableNoteDocument document(text);
    document.frontMatter = MeetingFrontMatter::removing(document.frontMatter);
    return document.rendered();
}

// Besides LF and CR this knows the Unicode breaks next line, line separator and paragraph
// separator. Empty text gives false.
bool endsWithLineBreak(std::string_view text) {
    return text.ends_with('\n') || text.ends_with('\r') || text.ends_with("\u0085") || text.ends_with("\u2028") ||
           text.ends_with("\u2029");
}

// Moves the file over `target` in one rename; on another file system it is copied beside the
// target, made durable and renamed over it, and only then is the source removed.
void moveReplacing(const platform::BeneathRoot::Place& source, const platform::BeneathRoot::Place& target,
                   const platform::BeneathRoot::Place& staging) {
    try {
        source.replace(target);
        return;
    } catch (const platform::FileError& error) {
        // EXDEV is how rename reports two different file systems. Any other error ends the move
        // with nothing copied.
        if (error.errorNumber() != EXDEV) throw;
    }
    source.copyTree(staging);
    // From here a finished staging copy exists, so a failure has to remove it. The source is still
    // in place.
    try {
        const platform::FileDescriptor copy = staging.open(O_RDONLY);
        // The bytes must be on disk before the rename, or a crash could leave the target's name on
        // an incomplete file.
        if (::fsync(copy.get()) != 0) throw platform::FileError::fromErrno(errno, "sync", staging.path());
        staging.replace(target);
    } catch (...) {
        // A failed cleanup is swallowed so that the caller gets the error that stopped the move.
        try {
            staging.remove();
        } catch (const platform::FileError&) {
        }
        throw;
    }
    // The rename is made durable before the source goes; the other way round, a crash could lose
    // both names.
    target.syncFolder();
    source.remove();
}

}  // namespace

VoiceMemoSession VaultStore::beginSharedContextLocked(std::unique_lock<std::mutex>& lock, std::string_view notePath,
                                                      Date start, const platform::Uuid& id) {
    VoiceMemoSession session = beginForNoteLocked(lock, notePath, VoiceMemo::Origin::shareSheet, start, id);
    // Pointing the note needs the session that beginForNoteLocked returns, so it comes second.
    pointNoteLocked(notePath, session);
    return session;
}

VoiceMemoSession VaultStore::beginSharedContextMemo(std::string_view notePath, Date start, const platform::Uuid& id) {
    std::unique_lock lock(mutex_);
    return beginSharedContextLocked(lock, notePath, start, id);
}

VoiceMemoSession VaultStore::adoptSharedRecording(const fs::path& audio, std::optional<double> duration,
                                                  std::string_view notePath, Date start, const platform::Uuid& id) {
    // A bare file name has an empty parent path; made absolute first, it gets a real folder to
    // serve as the root below.
    const fs::path absoluteAudio = platform::standardizedPath(fs::absolute(audio));
    const platform::BeneathRoot sourceFolder(absoluteAudio.parent_path());
    const auto source = sourceFolder.place(absoluteAudio.filename().string());
    // Only a plain file is taken: a link could hand over something else, a FIFO would hang.
    if (source.info().kind != platform::ItemKind::regularFile) {
        // Thrown before the lock is taken and a session begun, so a refused file leaves the vault
        // unchanged.
        throw platform::FileError(platform::FileErrorCode::unreadable, absoluteAudio, 0,
                                  "The shared recording at " + absoluteAudio.string() + " is not a regular file.");
    }
    std::unique_lock lock(mutex_);
    const VoiceMemoSession session = beginSharedContextLocked(lock, notePath, start, id);
    const std::string folder = checkedFolder(session);
    // Staging file and target share the session's folder, so the last rename stays on one file
    // system. An audioPath of "a.m4a" is staged as ".a.m4a.adopting".
    moveReplacing(source, root_.place(folder + "/" + session.memo.audioPath),
                  root_.place(folder + "/." + session.memo.audioPath + ".adopting"));

    // Rendered before the memo changes, because refreshNoteLocked is handed the earlier text
    // together with the changed session.
    const std::string before = renderedNote(session);
    VoiceMemoSession changed = session;
    changed.memo.endedAt = Date::now();
    // An unknown duration is stored as 0, so 0 does not prove an empty recording.
    changed.memo.duration = duration.value_or(0);
    changed.memo.status = VoiceMemo::Status::transcribing;
    changed.memo.error.reset();
    saveLocked(changed, true);
    refreshNoteLocked(lock, changed, before);
    return changed;
}

std::optional<NoteFile> VaultStore::appendSharedContext(const VoiceMemoSession& session) {
    std::lock_guard lock(mutex_);
    const VoiceMemo& memo = session.memo;
    if (!memo.notePath) return std::nullopt;
    // A summary wins even when its text is blank: then nothing is appended, and the transcript is
    // not tried instead.
    const std::string source = memo.summary ? memo.summary->text : memo.transcript.value_or(std::string());
    const std::string text(platform::trimming(source, platform::CharacterClass::whitespaceAndNewlines));
    if (text.empty()) return std::nullopt;
    auto note = existingNote(*memo.notePath);
    if (!note) return std::nullopt;
    // The new text is built from one reading, and replaceNoteText is given that reading too. If it
    // declines, the note is read afresh; after three rounds the method gives up with nothing.
    for (int round = 0; round < 3; ++round) {
        const auto current = readNote(*note, Read::quiet);
        if (!current) return std::nullopt;
        // This makes a repeated call harmless: text already anywhere in the note is not added
        // again, and the note is returned as on success.
        if (current->find(text) != std::string::npos) return note;
        // Both forms leave one blank line between: "abc" gets two breaks, "abc\n" one more.
        const std::string appended = *current + (endsWithLineBreak(*current) ? "\n" : "\n\n") + text + "\n";
        if (replaceNoteText(*note, *current, appended, std::nullopt)) return note;
    }
    return std::nullopt;
}

void VaultStore::discard(const VoiceMemoSession& session) {
    std::unique_lock lock(mutex_);
    // Worked out before the note is touched, as the folder is removed last.
    const fs::path folder = validatedDirectory(session);
    const std::string relative = folderRelativePath(folder);
    if (const auto note = ownedNoteLocked(lock, session)) {
        const auto text = readNote(*note, Read::quiet);
        if (text && withoutMeetingProperties(*text) == withoutMeetingProperties(renderedNote(session))) {
            // Looked at once more right before it goes: a note the user just wrote in stays.
            std::optional<std::string> now;
            try {
                now = notes_.read(*note);
            } catch (const std::exception&) {
            }
            // text holds a value here, so a failed reading, which leaves now empty, compares
            // unequal and the note stays.
            if (now == text) {
                try {
                    notes_.deleteNote(*note);
                } catch (const std::exception& error) {
                    // Logged and not rethrown, so the session's folder is still removed when its
                    // note could not be.
                    TovuLog::vault().error("Could not delete a discarded recording's note: {}",
                                           platform::privateValue(std::string(error.what())));
                }
            }
        }
    }
    try {
        const auto place = root_.place(relative);
        if (place.exists()) place.removeAll();
    } catch (const platform::FileError& error) {
        // A folder already gone is what discarding wants.
        if (!error.isMissing()) throw;
    }
}

}  // namespace tovu
