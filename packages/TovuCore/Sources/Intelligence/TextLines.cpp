/*
 * Finds line ends directly in UTF-8 bytes. Splitting may advance one byte at a time, even inside a
 * longer character, because the lead bytes 0xC2 and 0xE2 never occur as continuation bytes.
 */
#include "TovuCore/Intelligence/TextLines.h"

namespace tovu {

std::size_t TextLines::newlineLength(std::string_view text, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    // The first byte is read unchecked, so `at` must lie inside the text.
    const unsigned char c = byte(at);
    if (c >= 0x0A && c <= 0x0D) {
        return 1;
    }
    if (c == 0xC2 && at + 1 < text.size() && byte(at + 1) == 0x85) {
        return 2;
    }
    if (c == 0xE2 && at + 2 < text.size() && byte(at + 1) == 0x80 && (byte(at + 2) == 0xA8 || byte(at + 2) == 0xA9)) {
        return 3;
    }
    return 0;
}

// The lines are views into `text`, whose storage must outlive them.
std::vector<std::string_view> TextLines::split(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size();) {
        if (const std::size_t length = newlineLength(text, i); length > 0) {
            lines.push_back(text.substr(start, i - start));
            i += length;
            start = i;
        } else {
            ++i;
        }
    }
    // The rest counts as a line even when empty: "a\n" gives "a" and "".
    lines.push_back(text.substr(start));
    return lines;
}

}  // namespace tovu
