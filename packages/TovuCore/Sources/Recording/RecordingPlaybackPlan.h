#pragma once

#include "TovuPlatform/uuid/Uuid.h"

#include <filesystem>
#include <optional>
#include <vector>

namespace tovu {

struct VoiceMemoSession;

// Which audio files make up a recording and where each starts on its time line. Touches no file.
struct RecordingPlaybackPlan {
    struct Track {
        // The file to open first.
        std::filesystem::path url;
        // The file to open when `url` cannot be; none when it would be `url` itself.
        std::optional<std::filesystem::path> fallbackURL;
        // Seconds from the start of the recording; never negative.
        double startOffset = 0;

        friend bool operator==(const Track&, const Track&) = default;
    };

    platform::Uuid recordingID;
    std::vector<Track> tracks;

    // One track per recorded track in record order: its cleaned copy when there is one, falling
    // back to what was recorded, from its offset (negative offsets start at 0). A record without
    // tracks plays its audio file alone from 0.
    static RecordingPlaybackPlan make(const VoiceMemoSession& session);

    friend bool operator==(const RecordingPlaybackPlan&, const RecordingPlaybackPlan&) = default;
};

}  // namespace tovu
