#pragma once

#include <tree_sitter/api.h>

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace tovu {

// The parse trees of the code blocks highlighted last, so that the next parse of a block that
// changed a little (a keystroke, a paste) starts from its previous tree: the old tree is told what
// was replaced and tree-sitter parses again only around it, which yields the tree a fresh parse
// would. A block whose text equals a kept one gets that tree without a parse.
//
// Only trees without errors are kept (a highlighter declines the others). A block is matched with
// the kept tree of its language sharing the longest prefix and suffix with it, when those cover at
// least half of its text; otherwise it is parsed afresh. The latest `capacity` trees are kept; a
// tree parsed from a kept one replaces it when the two texts share at least half of the longer
// (the same block edited), and stays beside it otherwise.
//
// Thread-safe: one mutex guards the list, held only to pick and to store; parses run outside it,
// each on the caller's parser and its own copy of the tree (tree-sitter trees are shared by copy).
class RecentCodeTrees {
public:
    // The process-wide list the highlighter uses.
    static RecentCodeTrees& shared();

    explicit RecentCodeTrees(std::size_t capacity = 8);
    RecentCodeTrees(const RecentCodeTrees&) = delete;
    RecentCodeTrees& operator=(const RecentCodeTrees&) = delete;

    // The tree of `source` (UTF-16) parsed by `parser`, whose language must be `language`'s
    // grammar; null when the parse fails. The caller owns the tree (ts_tree_delete).
    TSTree* parse(TSParser* parser, const std::string& language, std::u16string_view source);

    // Whether the tree of exactly this text of the language is kept.
    bool holds(const std::string& language, std::u16string_view source);

    // Drops every kept tree.
    void clear();

    struct Entry;

private:
    std::size_t capacity_;
    std::mutex lock_;
    std::vector<std::shared_ptr<const Entry>> entries_;  // latest first
};

}  // namespace tovu
