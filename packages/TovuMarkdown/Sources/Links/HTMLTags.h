#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tovu::HTMLTags {

// The source text of every start or self-closing tag named "meta" or "link" (any letter case), in
// document order, found by the tree-sitter HTML grammar. The walk keeps its own stack, so deeply
// nested markup costs no recursion; a parse that fails or outlasts its time gives no tags.
std::vector<std::string_view> metaAndLinkTags(std::string_view html);

}  // namespace tovu::HTMLTags
