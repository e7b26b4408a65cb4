#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tovu {

// The size a note asks an image to be shown at: "200" (a width) or "640x480" (width and height),
// written as the last "|"-separated part of a wiki embed or of an image link's alt text.
//
// Contract:
// - parse() accepts decimal digits only (leading zeros allowed), one lower-case "x" between width
//   and height, spaces and tabs around; every number at least 1 and at most 2^53, so that what is
//   read is held exactly as a double and written back the same. Anything else gives none.
// - written() rounds each length to a whole number, halves away from zero; lengths set beyond
//   2^53 by code are written as 2^53.
struct MarkdownImageSizeHint {
    double width = 0;
    std::optional<double> height;

    static std::optional<MarkdownImageSizeHint> parse(std::u16string_view text);
    static std::optional<MarkdownImageSizeHint> parse(std::string_view utf8);
    // The hint of an image's presentation text (after a wiki target, or an alt text): its last
    // "|"-separated piece parsed.
    static std::optional<MarkdownImageSizeHint> inPresentation(std::u16string_view text);

    std::string written() const;

    friend bool operator==(const MarkdownImageSizeHint&, const MarkdownImageSizeHint&) = default;
};

}  // namespace tovu
