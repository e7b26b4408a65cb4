#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tovu {

// The fixed list of code-block languages the editor offers wherever one is picked or typed (the
// language menu of a block, the completion list of a fence's info string, the language chip),
// with its search and display titles.
namespace MarkdownCodeLanguage {

struct Entry {
    std::string name;   // the lower-case word written after the opening fence
    std::string title;  // the display name
    // Whether blocks of this language get colours; the same answer as
    // MarkdownCodeHighlighter::canHighlight(name), computed when the list is built.
    bool isHighlighted = false;

    friend bool operator==(const Entry&, const Entry&) = default;
};

// The 26 entries in menu order, built once on first use.
const std::vector<Entry>& all();

// The entries that fit what the user typed, best first: names beginning with it, then titles
// beginning with it, then titles containing it (letter case ignored, the query not trimmed); ties
// in name order. An empty query gives `all()` as it is.
std::vector<Entry> matching(std::string_view query);

// The title of the entry named `name` (letter case ignored), else `name` unchanged. Aliases are
// not resolved: "js" stays "js".
std::string title(std::string_view name);

}  // namespace MarkdownCodeLanguage
}  // namespace tovu
