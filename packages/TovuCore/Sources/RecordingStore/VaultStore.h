#pragma once

#include "TovuCore/History/HistoryVersion.h"
#include "TovuCore/Notes/NoteFile.h"
#include "TovuCore/Recording/NoteSummaryEdit.h"
#include "TovuCore/Recording/VoiceMemo.h"
#include "TovuCore/RecordingStore/RecordingListing.h"
#include "TovuCore/Vault/VaultLayout.h"
#include "TovuPlatform/base/Error.h"
#include "TovuPlatform/fs/BeneathRoot.h"
#include "TovuPlatform/fs/DirectoryListing.h"
#include "TovuPlatform/uuid/Uuid.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tovu {

class NoteStore;

// The recording store of one vault: every recording session lives in a folder of its own under
// the vault's recordings folder ("<recordings>/dictation" for dictations), named after its start
// in UTC with milliseconds ("2025-03-14T09-26-53.589Z", then "-2", "-3" when taken). The folder
// holds the record "transcript.json" (VoiceMemo), the rendered "transcript.md", the audio tracks
// and "transcribe.log".
//
// Contract:
// - Calls run one at a time (a mutex per store), which is let go only while the host's note
//   locator runs, so the locator may call the store.
// - Every file is reached beneath the vault root without following a symbolic link on the way;
//   a session folder outside the vault, or a record naming a file outside its folder, is
//   refused as invalidSession and nothing is read, written or removed through it.
// - Saving a record writes "transcript.json" atomically (a reader sees the old or the new
//   record), then "transcript.md" atomically; a crash between the two leaves the Markdown one
//   change behind, rendered again at the next change.
// - New session folders are claimed with mkdir, so two stores (or processes) never share one.
// - Errors of essential steps are thrown (FileError, VoiceMemoCodingError, VaultError).
// - A recording's note is only ever rewritten while it still holds the text the store read and
//   compared: the note is read again just before the write and left alone when it changed; an
//   edit that lands after that is kept by the note store's guarded write as a conflict copy.
//   Positional edits (a take's text, a status line, a summary) are computed again on the fresh
//   text, three times at most. A user's text is never overwritten.
class VaultStore {
public:
    enum class VaultErrorCode { invalidSession, vaultUnavailable };
    class VaultError : public CodedError<VaultErrorCode> {
    public:
        VaultError(VaultErrorCode code, const std::string& message, std::filesystem::path url)
            : CodedError(code, message), url_(std::move(url)) {}
        const std::filesystem::path& url() const { return url_; }
        // "The voice memo at <path> is missing valid metadata."
        static VaultError invalidSession(const std::filesystem::path& folder);

    private:
        std::filesystem::path url_;
    };

    // A store over the note store's vault and layout. The note store must outlive it.
    explicit VaultStore(NoteStore& notes);
    VaultStore(const VaultStore&) = delete;
    VaultStore& operator=(const VaultStore&) = delete;

    const std::filesystem::path& rootURL() const { return rootURL_; }
    const VaultLayout& layout() const { return layout_; }
    std::filesystem::path recordingsURL() const;
    // Record files read so far.
    std::int64_t metadataReads() const;

    // Moves a legacy "dictation_recordings" folder's sessions into the dictation folder, then
    // makes the recordings and dictation folders.
    void prepare();

    // What the host's note locator knows of a session's note.
    struct NoteLocation {
        enum class Kind { at, nowhere, unknown };
        Kind kind = Kind::unknown;
        // Vault-relative, for `at`.
        std::string path;
        static NoteLocation at(std::string path) { return {Kind::at, std::move(path)}; }
        static NoteLocation nowhere() { return {Kind::nowhere, {}}; }
        static NoteLocation unknown() { return {Kind::unknown, {}}; }
        friend bool operator==(const NoteLocation&, const NoteLocation&) = default;
    };
    using NoteLocator = std::function<NoteLocation(const VoiceMemoSession&)>;

    enum class MeetingPropertiesOutcomeKind { written, unchanged, noNote };
    struct MeetingPropertiesOutcome {
        MeetingPropertiesOutcomeKind kind = MeetingPropertiesOutcomeKind::unchanged;
        // For `written`: the note as found before the write.
        std::optional<NoteFile> note;
        friend bool operator==(const MeetingPropertiesOutcome&, const MeetingPropertiesOutcome&) = default;
    };

    // Why a meeting summary could not be put into the note; description() is what the host shows.
    struct SummaryAppendFailure {
        enum class Kind { noteNotListed, noteUnreadable, noNote, emptySummary };
        Kind kind = Kind::noNote;
        std::string path;
        std::string reason;
        std::string description() const;
        friend bool operator==(const SummaryAppendFailure&, const SummaryAppendFailure&) = default;
    };
    struct SummaryNoteResult {
        VoiceMemoSession session;
        std::optional<NoteFile> rewrittenNote;
    };
    struct SummaryEditResult {
        VoiceMemoSession session;
        std::optional<NoteFile> note;
        std::optional<platform::TextRange> written;
    };
    struct MeetingSummaryResult {
        VoiceMemoSession session;
        std::optional<NoteFile> rewrittenNote;
        std::optional<SummaryAppendFailure> failure;
    };
    struct NoteEdit {
        NoteFile note;
        platform::TextRange written;
    };

    // --- Lifecycle ---

    VoiceMemoSession beginMemo(VoiceMemo::Kind kind, Date start, const platform::Uuid& id,
                               std::string_view browsingFolder);
    VoiceMemoSession markTranscribing(const VoiceMemoSession& session, Date endedAt, double duration,
                                      const std::optional<std::vector<VoiceMemo::AudioTrack>>& audioTracks,
                                      const std::optional<MeetingEvent>& calendarEvent);
    VoiceMemoSession updateAudioTracks(const VoiceMemoSession& session,
                                       const std::vector<VoiceMemo::AudioTrack>& audioTracks);
    // With `updatesNote`, a voice memo's or note recording's untouched note is re-rendered, or its
    // note made when it has none; dictations, meetings and spoken requests keep theirs.
    VoiceMemoSession complete(const VoiceMemoSession& session, std::string_view transcript, std::string_view engine,
                              const std::optional<std::string>& model,
                              const std::optional<std::vector<VoiceMemo::TranscriptSegment>>& segments,
                              const std::optional<std::map<std::string, SpeakerVoiceprint>>& voiceprints,
                              bool updatesNote = true);
    VoiceMemoSession requeueTranscription(const VoiceMemoSession& session);
    // Stores the failure's description as the record's error; with `updatesNote` an untouched
    // note of a recording that is no meeting shows it.
    VoiceMemoSession fail(const VoiceMemoSession& session, std::string_view errorDescription, bool updatesNote = true);
    // The session's "transcript.md"; invalidSession when it is missing.
    std::string transcription(const VoiceMemoSession& session);
    // Appends "<UTC time> <line>\n" to the session's "transcribe.log"; never fails, never
    // truncates what is there.
    void appendTranscribeLog(std::string_view line, const VoiceMemoSession& session);

    // --- The recording's note ---

    // Records (or, with none, removes) the note's vault-relative path; transcript.md stays.
    VoiceMemoSession linkNote(const std::optional<std::string>& path, const VoiceMemoSession& session);
    // The host's locator, asked when the record's link does not lead to the note; it runs outside
    // the store's turn, so it may call the store. None removes it.
    void setNoteLocator(NoteLocator locator);
    // Vault searches for a session's note so far.
    std::int64_t noteSearchCount() const;
    // Re-renders the session's note when it still holds `expected` (or `expected` without its
    // type line); the note, or none when there is none or it was changed.
    std::optional<NoteFile> refreshNote(const VoiceMemoSession& session, std::string_view expected);
    // For tests: runs after the store read a note and before it decides whether to write it.
    void setAfterNoteRead(std::function<void(const NoteFile&)> hook);

    // --- Meeting details ---

    VoiceMemoSession updateCalendarEvent(const VoiceMemoSession& session, const std::optional<MeetingEvent>& event);
    // Writes the meeting's properties into the session's note (none removes them).
    MeetingPropertiesOutcome setMeetingProperties(const std::optional<MeetingEvent>& event,
                                                  const VoiceMemoSession& session, bool replacingExisting);

    // --- Summaries and speaker labels ---

    VoiceMemoSession updateSpeakerLabels(const VoiceMemoSession& session,
                                         const std::map<std::string, std::string>& labels,
                                         const std::optional<SpeakerDirectory::Recognition>& recognition);
    SummaryNoteResult applySummaryRewritingNote(const VoiceMemoSession& session, const VoiceMemo::Summary& summary,
                                                bool creatingMissingNote);
    SummaryEditResult addSummaryToNote(const VoiceMemoSession& session, const VoiceMemo::Summary& summary,
                                       const NoteFile& note);
    MeetingSummaryResult appendMeetingSummary(const VoiceMemoSession& session, const VoiceMemo::Summary& summary);
    // Under a take's embed, in a meeting's summary section, else appended after a rule.
    static std::optional<NoteSummaryEdit> summaryEdit(const VoiceMemoSession& session, std::u16string_view noteText,
                                                      std::string_view summaryText,
                                                      const std::filesystem::path& rootURL);
    // A new note from the summarized session; not linked.
    std::pair<VoiceMemoSession, NoteFile> createNote(const VoiceMemoSession& session,
                                                     const VoiceMemo::Summary& summary);

    // --- Spoken requests ---

    VoiceMemoSession setSpokenRequest(bool isRequest, const VoiceMemoSession& session);
    VoiceMemoSession routeSpokenRequest(SpokenRequest::Route route, const VoiceMemoSession& session);
    VoiceMemoSession linkChat(std::string_view chatPath, const VoiceMemoSession& session);
    VoiceMemoSession recordSpokenRequest(SpokenRequest::State state, const std::optional<VoiceMemo::Summary>& answer,
                                         const VoiceMemoSession& session, bool rewritesUntouchedNote);
    // Edits the note's status line (or puts the answer in its place); none when nothing changed.
    std::optional<NoteEdit> writeSpokenRequestOutcome(SpokenRequest::State state,
                                                      const std::optional<std::string>& answer, const NoteFile& note);

    // --- Shared-context recordings ---

    VoiceMemoSession beginSharedContextMemo(std::string_view notePath, Date start, const platform::Uuid& id);
    // Takes over a finished recording: the file is moved (never copied and kept) into the new
    // session, which is then waiting for transcription. The file must be a regular file.
    VoiceMemoSession adoptSharedRecording(const std::filesystem::path& audio, std::optional<double> duration,
                                          std::string_view notePath, Date start, const platform::Uuid& id);
    // Appends the summary or transcript to the note once; the note, or none.
    std::optional<NoteFile> appendSharedContext(const VoiceMemoSession& session);

    // --- Takes ---

    VoiceMemoSession beginTake(std::string_view notePath, Date start, const platform::Uuid& id);
    std::optional<NoteFile> insertTake(const VoiceMemoSession& session, std::string_view text);
    bool completeTake(const VoiceMemoSession& session, std::string_view text, const std::optional<std::string>& title);
    bool titleTake(const VoiceMemoSession& session, std::string_view title);

    // --- Lookup ---

    // The folders that may hold session folders, in order, without repeats.
    std::vector<std::filesystem::path> resolvableMemoDirectories() const;
    // The standardized session folder when it lies directly in one of them; else invalidSession.
    std::filesystem::path validatedDirectory(const VoiceMemoSession& session) const;
    // The session folder a vault-relative path names (trimmed of spaces, tabs and "/"), when it
    // lies directly in one of the resolvable folders and its name has no control character.
    std::optional<std::filesystem::path> resolvedMemoDirectory(std::string_view path) const;
    // The session in that folder; none when the record is missing, unreadable or of kind note.
    std::optional<VoiceMemoSession> memoSession(std::string_view relativePath);
    // The session with that record id: the folder last seen for it, else the full listing.
    std::optional<VoiceMemoSession> memoSession(const platform::Uuid& id);

    // --- Listing (VaultStoreListing.cpp) ---

    // Every session folder of the recording folders, newest start first, then the folders whose
    // names are no start time by path. Folders reached through symbolic links, hidden ones and
    // names with control characters are left out; a folder reached twice is listed once.
    std::vector<RecordingDirectory> recordingDirectories();
    // Every session, newest first. Brings legacy record files ("memo.json", "transcription.json")
    // up to date, restores captured microphone tracks into records, and moves the folders of
    // recordings of kind `note` to the trash; a legacy folder that cannot be migrated is logged
    // and left out.
    std::vector<VoiceMemoSession> listMemos();
    // The effective kind from the record's kind and track sources alone; never `note`.
    std::optional<VoiceMemo::Kind> recordingKind(std::string_view relativePath);
    std::optional<RecordingMetadataStamp> recordingMetadataStamp(std::string_view relativePath);
    RecordingListingLookup recordingListingEntry(std::string_view relativePath);

    // --- Derived audio ---

    std::pair<VoiceMemoSession, std::int64_t> discardDerivedAudio(const VoiceMemoSession& session);
    std::int64_t derivedAudioBytes(const VoiceMemoSession& session) const;

    // Removes the session folder, and its note when the note holds what the store rendered
    // (meeting properties aside).
    void discard(const VoiceMemoSession& session);

    // Moves the session folder to the trash; its location there, or none when there was no folder.
    std::optional<std::filesystem::path> trashRecording(const VoiceMemoSession& session);

private:
    enum class Read { throwing, quiet };
    std::string sourcePath(const VoiceMemoSession& session) const;
    std::string renderedNote(const VoiceMemoSession& session) const;
    VoiceMemoSession rebuilt(const VoiceMemoSession& session, VoiceMemo memo) const;
    std::string folderForNote(const VoiceMemo& memo) const;
    NoteFile createNoteLocked(const VoiceMemo& memo, const VoiceMemoSession& session, std::string_view folder);
    // Makes the session's note in the folder and saves the record naming it (transcript.md stays);
    // the created note and the linked session.
    std::pair<NoteFile, VoiceMemoSession> createLinkedNoteLocked(const VoiceMemoSession& session,
                                                                 std::string_view folder);
    // A voice memo begun for an existing note: its path and origin saved in the record.
    VoiceMemoSession beginForNoteLocked(std::unique_lock<std::mutex>& lock, std::string_view notePath,
                                        VoiceMemo::Origin origin, Date start, const platform::Uuid& id);
    // The record file's bytes when it is a regular file within the size bound; none otherwise.
    std::optional<std::string> readRecordBytes(const std::string& folder) const;
    std::optional<NoteFile> ownedNoteLocked(std::unique_lock<std::mutex>& lock, const VoiceMemoSession& session);
    std::optional<NoteFile> noteNamingLocked(const VoiceMemoSession& session);
    bool refers(std::string_view text, const VoiceMemoSession& session) const;
    std::optional<NoteFile> refreshNoteLocked(std::unique_lock<std::mutex>& lock, const VoiceMemoSession& session,
                                              std::string_view expected);
    void pointNoteLocked(std::string_view path, const VoiceMemoSession& session);
    std::optional<NoteFile> existingNote(std::string_view path);
    std::optional<std::string> readNote(const NoteFile& note, Read mode);
    bool replaceNoteText(const NoteFile& note, std::string_view expected, std::string_view text,
                         std::optional<VersionCause> cause);
    struct NoteEditOutcome {
        bool wrote = false;
        platform::TextRange written;
    };
    // Up to three rounds of read, edit, write-if-unchanged; none when the edit found nothing to
    // do or the note kept changing under it.
    std::optional<NoteEditOutcome> editNote(
        const NoteFile& note, const std::function<std::optional<NoteSummaryEdit>(std::u16string_view)>& edit,
        std::optional<VersionCause> cause);
    VoiceMemoSession applySummaryLocked(const VoiceMemoSession& session, const VoiceMemo::Summary& summary);
    VoiceMemoSession beginMemoLocked(std::unique_lock<std::mutex>& lock, VoiceMemo::Kind kind, Date start,
                                     const platform::Uuid& id, std::string_view browsingFolder);
    VoiceMemoSession beginSharedContextLocked(std::unique_lock<std::mutex>& lock, std::string_view notePath, Date start,
                                              const platform::Uuid& id);
    std::string folderRelativePath(const std::filesystem::path& directory) const;
    std::string checkedFolder(const VoiceMemoSession& session) const;
    void saveLocked(const VoiceMemoSession& session, bool rendersMarkdown);
    std::optional<VoiceMemoSession> readSessionLocked(const std::filesystem::path& directory);
    void migrateLegacyDictationFolderLocked();
    void prepareLocked();
    std::vector<VoiceMemoSession> listMemosLocked();
    // The entries of a folder reached beneath the root without following a link.
    std::vector<platform::DirectoryEntry> listedFolder(const std::string& folder) const;
    void collectMemos(const std::string& container, std::map<platform::Uuid, VoiceMemoSession>& sessions,
                      std::map<std::pair<std::uint64_t, std::uint64_t>, platform::Uuid>& visited);
    void collectRecord(const std::string& folder, std::string_view name,
                       std::map<platform::Uuid, VoiceMemoSession>& sessions,
                       std::map<std::pair<std::uint64_t, std::uint64_t>, platform::Uuid>& visited);
    std::optional<RecordingMetadataStamp> metadataStamp(const std::string& folder) const;
    VoiceMemo migrateLegacyArtifacts(VoiceMemo memo, const std::string& folder);
    VoiceMemo renameToTranscriptFiles(VoiceMemo memo, const std::string& folder, std::string_view recordName);
    std::optional<VoiceMemo> restoringCapturedAudioTracks(const VoiceMemo& memo, const std::string& folder);

    std::filesystem::path rootURL_;
    VaultLayout layout_;
    platform::BeneathRoot root_;
    mutable std::mutex mutex_;
    std::int64_t metadataReads_ = 0;
    std::map<platform::Uuid, std::filesystem::path> directoriesByID_;
    NoteStore& notes_;
    std::shared_ptr<const NoteLocator> locateNote_;
    std::int64_t noteSearchCount_ = 0;
    std::function<void(const NoteFile&)> afterNoteRead_;
};

}  // namespace tovu
