#pragma once

#include <tree_sitter/api.h>

#include <span>
#include <vector>

namespace tovu {

// The nodes from the root of a tree to the one a walk visits, with the field each fills in the
// one before it (0 for none, and for the root; ts_language_field_name_for_id names it) and each
// one's symbol (ts_node_symbol). The spans last for the visit.
struct TreeSitterPath {
    std::span<const TSNode> nodes;
    std::span<const TSFieldId> fields;
    std::span<const TSSymbol> symbols;
};

// Visits `root` and then every node below it depth first, children in order, as visit(path) with
// the path from the root to the node. As deep as the code nests: a cursor walks the tree and a
// stack of the path replaces recursion, so thousands of levels of brackets cost no call stack.
// Fields come from the cursor, because libtree-sitter 0.20.7's ts_node_field_name_for_child
// misnames some.
template <typename Visit>
void walkTreeSitterPaths(TSNode root, Visit&& visit) {
    TSTreeCursor cursor = ts_tree_cursor_new(root);
    struct CursorDeleter {
        TSTreeCursor* cursor;
        ~CursorDeleter() { ts_tree_cursor_delete(cursor); }
    } deleter{&cursor};
    std::vector<TSNode> nodes{root};
    std::vector<TSFieldId> fields{0};
    std::vector<TSSymbol> symbols{ts_node_symbol(root)};
    const auto visitLast = [&] { visit(TreeSitterPath{nodes, fields, symbols}); };
    visitLast();
    if (!ts_tree_cursor_goto_first_child(&cursor)) return;
    while (true) {
        nodes.push_back(ts_tree_cursor_current_node(&cursor));
        fields.push_back(ts_tree_cursor_current_field_id(&cursor));
        symbols.push_back(ts_node_symbol(nodes.back()));
        visitLast();
        if (ts_tree_cursor_goto_first_child(&cursor)) continue;
        const auto pop = [&] {
            nodes.pop_back();
            fields.pop_back();
            symbols.pop_back();
        };
        pop();
        while (!ts_tree_cursor_goto_next_sibling(&cursor)) {
            if (!ts_tree_cursor_goto_parent(&cursor) || nodes.size() <= 1) return;
            pop();
        }
    }
}

// Every node below `root` in the same order, as visit(child, parent, fieldId).
template <typename Visit>
void walkTreeSitterChildren(TSNode root, Visit&& visit) {
    walkTreeSitterPaths(root, [&](const TreeSitterPath& path) {
        const std::size_t depth = path.nodes.size();
        if (depth >= 2) visit(path.nodes.back(), path.nodes[depth - 2], path.fields.back());
    });
}

}  // namespace tovu
