#pragma once

#include "TovuPlatform/text/Utf16Text.h"

#include <optional>
#include <string>

namespace tovu {

using platform::Utf16Range;

// One fenced code or maths block. Unclosed blocks run to the end of the text.
struct MarkdownCodeBlock {
    Utf16Range range;         // opening line through the closing line's terminator
    Utf16Range contentRange;  // after the opening line up to the closing line
    Utf16Range openingFence;  // the whole opening line
    std::optional<Utf16Range> closingFence;
    std::optional<std::string> language;  // the whole info string, trimmed; none for maths
    std::optional<Utf16Range> languageRange;
    bool isMath = false;

    MarkdownCodeBlock shifted(int64_t delta) const;
    friend bool operator==(const MarkdownCodeBlock&, const MarkdownCodeBlock&) = default;
};

// One "%%" comment block.
struct MarkdownCommentBlock {
    Utf16Range range;
    Utf16Range contentRange;  // after the opening line up to the closing marker
    Utf16Range openingMarker;
    std::optional<Utf16Range> closingMarker;

    MarkdownCommentBlock shifted(int64_t delta) const;
    friend bool operator==(const MarkdownCommentBlock&, const MarkdownCommentBlock&) = default;
};

}  // namespace tovu
