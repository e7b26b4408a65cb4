#pragma once

#include <tree_sitter/api.h>

#include <vector>

namespace tovu {

// Visits every node below `root` depth first, children in order, as visit(child, parent, fieldId)
// with the field the child fills in its parent (0 for none; ts_language_field_name_for_id names
// it). As deep as the code nests: a cursor walks the tree and a stack of parents
// replaces recursion, so thousands of levels of brackets cost no call stack. Fields come from the
// cursor, because libtree-sitter 0.20.7's ts_node_field_name_for_child misnames some.
template <typename Visit>
void walkTreeSitterChildren(TSNode root, Visit&& visit) {
    TSTreeCursor cursor = ts_tree_cursor_new(root);
    struct CursorDeleter {
        TSTreeCursor* cursor;
        ~CursorDeleter() { ts_tree_cursor_delete(cursor); }
    } deleter{&cursor};
    std::vector<TSNode> parents{root};
    if (!ts_tree_cursor_goto_first_child(&cursor)) return;
    while (true) {
        const TSNode child = ts_tree_cursor_current_node(&cursor);
        visit(child, parents.back(), ts_tree_cursor_current_field_id(&cursor));
        if (ts_tree_cursor_goto_first_child(&cursor)) {
            parents.push_back(child);
            continue;
        }
        while (!ts_tree_cursor_goto_next_sibling(&cursor)) {
            if (!ts_tree_cursor_goto_parent(&cursor) || parents.size() <= 1) return;
            parents.pop_back();
        }
    }
}

}  // namespace tovu
