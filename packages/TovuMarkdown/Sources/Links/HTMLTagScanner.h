#pragma once

#include <optional>
#include <string_view>
#include <vector>

namespace tovu::HTMLTags {

// The meta and link tags of a page that the tree-sitter HTML grammar reads without a syntax error,
// found in one pass and without a syntax tree: the same tag source texts, in the same order, that
// a walk of that grammar's tree gives. It follows the grammar's lexer and its external scanner
// (the stack of open elements, implicit end tags, raw text of script and style, comments), calling
// the same C library character classes (iswspace, iswalnum, towupper) in the calling thread's
// locale, so it agrees with the grammar under any locale.
//
// None when the page is one it cannot vouch for: wherever the grammar would meet a syntax error
// (and so recover in its own way), a NUL byte, a stack of open elements too large for the
// grammar's scanner to keep whole, or a construct whose reading it does not follow (a comment
// inside a tag). The caller then parses the page with tree-sitter.
std::optional<std::vector<std::string_view>> scannedMetaAndLinkTags(std::string_view html);

// Whether a tag name is "meta" or "link" in any ASCII letter case.
bool isMetaOrLinkName(std::string_view name);

}  // namespace tovu::HTMLTags
