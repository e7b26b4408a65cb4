#pragma once

#include "TovuMarkdown/Images/MarkdownImageSizeHint.h"

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tovu {

// The text of one image, "![[target|part|…]]" or "![alt|…](destination)", split so that its size
// hint can be read and rewritten without touching anything else. "|", "]", "(" and the
// brackets match only as whole characters (a "|" that a combining mark extends is no separator).
struct MarkdownImageEmbedText {
    struct Wiki {
        std::u16string target;
        std::vector<std::u16string> parts;  // after the target, empty pieces kept
        friend bool operator==(const Wiki&, const Wiki&) = default;
    };
    struct Link {
        std::vector<std::u16string> altParts;  // empty for an empty alt text
        std::u16string tail;                   // from the "]" closing the alt text, verbatim
        friend bool operator==(const Link&, const Link&) = default;
    };
    std::variant<Wiki, Link> form;

    // None when the text (from its "!" to its end) is neither form.
    static std::optional<MarkdownImageEmbedText> read(std::u16string_view text);

    // The last part parsed as a hint; none without parts.
    std::optional<MarkdownImageSizeHint> hint() const;
    // The whole text again, its last part replaced by the hint when it was one, else the hint
    // appended; none removes a hint.
    std::u16string resized(const std::optional<MarkdownImageSizeHint>& hint) const;

    friend bool operator==(const MarkdownImageEmbedText&, const MarkdownImageEmbedText&) = default;
};

// The text split at every "|" that is a character of its own, empty pieces kept.
std::vector<std::u16string> splitAtPipes(std::u16string_view text);

}  // namespace tovu
