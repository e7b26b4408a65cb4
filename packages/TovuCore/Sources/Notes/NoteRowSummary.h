#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tovu {

// What a note-list row shows beside the title: a preview, the recording the note belongs to and
// the site icon of a link card at the top of the note.
struct NoteRowSummary {
    static constexpr std::size_t previewLimit = 240;

    std::string preview;
    std::optional<std::string> recordingPath;
    std::optional<std::string> linkFaviconURL;

    static NoteRowSummary make(std::string_view markdown);
    // The recording folder of a "mic.aac" embed on the body's first non-blank line.
    static std::optional<std::string> leadingTakeDirectory(std::string_view body);

    friend bool operator==(const NoteRowSummary&, const NoteRowSummary&) = default;
};

}  // namespace tovu
