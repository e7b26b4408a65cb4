#pragma once

#include "TovuMarkdown/Highlighting/MarkdownCodeGrammar.h"
#include "TovuMarkdown/Highlighting/MarkdownCodeToken.h"

#include <string_view>
#include <vector>

namespace tovu::MarkdownCodeHighlighter {

// The keyword lexer: one pass over a range of UTF-16 text that knows comments, strings, numbers,
// keywords, type names and prefixed words ("@media", "#include") from a grammar. Works on any
// text, however broken; unclosed strings end at their line (single quotes) or at the range end
// (block comments, triple quotes). Tokens come sorted, without overlaps, in units of the whole
// text. `range` must already lie inside the text. The grammar must outlive the lexer.
class Lexer {
public:
    Lexer(std::u16string_view text, platform::Utf16Range range, const Grammar& grammar)
        : text_(text), range_(range), grammar_(grammar) {}

    std::vector<MarkdownCodeToken> run() const;

private:
    // Each scanner returns the end of what it found at `p`, or `p` itself for nothing.
    int64_t comment(int64_t p, int64_t end) const;
    int64_t string(int64_t p, int64_t end, char16_t quote) const;
    int64_t number(int64_t p, int64_t end) const;
    bool matches(int64_t p, int64_t end, std::u16string_view marker) const;
    std::optional<MarkdownCodeTokenKind> kindOfWord(int64_t start, int64_t end, std::u16string& scratch) const;

    std::u16string_view text_;
    platform::Utf16Range range_;
    const Grammar& grammar_;
};

}  // namespace tovu::MarkdownCodeHighlighter
