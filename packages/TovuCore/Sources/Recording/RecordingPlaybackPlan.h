#pragma once

#include "TovuPlatform/uuid/Uuid.h"

#include <filesystem>
#include <optional>
#include <vector>

namespace tovu {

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

    friend bool operator==(const RecordingPlaybackPlan&, const RecordingPlaybackPlan&) = default;
};

}  // namespace tovu
