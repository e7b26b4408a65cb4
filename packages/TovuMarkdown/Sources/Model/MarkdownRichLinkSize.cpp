/*
 * Converts a card size to its stored text and its menu title, and reads the stored text back by
 * comparing it with `rawValue` of each size, so writing and reading share one spelling.
 */
#include "TovuMarkdown/Model/MarkdownRichLinkSize.h"

namespace tovu::MarkdownRichLinkSizes {

std::string_view rawValue(MarkdownRichLinkSize size) {
    switch (size) {
        case MarkdownRichLinkSize::small:
            return "small";
        case MarkdownRichLinkSize::medium:
            return "medium";
        case MarkdownRichLinkSize::large:
            return "large";
    }
    // Reached only by a value outside the three enumerators, such as a cast integer.
    return "medium";
}

std::optional<MarkdownRichLinkSize> fromRawValue(std::string_view text) {
    for (const auto size : allCases) {
        if (rawValue(size) == text) return size;
    }
    return std::nullopt;
}

std::string_view label(MarkdownRichLinkSize size) {
    switch (size) {
        case MarkdownRichLinkSize::small:
            return "Small";
        case MarkdownRichLinkSize::medium:
            return "Medium";
        case MarkdownRichLinkSize::large:
            return "Large";
    }
    return "Medium";
}

}  // namespace tovu::MarkdownRichLinkSizes
