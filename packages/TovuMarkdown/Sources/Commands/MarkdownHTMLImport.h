#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tovu {

// Pasted HTML as note Markdown: the shared tokenizer (TovuMarkdown/HTML), a tree that
// repairs the usual omissions of real HTML, a test whether anything worth converting is there,
// and a writer of headings, paragraphs, quotes, lists with tasks and nesting, pipe tables, fenced
// code, emphasis, links and images, with the characters that would change meaning escaped.
// Structure nests at most 64 levels deep: deeper elements give their content to the 64th level
// without more markers or indents, so any input within the byte limit converts in time and
// output proportional to its size. Pure; any thread.
struct MarkdownHTMLImport {
    static constexpr std::size_t byteLimit = 524288;

    // None for more than `byteLimit` bytes of UTF-8, for HTML holding no structure (text,
    // paragraphs, divisions and line breaks alone) and for an empty conversion: the caller then
    // pastes plain text. Malformed UTF-8 becomes U+FFFD.
    static std::optional<std::string> markdown(std::string_view html);
};

}  // namespace tovu
