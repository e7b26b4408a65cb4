#include "TovuMarkdown/Links/HTMLTags.h"

#include "TovuMarkdown/Links/HTMLTagScanner.h"

#include <tree_sitter/api.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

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

std::string_view nodeText(TSNode node, std::string_view text, bool& inside) {
    const std::uint32_t start = ts_node_start_byte(node);
    const std::uint32_t end = ts_node_end_byte(node);
    inside = start <= end && end <= text.size();
    return inside ? text.substr(start, end - start) : std::string_view();
}

// The characters of an attribute name, letter case ignored: besides ASCII, the long s and the
// Kelvin sign, whose case folds are "s" and "k".
bool isNameCharacter(UChar32 scalar, bool first) {
    if (scalar < 0x80) {
        const auto lower = static_cast<char>(scalar | 0x20);
        if ((lower >= 'a' && lower <= 'z') || scalar == '_' || scalar == ':') return true;
        return !first && ((scalar >= '0' && scalar <= '9') || scalar == '-' || scalar == '.');
    }
    return scalar == 0x017F || scalar == 0x212A;
}

bool isSpace(UChar32 scalar) {
    if (scalar < 0x80) return scalar == ' ' || (scalar >= '\t' && scalar <= '\r');
    return scalar >= 0 && u_isUWhiteSpace(scalar);
}

// Steps through a tag one character at a time; a byte that is not UTF-8 reads as a negative
// scalar, which is none of the characters the attribute syntax names.
class Characters {
public:
    explicit Characters(std::string_view text)
        : bytes_(reinterpret_cast<const std::uint8_t*>(text.data())), size_(static_cast<std::int32_t>(text.size())) {}

    std::int32_t size() const { return size_; }
    UChar32 at(std::int32_t index, std::int32_t& next) const {
        UChar32 scalar = 0;
        next = index;
        U8_NEXT(bytes_, next, size_, scalar);
        return scalar;
    }
    // The first index at or after `index` whose character fails `keep`.
    template <typename Keep>
    std::int32_t skip(std::int32_t index, Keep keep) const {
        while (index < size_) {
            std::int32_t next = 0;
            if (!keep(at(index, next))) break;
            index = next;
        }
        return index;
    }

private:
    const std::uint8_t* bytes_;
    std::int32_t size_;
};

}  // namespace

std::vector<Attribute> attributes(std::string_view tag) {
    std::vector<Attribute> found;
    if (tag.size() > INT32_MAX) return found;
    const Characters text(tag);
    const auto piece = [&](std::int32_t from, std::int32_t to) {
        return tag.substr(static_cast<std::size_t>(from), static_cast<std::size_t>(to - from));
    };
    const auto isName = [](UChar32 scalar) { return isNameCharacter(scalar, false); };
    const auto isBare = [](UChar32 scalar) { return scalar != '>' && !isSpace(scalar); };
    for (std::int32_t index = 0; index < text.size();) {
        std::int32_t next = 0;
        if (!isNameCharacter(text.at(index, next), true)) {
            index = next;
            continue;
        }
        // A name runs as far as it can: every start inside it meets the same "=" (or none), so a
        // failed attempt moves on past the whole name.
        const std::int32_t nameEnd = text.skip(next, isName);
        const std::int32_t equals = text.skip(nameEnd, isSpace);
        if (equals < text.size() && tag[static_cast<std::size_t>(equals)] == '=') {
            const std::int32_t start = text.skip(equals + 1, isSpace);
            std::int32_t end = start;
            std::string_view value;
            if (start < text.size()) {
                const char opening = tag[static_cast<std::size_t>(start)];
                const std::size_t closing = opening == '"' || opening == '\''
                                                ? tag.find(opening, static_cast<std::size_t>(start) + 1)
                                                : std::string_view::npos;
                if (closing != std::string_view::npos) {
                    value = piece(start + 1, static_cast<std::int32_t>(closing));
                    end = static_cast<std::int32_t>(closing) + 1;
                } else {
                    end = text.skip(start, isBare);
                    value = piece(start, end);
                }
            }
            if (end > start) {
                found.push_back({piece(index, nameEnd), value});
                index = end;
                continue;
            }
        }
        index = nameEnd;
    }
    return found;
}

std::vector<std::string_view> metaAndLinkTags(std::string_view html) {
    if (auto scanned = scannedMetaAndLinkTags(html)) return std::move(*scanned);
    return parsedMetaAndLinkTags(html);
}

std::vector<std::string_view> parsedMetaAndLinkTags(std::string_view html) {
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
                if (inside && isMetaOrLinkName(name)) {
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
