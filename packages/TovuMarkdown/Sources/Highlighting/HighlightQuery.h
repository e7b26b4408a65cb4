#pragma once

#include "TovuMarkdown/Highlighting/MarkdownCodeToken.h"

#include <tree_sitter/api.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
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
    static std::shared_ptr<const HighlightQuery> compile(const TSLanguage* language, std::string_view source,
                                                         bool colouringOnly = false);

    ~HighlightQuery();
    HighlightQuery(const HighlightQuery&) = delete;
    HighlightQuery& operator=(const HighlightQuery&) = delete;

    // The captures of every match under `root` whose predicates hold on `source` (the UTF-16 text
    // the tree was parsed from), matches in cursor order, captures in match order.
    std::vector<Capture> captures(TSNode root, std::u16string_view source) const;

    uint32_t captureCount() const { return static_cast<uint32_t>(names_.size()); }
    const std::string& captureName(uint32_t index) const { return names_[index]; }
    // The token kind of a capture by its name; none for names that colour nothing.
    std::optional<MarkdownCodeTokenKind> captureKind(uint32_t index) const { return kinds_[index]; }

    struct Predicate;

private:
    HighlightQuery() = default;
    bool holds(const TSQueryMatch& match, std::u16string_view source) const;

    TSQuery* query_ = nullptr;
    std::vector<std::string> names_;
    std::vector<std::optional<MarkdownCodeTokenKind>> kinds_;
    std::vector<std::vector<Predicate>> predicates_;  // per pattern
};

}  // namespace tovu
