/*
 * Decides whether a typed bracket or quote is stepped over, wrapped around the selection,
 * completed with its partner or left to plain insertion, and whether Backspace removes an empty
 * pair. action tries these in that order, because a quote is opener and closer at once. Both entry
 * points look at the character after the caret through following, and neither changes the text.
 */
#include "TovuMarkdown/Commands/MarkdownAutoPair.h"

#include "TovuPlatform/text/CharacterClasses.h"
#include "TovuPlatform/text/Graphemes.h"

namespace tovu {

namespace {

// Pairs are matched by index, so an opener and its closer must stand at the same position in the
// two strings.
constexpr std::u16string_view openers = u"([{\"'";
constexpr std::u16string_view closers = u")]}\"'";

bool isSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDFFF; }

// The character at a position: none at the end, or when the unit there is half of a surrogate
// pair (an emoji after the caret does not keep a bracket from closing).
std::optional<std::u16string_view> following(int64_t position, std::u16string_view text) {
    const auto index = static_cast<std::size_t>(position);
    if (index >= text.size() || isSurrogate(text[index])) return std::nullopt;
    return platform::graphemePrefix(text.substr(index), 1);
}

// A closer followed by a combining mark is a longer grapheme and does not count.
bool isCloser(std::u16string_view character) {
    return character.size() == 1 && closers.find(character.front()) != std::u16string_view::npos;
}

// Closes when the caret is at the end, before a blank, before another closer or before half of a
// surrogate pair; "(" typed right before "word" stays single.
bool shouldClose(char16_t opener, std::u16string_view text, int64_t caret) {
    if (const auto next = following(caret, text)) {
        const char32_t scalar = platform::scalarAt(*next, 0);
        const bool blank = platform::isMember(scalar, platform::CharacterClass::whitespaceAndNewlines);
        if (!blank && !isCloser(*next)) return false;
    }
    if ((opener == u'"' || opener == u'\'') && caret > 0) {
        const char16_t before = text[static_cast<std::size_t>(caret - 1)];
        // An apostrophe inside a word or a quote after a digit stays alone.
        if (!isSurrogate(before) && platform::isLetterOrNumber(before)) return false;
    }
    return true;
}

}  // namespace

std::optional<MarkdownAutoPairAction> MarkdownAutoPair::action(std::u16string_view typed, std::u16string_view text,
                                                               platform::Utf16Range selection) {
    // The typed string must be exactly one grapheme, so pasted or composed text of several
    // characters passes through untouched.
    if (typed.empty() || platform::graphemePrefix(typed, 1).size() != typed.size()) return std::nullopt;
    // Out-of-range selections are refused here, since the code below indexes the text without
    // further checks.
    if (selection.location < 0 || selection.length < 0 || selection.end() > static_cast<int64_t>(text.size())) {
        return std::nullopt;
    }
    if (typed.size() != 1) return std::nullopt;  // no bracket or quote is more than one unit
    const char16_t c = typed.front();
    // Must come before the opener lookup: a quote typed in front of the same quote would otherwise
    // open a new pair instead of stepping over it.
    if (selection.length == 0 && closers.find(c) != std::u16string_view::npos) {
        if (const auto next = following(selection.location, text); next && *next == typed) {
            return MarkdownAutoPairAction::skip({selection.location + 1, 0});
        }
    }
    const auto opener = openers.find(c);
    if (opener == std::u16string_view::npos) return std::nullopt;
    const char16_t closer = closers[opener];
    // Wraps the selection and keeps it selected: "(" over "abc" at 4 gives "(abc)" with the
    // selection at 5, length 3.
    if (selection.length > 0) {
        std::u16string replacement(1, c);
        replacement += platform::substring(text, selection);
        replacement += closer;
        return MarkdownAutoPairAction::edit(
            {selection, std::move(replacement), {selection.location + 1, selection.length}});
    }
    if (!shouldClose(c, text, selection.location)) return std::nullopt;
    return MarkdownAutoPairAction::edit({selection, std::u16string{c, closer}, {selection.location + 1, 0}});
}

std::optional<MarkdownEdit> MarkdownAutoPair::deletionEdit(std::u16string_view text, platform::Utf16Range selection) {
    const auto caret = selection.location;
    // An empty pair needs a unit on both sides of the caret, so the start and the end of the text
    // are ruled out.
    if (selection.length != 0 || caret <= 0 || caret >= static_cast<int64_t>(text.size())) return std::nullopt;
    const char16_t before = text[static_cast<std::size_t>(caret - 1)];
    if (isSurrogate(before)) return std::nullopt;
    const auto opener = openers.find(before);
    if (opener == std::u16string_view::npos) return std::nullopt;
    const auto next = following(caret, text);
    // The closer must belong to the opener: "(]" is left to the ordinary Backspace.
    if (!next || next->size() != 1 || next->front() != closers[opener]) return std::nullopt;
    // With the caret at 5 this deletes units 4 and 5 and puts the caret at 4.
    return MarkdownEdit{{caret - 1, 2}, u"", {caret - 1, 0}};
}

}  // namespace tovu
