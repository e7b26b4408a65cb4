#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace tovu {

// The three sizes a link card is drawn in. A card stores the size's text only when the user
// chose one.
enum class MarkdownRichLinkSize { small, medium, large };

namespace MarkdownRichLinkSizes {
inline constexpr std::array<MarkdownRichLinkSize, 3> allCases{MarkdownRichLinkSize::small, MarkdownRichLinkSize::medium,
                                                              MarkdownRichLinkSize::large};
// The user-defaults key under which the host keeps the size it uses for lists of links.
inline constexpr std::string_view listStorageKey = "linkListCardSize";
// "small", "medium" or "large": what a card record stores.
std::string_view rawValue(MarkdownRichLinkSize size);
// Only exactly one of the three stored texts.
std::optional<MarkdownRichLinkSize> fromRawValue(std::string_view text);
// The title in the card-size menu: "Small", "Medium", "Large".
std::string_view label(MarkdownRichLinkSize size);
}  // namespace MarkdownRichLinkSizes

}  // namespace tovu
