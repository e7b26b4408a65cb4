#include "TovuMarkdown/Commands/MarkdownRichTextEditing.h"

#include "TovuPlatform/text/CharacterClasses.h"

namespace tovu::MarkdownRichTextEditing {

MarkdownEdit linkEdit(const LinkContext& context, std::u16string_view label, std::u16string_view destination) {
    const std::u16string trimmed(platform::trimming(destination, platform::CharacterClass::whitespaceAndNewlines));
    const std::u16string shown(label.empty() ? std::u16string_view(trimmed) : label);
    std::u16string replacement;
    if (trimmed.empty()) {
        replacement = shown;
    } else {
        std::u16string written = trimmed;
        if (trimmed.find_first_of(u" ()") != std::u16string::npos) written = u"<" + trimmed + u">";
        // "]" and then "[" are escaped; one pass does both, since neither escape holds the other.
        std::u16string escaped;
        for (const char16_t unit : shown) {
            if (unit == u']' || unit == u'[') escaped.push_back(u'\\');
            escaped.push_back(unit);
        }
        replacement = u"[" + escaped + u"](" + written + u")";
    }
    const int64_t caret = context.range.location + static_cast<int64_t>(replacement.size());
    return MarkdownEdit{context.range, std::move(replacement), {caret, 0}};
}

}  // namespace tovu::MarkdownRichTextEditing
