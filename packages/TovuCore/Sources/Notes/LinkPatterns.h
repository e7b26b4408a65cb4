#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

// The link patterns that the link rewrites share, and the one way they are applied: every match
// visited from the last to the first, so replacing one never moves those still to be visited.
namespace tovu::link_patterns {

// A wikilink or embed; group 1 is the text between the brackets. Never spans a line.
inline constexpr std::string_view wikilink = R"(\[\[([^\]\n]+)\]\])";

// An inline Markdown link that is no image; group 1 is the destination, bracketed or bare, with
// balanced single-level parentheses; an optional quoted title stays outside the group.
inline constexpr std::string_view noteLink =
    R"((?<!!)\[[^\]\n]*\]\(\s*(<[^>\n]*>|[^\s()<>]+(?:\([^\s()]*\)[^\s()]*)*)(?:\s+"[^"\n]*")?\s*\))";

// The same for links and images alike.
inline constexpr std::string_view linkOrImage =
    R"(\[[^\]\n]*\]\(\s*(<[^>\n]*>|[^\s()<>]+(?:\([^\s()]*\)[^\s()]*)*)(?:\s+"[^"\n]*")?\s*\))";

// The text with group 1 of each match replaced by what `replacement` makes of it (nothing keeps it).
// A pattern that cannot run over the text (too slow, too complex) leaves the text as it is: note
// text is outside input and a link left alone is better than a failed save.
std::string replacingGroup(std::string_view pattern, std::string_view text,
                           const std::function<std::optional<std::string>(std::string_view)>& replacement);

// A target split into the spaces and tabs that lead it, its core and those that end it.
struct Spacing {
    std::string_view leading;
    std::string_view core;
    std::string_view trailing;
};
Spacing spacing(std::string_view target);

// A destination in angle brackets, unwrapped; `wasBracketed` tells whether it had them.
struct Unbracketed {
    std::string_view inner;
    bool wasBracketed = false;
};
Unbracketed unbracketed(std::string_view destination);

}  // namespace tovu::link_patterns
