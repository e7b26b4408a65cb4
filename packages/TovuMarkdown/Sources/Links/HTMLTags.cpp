#include "TovuMarkdown/Links/HTMLTags.h"

#include <tree_sitter/api.h>

#include <cstdint>
#include <cstring>
#include <memory>

extern "C" const TSLanguage* tree_sitter_html();

namespace tovu::HTMLTags {
namespace {

struct ParserDeleter {
    void operator()(TSParser* parser) const { ts_parser_delete(parser); }
};
struct TreeDeleter {
    void operator()(TSTree* tree) const { ts_tree_delete(tree); }
};

// A page of a few megabytes parses in well under a second; this only stops hostile input.
constexpr std::uint64_t parseTimeLimitMicroseconds = 5'000'000;

bool isMetaOrLink(std::string_view name) {
    if (name.size() != 4) return false;
    char lower[4];
    for (std::size_t index = 0; index < 4; ++index) {
        const char c = name[index];
        lower[index] = c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
    }
    return std::memcmp(lower, "meta", 4) == 0 || std::memcmp(lower, "link", 4) == 0;
}

std::string_view nodeText(TSNode node, std::string_view text, bool& inside) {
    const std::uint32_t start = ts_node_start_byte(node);
    const std::uint32_t end = ts_node_end_byte(node);
    inside = start <= end && end <= text.size();
    return inside ? text.substr(start, end - start) : std::string_view();
}

}  // namespace

std::vector<std::string_view> metaAndLinkTags(std::string_view html) {
    std::vector<std::string_view> tags;
    if (html.size() > UINT32_MAX) return tags;
    std::unique_ptr<TSParser, ParserDeleter> parser(ts_parser_new());
    if (!parser || !ts_parser_set_language(parser.get(), tree_sitter_html())) return tags;
    ts_parser_set_timeout_micros(parser.get(), parseTimeLimitMicroseconds);
    std::unique_ptr<TSTree, TreeDeleter> tree(
        ts_parser_parse_string(parser.get(), nullptr, html.data(), static_cast<std::uint32_t>(html.size())));
    if (!tree) return tags;

    // Symbols instead of type names: the walk meets every node of a large page.
    const TSLanguage* language = tree_sitter_html();
    const auto symbol = [language](const char* name) {
        return ts_language_symbol_for_name(language, name, static_cast<std::uint32_t>(std::strlen(name)), true);
    };
    const TSSymbol startTag = symbol("start_tag");
    const TSSymbol selfClosingTag = symbol("self_closing_tag");
    const TSSymbol tagName = symbol("tag_name");

    TSTreeCursor cursor = ts_tree_cursor_new(ts_tree_root_node(tree.get()));
    // Depth first, parents before children, with the cursor as the stack. A tag holds only its
    // name and attributes, never another tag, so the walk does not go into it.
    while (true) {
        const TSNode node = ts_tree_cursor_current_node(&cursor);
        const TSSymbol type = ts_node_symbol(node);
        const bool isTag = type == startTag || type == selfClosingTag;
        if (isTag) {
            const std::uint32_t count = ts_node_child_count(node);
            for (std::uint32_t index = 0; index < count; ++index) {
                const TSNode child = ts_node_child(node, index);
                if (ts_node_symbol(child) != tagName) continue;
                bool inside = false;
                const auto name = nodeText(child, html, inside);
                if (inside && isMetaOrLink(name)) {
                    const auto whole = nodeText(node, html, inside);
                    if (inside) tags.push_back(whole);
                }
                break;
            }
        }
        if (!isTag && ts_tree_cursor_goto_first_child(&cursor)) continue;
        bool moved = false;
        while (!moved) {
            if (ts_tree_cursor_goto_next_sibling(&cursor)) {
                moved = true;
            } else if (!ts_tree_cursor_goto_parent(&cursor)) {
                break;
            }
        }
        if (!moved) break;
    }
    ts_tree_cursor_delete(&cursor);
    return tags;
}

}  // namespace tovu::HTMLTags
