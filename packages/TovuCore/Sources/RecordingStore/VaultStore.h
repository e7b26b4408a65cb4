#pragma once

#include "TovuCore/Recording/VoiceMemo.h"
#include "TovuCore/Vault/VaultLayout.h"
#include "TovuPlatform/base/Error.h"
#include "TovuPlatform/fs/BeneathRoot.h"
#include "TovuPlatform/uuid/Uuid.h"

#include <cstdint>
#include <filesystem>
#include <map>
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
// - Calls run one at a time (a mutex per store).
// - Every file is reached beneath the vault root without following a symbolic link on the way;
//   a session folder outside the vault, or a record naming a file outside its folder, is
//   refused as invalidSession and nothing is read, written or removed through it.
// - Saving a record writes "transcript.json" atomically (a reader sees the old or the new
//   record), then "transcript.md" atomically; a crash between the two leaves the Markdown one
//   change behind, rendered again at the next change.
// - New session folders are claimed with mkdir, so two stores (or processes) never share one.
// - Errors of essential steps are thrown (FileError, VoiceMemoCodingError, VaultError).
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
    std::filesystem::path dictationRecordingsURL() const;
    // Record files read so far.
    std::int64_t metadataReads() const;

    // Moves a legacy "dictation_recordings" folder's sessions into the dictation folder, then
    // makes the recordings and dictation folders.
    void prepare();

    // --- Lifecycle ---

    VoiceMemoSession beginMemo(VoiceMemo::Kind kind, Date start, const platform::Uuid& id,
                               std::string_view browsingFolder);
    VoiceMemoSession markTranscribing(const VoiceMemoSession& session, Date endedAt, double duration,
                                      const std::optional<std::vector<VoiceMemo::AudioTrack>>& audioTracks,
                                      const std::optional<MeetingEvent>& calendarEvent);
    VoiceMemoSession updateAudioTracks(const VoiceMemoSession& session, const std::vector<VoiceMemo::AudioTrack>& audioTracks);
    VoiceMemoSession complete(const VoiceMemoSession& session, std::string_view transcript, std::string_view engine,
                              const std::optional<std::string>& model,
                              const std::optional<std::vector<VoiceMemo::TranscriptSegment>>& segments,
                              const std::optional<std::map<std::string, SpeakerVoiceprint>>& voiceprints);
    VoiceMemoSession requeueTranscription(const VoiceMemoSession& session);
    // Stores the failure's description as the record's error.
    VoiceMemoSession fail(const VoiceMemoSession& session, std::string_view errorDescription);
    // The session's "transcript.md"; invalidSession when it is missing.
    std::string transcription(const VoiceMemoSession& session);
    // Appends "<UTC time> <line>\n" to the session's "transcribe.log"; never fails, never
    // truncates what is there.
    void appendTranscribeLog(std::string_view line, const VoiceMemoSession& session);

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
    // The session with that record id: the folder last seen for it, else a search of the
    // session folders.
    std::optional<VoiceMemoSession> memoSession(const platform::Uuid& id);

    // --- Derived audio ---

    std::pair<VoiceMemoSession, std::int64_t> discardDerivedAudio(const VoiceMemoSession& session);
    std::int64_t derivedAudioBytes(const VoiceMemoSession& session) const;

    // Moves the session folder to the trash; its location there, or none when there was no folder.
    std::optional<std::filesystem::path> trashRecording(const VoiceMemoSession& session);

private:
    std::string folderRelativePath(const std::filesystem::path& directory) const;
    std::string checkedFolder(const VoiceMemoSession& session) const;
    void saveLocked(const VoiceMemoSession& session, bool rendersMarkdown);
    std::optional<VoiceMemoSession> readSessionLocked(const std::filesystem::path& directory);
    void migrateLegacyDictationFolderLocked();

    std::filesystem::path rootURL_;
    VaultLayout layout_;
    platform::BeneathRoot root_;
    mutable std::mutex mutex_;
    std::int64_t metadataReads_ = 0;
    std::map<platform::Uuid, std::filesystem::path> directoriesByID_;
};

}  // namespace tovu
