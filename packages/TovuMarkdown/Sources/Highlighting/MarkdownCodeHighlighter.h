#pragma once

#include "TovuMarkdown/Highlighting/MarkdownCodeGrammar.h"
#include "TovuMarkdown/Highlighting/MarkdownCodeToken.h"

#include <optional>
#include <string_view>
#include <vector>

// The one entry for colouring fenced code: the keyword lexer and tree-sitter both run, and their
// tokens are merged so that every stretch of text gets at most one kind. What it remembers between
// calls only saves time; any thread may call. Nothing is reported: what cannot be highlighted
// stays uncoloured.
namespace tovu::MarkdownCodeHighlighter {

// The tokens of `range` of `text` (the code between a fence's lines) for the block's info string
// as written. Sorted by location; when the language has a lexer grammar they do not overlap and no
// two neighbours of one kind touch. Without a grammar, tree-sitter's tokens as it gave them
// (they may overlap). Ranges count UTF-16 units of the whole text.
std::vector<MarkdownCodeToken> tokens(std::u16string_view text, platform::Utf16Range range,
                                      std::optional<std::string_view> language);

// Whether blocks of this info string get colours: a tree-sitter language, or a lexer grammar.
bool canHighlight(std::optional<std::string_view> language);

// Blocks highlighted lately are remembered (their tokens, and their parse trees so that an edited
// block is parsed again only around the edit); this forgets them. Tokens never depend on that
// memory, only the time they take: benchmarks of the work itself call this between calls.
void forgetRecentBlocks();

}  // namespace tovu::MarkdownCodeHighlighter
