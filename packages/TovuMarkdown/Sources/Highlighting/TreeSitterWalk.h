#pragma once

#include <tree_sitter/api.h>

#include <span>
#include <vector>

namespace tovu {

// Visits `root` and then every node below it depth first, children in order, as
// visit(path, fields): `path` runs from the root to the node visited, `fields[i]` is the field
// `path[i]` fills in `path[i - 1]` (0 for none, and for the root; ts_language_field_name_for_id
// names it). Both spans last for the visit. As deep as the code nests: a cursor walks the tree and
// a stack of the path replaces recursion, so thousands of levels of brackets cost no call stack.
// Fields come from the cursor, because libtree-sitter 0.20.7's ts_node_field_name_for_child
// misnames some.
template <typename Visit>
void walkTreeSitterPaths(TSNode root, Visit&& visit) {
    TSTreeCursor cursor = ts_tree_cursor_new(root);
    struct CursorDeleter {
        TSTreeCursor* cursor;
        ~CursorDeleter() { ts_tree_cursor_delete(cursor); }
    } deleter{&cursor};
    std::vector<TSNode> path{root};
    std::vector<TSFieldId> fields{0};
    visit(std::span<const TSNode>(path), std::span<const TSFieldId>(fields));
    if (!ts_tree_cursor_goto_first_child(&cursor)) return;
    while (true) {
        path.push_back(ts_tree_cursor_current_node(&cursor));
        fields.push_back(ts_tree_cursor_current_field_id(&cursor));
        visit(std::span<const TSNode>(path), std::span<const TSFieldId>(fields));
        if (ts_tree_cursor_goto_first_child(&cursor)) continue;
        path.pop_back();
        fields.pop_back();
        while (!ts_tree_cursor_goto_next_sibling(&cursor)) {
            if (!ts_tree_cursor_goto_parent(&cursor) || path.size() <= 1) return;
            path.pop_back();
            fields.pop_back();
        }
    }
}

// Every node below `root` in the same order, as visit(child, parent, fieldId).
template <typename Visit>
void walkTreeSitterChildren(TSNode root, Visit&& visit) {
    walkTreeSitterPaths(root, [&](std::span<const TSNode> path, std::span<const TSFieldId> fields) {
        if (path.size() >= 2) visit(path.back(), path[path.size() - 2], fields.back());
    });
}

}  // namespace tovu
