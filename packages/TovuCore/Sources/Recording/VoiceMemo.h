#pragma once

#include "TovuPlatform/base/Date.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovu {

// The record of one recording session, as far as note titles, kind filters and takes read it.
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
        std::string speaker;
        std::string path;
        std::int64_t startOffsetMilliseconds = 0;
        std::optional<std::string> derivedPath;
        std::optional<std::int64_t> derivedVersion;

        friend bool operator==(const AudioTrack&, const AudioTrack&) = default;
    };

    // Where the session stands; a recording or transcribing session is still being made.
    enum class Status { recording, transcribing, completed, failed };
    static std::optional<Status> statusFromRawValue(std::string_view raw);

    // What made a session that is no note's own recording.
    enum class Origin { shareSheet, take };
    static std::optional<Origin> originFromRawValue(std::string_view raw);

    // Absent in records written before the kind was stored; see effectiveKind().
    std::optional<Kind> kind;
    Status status = Status::completed;
    // The vault-relative path of the note the recording belongs to.
    std::optional<std::string> notePath;
    std::optional<Origin> origin;
    Date createdAt;
    // Absent in older records.
    std::optional<std::vector<AudioTrack>> audioTracks;

    // The stored kind; for older records a meeting when any track captured system audio, else a
    // voice memo. Never `note` or `dictation` unless that was stored.
    Kind effectiveKind() const;

    // What a stored record ("transcript.json") says of the session's status, note and origin; none
    // when it does not decode (not JSON, no known status, a field of the wrong type).
    static std::optional<VoiceMemo> readingStatus(std::string_view recordJSON);

    friend bool operator==(const VoiceMemo&, const VoiceMemo&) = default;
};

// One recording-session folder with its record.
struct VoiceMemoSession {
    VoiceMemo memo;
    std::filesystem::path directoryURL;
};

}  // namespace tovu
