#pragma once

#include <string>
#include <string_view>

namespace tovu {

// The text without white space and line breaks at either end: ASCII blanks and the Unicode
// spaces and separators that pasting brings along (no-break space, line and paragraph separators).
std::string trimmingWhitespace(std::string_view text);

}  // namespace tovu
