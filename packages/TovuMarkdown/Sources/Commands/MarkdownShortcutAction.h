#pragma once

#include "TovuMarkdown/Commands/MarkdownCommand.h"
#include "TovuMarkdown/Commands/MarkdownKeyChord.h"

#include <array>
#include <optional>
#include <string_view>

namespace tovu {

// The rebindable formatting shortcuts, in their table order. JSON-coded as their raw value.
enum class MarkdownShortcutAction : uint8_t {
    bold,
    italic,
    inlineCode,
    link,
    strikethrough,
    highlight,
    blockquote,
    bulletList,
    numberedList,
    toggleCheckbox,
    bodyText,
    heading1,
    heading2,
    heading3,
    heading4,
    heading5,
    heading6,
};

namespace MarkdownShortcutActions {

inline constexpr std::size_t count = 17;
extern const std::array<MarkdownShortcutAction, count> allCases;

// The raw value, which is also the action's id ("bold", "bulletList").
std::string_view rawValue(MarkdownShortcutAction action);
std::optional<MarkdownShortcutAction> fromRawValue(std::string_view raw);
std::string_view title(MarkdownShortcutAction action);
MarkdownCommand command(MarkdownShortcutAction action);
// The factory chord: Command with the key, Shift as well for strikethrough, highlight, quote and
// the two lists.
MarkdownKeyChord defaultChord(MarkdownShortcutAction action);

}  // namespace MarkdownShortcutActions

void to_json(nlohmann::json& json, MarkdownShortcutAction action);
// Throws nlohmann::json's exception for a string that names no action.
void from_json(const nlohmann::json& json, MarkdownShortcutAction& action);

}  // namespace tovu
