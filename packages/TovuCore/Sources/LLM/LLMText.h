#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace tovu {

// The text without white space and line breaks at either end: ASCII blanks and the Unicode
// spaces and separators that pasting brings along (no-break space, line and paragraph separators).
std::string trimmingWhitespace(std::string_view text);

// The number of characters (code points) of UTF-8 text, as request logs count input.
std::int64_t characterCount(std::string_view text);

// The seconds since `start` with two decimals and "s", as request logs show durations.
std::string elapsedText(std::chrono::steady_clock::time_point start);

}  // namespace tovu
