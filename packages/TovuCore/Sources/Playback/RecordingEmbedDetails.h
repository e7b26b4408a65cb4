#pragma once

#include "TovuCore/Recording/VoiceMemo.h"
#include "TovuPlatform/dates/Calendar.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tovu {

// What a recording embedded in a note shows: a title to fall back on, one line of time, the
// length, waveform bars, whether it is a meeting, and a status word while it is not finished.
struct RecordingEmbedDetails {
    std::string fallbackTitle;
    // The creation time, or the start–end line of the attached meeting (never its calendar).
    std::string detail;
    std::optional<double> duration;
    // 0...1 each; empty while there are none.
    std::vector<float> peaks;
    bool isMeeting = false;
    // "Recording…", "Transcribing…" or "Not transcribed"; none once completed.
    std::optional<std::string> status;

    // Reads the folder's stored waveform, or computes it from the audio (the whole files) and
    // stores it; a recording still being recorded or without a length gets no bars and nothing
    // is read or written. Never fails. Blocking: run it off the main thread.
    static RecordingEmbedDetails load(const VoiceMemoSession& session,
                                      const platform::Calendar& calendar = platform::Calendar::current());

    // The session folder holding the audio file: its folder when that holds a "transcript.json"
    // (here or only in the cloud), else none.
    static std::optional<std::filesystem::path> recordingDirectory(const std::filesystem::path& audio);

    friend bool operator==(const RecordingEmbedDetails&, const RecordingEmbedDetails&) = default;
};

}  // namespace tovu
