#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

// Line splitting as the model-reply rules count it: every newline scalar (U+000A to U+000D,
// U+0085, U+2028, U+2029) ends a line, so a CR LF pair leaves an empty line between its halves.
namespace tovu::TextLines {

// The byte length of the newline scalar at `at`, or 0 when there is none.
std::size_t newlineLength(std::string_view text, std::size_t at);

// Every line, empty ones included; a text of N newlines gives N + 1 lines.
std::vector<std::string_view> split(std::string_view text);

}  // namespace tovu::TextLines
