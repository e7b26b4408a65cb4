#pragma once

#include <string>
#include <string_view>

namespace tovu {

// The UTF-8 text with every run of characters that `isSpace` accepts written as one space and the
// runs at either end dropped. Ill-formed bytes are kept as they are.
std::string collapsingSpaces(std::string_view text, bool (*isSpace)(char32_t));

}  // namespace tovu
