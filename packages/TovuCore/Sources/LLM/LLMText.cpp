#include "TovuCore/LLM/LLMText.h"

#include <array>

#include <fmt/format.h>

namespace tovu {

namespace {

// The byte length of the blank that text starts (or ends) with, 0 when none.
std::size_t blankAt(std::string_view text, bool atEnd) {
    static constexpr std::array<std::string_view, 9> blanks = {
        " ", "\t", "\n", "\r", "\v", "\f", "\u0085", "\u00a0", "\u3000",
    };
    static constexpr std::array<std::string_view, 3> wide = {"\u2028", "\u2029", "\u202f"};
    for (std::string_view blank : blanks) {
        if (atEnd ? text.ends_with(blank) : text.starts_with(blank)) return blank.size();
    }
    for (std::string_view blank : wide) {
        if (atEnd ? text.ends_with(blank) : text.starts_with(blank)) return blank.size();
    }
    // U+2000 … U+200A, the typographic spaces.
    const std::string_view edge = atEnd ? (text.size() >= 3 ? text.substr(text.size() - 3) : "") : text.substr(0, 3);
    if (edge.size() == 3 && edge[0] == '\xe2' && edge[1] == '\x80' && static_cast<unsigned char>(edge[2]) >= 0x80 &&
        static_cast<unsigned char>(edge[2]) <= 0x8a) {
        return 3;
    }
    return 0;
}

}  // namespace

std::string trimmingWhitespace(std::string_view text) {
    while (std::size_t width = blankAt(text, false)) text.remove_prefix(width);
    while (std::size_t width = blankAt(text, true)) text.remove_suffix(width);
    return std::string(text);
}

std::int64_t characterCount(std::string_view text) {
    std::int64_t count = 0;
    for (const char c : text) {
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;
    }
    return count;
}

std::string elapsedText(std::chrono::steady_clock::time_point start) {
    return fmt::format("{:.2f}s", std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
}

}  // namespace tovu
