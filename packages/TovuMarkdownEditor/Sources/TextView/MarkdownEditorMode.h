#pragma once

namespace tovu {

// How the editor shows a note: as styled Markdown source whose markers show at the caret, or as
// rich text whose markers stay hidden and whose typing rules keep them out of the way.
enum class MarkdownEditorMode { markdown, richText };

}  // namespace tovu
