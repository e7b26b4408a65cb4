#pragma once

#include "TovuCore/Recording/VoiceMemo.h"
#include "TovuPlatform/base/Date.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tovu {

// The start time a session folder's name encodes: "2025-03-04T09-10-11.250Z", optionally followed
// by "-N" for a name that was taken.
namespace RecordingDirectoryName {
std::optional<Date> startDate(std::string_view name);
}

// A session folder found in one of the vault's recording folders.
struct RecordingDirectory {
    // Vault-relative, "Recordings/2025-03-04T09-10-11.250Z".
    std::string relativePath;
    std::filesystem::path directoryURL;
    std::optional<Date> startedAt;
    bool isDictation = false;
    const std::string& id() const { return relativePath; }
    friend bool operator==(const RecordingDirectory&, const RecordingDirectory&) = default;
};

// When a session's "transcript.json" last changed and how big it is: equal stamps mean the record
// was not rewritten in between, as far as those two tell.
struct RecordingMetadataStamp {
    std::optional<Date> modifiedAt;
    std::optional<std::int64_t> size;
    friend bool operator==(const RecordingMetadataStamp&, const RecordingMetadataStamp&) = default;
};

// The outcome of looking up one session folder.
struct RecordingListingLookup {
    enum class Kind { found, missing, needsMigration };
    Kind kind = Kind::missing;
    // For `found`.
    std::optional<VoiceMemoSession> session;
    // For `found` and `missing`: the stamp of the record file, when there is one to read.
    std::optional<RecordingMetadataStamp> stamp;

    static RecordingListingLookup found(VoiceMemoSession session, std::optional<RecordingMetadataStamp> stamp) {
        return {Kind::found, std::move(session), stamp};
    }
    static RecordingListingLookup missing(std::optional<RecordingMetadataStamp> stamp) {
        return {Kind::missing, std::nullopt, stamp};
    }
    static RecordingListingLookup needsMigration() { return {Kind::needsMigration, std::nullopt, std::nullopt}; }
};

}  // namespace tovu
