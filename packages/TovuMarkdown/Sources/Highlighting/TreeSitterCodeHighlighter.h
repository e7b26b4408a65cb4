#pragma once

#include "TovuMarkdown/Highlighting/MarkdownCodeToken.h"

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

struct TSLanguage;

namespace tovu {

class HighlightQueryCache;
class RecentCodeTrees;

// Fenced code of 14 languages parsed with tree-sitter and turned into tokens: the captures of the
// grammar's highlight query, mapped to kinds by name, and a walk over the tree that classifies
// named nodes by their type, their parent's type and the field they fill. Declines (none) when
// tree-sitter cannot help: a language it does not parse, more than 8192 units, a parse with an
// error anywhere; the keyword lexer then colours the block alone. A missing or broken query file
// leaves the walk's tokens only. Any thread may call; each call owns its parser, tree and cursors,
// and starts its parse from the tree of a recent version of the block when there is one
// (RecentCodeTrees), which gives the tree a fresh parse would.
namespace TreeSitterCodeHighlighter {

// The tokens of `range` of `text` (clipped to the text; empty when nothing is left), in units of
// the whole text, sorted by location then length; tokens may overlap. None declines.
std::optional<std::vector<MarkdownCodeToken>> tokens(std::u16string_view text, platform::Utf16Range range,
                                                     std::optional<std::string_view> language);
// The same over a cache of one's own (tests replace the folders it searches), and recent trees of
// one's own (tests compare edited blocks' tokens with a fresh parse's).
std::optional<std::vector<MarkdownCodeToken>> tokens(std::u16string_view text, platform::Utf16Range range,
                                                     std::optional<std::string_view> language,
                                                     HighlightQueryCache& queries);
std::optional<std::vector<MarkdownCodeToken>> tokens(std::u16string_view text, platform::Utf16Range range,
                                                     std::optional<std::string_view> language,
                                                     HighlightQueryCache& queries, RecentCodeTrees& trees);

// The language word of the info string, replaced through `aliases()` when it is one.
std::optional<std::string> canonicalName(std::optional<std::string_view> language);

// "bash", "c", "cpp", "css", "go", "html", "java", "javascript", "json", "python", "ruby",
// "rust", "swift", "typescript".
const std::set<std::string>& supportedLanguages();

// The 25 language words that lead to a supported name ("sh" to "bash").
const std::map<std::string, std::string>& aliases();

// The grammar of a supported name; none for any other.
const TSLanguage* parserLanguage(std::string_view name);

// The kind of a query capture by its name's components ("function.method.call" is a function);
// none for names that colour nothing ("variable.parameter", "punctuation.bracket").
std::optional<MarkdownCodeTokenKind> tokenKind(std::string_view captureName);

// The walk's kind of a named node: its field in the parent (lower-cased, empty for none), its type
// and its parent's type (lower-cased).
std::optional<MarkdownCodeTokenKind> semanticKind(std::string_view field, std::string_view nodeType,
                                                  std::string_view parentNodeType);

// Sorted stably by location, then length; a token equal to an earlier one is dropped.
std::vector<MarkdownCodeToken> deduplicating(std::vector<MarkdownCodeToken> tokens);

// Longer blocks are left to the lexer.
inline constexpr int64_t maximumLength = 8192;

}  // namespace TreeSitterCodeHighlighter
}  // namespace tovu
