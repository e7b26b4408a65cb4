/*
 * Finds mention tokens in UTF-16 text and cuts message text into plain and mention segments along
 * them. `mentions` walks forward with three cursors, for "[[", "]]" and line breaks, each
 * remembering its last find, so the positions asked of a cursor must never go back. `segments`
 * converts UTF-8 to UTF-16, takes the token ranges from `mentions` and converts each piece back.
 */
#include "TovuMarkdown/ChatText/ChatMentions.h"

#include "TovuPlatform/text/CharacterClasses.h"
#include "TovuPlatform/text/Utf.h"

namespace tovu::ChatMentions {
namespace {

using platform::CharacterClass;

bool isLineBreak(char16_t unit) {
    return (unit >= u'\n' && unit <= u'\r') || unit == 0x0085 || unit == 0x2028 || unit == 0x2029;
}

// The first position at or after `from` where `found` holds, remembered across calls whose `from`
// only grows, so that every unit is looked at once.
template <typename Found>
class NextPosition {
public:
    NextPosition(std::u16string_view text, Found found) : text_(text), found_(found) {}

    std::size_t at(std::size_t from) {
        // The last find still answers as long as it is not before `from`. A search without a match
        // stores the text size, so later calls return it at once.
        if (known_ != unset && known_ >= from) return known_;
        std::size_t index = std::max(from, searched_);
        while (index < text_.size() && !found_(index)) ++index;
        searched_ = index;
        known_ = index;
        return index;
    }

private:
    static constexpr std::size_t unset = static_cast<std::size_t>(-1);
    std::u16string_view text_;
    Found found_;
    std::size_t known_ = unset;
    std::size_t searched_ = 0;
};

bool isBlank(std::u16string_view text) { return platform::trimming(text, CharacterClass::whitespace).empty(); }

std::string trimmedUTF8(std::u16string_view text) {
    return platform::toUTF8(platform::trimming(text, CharacterClass::whitespace));
}

}  // namespace

std::vector<platform::Utf16Range> mentions(std::u16string_view text) {
    std::vector<platform::Utf16Range> tokens;
    const std::size_t size = text.size();
    const auto pairAt = [&](char16_t unit) {
        return [&text, size, unit](std::size_t index) {
            return index + 1 < size && text[index] == unit && text[index + 1] == unit;
        };
    };
    NextPosition nextOpen(text, pairAt(u'['));
    NextPosition nextClose(text, pairAt(u']'));
    NextPosition nextBreak(text, [&text](std::size_t index) { return isLineBreak(text[index]); });
    std::size_t position = 0;
    while (position < size) {
        const std::size_t open = nextOpen.at(position);
        if (open >= size) break;
        const std::size_t close = nextClose.at(open + 2);
        // Without a "]]" from here on, no later "[[" can be closed either.
        if (close >= size) break;
        // In "[[a[[b]]" the second "[[" at 3 lies before the "]]" at 6, so the first one is given
        // up and the token is {3, 5}.
        const bool holdsOpen = nextOpen.at(open + 2) + 2 <= close;
        const bool holdsBreak = nextBreak.at(open + 2) < close;
        if (!holdsOpen && !holdsBreak && !isBlank(text.substr(open + 2, close - open - 2))) {
            tokens.push_back({static_cast<int64_t>(open), static_cast<int64_t>(close + 2 - open)});
            position = close + 2;
        } else {
            // Skips only the opening brackets, so that a "[[" further inside gets its own turn.
            position = open + 2;
        }
    }
    return tokens;
}

std::vector<Segment> segments(std::string_view text) {
    const std::u16string units = platform::toUTF16(text);
    // The segments are cut from this view, so `units` has to live until the end of the function.
    const std::u16string_view view(units);
    std::vector<Segment> result;
    std::size_t position = 0;
    for (const auto& token : mentions(view)) {
        const auto start = static_cast<std::size_t>(token.location);
        const auto end = static_cast<std::size_t>(token.end());
        // Adjacent tokens leave no empty text segment between them.
        if (position < start)
            result.push_back(Segment::plain(platform::toUTF8(view.substr(position, start - position))));
        // The 4 are the two bracket pairs.
        const std::u16string_view inner = view.substr(start + 2, end - start - 4);
        const std::size_t bar = inner.find(u'|');
        std::string target = trimmedUTF8(inner.substr(0, bar));
        // "[[ Plan |my plan]]" gives the target "Plan" and the label "my plan". Further bars
        // belong to the label, and "[[Plan|]]" gives an empty one.
        std::string label = bar == std::u16string_view::npos ? target : platform::toUTF8(inner.substr(bar + 1));
        result.push_back(Segment::mention(std::move(target), std::move(label)));
        position = end;
    }
    if (position < view.size()) result.push_back(Segment::plain(platform::toUTF8(view.substr(position))));
    return result;
}

}  // namespace tovu::ChatMentions
