#pragma once

#include "TovuMarkdown/Model/MarkdownEmbedKind.h"

#include <filesystem>
#include <optional>
#include <string>

// What an audio or video card shows before anything plays: the length as its detail text and, for
// a video, the shape of the picture as it is displayed (a turned clip keeps its upright shape).
// Reads the file's container only (TovuPlatform's inspectMedia); blocks on the file, so the card
// asks from off the main thread and applies the answer there. Any thread.
namespace tovu {

struct MarkdownEmbedInspection {
    struct Result {
        // MarkdownEmbedMetrics::clock of the duration, "" without one.
        std::string subtitle;
        std::optional<double> duration;
        // Width ÷ height of the displayed picture; video only.
        std::optional<double> contentAspect;
    };

    // Kinds other than audio and video give an empty result without opening the file; a file
    // that cannot be read gives no duration and no aspect.
    static Result inspect(const std::filesystem::path& file, MarkdownEmbedKind kind);
};

}  // namespace tovu
