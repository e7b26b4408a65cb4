#pragma once

#include "TovuMarkdown/Images/MarkdownImageSizeHint.h"
#include "TovuMarkdown/Model/MarkdownEdit.h"

#include <array>
#include <optional>
#include <string_view>

namespace tovu {

// The two sizes the image menu offers: Small is the hint "200", Large is no hint (natural size,
// shrunk to the width available).
enum class MarkdownImageSize { small, large };

namespace MarkdownImageSizes {
inline constexpr std::array<MarkdownImageSize, 2> allCases{MarkdownImageSize::small, MarkdownImageSize::large};
std::string_view rawValue(MarkdownImageSize size);
std::string_view title(MarkdownImageSize size);
std::optional<MarkdownImageSize> fromRawValue(std::string_view text);
std::optional<MarkdownImageSizeHint> hint(MarkdownImageSize size);
// No hint is Large, exactly width 200 without height Small, any other hint neither.
std::optional<MarkdownImageSize> matching(const std::optional<MarkdownImageSizeHint>& hint);
// The preset of an image's text; a text that is no image has no hint and so is Large.
std::optional<MarkdownImageSize> of(std::u16string_view embed);
// Rewrites the image text in `range` to carry the preset's hint, the selection following the
// text's change. None when the range leaves the text, holds no image, or the image already has it.
std::optional<MarkdownEdit> edit(MarkdownImageSize size, platform::Utf16Range range, std::u16string_view text,
                                 platform::Utf16Range selection);
}  // namespace MarkdownImageSizes

}  // namespace tovu
