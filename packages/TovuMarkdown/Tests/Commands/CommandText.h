#pragma once

// Notes with their selection written inline, for the command tables: "‸" is an empty selection
// (the caret), "⟨" and "⟩" enclose a selection. Texts are UTF-8 here and UTF-16 in the engine.

#include "TovuMarkdown/Model/MarkdownEdit.h"

#include <optional>
#include <ostream>
#include <string>
#include <string_view>

namespace tovu::platform {
// Ranges in failure messages as location+length.
inline void PrintTo(const Utf16Range& range, std::ostream* out) { *out << range.location << "+" << range.length; }
}  // namespace tovu::platform

namespace tovu::testing {

struct MarkedText {
    std::u16string text;
    platform::Utf16Range selection;
};

MarkedText marked(std::string_view written);
std::string rendered(std::u16string_view text, platform::Utf16Range selection);
// The text after the edit with its new selection marked, or "none".
std::string outcome(const std::optional<MarkdownEdit>& edit, std::u16string_view text);

}  // namespace tovu::testing
