#pragma once

// The importer's tokens, tree and writer, shared by its two sources and its tests. Apart from the
// web page reader's HTML types: this namespace is the paste importer's own.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tovu::html_paste {

using Attributes = std::vector<std::pair<std::string, std::string>>;

struct HTMLToken {
    enum class Kind { start, end, text };
    Kind kind = Kind::text;
    std::string name;  // lower case
    Attributes attributes;
    bool selfClosing = false;
    std::string text;  // decoded
};

// Character references: the importer's 45 named references and decimal and hexadecimal code
// points (at most U+10FFFF, no surrogates). A reference ends in ";" within 12 characters of its
// "&"; what does not resolve is copied as written.
struct HTMLEntities {
    static std::string decode(std::string_view text);
};

struct HTMLTokenizer {
    std::string_view bytes;
    std::vector<HTMLToken> tokens() const;
    // Each token in order, handed over to be moved from.
    void forEach(const std::function<void(HTMLToken&)>& sink) const;
};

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
