#pragma once

#include "TovuCore/Recording/MeetingEvent.h"
#include "TovuCore/Recording/SpeakerDirectory.h"
#include "TovuCore/Recording/SpeakerVoiceprint.h"
#include "TovuCore/Recording/SpokenRequest.h"
#include "TovuPlatform/base/Date.h"
#include "TovuPlatform/base/Error.h"
#include "TovuPlatform/uuid/Uuid.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tovu {

// The record of one recording session, stored as "transcript.json" in the session's folder.
// One JSON form for every reader and writer: keys equal to the field names in ascending order at
// every depth, absent optional fields left out (never null), UUIDs in upper case and dates as
// whole-second UTC ISO 8601 ("2026-01-02T03:04:05Z").
struct VoiceMemo {
    // What was recorded. The raw values are what the record's JSON stores.
    enum class Kind { note, dictation, voiceMemo, meeting };
    static constexpr std::array<Kind, 4> allKinds{Kind::note, Kind::dictation, Kind::voiceMemo, Kind::meeting};
    static std::string_view rawValue(Kind kind);
    static std::optional<Kind> kindFromRawValue(std::string_view raw);

    struct AudioTrack {
        enum class Source { microphone, system };
        static std::string_view rawValue(Source source);
        static std::optional<Source> sourceFromRawValue(std::string_view raw);

        Source source = Source::microphone;
        // "me" for the microphone, "them" for the computer's own output.
        std::string speaker;
        // File names inside the session folder.
        std::string path;
        std::int64_t startOffsetMilliseconds = 0;
        std::optional<std::string> derivedPath;
        std::optional<std::int64_t> derivedVersion;

        // The file to play or analyse: the derived file when there is one, else the capture.
        std::filesystem::path readURL(const std::filesystem::path& folder) const;
        // The file as captured.
        std::filesystem::path captureURL(const std::filesystem::path& folder) const;

        friend bool operator==(const AudioTrack&, const AudioTrack&) = default;
    };

    // Where the session stands; a recording or transcribing session is still being made.
    enum class Status { recording, transcribing, completed, failed };
    static std::string_view rawValue(Status status);
    static std::optional<Status> statusFromRawValue(std::string_view raw);

    // What made a session that is no note's own recording.
    enum class Origin { shareSheet, take };
    static std::string_view rawValue(Origin origin);
    static std::optional<Origin> originFromRawValue(std::string_view raw);

    struct TranscriptSegment {
        std::string speaker;
        std::int64_t startMilliseconds = 0;
        std::int64_t endMilliseconds = 0;
        std::string text;
        friend bool operator==(const TranscriptSegment&, const TranscriptSegment&) = default;
    };

    struct Summary {
        std::string text;
        std::string provider;
        std::string model;
        Date generatedAt;
        friend bool operator==(const Summary&, const Summary&) = default;
    };

    // The fixed audio file names of a session folder.
    struct AudioFile {
        static constexpr std::string_view microphone = "mic.aac";
        static constexpr std::string_view system = "system.aac";
        static constexpr std::string_view cleanedMicrophone = "mic-cleaned.aac";
        static constexpr std::int64_t cleanedMicrophoneVersion = 1;
    };

    std::int64_t schemaVersion = 1;
    platform::Uuid id;
    Date createdAt;
    // Absent in records written before the kind was stored; see effectiveKind().
    std::optional<Kind> kind;
    std::optional<Date> endedAt;
    // Seconds. A record whose duration is not finite cannot be written.
    std::optional<double> duration;
    Status status = Status::completed;
    // Trimmed of white space and line breaks.
    std::optional<std::string> transcript;
    std::optional<std::string> transcriptionEngine;
    std::optional<std::string> transcriptionModel;
    std::optional<std::vector<TranscriptSegment>> segments;
    // Speaker label to the name given to it.
    std::optional<std::map<std::string, std::string>> speakerLabels;
    // Speaker label to that speaker's voiceprint, and the outcome of matching the speakers
    // against the vault's known voices; both in the speaker directory's own coding.
    std::optional<std::map<std::string, SpeakerVoiceprint>> speakerVoiceprints;
    std::optional<SpeakerDirectory::Recognition> speakerRecognition;
    // The label map as it stood when the summary was made.
    std::optional<std::map<std::string, std::string>> summarySpeakerLabels;
    std::optional<Summary> summary;
    std::optional<std::string> error;
    // File names inside the session folder.
    std::string audioPath = std::string(AudioFile::microphone);
    std::optional<std::vector<AudioTrack>> audioTracks;
    std::string markdownPath = "transcript.md";
    // The vault-relative path of the note the recording belongs to.
    std::optional<std::string> notePath;
    std::optional<Origin> origin;
    std::optional<MeetingEvent> calendarEvent;
    std::optional<SpokenRequest> request;
    // The vault folder the recording's note is to be made in.
    std::optional<std::string> noteFolder;

    // The stored kind; for older records a meeting when any track captured system audio, else a
    // voice memo. Never `note` or `dictation` unless that was stored.
    Kind effectiveKind() const;
    bool isSpokenRequest() const { return request.has_value(); }

    // Whether every file name the record points into its folder with (audioPath, markdownPath,
    // each track's path and derivedPath) is one plain name: not empty, not "." or "..", no "/",
    // "\" or NUL. A record that fails this is never read, played, written or deleted through.
    bool namesOnlyFilesInItsFolder() const;

    // What a stored record says of the session's status, note and origin; none when it does not
    // decode (not JSON, no known status, a field of the wrong type). Lenient on everything else,
    // for readers that only need those.
    static std::optional<VoiceMemo> readingStatus(std::string_view recordJSON);

    // Only the stored kind and the tracks' sources, with the effective-kind rule applied; none
    // when those do not decode.
    static std::optional<Kind> readingEffectiveKind(std::string_view recordJSON);

    friend bool operator==(const VoiceMemo&, const VoiceMemo&) = default;
};

enum class VoiceMemoCodingErrorCode { nonFiniteDuration, unwritableText, unsafeFileName };

class VoiceMemoCodingError : public CodedError<VoiceMemoCodingErrorCode> {
public:
    using CodedError::CodedError;
};

// Size and nesting a stored record may have; anything bigger is unreadable.
inline constexpr std::size_t largestRecordBytes = 64 * 1024 * 1024;
inline constexpr std::size_t deepestRecordNesting = 64;

// The whole record as "transcript.json" holds it, indented, ending with a line feed. Throws
// VoiceMemoCodingError for a non-finite duration, text that is not UTF-8, or a file name that
// leaves the session folder.
std::string encodeVoiceMemo(const VoiceMemo& memo);

// The record, or none when the text is not exactly a record: a missing required key, a value of
// the wrong type, an unknown raw value at any depth, a malformed date or UUID, an unsafe file
// name, or text beyond the size and nesting bounds. null stands for an absent optional value;
// unknown keys are ignored.
std::optional<VoiceMemo> decodeVoiceMemo(std::string_view recordJSON);

// The fixed file names of a session folder.
struct MemoFile {
    static constexpr std::string_view metadata = "transcript.json";
    static constexpr std::string_view markdown = "transcript.md";
    static constexpr std::string_view transcribeLog = "transcribe.log";
};

// One recording-session folder with its record and the locations derived from them once.
struct VoiceMemoSession {
    VoiceMemoSession() = default;
    // Never fails. The note's location resolves the record's vault-relative notePath against
    // `vaultRoot`; without a root, against the folder two levels up (the vault root for a
    // session directly in a top-level recordings folder). A notePath that is absolute or climbs
    // out with ".." gives no note location.
    VoiceMemoSession(std::filesystem::path directoryURL, VoiceMemo memo,
                     const std::optional<std::filesystem::path>& vaultRoot = std::nullopt);

    std::filesystem::path directoryURL;
    std::filesystem::path metadataURL;
    std::filesystem::path audioURL;
    // The first system track's file, or "system.aac" when there is none.
    std::filesystem::path systemAudioURL;
    std::filesystem::path markdownURL;
    std::optional<std::filesystem::path> noteURL;
    // Changing it later does not move the locations above.
    VoiceMemo memo;

    // "Untitled" for kind `note`, else "Dictation", "Voice memo" or "Meeting" and the start time.
    std::string title() const;
    // From the start to the start plus the duration, at least 60 seconds long.
    std::pair<Date, Date> recordedInterval() const;
};

// Whether the text can name a file inside a folder without leaving it: not empty, not "." or
// "..", and free of "/", "\" and NUL.
bool isPlainFileName(std::string_view name);

}  // namespace tovu
