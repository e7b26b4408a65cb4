#pragma once

#include "TovuMarkdown/Highlighting/HighlightNodePattern.h"
#include "TovuMarkdown/Highlighting/MarkdownCodeToken.h"
#include "TovuMarkdown/Highlighting/TreeSitterWalk.h"

#include <tree_sitter/api.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tovu {

// A compiled tree-sitter highlight query with its text predicates. libtree-sitter 0.20.7 parses
// predicates but evaluates none, so they are evaluated here on the captured text, as tree-sitter's
// own query API does: "eq?", "match?" and "any-of?" with their "not-" and "any-" forms. Property
// predicates ("is?", "is-not?") and directives ("set!") filter nothing; other predicates are kept
// by tree-sitter as data for the caller and filter nothing either.
//
// Regular expressions are compiled once with the query (ICU syntax, each call under a time limit;
// a match that runs out of time fails the predicate). Immutable once made: one query may run on
// many threads at once, each call with its own cursor and matchers.
class HighlightQuery {
public:
    struct Capture {
        uint32_t index = 0;  // the capture's name is `captureName(index)`
        TSNode node{};
    };

    // None when the source does not compile, a known predicate is malformed, or one of its regular
    // expressions does not compile. With `colouringOnly`, patterns none of whose captures name a
    // token kind ("@variable", "@punctuation.bracket") are switched off: they match most nodes of
    // a block and colour none, so the highlighter's tokens stay the same at a fraction of the cost.
    // Such a query also takes over from the cursor the patterns that are chains of single nodes
    // (HighlightNodePattern): a walk that keeps each node's path finds their matches, with the same
    // captures and predicates, through `nodeCaptures`.
    static std::shared_ptr<const HighlightQuery> compile(const TSLanguage* language, std::string_view source,
                                                         bool colouringOnly = false);

    ~HighlightQuery();
    HighlightQuery(const HighlightQuery&) = delete;
    HighlightQuery& operator=(const HighlightQuery&) = delete;

    // What one walk over a tree of `source` (the UTF-16 text it was parsed from) keeps between
    // nodes: the outcome of each regular expression on each captured text, as the same names recur
    // throughout a block ("self", "None"), and room for one match's captures.
    class Matching {
    public:
        explicit Matching(std::u16string_view source) : source_(source) {}
        ~Matching() {
            if (childCursor_) ts_tree_cursor_delete(&*childCursor_);
        }
        Matching(const Matching&) = delete;
        Matching& operator=(const Matching&) = delete;

    private:
        friend class HighlightQuery;
        struct Key {
            const void* predicate = nullptr;
            std::u16string_view text;
            bool operator==(const Key&) const = default;
        };
        struct KeyHash {
            std::size_t operator()(const Key& key) const {
                return std::hash<std::u16string_view>()(key.text) * 31 + std::hash<const void*>()(key.predicate);
            }
        };
        std::u16string_view source_;
        std::unordered_map<Key, bool, KeyHash> regexOutcomes_;
        std::vector<TSQueryCapture> match_;
        std::optional<TSTreeCursor> childCursor_;  // over a node's children, for sibling patterns
        struct Sibling {
            TSNode node{};
            int alternative = 0;
        };
        std::vector<std::vector<Sibling>> siblings_;  // per step
    };

    // The captures of every match under `root` whose predicates hold on `source` (the UTF-16 text
    // the tree was parsed from). With every pattern on, matches in cursor order, captures in match
    // order; a colouring-only query gives the cursor's matches first, then those of its node
    // patterns in walk order.
    std::vector<Capture> captures(TSNode root, std::u16string_view source) const;

    // Whether some pattern is left to the query cursor (`cursorCaptures`).
    bool usesCursor() const { return usesCursor_; }
    // The captures of the matches of the patterns left to the cursor, in cursor order.
    std::vector<Capture> cursorCaptures(TSNode root, Matching& matching) const;
    // Appends to `out` the captures of the node patterns' matches that end at the last node of
    // `path` (from the root of the tree parsed from the matching's source).
    void nodeCaptures(const TreeSitterPath& path, Matching& matching, std::vector<Capture>& out) const;

    uint32_t captureCount() const { return static_cast<uint32_t>(names_.size()); }
    const std::string& captureName(uint32_t index) const { return names_[index]; }
    // The token kind of a capture by its name; none for names that colour nothing.
    std::optional<MarkdownCodeTokenKind> captureKind(uint32_t index) const { return kinds_[index]; }

    struct Predicate;

private:
    HighlightQuery() = default;
    // The children beside each step's next node that its sibling pattern takes, into
    // `matching.siblings_`; false when a step has none.
    bool findSiblings(const HighlightNodePattern& pattern, const TreeSitterPath& path, std::size_t top,
                      Matching& matching) const;
    bool holds(uint32_t pattern, const TSQueryCapture* begin, const TSQueryCapture* end, Matching& matching) const;

    TSQuery* query_ = nullptr;
    std::vector<std::string> names_;
    std::vector<std::optional<MarkdownCodeTokenKind>> kinds_;
    std::vector<std::vector<Predicate>> predicates_;  // per pattern
    bool usesCursor_ = true;
    struct NodePattern {
        uint32_t index = 0;  // in the query
        HighlightNodePattern pattern;
    };
    std::vector<NodePattern> nodePatterns_;
    std::vector<std::vector<uint32_t>> nodePatternsBySymbol_;  // by the symbol of the last step
};

}  // namespace tovu
