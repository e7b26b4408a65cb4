#pragma once

#include "TovuMarkdown/Commands/MarkdownRichTextEditing.h"
#include "TovuMarkdown/Model/MarkdownEdit.h"
#include "TovuPlatform/text/Utf16Text.h"

#include <cstdint>
#include <optional>

namespace tovu::ui {
class TextStorage;
}

// The caret and deletion rules of rich-text mode over a storage the styler has marked: hidden
// syntax carries markdownSyntax, hidden syntax that opens a line also markdownLinePrefix. The
// caret never rests inside hidden markers (it goes before them inside a line, after them at a
// line's start), one delete key removes one visible character and, when that empties a span, the
// span's markers with it. Pure functions reading attributes around one offset and parsing at most
// the paragraphs a range touches; nothing changes the storage. Main thread, as every reader of a
// live storage.
namespace tovu::MarkdownRichTextEditing {

// The run of hidden syntax touching `offset` (one ending there is preferred), within its paragraph.
std::optional<platform::Utf16Range> syntaxRun(std::int64_t offset, const ui::TextStorage& text);

// The caret to make instead of `proposed`: a selection with a length is kept; a caret in hidden
// syntax snaps to the run's landing point, and one moved by a key (`old` and `direction` given)
// goes on past the run to the next visible character, or stays when the run ends the text. At
// most 8 runs are stepped over.
platform::Utf16Range adjustedSelection(platform::Utf16Range proposed, std::optional<platform::Utf16Range> old,
                                       std::optional<Direction> direction, const ui::TextStorage& text);

// What one delete key removes: the selection, or the visible character next to the caret past
// any hidden syntax, grown to the spans it empties. None when nothing visible is left that way.
std::optional<platform::Utf16Range> deletionRange(platform::Utf16Range selection, Direction direction,
                                                  const ui::TextStorage& text);

// Removing the hidden line prefix right before `offset` whole.
std::optional<MarkdownEdit> prefixRemoval(std::int64_t offset, const ui::TextStorage& text);
bool isLinePrefix(std::int64_t offset, const ui::TextStorage& text);

// The composed character sequence (grapheme cluster) holding the unit at `index` of the text.
platform::Utf16Range composedCharacter(std::u16string_view text, std::int64_t index);

}  // namespace tovu::MarkdownRichTextEditing
