#pragma once

#include "TovuMarkdown/Model/MarkdownEdit.h"
#include "TovuPlatform/text/Utf16Text.h"

#include <optional>

namespace tovu {

// A link a "Remove Link" command can strip: the whole construct and its visible text inside it.
struct MarkdownRemovableLink {
    platform::Utf16Range range;
    platform::Utf16Range label;

    friend bool operator==(const MarkdownRemovableLink&, const MarkdownRemovableLink&) = default;
};

// Finds the Markdown or wiki link under the caret (read within its paragraph) and the edit that
// leaves only its visible text. Pure functions.
namespace MarkdownLinkRemoval {

std::optional<MarkdownRemovableLink> link(int64_t location, std::u16string_view text);
// The selection follows: before the link it stays, touching it it becomes a caret after the kept
// text, after it it moves by the removed syntax's length. None when the link lies beyond the text.
std::optional<MarkdownEdit> edit(const MarkdownRemovableLink& link, std::u16string_view text,
                                 platform::Utf16Range selection);

}  // namespace MarkdownLinkRemoval
}  // namespace tovu
