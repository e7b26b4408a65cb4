#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tovu::HTMLTags {

// The source text of every start or self-closing tag named "meta" or "link" (any letter case), in
// document order, as the tree-sitter HTML grammar finds them. A page the grammar reads without a
// syntax error is scanned in one pass (HTMLTagScanner.h), at a small part of the cost of a parse;
// any other page is parsed (`parsedMetaAndLinkTags`).
std::vector<std::string_view> metaAndLinkTags(std::string_view html);

// The same tags from a tree-sitter parse and a walk of its syntax tree. The walk keeps its own
// stack, so deeply nested markup costs no recursion; a parse that fails or outlasts its time gives
// no tags.
std::vector<std::string_view> parsedMetaAndLinkTags(std::string_view html);

struct Attribute {
    std::string_view name;
    std::string_view value;
    friend bool operator==(const Attribute&, const Attribute&) = default;
};

// The attributes of one tag's source text that carry a value, in order, as written: a name of
// [a-z_:][-a-z0-9_:.]* in any letter case (so also U+017F and U+212A, which fold to "s" and "k"),
// "=" between optional white space (Unicode White_Space), then a value in double quotes, in
// single quotes, or bare up to white space or ">" (a quote that is never closed starts a bare
// value). Found left to right, each search going on after the previous attribute, as the
// regular expression
// (?is)([a-z_:][-a-z0-9_:.]*)\s*=\s*(?:"([^"]*)"|'([^']*)'|([^\s>]+))
// finds them, in one pass over the text. Bytes that are not UTF-8 count as a character that is
// none of those.
std::vector<Attribute> attributes(std::string_view tag);

}  // namespace tovu::HTMLTags
