#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace tovu {

// The reader's split of a note into its front-matter block and its body, and the lifting of a
// leading level-one heading that can become the note's title. Writers of front matter use
// EditableNoteDocument instead, which keeps the body byte for byte.
namespace NoteDocument {

// Headings that the system generates and that are never a user's title.
inline constexpr std::array<std::string_view, 5> generatedHeadings{"Untitled", "Note", "Voice memo", "Meeting",
                                                                   "Transcription"};

struct Split {
    // The whole block with both delimiter lines, always ending in a line feed; empty without one.
    std::string frontMatter;
    std::string body;
    friend bool operator==(const Split&, const Split&) = default;
};
Split split(std::string_view text);

struct LiftedTitle {
    std::optional<std::string> title;
    std::string markdown;
    friend bool operator==(const LiftedTitle&, const LiftedTitle&) = default;
};
LiftedTitle liftLeadingTitle(std::string_view text);

}  // namespace NoteDocument

}  // namespace tovu
