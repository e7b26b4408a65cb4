/*
 * Builds one edit that replaces the selection with the trimmed words, looking only at the units on
 * either side of it to decide on spaces.
 */
#include "TovuMarkdown/Commands/MarkdownDictation.h"

#include "TovuPlatform/text/CharacterClasses.h"

namespace tovu {

namespace {

bool isSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDFFF; }

// Half of a surrogate pair is no character to classify, so it counts as visible and an emoji next
// to the words gets a space.
bool isBlank(char16_t unit) {
    return !isSurrogate(unit) && platform::isMember(unit, platform::CharacterClass::whitespaceAndNewlines);
}

}  // namespace

std::optional<MarkdownEdit> MarkdownDictationInsertion::edit(std::u16string_view inserting, std::u16string_view text,
                                                             platform::Utf16Range selection) {
    const auto trimmed = platform::trimming(inserting, platform::CharacterClass::whitespaceAndNewlines);
    if (trimmed.empty()) return std::nullopt;
    selection = platform::clampedRange(selection, text);
    const auto start = static_cast<std::size_t>(selection.location);
    const auto end = static_cast<std::size_t>(selection.end());
    std::u16string replacement;
    if (start > 0 && !isBlank(text[start - 1])) replacement += u' ';
    replacement += trimmed;
    static constexpr std::u16string_view noSpaceBefore = u".,;:!?)]}";
    if (end < text.size() && !isBlank(text[end]) && noSpaceBefore.find(text[end]) == std::u16string_view::npos) {
        replacement += u' ';
    }
    const auto caret = selection.location + static_cast<int64_t>(replacement.size());
    // The caret lands after any added space: "world" at 5 in "hello." becomes " world", which puts
    // it at 11.
    return MarkdownEdit{selection, std::move(replacement), {caret, 0}};
}

}  // namespace tovu
