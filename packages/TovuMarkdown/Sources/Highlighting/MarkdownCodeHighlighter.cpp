#include "TovuMarkdown/Highlighting/MarkdownCodeHighlighter.h"

#include "TovuMarkdown/Highlighting/MarkdownCodeLexer.h"
#include "TovuMarkdown/Highlighting/MarkdownCodeTokenMerge.h"
#include "TovuMarkdown/Highlighting/TreeSitterCodeHighlighter.h"

namespace tovu::MarkdownCodeHighlighter {

std::vector<MarkdownCodeToken> tokens(std::u16string_view text, platform::Utf16Range range,
                                      std::optional<std::string_view> language) {
    auto semantic = TreeSitterCodeHighlighter::tokens(text, range, language).value_or(std::vector<MarkdownCodeToken>{});
    const Grammar* found = grammar(language);
    if (!found) return semantic;
    const auto clipped = range.intersection(platform::wholeRange(text));
    if (!clipped || clipped->length <= 0) return {};
    const auto lexical = Lexer(text, *clipped, *found).run();
    return merging(lexical, semantic);
}

bool canHighlight(std::optional<std::string_view> language) {
    if (language) {
        const auto name = TreeSitterCodeHighlighter::canonicalName(language);
        if (name && TreeSitterCodeHighlighter::supportedLanguages().count(*name)) return true;
    }
    return grammar(language) != nullptr;
}

}  // namespace tovu::MarkdownCodeHighlighter
