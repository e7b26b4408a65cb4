#pragma once

#include "TovuPlatform/text/Regex.h"

#include <string>
#include <string_view>

namespace tovu {

// A change to a note's text: a range in UTF-16 code units, as the editor counts, and the text
// that takes its place. The caller applies it to the exact text it was computed from.
struct NoteTextEdit {
    platform::TextRange range;
    std::u16string replacement;

    std::u16string applied(std::u16string_view text) const;

    friend bool operator==(const NoteTextEdit&, const NoteTextEdit&) = default;
};

}  // namespace tovu
