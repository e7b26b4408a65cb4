/*
 * Fits a requested range into a text: with length 10, {8, 5} becomes {8, 2} and {20, 5} becomes
 * {10, 0}.
 */
#include "TovuMarkdown/Document/MarkdownScrollRequest.h"

#include <algorithm>

namespace tovu {

platform::Utf16Range MarkdownScrollRequest::rangeClamped(int64_t length) const {
    const int64_t total = std::max<int64_t>(length, 0);
    const int64_t location = std::clamp<int64_t>(range.location, 0, total);
    return {location, std::clamp<int64_t>(range.length, 0, total - location)};
}

}  // namespace tovu
