#pragma once

// The importer's tree and writer, shared by its two sources and its tests; its tokens are the
// shared tokenizer's (TovuMarkdown/HTML). This namespace is the paste importer's own.

#include "TovuMarkdown/HTML/HTMLTokenizer.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tovu::html_paste {

using Attributes = html::HTMLAttributes;
using html::HTMLToken;

// How the importer reads its HTML with the shared tokenizer: the attributes the writer looks at,
// references read as a document's.
const html::HTMLTokenizer::Options& tokenizing();

struct HTMLChild {
    int32_t element = -1;  // index into the tree's nodes, or -1 for text
    std::string text;
};

struct HTMLNode {
    std::string name;
    Attributes attributes;
    std::vector<HTMLChild> children;

    const std::string* attribute(std::string_view attributeName) const;
    // The inline style: declarations by lower-cased name, values trimmed and lower-cased.
    std::map<std::string, std::string> style() const;
};

// The nodes in creation order; node 0 is the root "#root". Held flat so that neither building
// nor destroying a deep tree recurses.
struct HTMLTree {
    std::vector<HTMLNode> nodes;
    const HTMLNode& root() const { return nodes.front(); }
    // Whether the tree holds anything worth converting.
    bool containsStructure() const;
};

struct HTMLTreeBuilder {
    // Elements open deeper than this are not made: their content goes to the element at this
    // depth, which bounds the writer's nesting.
    static constexpr std::size_t maximumDepth = 64;
    const std::vector<HTMLToken>& tokens;
    HTMLTree build() const;
    // The tree of the HTML's tokens, each built into it as it is read.
    static HTMLTree build(std::string_view html);
};

// The tree as Markdown blocks.
struct MarkdownWriter {
    struct Context {
        bool inTable = false;
    };
    const HTMLTree& tree;
    std::vector<std::string> blocks(const std::vector<HTMLChild>& children, Context context) const;
};

}  // namespace tovu::html_paste
