#pragma once

#include <tree_sitter/api.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

namespace tovu {

// A highlight query pattern that is a chain of nodes, each the only child pattern of the one
// above it: `(string) @string`, `["def" "if"] @keyword`, `(call function: (identifier) @function)`,
// `((identifier) @constant (#match? @constant "^[A-Z]"))`. Such a pattern matches a node and its
// direct ancestors alone, so a walk that keeps the path to each node finds its matches with a
// table lookup by the node's symbol and no query cursor. libtree-sitter 0.20.7's cursor steps
// through every node of the tree whatever the query, and for the small queries of most languages
// that stepping costs about as much as the parse itself.
//
// `parse` reads one pattern's source text (as ts_query_start_byte_for_pattern cuts it, with the
// comments up to the next pattern) and gives none for anything beyond that shape: anchors,
// quantifiers, negated fields, supertypes, three or more child patterns (or two that both have
// children), alternatives with children or fields, alternatives that overlap, captures after a
// group, or any text it does not read. The query cursor keeps those. Predicates are skipped here: the query evaluates
// them by pattern index.
struct HighlightNodePattern {
    // What one node of a match must be: one of the alternatives, by the node's symbol.
    struct Node {
        // Per symbol of the language, which alternative a node of that symbol matches (-1: none).
        std::vector<int16_t> alternativeBySymbol;
        std::vector<std::vector<uint32_t>> alternativeCaptures;  // capture indices per alternative
        std::vector<uint32_t> captures;                          // after the node, for any alternative
        TSFieldId field = 0;  // the field this node fills in the node above it; 0: any or none

        int alternative(TSSymbol symbol) const {
            return symbol < alternativeBySymbol.size() ? alternativeBySymbol[symbol] : -1;
        }
    };
    struct Step : Node {
        // A second child pattern of this step's node, a leaf: another child of the node, before
        // or after the one the next step matches, must match it. With captures, each such child
        // makes a match of its own; without, one is enough.
        std::optional<Node> sibling;
        bool siblingBefore = false;
    };
    std::vector<Step> steps;  // outermost first; a match ends at the node of the last

    // `captureIndex` names a capture's index in the query ("@string" gives it "string").
    static std::optional<HighlightNodePattern> parse(
        std::string_view text, const TSLanguage* language,
        const std::function<std::optional<uint32_t>(std::string_view)>& captureIndex);
};

}  // namespace tovu
