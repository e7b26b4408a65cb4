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
        if (trimmed.find_first_of(u" ()") != std::u16string::npos) {
            // Inside <...> a bare "<" or ">" would end or break the destination, and a backslash
            // before one (or before the closing ">") would escape it.
            written = u"<";
            for (std::size_t i = 0; i < trimmed.size(); ++i) {
                const char16_t unit = trimmed[i];
                const bool last = i + 1 == trimmed.size();
                if (unit == u'\\' && (last || trimmed[i + 1] == u'<' || trimmed[i + 1] == u'>'))
                    written.push_back(u'\\');
                if (unit == u'<' || unit == u'>') written.push_back(u'\\');
                written.push_back(unit);
            }
            written.push_back(u'>');
        }
        // "]" and "[" are escaped, and so is a backslash before one or ending the label, which
        // would otherwise escape the escape or the label's closing "]".
        std::u16string escaped;
        for (std::size_t i = 0; i < shown.size(); ++i) {
            const char16_t unit = shown[i];
            const bool last = i + 1 == shown.size();
            if (unit == u']' || unit == u'[' ||
                (unit == u'\\' && (last || shown[i + 1] == u'[' || shown[i + 1] == u']')))
                escaped.push_back(u'\\');
            escaped.push_back(unit);
        }
        replacement = u"[" + escaped + u"](" + written + u")";
    }
    const int64_t caret = context.range.location + static_cast<int64_t>(replacement.size());
    return MarkdownEdit{context.range, std::move(replacement), {caret, 0}};
}

}  // namespace tovu::MarkdownRichTextEditing
