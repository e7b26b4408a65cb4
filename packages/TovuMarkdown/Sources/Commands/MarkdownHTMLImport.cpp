#include "TovuMarkdown/Commands/MarkdownHTMLImport.h"

#include "TovuMarkdown/Commands/MarkdownHTMLImportParts.h"
#include "TovuPlatform/text/CaseMapping.h"

#include <algorithm>
#include <charconv>
#include <deque>
#include <iterator>
#include <unordered_map>
#include <unordered_set>

namespace tovu::html_paste {

namespace {

using NameSet = std::unordered_set<std::string_view>;

const NameSet& voidNames() {
    static const NameSet names{"br",   "img", "hr",    "input",  "meta",  "link", "area",
                               "base", "col", "embed", "source", "track", "wbr",  "param"};
    return names;
}
const NameSet& skippedNames() {
    static const NameSet names{"head", "script", "style",  "title",  "meta",   "link",   "noscript", "template",
                               "svg",  "button", "select", "option", "iframe", "object", "canvas",   "xmp"};
    return names;
}
const NameSet& closesParagraphNames() {
    static const NameSet names{"p",      "div",    "h1",    "h2",         "h3",     "h4", "h5",      "h6",
                               "ul",     "ol",     "table", "blockquote", "pre",    "hr", "section", "article",
                               "header", "footer", "aside", "nav",        "figure", "dl", "address", "details"};
    return names;
}
const NameSet& structuralNames() {
    static const NameSet names{"b",  "strong", "i",   "em",     "h1",   "h2",    "h3",         "h4",
                               "h5", "h6",     "ul",  "ol",     "li",   "table", "blockquote", "img",
                               "hr", "s",      "del", "strike", "mark", "u",     "pre",        "code"};
    return names;
}

std::string_view trimmedBlanks(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

// A soft hyphen only marks where a word may break; in a note it would be an invisible character.
std::string withoutSoftHyphens(std::string text) {
    for (auto at = text.find("\u00AD"); at != std::string::npos; at = text.find("\u00AD", at)) text.erase(at, 2);
    return text;
}

bool isBold(const std::string& weight) {
    if (weight == "bold") return true;
    int64_t value = 0;
    const auto [end, error] = std::from_chars(weight.data(), weight.data() + weight.size(), value);
    return error == std::errc() && end == weight.data() + weight.size() && value > 599;
}

}  // namespace

const html::HTMLTokenizer::Options& tokenizing() {
    static const std::unordered_set<std::string_view> kept{"href",  "src",   "alt",  "style",
                                                           "class", "start", "type", "checked"};
    static const html::HTMLTokenizer::Options options{kept, html::HTMLEntities::Reading::document};
    return options;
}

const std::string* HTMLNode::attribute(std::string_view attributeName) const {
    for (const auto& [name, value] : attributes) {
        if (name == attributeName) return &value;
    }
    return nullptr;
}

std::map<std::string, std::string> HTMLNode::style() const {
    std::map<std::string, std::string> declarations;
    const auto* attribute = this->attribute("style");
    if (!attribute) return declarations;
    std::string_view rest(*attribute);
    while (!rest.empty()) {
        const auto semicolon = rest.find(';');
        auto piece = rest.substr(0, semicolon);
        rest = semicolon == std::string_view::npos ? std::string_view() : rest.substr(semicolon + 1);
        const auto textStart = piece.find_first_not_of(':');
        if (textStart == std::string_view::npos) continue;
        const auto colon = piece.find(':', textStart);
        if (colon == std::string_view::npos) continue;
        const auto namePart = piece.substr(textStart, colon - textStart);
        const auto valuePart = piece.substr(colon + 1);
        if (namePart.empty() || valuePart.empty()) continue;
        const auto name = platform::lowercasedASCII(trimmedBlanks(namePart));
        if (name.empty()) continue;
        declarations[name] = platform::lowercasedASCII(trimmedBlanks(valuePart));
    }
    return declarations;
}

bool HTMLTree::containsStructure() const {
    // Every node hangs below the root, so looking at each once is the whole walk.
    for (const auto& node : nodes) {
        if (structuralNames().contains(node.name)) return true;
        if (node.name == "a" && node.attribute("href")) return true;
        if (node.name == "span") {
            const auto style = node.style();
            if (const auto weight = style.find("font-weight"); weight != style.end() && isBold(weight->second))
                return true;
        }
    }
    return false;
}

namespace {

// Element names as small numbers, so that each token costs one hash lookup and the open-element
// index is an array. The names the implied ends ask about come first.
enum KnownName : uint32_t { p, li, ul, ol, div, td, th, tr, table, dl, dt, dd, blockquote, knownCount };
constexpr std::string_view knownNames[knownCount] = {"p",  "li",    "ul", "ol", "div", "td",        "th",
                                                     "tr", "table", "dl", "dt", "dd",  "blockquote"};

enum NameFlag : uint8_t { isVoid = 1, isSkipped = 2, closesP = 4 };

struct NameIndex {
    // The keys view the index's own copies of the names: tokens go away once they are built in.
    std::deque<std::string> names;
    std::unordered_map<std::string_view, uint32_t> ids;
    std::vector<uint8_t> flags;

    NameIndex() {
        for (uint32_t id = 0; id < knownCount; ++id) add(knownNames[id]);
    }
    uint32_t add(std::string_view name) {
        if (const auto found = ids.find(name); found != ids.end()) return found->second;
        const auto& owned = names.emplace_back(name);
        uint8_t f = 0;
        if (voidNames().contains(owned)) f |= isVoid;
        if (skippedNames().contains(owned)) f |= isSkipped;
        if (closesParagraphNames().contains(owned)) f |= closesP;
        flags.push_back(f);
        const auto id = static_cast<uint32_t>(flags.size() - 1);
        ids.emplace(std::string_view(owned), id);
        return id;
    }
};

}  // namespace

namespace {

// The tree of the tokens that `forEachToken(add)` hands to `add` in order.
template <typename Source>
HTMLTree buildTree(Source&& forEachToken) {
    HTMLTree tree;
    tree.nodes.push_back(HTMLNode{"#root", {}, {}});
    NameIndex names;
    struct Open {
        uint32_t name;
        int32_t node;  // the node its content goes to: its own, or past the depth limit an ancestor's
    };
    std::vector<Open> stack{{UINT32_MAX, 0}};
    // Per name, the stack positions where an element of that name is open, innermost last, so
    // that implied ends and end tags find the nearest open element without walking the stack.
    std::vector<std::vector<std::size_t>> openAt(knownCount);
    // The skipped elements open around the current point, innermost last. An end tag closes its
    // nearest open namesake and every skipped element left open inside it, as a browser would, so
    // that the unclosed <option>s of a <select> do not hide the rest of the page.
    std::vector<uint32_t> skipped;

    const auto nearest = [&](uint32_t name) -> std::optional<std::size_t> {
        if (name >= openAt.size() || openAt[name].empty()) return std::nullopt;
        return openAt[name].back();
    };
    const auto closeFrom = [&](std::size_t position) {
        while (stack.size() > position) {
            openAt[stack.back().name].pop_back();
            stack.pop_back();
        }
    };
    // Closes the nearest open `name` unless an element of `within` is open inside it.
    const auto close = [&](uint32_t name, std::initializer_list<uint32_t> within) {
        const auto position = nearest(name);
        if (!position) return;
        for (const auto blocker : within) {
            if (const auto inner = nearest(blocker); inner && *inner > *position) return;
        }
        closeFrom(*position);
    };

    const auto add = [&](const HTMLToken& token) {
        if (token.kind == HTMLToken::Kind::text) {
            if (skipped.empty())
                tree.nodes[static_cast<std::size_t>(stack.back().node)].children.push_back(
                    {-1, withoutSoftHyphens(token.content)});
            return;
        }
        const uint32_t name = names.add(token.name);
        const uint8_t flags = names.flags[name];
        if (token.kind == HTMLToken::Kind::close) {
            if (flags & isSkipped) {
                if (const auto open = std::find(skipped.rbegin(), skipped.rend(), name); open != skipped.rend())
                    skipped.erase(std::next(open).base(), skipped.end());
                return;
            }
            if (!skipped.empty()) return;
            if (const auto position = nearest(name)) closeFrom(*position);
            return;
        }
        if (flags & isSkipped) {
            if (!(flags & isVoid) && !token.selfClosing) skipped.push_back(name);
            return;
        }
        if (!skipped.empty()) return;
        if (flags & closesP) close(p, {div, td, th, li, blockquote});
        if (name == li) close(li, {ul, ol});
        if (name == dt || name == dd) {
            close(dt, {dl});
            close(dd, {dl});
        }
        if (name == td || name == th) {
            close(td, {tr, table});
            close(th, {tr, table});
        }
        if (name == tr) {
            close(td, {table});
            close(th, {table});
            close(tr, {table});
        }
        if (token.name == "thead" || token.name == "tbody" || token.name == "tfoot") close(tr, {table});

        const bool opens = !(flags & isVoid) && !token.selfClosing;
        const int32_t parent = stack.back().node;
        int32_t node = parent;
        if (!opens || stack.size() <= HTMLTreeBuilder::maximumDepth) {
            node = static_cast<int32_t>(tree.nodes.size());
            tree.nodes.push_back(HTMLNode{token.name, token.attributes, {}});
            tree.nodes[static_cast<std::size_t>(parent)].children.push_back({node, {}});
        }
        if (opens) {
            if (openAt.size() <= name) openAt.resize(name + 1);
            openAt[name].push_back(stack.size());
            stack.push_back({name, node});
        }
    };
    forEachToken(add);
    return tree;
}

}  // namespace

HTMLTree HTMLTreeBuilder::build() const {
    return buildTree([&](const auto& add) {
        for (const auto& token : tokens) add(token);
    });
}

HTMLTree HTMLTreeBuilder::build(std::string_view html) {
    return buildTree([&](const auto& add) {
        html::HTMLTokenizer::scan(html, tokenizing(), [&](HTMLToken&& token) { add(token); });
    });
}

}  // namespace tovu::html_paste

namespace tovu {

std::optional<std::string> MarkdownHTMLImport::markdown(std::string_view html) {
    using namespace html_paste;
    if (html.size() > byteLimit) return std::nullopt;
    // Tokens go to the tree as they are read, so that no list of every tag is held.
    const auto tree = HTMLTreeBuilder::build(html);
    if (!tree.containsStructure()) return std::nullopt;
    const auto blocks = MarkdownWriter{tree}.blocks(tree.root().children, {});
    std::string out;
    for (const auto& block : blocks) {
        if (!out.empty()) out += "\n\n";
        out += block;
    }
    if (out.empty()) return std::nullopt;
    return out;
}

}  // namespace tovu
