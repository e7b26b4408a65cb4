#pragma once

#include "TovuPlatform/text/Utf16Text.h"

#include <string>

namespace tovu {

// One change the editor applies as a single undoable step: the range of the current text that
// is replaced, the new text, and the selection afterwards in the coordinates of the new text.
struct MarkdownEdit {
    platform::Utf16Range range;
    std::u16string replacement;
    platform::Utf16Range selectedRange;

    // The text with the edit applied (the range clamped into it).
    std::u16string applied(std::u16string_view text) const;

    friend bool operator==(const MarkdownEdit&, const MarkdownEdit&) = default;
};

}  // namespace tovu
