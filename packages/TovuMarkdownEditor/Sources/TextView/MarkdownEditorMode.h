#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace tovu {

// How the editor shows a note: as styled Markdown source whose markers show at the caret, or as
// rich text whose markers stay hidden and whose typing rules keep them out of the way.
enum class MarkdownEditorMode { markdown, richText };

namespace MarkdownEditorModes {

inline constexpr std::array<MarkdownEditorMode, 2> allCases{MarkdownEditorMode::markdown, MarkdownEditorMode::richText};
// "markdown" or "richText", as hosts store the choice; any other text (another letter case too)
// names no mode.
std::string_view rawValue(MarkdownEditorMode mode);
std::optional<MarkdownEditorMode> fromRawValue(std::string_view raw);
// The settings key under which the host keeps its rich-text lab switch; the editor never reads it.
inline constexpr std::string_view richTextLabKey = "labsRichTextEditor";
// Rich text is offered only in a development build with the lab switched on.
bool isRichTextAvailable(bool developmentBuild, bool labEnabled);
// The mode to show: the stored one while rich text is available, else Markdown.
MarkdownEditorMode effective(std::optional<MarkdownEditorMode> stored, bool richTextAvailable);

}  // namespace MarkdownEditorModes
}  // namespace tovu
