#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tovu {

// The word of a fenced block's info string that picks its language, as both highlighters read it:
// the info string lower-cased (full Unicode lower-casing), split at every space, tab and comma,
// the first non-empty piece. "Swift", "swift title=x" and "js,linenos" give "swift", "swift" and
// "js"; none for an absent info string or one without a piece.
std::optional<std::string> codeLanguageWord(std::optional<std::string_view> language);

}  // namespace tovu
