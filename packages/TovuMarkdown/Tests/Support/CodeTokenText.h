#pragma once

#include "TovuMarkdown/Highlighting/MarkdownCodeToken.h"

#include <string>
#include <string_view>
#include <vector>

namespace tovu::testing {

// Tokens written as "kind text" joined by " | ", so a table of expected tokens reads like the code
// it colours: "keyword let | string \"a\"".
std::string codeTokenText(const std::vector<MarkdownCodeToken>& tokens, std::u16string_view text);

}  // namespace tovu::testing
