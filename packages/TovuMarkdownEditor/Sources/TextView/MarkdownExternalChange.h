#pragma once

#include "TovuPlatform/text/Utf16Text.h"
#include "TovuUI/Text/AttributedString.h"
#include "TovuUI/Text/TextStorage.h"

#include <optional>
#include <string>
#include <string_view>

namespace tovu {

// One replacement of the shown storage: a range of its UTF-16 units and the file text (tables as
// pipe-table Markdown) that takes its place.
struct MarkdownStorageEdit {
    platform::Utf16Range range;
    std::u16string replacement;

    friend bool operator==(const MarkdownStorageEdit&, const MarkdownStorageEdit&) = default;
};

// The one smallest replacement that makes a shown storage stand for a newly read file text, for
// the session's outside-edit hook.
//
// Contract:
// - The storage is compared as the file text it stands for: folded tables read as their
//   Markdown, a U+FFFC without a table as nothing.
// - None when the storage already stands for the text.
// - The change starts after the common prefix and ends before the common suffix, never splitting
//   a surrogate pair. A change on a line holding "|" widens to whole blank-line-separated blocks
//   of the new text, and a change reaching into a folded table's source covers the whole table
//   block, so the replacement always holds such a table whole.
// - Applying the replacement to the storage and reading it back gives the new text.
namespace MarkdownExternalChange {

std::optional<MarkdownStorageEdit> edit(const ui::TextStorage& storage, std::u16string_view text);
std::optional<MarkdownStorageEdit> edit(const ui::AttributedString& storage, std::u16string_view text);

}  // namespace MarkdownExternalChange

}  // namespace tovu
