#pragma once

#include "TovuPlatform/text/Utf16Text.h"

#include <string>
#include <string_view>
#include <vector>

namespace tovu {

// Mention tokens ([[target]] or [[target|label]]) in a chat composer's text and in message text.
// Positions are UTF-16 code units, as the text system counts them. Pure; any thread.
namespace ChatMentions {

// Each token from the first "[" of its "[[" through the last "]" of its "]]", in text order, never
// overlapping. A "[[" pairs with the first "]]" after it; the pair is a token when the text between
// is not blank (tabs and space separators), holds no line break and no "[[". Linear in the text:
// the next "]]", "[[" and line break are remembered rather than searched for again.
std::vector<platform::Utf16Range> mentions(std::u16string_view text);

// One stretch of message text: plain text, or a token with its target (the text before the first
// "|", trimmed) and label (the text after it as written, or the target).
struct Segment {
    enum class Kind { text, mention };
    Kind kind = Kind::text;
    std::string text;  // text only
    std::string target;
    std::string label;

    static Segment plain(std::string text) { return Segment{Kind::text, std::move(text), {}, {}}; }
    static Segment mention(std::string target, std::string label) {
        return Segment{Kind::mention, {}, std::move(target), std::move(label)};
    }

    friend bool operator==(const Segment&, const Segment&) = default;
};

std::vector<Segment> segments(std::string_view text);

}  // namespace ChatMentions
}  // namespace tovu
