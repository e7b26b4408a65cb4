/*
 * Turns modes into stored names and back, and settles the shown mode from plain values, keeping no
 * state.
 */
#include "TovuMarkdownEditor/TextView/MarkdownEditorMode.h"

namespace tovu::MarkdownEditorModes {

std::string_view rawValue(MarkdownEditorMode mode) {
    return mode == MarkdownEditorMode::richText ? "richText" : "markdown";
}

std::optional<MarkdownEditorMode> fromRawValue(std::string_view raw) {
    // Matching through rawValue keeps both directions in step; a mode absent from allCases would
    // never parse.
    for (const auto mode : allCases)
        if (rawValue(mode) == raw) return mode;
    return std::nullopt;
}

bool isRichTextAvailable(bool developmentBuild, bool labEnabled) { return developmentBuild && labEnabled; }

MarkdownEditorMode effective(std::optional<MarkdownEditorMode> stored, bool richTextAvailable) {
    // With nothing stored, even available rich text yields Markdown.
    return richTextAvailable && stored ? *stored : MarkdownEditorMode::markdown;
}

}  // namespace tovu::MarkdownEditorModes
