#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tovu {

// What the host tells about an embedded recording, for its card: a title for an embed without
// alias, the detail line (or a status shown instead, over a dimmed waveform, while the recording
// is still being made or processed), its length and waveform peaks from 0 to 1.
struct MarkdownRecordingEmbed {
    std::string fallbackTitle;
    std::string detail;
    std::optional<double> duration;  // seconds
    std::vector<float> peaks;
    std::optional<std::string> status;

    friend bool operator==(const MarkdownRecordingEmbed&, const MarkdownRecordingEmbed&) = default;
};

}  // namespace tovu
