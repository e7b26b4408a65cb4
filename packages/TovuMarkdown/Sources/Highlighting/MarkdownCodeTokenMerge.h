#pragma once

#include "TovuMarkdown/Highlighting/MarkdownCodeToken.h"

#include <vector>

namespace tovu::MarkdownCodeHighlighter {

// The tokens of the keyword lexer and of tree-sitter merged so that every stretch of text has at
// most one kind. At each unit the winner among the tokens covering it is the greatest by, in turn:
// being a comment, being semantic (tree-sitter), shorter length, higher kind priority (comment,
// function, property, type, attribute, constant, keyword, number, string), later position in the
// lexical-then-semantic list. Runs of one kind that touch are joined; gaps stay uncovered; tokens
// of length 0 or less take no part. The result is sorted and without overlaps.
//
// Costs O(n log n) for n tokens however deeply they nest: the covering tokens are kept ordered by
// the winner's keys, so each boundary costs a logarithmic update.
std::vector<MarkdownCodeToken> merging(const std::vector<MarkdownCodeToken>& lexical,
                                       const std::vector<MarkdownCodeToken>& semantic);

// The merge's priority of a kind (comment 10 ... string 2).
int kindPriority(MarkdownCodeTokenKind kind);

}  // namespace tovu::MarkdownCodeHighlighter
