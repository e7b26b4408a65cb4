#pragma once

#include "TovuMarkdown/Model/MarkdownEdit.h"

#include <optional>
#include <string_view>
#include <variant>

namespace tovu {

// What typing one character does under auto-pairing: an edit in place of the plain insertion,
// or a step over a closer that already stands at the caret (nothing inserted, the selection set).
struct MarkdownAutoPairAction {
    std::variant<MarkdownEdit, platform::Utf16Range> value;

    static MarkdownAutoPairAction edit(MarkdownEdit e) { return {std::move(e)}; }
    static MarkdownAutoPairAction skip(platform::Utf16Range selection) { return {selection}; }
    const MarkdownEdit* asEdit() const { return std::get_if<MarkdownEdit>(&value); }
    const platform::Utf16Range* asSkip() const { return std::get_if<platform::Utf16Range>(&value); }

    friend bool operator==(const MarkdownAutoPairAction&, const MarkdownAutoPairAction&) = default;
};

// Brackets and quotes typed in pairs: "(" ")", "[" "]", "{" "}", and the double and single
// quote. Pure functions of the text and the selection; none means the text view inserts or
// deletes as usual. A "character" is one grapheme cluster.
struct MarkdownAutoPair {
    // Asked before a typed string is inserted; only one character is handled.
    static std::optional<MarkdownAutoPairAction> action(std::u16string_view typed, std::u16string_view text,
                                                        platform::Utf16Range selection);
    // Asked for Backspace the line commands did not take: deletes an empty pair around the caret.
    static std::optional<MarkdownEdit> deletionEdit(std::u16string_view text, platform::Utf16Range selection);
};

}  // namespace tovu
