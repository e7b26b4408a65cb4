#pragma once

#include "TovuMarkdown/Document/MarkdownBlock.h"
#include "TovuMarkdown/Document/MarkdownFootnotes.h"

#include <vector>

namespace tovu {

// The block index of a text: code and maths blocks and comment blocks in text order, never
// overlapping, and the footnote index.
struct MarkdownBlocks {
    std::vector<MarkdownCodeBlock> code;
    std::vector<MarkdownCommentBlock> comments;
    MarkdownFootnotes footnotes;

    static MarkdownBlocks none() { return {}; }
    // Footnotes do not count.
    bool isEmpty() const { return code.empty() && comments.empty(); }

    friend bool operator==(const MarkdownBlocks&, const MarkdownBlocks&) = default;
};

}  // namespace tovu
