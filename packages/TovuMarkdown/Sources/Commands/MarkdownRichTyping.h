#pragma once

#include "TovuMarkdown/Commands/MarkdownCommand.h"
#include "TovuMarkdown/Commands/MarkdownSelectionState.h"
#include "TovuPlatform/text/Utf16Text.h"

#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <string_view>

namespace tovu {

// An inline style that the next typed text of rich-text mode opens, by wrapping itself in the
// style's markers. Listed in the order in which markers nest, outermost first.
enum class MarkdownPendingStyle { strong, emphasis, strikethrough, highlight, inlineCode };

inline constexpr std::array<MarkdownPendingStyle, 5> allPendingStyles{
    MarkdownPendingStyle::strong, MarkdownPendingStyle::emphasis, MarkdownPendingStyle::strikethrough,
    MarkdownPendingStyle::highlight, MarkdownPendingStyle::inlineCode};

// "**", "*", "~~", "==" or "`".
std::u16string_view marker(MarkdownPendingStyle style);
// The style a toggle command stands for; none for every other command (the coloured highlight too).
std::optional<MarkdownPendingStyle> pendingStyle(MarkdownCommand command);
// Whether the selection state shows the style.
bool isActive(MarkdownPendingStyle style, const MarkdownSelectionState& state);

// What the next typed text does: open these styles, or first step out of the closing markers at
// the caret (`leavesStyle`).
struct MarkdownPendingTyping {
    std::set<MarkdownPendingStyle> opening;
    bool leavesStyle = false;

    bool isEmpty() const { return opening.empty() && !leavesStyle; }
    friend bool operator==(const MarkdownPendingTyping&, const MarkdownPendingTyping&) = default;
};

// The typing state a rich-text view keeps between keystrokes. It applies only at an empty
// selection at `anchor`; `carried` names the closing markers that typed whitespace was put
// behind, so that the next word is taken back inside them.
struct MarkdownRichTypingState {
    struct Carried {
        platform::Utf16Range markers;
        friend bool operator==(const Carried&, const Carried&) = default;
    };

    MarkdownPendingTyping pending;
    std::optional<Carried> carried;
    std::optional<std::int64_t> anchor;

    bool isEmpty() const { return pending.isEmpty() && !carried && !anchor; }
    bool applies(platform::Utf16Range selection) const {
        return anchor && *anchor == selection.location && selection.length == 0;
    }
    friend bool operator==(const MarkdownRichTypingState&, const MarkdownRichTypingState&) = default;
};

}  // namespace tovu
