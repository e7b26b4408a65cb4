/*
 * Keeps each recording session as a folder with a JSON record and a rendered Markdown file, and
 * moves that record from recording through transcribing to completed or failed. A state change
 * copies the session it is given, edits the copy, saves it through saveLocked and returns it, so a
 * caller must go on with the returned session. Public calls that touch records take mutex_, which
 * is not recursive, and hand over to methods ending in Locked, which expect it to be held already.
 * directoriesByID_ only remembers where a record was last seen, and the disk has the last word.
 */
#include "TovuCore/RecordingStore/VaultStore.h"

#include "TovuCore/RecordingStore/SessionNames.h"

#include "TovuCore/Diagnostics/TovuLog.h"
#include "TovuCore/NoteStore/NoteStore.h"
#include "TovuCore/Recording/MemoMarkdownRenderer.h"
#include "TovuCore/Recording/TranscriptText.h"
#include "TovuCore/Vault/VaultTrash.h"
#include "TovuPlatform/fs/DirectoryListing.h"
#include "TovuPlatform/fs/FileError.h"
#include "TovuPlatform/fs/PathText.h"
#include "TovuPlatform/json/Iso8601.h"
#include "TovuPlatform/text/CharacterClasses.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace tovu {

using session_names::hasControlCharacter;
using session_names::joined;

namespace {

namespace fs = std::filesystem;
using platform::BeneathRoot;

// Also searched by resolvableMemoDirectories, so sessions that could not be moved out of it can
// still be opened.
constexpr std::string_view legacyDictationFolder = "dictation_recordings";

// The folder name of a session that started at `start`: UTC with milliseconds, "-" for ":".
std::string folderName(Date start) {
    // 09:26:53.589 on 14 March 2025 gives "2025-03-14T09-26-53.589Z".
    // RecordingDirectoryName::startDate reads this form back, so the two must change together.
    std::string name = platform::iso8601String(start, 3);
    std::replace(name.begin(), name.end(), ':', '-');
    return name;
}

}  // namespace

VaultStore::VaultError VaultStore::VaultError::invalidSession(const fs::path& folder) {
    return VaultError(VaultErrorCode::invalidSession,
                      "The voice memo at " + folder.string() + " is missing valid metadata.", folder);
}

// The root and the layout are copies taken at construction; the note store is held by reference.
VaultStore::VaultStore(NoteStore& notes)
    : rootURL_(notes.rootURL()), layout_(notes.layout()), root_(notes.rootURL()), notes_(notes) {}

fs::path VaultStore::recordingsURL() const { return rootURL_ / layout_.recordings; }

// The counter changes under the mutex in readSessionLocked, so reading it takes the mutex as well.
std::int64_t VaultStore::metadataReads() const {
    std::lock_guard lock(mutex_);
    return metadataReads_;
}

// The current folders come first, then older spellings. This list decides what counts as a session
// folder: validatedDirectory and resolvedMemoDirectory accept only direct children of its entries.
std::vector<fs::path> VaultStore::resolvableMemoDirectories() const {
    const std::string candidates[] = {
        layout_.recordings,
        layout_.dictation(),
        "recordings",
        "recordings/dictation",
        std::string(legacyDictationFolder),
        std::string(legacyDictationFolder) + "/dictation",
    };
    std::vector<fs::path> folders;
    std::vector<std::string> seen;
    for (const std::string& candidate : candidates) {
        // Repeats are found by standardized text: with a layout whose recordings folder is itself
        // "recordings", the third candidate equals the first and is dropped.
        const std::string text = platform::standardizedPath(rootURL_ / candidate).string();
        if (std::find(seen.begin(), seen.end(), text) != seen.end()) continue;
        seen.push_back(text);
        folders.push_back(rootURL_ / candidate);
    }
    return folders;
}

// With the vault at "/v", "/v/Recordings/x" gives "Recordings/x", the form root_ works with. A
// relative argument is first resolved against the process's working directory; a folder outside
// the vault throws.
std::string VaultStore::folderRelativePath(const fs::path& directory) const {
    const fs::path standardized = platform::standardizedPath(fs::absolute(directory));
    const auto relative = platform::relativePathBelow(standardized, rootURL_);
    if (!relative) throw VaultError::invalidSession(directory);
    return *relative;
}

// The gate before a session's files are read or written: the file names inside the record are
// checked first, because callers join them to the returned folder.
std::string VaultStore::checkedFolder(const VoiceMemoSession& session) const {
    if (!session.memo.namesOnlyFilesInItsFolder()) throw VaultError::invalidSession(session.directoryURL);
    return folderRelativePath(session.directoryURL);
}

// Stricter than folderRelativePath: lying somewhere in the vault is not enough, the parent must be
// one of the recording folders. "<recordings>/a/b" is refused because "<recordings>/a" is not in
// the list.
fs::path VaultStore::validatedDirectory(const VoiceMemoSession& session) const {
    fs::path folder = platform::standardizedPath(fs::absolute(session.directoryURL));
    const fs::path parent = folder.parent_path();
    for (const fs::path& candidate : resolvableMemoDirectories()) {
        if (platform::standardizedPath(candidate) == parent) return folder;
    }
    throw VaultError::invalidSession(folder);
}

std::optional<fs::path> VaultStore::resolvedMemoDirectory(std::string_view path) const {
    std::string_view trimmed = path;
    // Stripping "/" does more than tidy: joining an absolute path to rootURL_ with the "/"
    // operator would discard the root. " /Recordings/x/ " becomes "Recordings/x".
    const auto isTrimmed = [](char c) { return c == ' ' || c == '\t' || c == '/'; };
    while (!trimmed.empty() && isTrimmed(trimmed.front())) trimmed.remove_prefix(1);
    while (!trimmed.empty() && isTrimmed(trimmed.back())) trimmed.remove_suffix(1);
    // A line break in a folder name would carry on into the note's front matter.
    if (trimmed.empty() || hasControlCharacter(trimmed)) return std::nullopt;
    const fs::path folder = platform::standardizedPath(rootURL_ / std::string(trimmed));
    for (const fs::path& candidate : resolvableMemoDirectories()) {
        if (platform::standardizedPath(candidate) == folder.parent_path()) return folder;
    }
    return std::nullopt;
}

void VaultStore::prepare() {
    std::lock_guard lock(mutex_);
    prepareLocked();
}

// Runs before each new session as well as from prepare(), so recording folders that were deleted
// meanwhile are back before a session folder is claimed in them.
void VaultStore::prepareLocked() {
    migrateLegacyDictationFolderLocked();
    root_.createDirectories(layout_.recordings);
    root_.createDirectories(layout_.dictation());
}

// Works entry by entry and can be repeated: what could not be moved stays where it is and is tried
// again at the next prepare. Once the legacy folder is gone, the call ends at the existence check.
void VaultStore::migrateLegacyDictationFolderLocked() {
    const std::string target = layout_.dictation();
    // When the layout's dictation folder is the legacy folder itself, there is nothing to move,
    // and the steps below would move entries onto themselves.
    if (platform::standardizedPath(rootURL_ / legacyDictationFolder) == platform::standardizedPath(rootURL_ / target)) {
        return;
    }
    std::vector<platform::DirectoryEntry> entries;
    try {
        if (!root_.place(legacyDictationFolder).exists()) return;
        entries = platform::directoryEntries(rootURL_ / legacyDictationFolder, platform::SymbolicLinks::describe);
    } catch (const platform::FileError&) {
        // A legacy folder that cannot be looked at does not stop the store from preparing the
        // current ones.
        return;
    }
    try {
        // The target has to exist before the first move. If it cannot be made, the sessions stay
        // in the legacy folder.
        root_.createDirectories(target);
    } catch (const platform::FileError& error) {
        TovuLog::vault().error("Could not make the dictation folder: {}",
                               platform::privateValue(std::string(error.what())));
        return;
    }
    long moved = 0;
    for (const auto& entry : entries) {
        if (entry.name.starts_with('.')) continue;
        // Each entry has its own try, so one session that fails to move does not hold back the
        // rest.
        try {
            if (root_.place(joined(legacyDictationFolder, entry.name))
                    .moveIfFree(root_.place(joined(target, entry.name)))) {
                // Counts only moves that took place; an entry for which moveIfFree reports false
                // is left in the legacy folder.
                ++moved;
            }
        } catch (const platform::FileError& error) {
            TovuLog::vault().error("Could not move dictation {}: {}", platform::privateValue(entry.name),
                                   platform::privateValue(std::string(error.what())));
        }
    }
    try {
        // Listed afresh after the moves, because entries that were skipped or failed are still
        // inside and the folder must then stay.
        if (platform::directoryEntries(rootURL_ / legacyDictationFolder, platform::SymbolicLinks::describe).empty()) {
            root_.place(legacyDictationFolder).remove();
        }
    } catch (const platform::FileError&) {
    }
    TovuLog::vault().info("Moved {} dictation sessions into {}", platform::privateValue(moved),
                          platform::privateValue(target));
}

// Record and Markdown are written from the same memo. The folder check and the encoding come
// before the first write, so a refused session or a failed encoding leaves both files as they
// were.
void VaultStore::saveLocked(const VoiceMemoSession& session, bool rendersMarkdown) {
    const std::string folder = checkedFolder(session);
    const std::string bytes = encodeVoiceMemo(session.memo);
    root_.place(joined(folder, MemoFile::metadata)).writeFileAtomically(bytes);
    // Noted as soon as the record is on disk, so the session can be found by id even if writing
    // the Markdown then throws.
    directoriesByID_[session.memo.id] = session.directoryURL;
    if (rendersMarkdown) {
        root_.place(joined(folder, session.memo.markdownPath))
            .writeFileAtomically(MemoMarkdownRenderer::render(session.memo));
    }
}

VoiceMemoSession VaultStore::beginMemo(VoiceMemo::Kind kind, Date start, const platform::Uuid& id,
                                       std::string_view browsingFolder) {
    std::unique_lock lock(mutex_);
    return beginMemoLocked(lock, kind, start, id, browsingFolder);
}

// Claims a folder, writes the first record into it and, for a meeting, makes the linked note. The
// caller must hold the mutex, as the folders are prepared and the record saved without locking
// again.
VoiceMemoSession VaultStore::beginMemoLocked(std::unique_lock<std::mutex>&, VoiceMemo::Kind kind, Date start,
                                             const platform::Uuid& id, std::string_view browsingFolder) {
    prepareLocked();
    const std::string parent = kind == VoiceMemo::Kind::dictation ? layout_.dictation() : layout_.recordings;
    // The parent is held open and the new folder made relative to that descriptor, so the parent's
    // path is not walked again between attempts.
    const platform::FileDescriptor held = root_.folder(parent);
    const std::string base = folderName(start);
    std::string name;
    for (int suffix = 1;; ++suffix) {
        name = suffix == 1 ? base : base + "-" + std::to_string(suffix);
        // mkdirat makes the folder or fails with EEXIST in one step, which leaves no gap between
        // checking a name and taking it. A second session in the same millisecond gets "-2", the
        // next "-3".
        if (::mkdirat(held.get(), name.c_str(), 0755) == 0) break;
        // Other errors, such as a full disk, would come back for every suffix, so they end the
        // loop.
        if (errno != EEXIST) throw platform::FileError::fromErrno(errno, "create", rootURL_ / parent / name);
    }

    VoiceMemo memo;
    memo.schemaVersion = 1;
    memo.id = id;
    memo.createdAt = start;
    memo.kind = kind;
    memo.status = VoiceMemo::Status::recording;
    // Names the microphone file for every kind; a meeting's second file appears only in its track
    // list.
    memo.audioPath = std::string(VoiceMemo::AudioFile::microphone);
    memo.markdownPath = std::string(MemoFile::markdown);
    std::vector<VoiceMemo::AudioTrack> tracks{
        {VoiceMemo::AudioTrack::Source::microphone, "me", std::string(VoiceMemo::AudioFile::microphone), 0, {}, {}}};
    // Only a meeting has the other side's sound as a track of its own, labelled "them" next to the
    // microphone's "me".
    if (kind == VoiceMemo::Kind::meeting) {
        tracks.push_back(
            {VoiceMemo::AudioTrack::Source::system, "them", std::string(VoiceMemo::AudioFile::system), 0, {}, {}});
    }
    memo.audioTracks = std::move(tracks);
    // The folder being browsed is recorded for voice memos alone, and an empty one leaves the
    // field unset.
    if (kind == VoiceMemo::Kind::voiceMemo && !browsingFolder.empty()) memo.noteFolder = std::string(browsingFolder);
    VoiceMemoSession session(rootURL_ / parent / name, std::move(memo), rootURL_);
    // The record is saved before a note is made, so the session is already on disk if making the
    // note fails.
    saveLocked(session, true);
    if (session.memo.effectiveKind() != VoiceMemo::Kind::meeting) return session;
    // A meeting's note exists from the start, so the user can write in it while it runs; its
    // folder comes from the layout as it is on disk now.
    return createLinkedNoteLocked(session, VaultLayout::load(rootURL_).folderForNewNote(kind)).second;
}

VoiceMemoSession VaultStore::markTranscribing(const VoiceMemoSession& session, Date endedAt, double duration,
                                              const std::optional<std::vector<VoiceMemo::AudioTrack>>& audioTracks,
                                              const std::optional<MeetingEvent>& calendarEvent) {
    std::unique_lock lock(mutex_);
    // Rendered from the session as it came in, because refreshNoteLocked rewrites the note only
    // while it still holds this text. Taken after the changes below, it would no longer match an
    // untouched note.
    const std::string before = renderedNote(session);
    VoiceMemoSession changed = session;
    changed.memo.endedAt = endedAt;
    changed.memo.duration = duration;
    changed.memo.status = VoiceMemo::Status::transcribing;
    // An absent event or track list means "no news": what the record already holds is kept instead
    // of being cleared.
    if (calendarEvent) changed.memo.calendarEvent = calendarEvent;
    if (audioTracks) changed.memo.audioTracks = audioTracks;
    changed.memo.error.reset();
    saveLocked(changed, true);
    // The lock is handed on because it may have to be let go while the host's note locator runs.
    // The record is saved by then, so a call that slips in finds the new state.
    if (changed.memo.effectiveKind() != VoiceMemo::Kind::meeting) refreshNoteLocked(lock, changed, before);
    return changed;
}

// Replaces the whole track list and nothing else; the status and the linked note stay as they are.
VoiceMemoSession VaultStore::updateAudioTracks(const VoiceMemoSession& session,
                                               const std::vector<VoiceMemo::AudioTrack>& audioTracks) {
    std::lock_guard lock(mutex_);
    VoiceMemo memo = session.memo;
    memo.audioTracks = audioTracks;
    VoiceMemoSession changed(session.directoryURL, std::move(memo), rootURL_);
    saveLocked(changed, true);
    return changed;
}

// Saves the result first and deals with the note afterwards, so a failure while writing the note
// does not lose the transcript.
VoiceMemoSession VaultStore::complete(const VoiceMemoSession& session, std::string_view transcript,
                                      std::string_view engine, const std::optional<std::string>& model,
                                      const std::optional<std::vector<VoiceMemo::TranscriptSegment>>& segments,
                                      const std::optional<std::map<std::string, SpeakerVoiceprint>>& voiceprints,
                                      bool updatesNote) {
    std::unique_lock lock(mutex_);
    const std::string before = renderedNote(session);
    VoiceMemoSession changed = session;
    changed.memo.status = VoiceMemo::Status::completed;
    changed.memo.transcript =
        std::string(platform::trimming(transcript, platform::CharacterClass::whitespaceAndNewlines));
    changed.memo.transcriptionEngine = std::string(engine);
    // Model, segments and voiceprints are taken as given, so an absent value clears what an
    // earlier run stored, unlike the optional arguments of markTranscribing.
    changed.memo.transcriptionModel = model;
    changed.memo.segments = segments;
    changed.memo.speakerVoiceprints = voiceprints;
    changed.memo.error.reset();
    saveLocked(changed, true);
    const VoiceMemo::Kind kind = changed.memo.effectiveKind();
    // These recordings get their transcript in the record and in the rendered Markdown only; for
    // them no note is made or refreshed here.
    if (!updatesNote || kind == VoiceMemo::Kind::dictation || kind == VoiceMemo::Kind::meeting ||
        changed.memo.request) {
        return changed;
    }
    // A linked note is refreshed only while it is untouched, and no second note is made when it
    // was edited. Only a record without a link gets a new note.
    if (changed.memo.notePath) {
        refreshNoteLocked(lock, changed, before);
        return changed;
    }
    return createLinkedNoteLocked(changed, folderForNote(changed.memo)).second;
}

// Puts the session back to transcribing and clears everything drawn from the previous transcript,
// so old segments, summaries or speaker data cannot be paired with the new text. Audio tracks,
// calendar event and note link stay, and the note itself is not touched.
VoiceMemoSession VaultStore::requeueTranscription(const VoiceMemoSession& session) {
    std::lock_guard lock(mutex_);
    VoiceMemoSession changed = session;
    VoiceMemo& memo = changed.memo;
    memo.status = VoiceMemo::Status::transcribing;
    memo.transcript.reset();
    memo.transcriptionEngine.reset();
    memo.transcriptionModel.reset();
    memo.segments.reset();
    memo.summary.reset();
    memo.speakerVoiceprints.reset();
    memo.speakerRecognition.reset();
    memo.summarySpeakerLabels.reset();
    memo.error.reset();
    // Labels are not reset like the fields above but reduced by ownerNameOnly, which decides what
    // carries over into the next run.
    memo.speakerLabels = SpeakerAttributor::ownerNameOnly(memo.speakerLabels);
    saveLocked(changed, true);
    return changed;
}

// Only the status and the error change, so a transcript that is already in the record stays there.
VoiceMemoSession VaultStore::fail(const VoiceMemoSession& session, std::string_view errorDescription,
                                  bool updatesNote) {
    std::unique_lock lock(mutex_);
    const std::string before = renderedNote(session);
    VoiceMemoSession changed = session;
    changed.memo.status = VoiceMemo::Status::failed;
    changed.memo.error = std::string(errorDescription);
    saveLocked(changed, true);
    if (updatesNote && changed.memo.effectiveKind() != VoiceMemo::Kind::meeting)
        refreshNoteLocked(lock, changed, before);
    return changed;
}

std::string VaultStore::transcription(const VoiceMemoSession& session) {
    std::lock_guard lock(mutex_);
    const std::string folder = checkedFolder(session);
    try {
        return root_.place(joined(folder, session.memo.markdownPath)).readTextFile();
    } catch (const platform::FileError& error) {
        // Only a missing file means that the session is invalid; other failures, such as a denied
        // read, reach the caller unchanged.
        if (error.isMissing()) throw VaultError::invalidSession(session.directoryURL);
        throw;
    }
}

void VaultStore::appendTranscribeLog(std::string_view line, const VoiceMemoSession& session) {
    // The lock and the folder check sit inside the try, so even a session that checkedFolder
    // refuses is passed over silently.
    try {
        std::lock_guard lock(mutex_);
        const std::string folder = checkedFolder(session);
        const std::string text = platform::iso8601String(Date::now(), 0) + " " + std::string(line) + "\n";
        // O_CREAT makes the log with its first line, and O_APPEND puts each write at the current
        // end of the file, whoever wrote last.
        const platform::FileDescriptor log =
            root_.place(joined(folder, MemoFile::transcribeLog)).open(O_WRONLY | O_APPEND | O_CREAT, 0644);
        // One write call per line, so lines of two writers never interleave.
        [[maybe_unused]] const ssize_t written = ::write(log.get(), text.data(), text.size());
    } catch (const std::exception&) {
        // The log is a help for reading failures later; it never becomes one itself.
    }
}

std::optional<std::string> VaultStore::readRecordBytes(const std::string& folder) const {
    try {
        const auto record = root_.place(joined(folder, MemoFile::metadata));
        const platform::ItemInfo info = record.info();
        // Kind and size are looked at before the content, so an oversized record is not loaded
        // into memory and something like a folder or a pipe under the record's name is not read.
        if (info.kind != platform::ItemKind::regularFile || info.size > largestRecordBytes) return std::nullopt;
        return record.readFile();
    } catch (const platform::FileError&) {
        return std::nullopt;
    }
}

// The common way from a folder to a session for both memoSession lookups. Each reason for having
// no session gives none: a folder outside the vault, an unreadable record, one that does not
// decode, or one of kind note.
std::optional<VoiceMemoSession> VaultStore::readSessionLocked(const fs::path& directory) {
    const auto relative = platform::relativePathBelow(directory, rootURL_);
    if (!relative) return std::nullopt;
    const auto bytes = readRecordBytes(*relative);
    if (!bytes) return std::nullopt;
    // Counted before decoding, so a record that was read but turns out to be malformed counts too.
    ++metadataReads_;
    auto memo = decodeVoiceMemo(*bytes);
    if (!memo || memo->effectiveKind() == VoiceMemo::Kind::note) return std::nullopt;
    directoriesByID_[memo->id] = directory;
    return VoiceMemoSession(directory, std::move(*memo), rootURL_);
}

// The path is resolved before the mutex is taken, as that step needs only the root and the layout.
std::optional<VoiceMemoSession> VaultStore::memoSession(std::string_view relativePath) {
    const auto directory = resolvedMemoDirectory(relativePath);
    if (!directory) return std::nullopt;
    std::lock_guard lock(mutex_);
    return readSessionLocked(*directory);
}

std::optional<VoiceMemoSession> VaultStore::memoSession(const platform::Uuid& id) {
    std::lock_guard lock(mutex_);
    if (const auto cached = directoriesByID_.find(id); cached != directoriesByID_.end()) {
        // A copy, since readSessionLocked writes to the same map while it uses the path.
        const fs::path directory = cached->second;
        // The remembered folder is only a hint: it may have been deleted or now hold another
        // record, so the id just read must match. Otherwise the full listing below decides, at the
        // cost of going through all sessions.
        if (auto session = readSessionLocked(directory); session && session->memo.id == id) return session;
    }
    for (VoiceMemoSession& session : listMemosLocked()) {
        if (session.memo.id == id) return std::move(session);
    }
    return std::nullopt;
}

// Removes the files named as derived from the tracks and drops their mention from the record; the
// second value is the total size found for them. With nothing to drop, the session comes back as
// it was and no file is written.
std::pair<VoiceMemoSession, std::int64_t> VaultStore::discardDerivedAudio(const VoiceMemoSession& session) {
    std::lock_guard lock(mutex_);
    if (!session.memo.audioTracks) return {session, 0};
    const std::string folder = checkedFolder(session);
    std::int64_t reclaimed = 0;
    bool changed = false;
    std::vector<VoiceMemo::AudioTrack> tracks = *session.memo.audioTracks;
    for (auto& track : tracks) {
        if (!track.derivedPath) continue;
        changed = true;
        // A derived path equal to the track's own path names the recording itself, so only the
        // mention is dropped and the file stays.
        if (*track.derivedPath != track.path) {
            const auto derived = root_.place(joined(folder, *track.derivedPath));
            try {
                const auto info = derived.info();
                if (info.kind == platform::ItemKind::regularFile) reclaimed += static_cast<std::int64_t>(info.size);
            } catch (const platform::FileError&) {
            }
            try {
                // A file that is already gone must not stop the others. The files go before the
                // record is saved, so after a crash in between the record still names them, and a
                // second call can finish the work.
                derived.remove();
            } catch (const platform::FileError&) {
            }
        }
        track.derivedPath.reset();
        track.derivedVersion.reset();
    }
    if (!changed) return {session, 0};
    VoiceMemo memo = session.memo;
    memo.audioTracks = std::move(tracks);
    VoiceMemoSession slimmed(session.directoryURL, std::move(memo), rootURL_);
    saveLocked(slimmed, true);
    return {slimmed, reclaimed};
}

// Measures what discardDerivedAudio would reclaim, with the same skip for a derived path equal to
// the track's own. It answers 0 for a session it cannot accept where the other throws, and files
// that cannot be examined count as nothing.
std::int64_t VaultStore::derivedAudioBytes(const VoiceMemoSession& session) const {
    std::lock_guard lock(mutex_);
    if (!session.memo.audioTracks || !session.memo.namesOnlyFilesInItsFolder()) return 0;
    std::string folder;
    try {
        folder = folderRelativePath(session.directoryURL);
    } catch (const VaultError&) {
        return 0;
    }
    std::int64_t total = 0;
    for (const auto& track : *session.memo.audioTracks) {
        if (!track.derivedPath || *track.derivedPath == track.path) continue;
        try {
            const auto info = root_.place(joined(folder, *track.derivedPath)).info();
            if (info.kind == platform::ItemKind::regularFile) total += static_cast<std::int64_t>(info.size);
        } catch (const platform::FileError&) {
        }
    }
    return total;
}

// The remembered id is not erased here: memoSession reads the folder again, finds no record there
// and falls back to the listing.
std::optional<fs::path> VaultStore::trashRecording(const VoiceMemoSession& session) {
    std::lock_guard lock(mutex_);
    const fs::path folder = validatedDirectory(session);
    const std::string relative = folderRelativePath(folder);
    // Moved out of the folder that was checked, so a folder on the way swapped for a symbolic link
    // meanwhile cannot lead the move outside the vault.
    const auto place = root_.place(relative);
    // A folder that is already gone is a normal outcome and gives none, while something other than
    // a folder at that path is refused.
    if (!place.exists()) return std::nullopt;
    if (place.info().kind != platform::ItemKind::directory) throw VaultError::invalidSession(folder);
    return VaultTrash::trash(place);
}

}  // namespace tovu
