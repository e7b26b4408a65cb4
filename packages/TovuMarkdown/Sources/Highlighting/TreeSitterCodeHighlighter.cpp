/*
 * Parses a code block with the tree-sitter grammar of its language and turns the tree into tokens.
 * The info string becomes a canonical name, the name a grammar, and the source a tree, possibly
 * built from a recent one. Tokens then come from two sources: the captures of a highlight query,
 * where there is one, and a walk that judges nodes by type, field and parent. Both go into one
 * list, which is sorted and cleared of duplicates but may still overlap. No value means that the
 * block was declined, while an empty list means that there was nothing to colour.
 */
#include "TovuMarkdown/Highlighting/TreeSitterCodeHighlighter.h"

#include "TovuMarkdown/Highlighting/CodeLanguageWord.h"
#include "TovuMarkdown/Highlighting/HighlightQueryCache.h"
#include "TovuMarkdown/Highlighting/RecentCodeTrees.h"
#include "TovuMarkdown/Highlighting/TreeSitterWalk.h"

#include <tree_sitter/api.h>

#include <algorithm>
#include <memory>
#include <unordered_map>

extern "C" {
// The entry points of the grammars linked into the program. They are C functions, so without C
// linkage the linker would not find them.
const TSLanguage* tree_sitter_bash();
const TSLanguage* tree_sitter_c();
const TSLanguage* tree_sitter_cpp();
const TSLanguage* tree_sitter_css();
const TSLanguage* tree_sitter_go();
const TSLanguage* tree_sitter_html();
const TSLanguage* tree_sitter_java();
const TSLanguage* tree_sitter_javascript();
const TSLanguage* tree_sitter_json();
const TSLanguage* tree_sitter_python();
const TSLanguage* tree_sitter_ruby();
const TSLanguage* tree_sitter_rust();
const TSLanguage* tree_sitter_swift();
const TSLanguage* tree_sitter_typescript();
}

namespace tovu::TreeSitterCodeHighlighter {
namespace {

using Kind = MarkdownCodeTokenKind;

// Lets a unique_ptr own a parser that the C library allocated, so it is released through the
// library's own function.
struct ParserDeleter {
    void operator()(TSParser* parser) const { ts_parser_delete(parser); }
};
struct TreeDeleter {
    void operator()(TSTree* tree) const { ts_tree_delete(tree); }
};
bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// True if at least one part occurs in the text; the fold stops at the first hit.
template <typename... Parts>
bool containsAny(std::string_view text, Parts... parts) {
    return (contains(text, parts) || ...);
}

// Changes only A to Z and leaves all other bytes alone, so the result does not depend on the
// locale.
std::string asciiLowercased(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
    return out;
}

// The walk's classification of each (field, type, parent type) triple seen, by field id and
// symbols, so a block with thousands of nodes classifies each distinct triple once and names
// (lower-cased types and fields) are made only then.
class WalkKinds {
public:
    explicit WalkKinds(const TSLanguage* language) : language_(language) {}

    std::optional<Kind> kind(TSFieldId field, TSSymbol child, TSSymbol parent) {
        // Field ids and symbols are 16 bits wide, so the three sit side by side without overlap:
        // field 1, child 2 and parent 3 give 0x100020003.
        const uint64_t key = (uint64_t{field} << 32) | (uint64_t{child} << 16) | parent;
        auto found = kinds_.find(key);
        if (found == kinds_.end()) {
            // Field id 0 means that the node has no field, which is passed on as an empty name.
            const char* fieldName = field ? ts_language_field_name_for_id(language_, field) : nullptr;
            // A triple without a kind is stored as well, as an empty optional, so it is not
            // classified again.
            found =
                kinds_
                    .emplace(key, semanticKind(asciiLowercased(fieldName ? fieldName : ""), type(child), type(parent)))
                    .first;
        }
        return found->second;
    }

private:
    std::string type(TSSymbol symbol) const {
        const char* name = ts_language_symbol_name(language_, symbol);
        return asciiLowercased(name ? name : "");
    }

    // Not owned. Ids have a meaning only within one grammar, so an instance must not be used for
    // the nodes of another.
    const TSLanguage* language_;
    std::unordered_map<uint64_t, std::optional<Kind>> kinds_;
};

// Named nodes classified by their field, type and parent's type (the root is never classified),
// and the captures of the query's node patterns, in one walk.
void collectWalkTokens(TSNode root, const TSLanguage* language, int64_t offset, const HighlightQuery* query,
                       HighlightQuery::Matching& matching, std::vector<MarkdownCodeToken>& tokens) {
    WalkKinds kinds(language);
    // One buffer serves all nodes, so its storage is reused; it has to be cleared before each one.
    std::vector<HighlightQuery::Capture> captured;
    walkTreeSitterPaths(root, [&](const TreeSitterPath& path) {
        const TSNode child = path.nodes.back();
        if (query) {
            captured.clear();
            query->nodeCaptures(path, matching, captured);
            for (const auto& capture : captured) {
                const auto kind = query->captureKind(capture.index);
                // Tree-sitter counts bytes and each UTF-16 unit has two, so half the byte offset
                // is the unit offset within the block.
                const int64_t start = ts_node_start_byte(capture.node) / 2;
                const int64_t end = ts_node_end_byte(capture.node) / 2;
                // A capture without a kind or without length gives no token. `offset` moves the
                // block's own positions to those of the whole text.
                if (kind && end > start) tokens.push_back(MarkdownCodeToken{*kind, {start + offset, end - start}});
            }
        }
        // A path of length 1 is the root, which has no parent to look up. Unnamed nodes, such as
        // punctuation, get their colours only from the query.
        const std::size_t depth = path.nodes.size();
        if (depth < 2 || !ts_node_is_named(child)) return;
        // The last items of the path belong to the node and the one before them to its parent.
        const auto kind = kinds.kind(path.fields.back(), path.symbols.back(), path.symbols[depth - 2]);
        if (!kind) return;
        const int64_t start = ts_node_start_byte(child) / 2;
        const int64_t end = ts_node_end_byte(child) / 2;
        tokens.push_back(MarkdownCodeToken{*kind, {start + offset, end - start}});
    });
}

// The calling thread's parser: making one per call costs its stacks and buffers again each time.
// A call uses it from start to end and nothing it calls parses, so no two uses overlap.
TSParser* threadParser() {
    // The parser lives until its thread ends and keeps the language set last, which tokens() makes
    // use of. Being per thread, it needs no lock.
    static thread_local std::unique_ptr<TSParser, ParserDeleter> parser(ts_parser_new());
    return parser.get();
}

}  // namespace

// The gate for tokens(): a name missing here is declined before its grammar is looked up. A new
// language needs an entry here and one in parserLanguage().
const std::set<std::string>& supportedLanguages() {
    static const std::set<std::string> names{"bash",       "c",    "cpp",    "css",  "go",   "html",  "java",
                                             "javascript", "json", "python", "ruby", "rust", "swift", "typescript"};
    return names;
}

// Looked up once and not followed further, so each target has to be a supported name itself and
// not another alias.
const std::map<std::string, std::string>& aliases() {
    static const std::map<std::string, std::string> table{
        {"sh", "bash"},
        {"shell", "bash"},
        {"zsh", "bash"},
        {"console", "bash"},
        {"shell-session", "bash"},
        {"h", "c"},
        {"c++", "cpp"},
        {"cc", "cpp"},
        {"hpp", "cpp"},
        {"cxx", "cpp"},
        {"scss", "css"},
        {"less", "css"},
        {"jsonc", "json"},
        {"json5", "json"},
        {"js", "javascript"},
        {"jsx", "javascript"},
        {"mjs", "javascript"},
        {"cjs", "javascript"},
        {"node", "javascript"},
        {"py", "python"},
        {"python3", "python"},
        {"rb", "ruby"},
        {"rs", "rust"},
        {"golang", "go"},
        {"ts", "typescript"},
    };
    return table;
}

// "js" becomes "javascript", while a word that is no alias comes back as it is, supported or not.
// Callers must check it against the supported names.
std::optional<std::string> canonicalName(std::optional<std::string_view> language) {
    auto word = codeLanguageWord(language);
    if (!word) return std::nullopt;
    if (const auto alias = aliases().find(*word); alias != aliases().end()) return alias->second;
    return word;
}

const TSLanguage* parserLanguage(std::string_view name) {
    // Holds functions and not languages, so a grammar's function runs only when its name is looked
    // up. `std::less<>` allows a search by string_view without building a string.
    static const std::map<std::string, const TSLanguage* (*)(), std::less<>> functions{
        {"bash", tree_sitter_bash},   {"c", tree_sitter_c},
        {"cpp", tree_sitter_cpp},     {"css", tree_sitter_css},
        {"go", tree_sitter_go},       {"html", tree_sitter_html},
        {"java", tree_sitter_java},   {"javascript", tree_sitter_javascript},
        {"json", tree_sitter_json},   {"python", tree_sitter_python},
        {"ruby", tree_sitter_ruby},   {"rust", tree_sitter_rust},
        {"swift", tree_sitter_swift}, {"typescript", tree_sitter_typescript},
    };
    const auto found = functions.find(name);
    return found == functions.end() ? nullptr : found->second();
}

// The part before the first dot decides, so "keyword.control" counts as "keyword". The `variable`
// family is the exception and is judged by its later parts.
std::optional<Kind> tokenKind(std::string_view captureName) {
    const std::size_t dot = captureName.find('.');
    const std::string_view first = captureName.substr(0, dot);
    if (first == "keyword") return Kind::keyword;
    if (first == "type" || first == "constructor" || first == "tag") return Kind::type;
    if (first == "string" || first == "escape") return Kind::string;
    if (first == "number" || first == "float") return Kind::number;
    if (first == "comment") return Kind::comment;
    if (first == "function" || first == "method") return Kind::function;
    if (first == "property") return Kind::property;
    // A bare "variable" has no dot and ends without a kind at the bottom, so ordinary variables
    // stay uncoloured.
    if (first == "variable" && dot != std::string_view::npos) {
        std::string_view rest = captureName.substr(dot + 1);
        // Looks for a part that is exactly "member": "variable.other.member" is a property after
        // two turns, while "variable.parameter" runs out of parts and has no kind.
        while (true) {
            const std::size_t next = rest.find('.');
            if (rest.substr(0, next) == "member") return Kind::property;
            if (next == std::string_view::npos) break;
            rest = rest.substr(next + 1);
        }
        return std::nullopt;
    }
    if (first == "constant" || first == "boolean") return Kind::constant;
    if (first == "attribute" || first == "label") return Kind::attribute;
    return std::nullopt;
}

// The first rule that fits wins, so the order matters: exact node types come first, then rules on
// parent and field, then the general fallback. The names must already be lower-case, as the
// comparisons are exact. Most rules on parent and field also ask for "identifier" in the node's
// type, so that they colour the name and not a whole expression.
std::optional<Kind> semanticKind(std::string_view field, std::string_view type, std::string_view parent) {
    const bool identifier = contains(type, "identifier");
    // A substring test, so "line_comment" and "block_comment" count too.
    if (contains(type, "comment")) return Kind::comment;
    if (type == "tag_name" || type == "erroneous_end_tag_name") return Kind::type;
    if (type == "doctype") return Kind::constant;
    if (type == "attribute_name") return Kind::attribute;
    if (type == "attribute_value") return Kind::string;
    if (type == "class_name" || type == "id_name" || type == "namespace_name" || type == "property_name" ||
        type == "feature_name")
        return Kind::property;
    if (type == "function_name") return Kind::function;
    if (type == "integer_value" || type == "float_value") return Kind::number;
    if (type == "string_value" || type == "color_value") return Kind::string;
    if (type == "at_keyword") return Kind::keyword;
    // The parent is tested too, so an identifier inside a lifetime gets the same kind as the
    // lifetime around it.
    if (type == "lifetime" || parent == "lifetime") return Kind::attribute;
    if (type == "escape_sequence") return Kind::string;
    // Stands before the call rules, so a type name used as the function of a call stays a type.
    if (contains(type, "type_identifier") || type == "primitive_type") return Kind::type;
    if (contains(parent, "type") && identifier) return Kind::type;
    // A `field_identifier` in the field "function" is caught here and becomes a function; in a
    // field named "field" under a "field_expression" it goes on to the last rule and becomes a
    // property.
    if ((field == "function" || field == "method" || field == "callee" || field == "called_expression") && identifier)
        return Kind::function;
    if (field == "macro") return Kind::function;
    if (contains(parent, "call") && identifier) return Kind::function;
    if (parent == "generic_function" && identifier) return Kind::function;
    if (parent == "prefix_expression" && identifier) return Kind::property;
    if (field == "name") {
        // Function-like parents are tested before type-like ones, so a parent whose type holds
        // words of both groups names a function.
        if (identifier && containsAny(parent, "function", "method", "call")) return Kind::function;
        if (containsAny(parent, "class", "struct", "enum", "interface", "protocol", "type", "namespace", "module") &&
            identifier)
            return Kind::type;
        if (containsAny(parent, "attribute", "decorator", "annotation") && identifier) return Kind::attribute;
        if (contains(parent, "constant")) return Kind::constant;
    }
    // Has to stay last: placed higher, it would turn the names of called methods into properties.
    if (type == "field_identifier" || type == "property_identifier") return Kind::property;
    return std::nullopt;
}

// Sorts by location and then by length, and keeps the first of equal tokens. Tokens with the same
// range but different kinds all stay, as choosing between them is left to the merge: keyword,
// keyword and type over 0 to 3 leave one keyword and one type.
std::vector<MarkdownCodeToken> deduplicating(std::vector<MarkdownCodeToken> tokens) {
    std::stable_sort(tokens.begin(), tokens.end(), [](const MarkdownCodeToken& a, const MarkdownCodeToken& b) {
        if (a.range.location != b.range.location) return a.range.location < b.range.location;
        return a.range.length < b.range.length;
    });
    // Equal tokens now stand among those of the same location and length.
    std::vector<MarkdownCodeToken> kept;
    kept.reserve(tokens.size());
    std::size_t groupStart = 0;
    for (const auto& token : tokens) {
        // A new range opens a new group at the end of `kept`. The search below looks only through
        // that group, so its cost grows with the tokens of one range and not with the whole list.
        if (!kept.empty() && kept.back().range != token.range) groupStart = kept.size();
        if (std::find(kept.begin() + static_cast<std::ptrdiff_t>(groupStart), kept.end(), token) == kept.end())
            kept.push_back(token);
    }
    return kept;
}

// Uses the shared query cache and, through the next overload, the shared list of recent trees.
std::optional<std::vector<MarkdownCodeToken>> tokens(std::u16string_view text, platform::Utf16Range range,
                                                     std::optional<std::string_view> language) {
    return tokens(text, range, language, HighlightQueryCache::shared());
}

std::optional<std::vector<MarkdownCodeToken>> tokens(std::u16string_view text, platform::Utf16Range range,
                                                     std::optional<std::string_view> language,
                                                     HighlightQueryCache& queries) {
    return tokens(text, range, language, queries, RecentCodeTrees::shared());
}

// The overload that does the work; the two above only fill in shared caches. Passing separate ones
// keeps a call apart from what other calls have left behind.
std::optional<std::vector<MarkdownCodeToken>> tokens(std::u16string_view text, platform::Utf16Range range,
                                                     std::optional<std::string_view> language,
                                                     HighlightQueryCache& queries, RecentCodeTrees& trees) {
    const auto name = canonicalName(language);
    if (!name || !supportedLanguages().count(*name)) return std::nullopt;
    const TSLanguage* grammar = parserLanguage(*name);
    if (!grammar) return std::nullopt;
    // A range reaching beyond the text is cut to it, so the offsets used below always lie inside.
    const auto clipped = range.intersection(platform::wholeRange(text));
    // The language is supported, so an empty stretch gives an empty list and not a refusal.
    if (!clipped || clipped->length < 1) return std::vector<MarkdownCodeToken>{};
    // Measured after clipping, so a long range over a short text is not declined.
    if (clipped->length > maximumLength) return std::nullopt;
    const std::u16string_view source = platform::substring(text, *clipped);

    TSParser* parser = threadParser();
    // The thread's parser often has the right language from the call before, and setting it is
    // skipped then. Setting it fails when the grammar's ABI does not suit the library.
    if (ts_parser_language(parser) != grammar && !ts_parser_set_language(parser, grammar)) return std::nullopt;
    std::unique_ptr<TSTree, TreeDeleter> tree(trees.parse(parser, *name, source));
    if (!tree) {
        // A parse that stopped part way leaves the parser mid-parse; the next must start afresh.
        ts_parser_reset(parser);
        return std::nullopt;
    }
    const TSNode root = ts_tree_root_node(tree.get());
    // One syntax error anywhere declines the whole block, so no tokens are made from a tree that
    // tree-sitter had to repair.
    if (ts_node_is_null(root) || ts_node_has_error(root)) return std::nullopt;

    std::vector<MarkdownCodeToken> found;
    const auto query = queries.query(*name, grammar);
    // One matching state serves both the cursor captures and the walk, and it refers to positions
    // in `source`, not in the whole text.
    HighlightQuery::Matching matching(source);
    if (query) {
        for (const auto& capture : query->cursorCaptures(root, matching)) {
            const auto kind = query->captureKind(capture.index);
            const int64_t start = ts_node_start_byte(capture.node) / 2;
            const int64_t end = ts_node_end_byte(capture.node) / 2;
            // The tree starts at 0 with the block: a node at units 4 to 7 of a block at location
            // 100 gives location 104 and length 3.
            if (kind && end > start)
                found.push_back(MarkdownCodeToken{*kind, {start + clipped->location, end - start}});
        }
    }
    // Runs without a query too, so a language that has none still gets colours from its node
    // types. `query` is held to the end of the function, so the raw pointer stays valid during the
    // walk.
    collectWalkTokens(root, grammar, clipped->location, query.get(), matching, found);
    return deduplicating(std::move(found));
}

}  // namespace tovu::TreeSitterCodeHighlighter
