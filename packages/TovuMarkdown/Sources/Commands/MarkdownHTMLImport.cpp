#include "TovuMarkdown/Commands/MarkdownHTMLImport.h"

#include "TovuMarkdown/Commands/MarkdownHTMLImportParts.h"
#include "TovuPlatform/text/Graphemes.h"
#include "TovuPlatform/text/Utf.h"

#include <unicode/utf8.h>

#include <algorithm>
#include <charconv>
#include <deque>
#include <iterator>
#include <unordered_map>
#include <unordered_set>

namespace tovu::html_paste {

namespace {

using NameSet = std::unordered_set<std::string_view>;

void appendUTF8(std::string& out, char32_t scalar) {
    char bytes[U8_MAX_LENGTH];
    int32_t length = 0;
    U8_APPEND_UNSAFE(bytes, length, static_cast<UChar32>(scalar));
    out.append(bytes, static_cast<std::size_t>(length));
}

const std::unordered_map<std::string_view, std::string>& namedReferences() {
    static const auto* table = [] {
        static constexpr std::pair<std::string_view, char32_t> rows[] = {
            {"amp", 0x26},     {"lt", 0x3C},      {"gt", 0x3E},      {"quot", 0x22},     {"apos", 0x27},
            {"nbsp", 0xA0},    {"mdash", 0x2014}, {"ndash", 0x2013}, {"hellip", 0x2026}, {"lsquo", 0x2018},
            {"rsquo", 0x2019}, {"ldquo", 0x201C}, {"rdquo", 0x201D}, {"laquo", 0xAB},    {"raquo", 0xBB},
            {"copy", 0xA9},    {"reg", 0xAE},     {"trade", 0x2122}, {"bull", 0x2022},   {"middot", 0xB7},
            {"times", 0xD7},   {"divide", 0xF7},  {"deg", 0xB0},     {"euro", 0x20AC},   {"pound", 0xA3},
            {"yen", 0xA5},     {"cent", 0xA2},    {"sect", 0xA7},    {"para", 0xB6},     {"rarr", 0x2192},
            {"larr", 0x2190},  {"harr", 0x2194},  {"uarr", 0x2191},  {"darr", 0x2193},   {"minus", 0x2212},
            {"plusmn", 0xB1},  {"frac12", 0xBD},  {"frac14", 0xBC},  {"frac34", 0xBE},   {"zwj", 0x200D},
            {"zwnj", 0x200C},  {"ensp", 0x2002},  {"emsp", 0x2003},  {"thinsp", 0x2009},
        };
        auto* made = new std::unordered_map<std::string_view, std::string>;
        for (const auto& [name, scalar] : rows) appendUTF8((*made)[name], scalar);
        (*made)["shy"] = "";  // the soft hyphen disappears
        return made;
    }();
    return *table;
}

std::optional<std::string> resolve(std::string_view body) {
    if (body.size() >= 2 && body[0] == '#') {
        const bool hex = body[1] == 'x' || body[1] == 'X';
        const auto digits = body.substr(hex ? 2 : 1);
        if (digits.empty()) return std::nullopt;
        uint32_t value = 0;
        const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value, hex ? 16 : 10);
        if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
        if (value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return std::nullopt;
        std::string out;
        appendUTF8(out, value);
        return out;
    }
    const auto& table = namedReferences();
    if (const auto found = table.find(body); found != table.end()) return found->second;
    return std::nullopt;
}

bool isASCIILetter(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isBlankByte(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lowered(std::string_view text) {
    std::string out(text);
    for (auto& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

std::string decodedText(std::string_view bytes) {
    if (platform::isWellFormedUTF8(bytes)) return HTMLEntities::decode(bytes);
    return HTMLEntities::decode(platform::toUTF8(platform::toUTF16(bytes)));
}

void setAttribute(Attributes& attributes, std::string name, std::string value) {
    for (auto& [existing, existingValue] : attributes) {
        if (existing == name) {
            existingValue = std::move(value);
            return;
        }
    }
    attributes.emplace_back(std::move(name), std::move(value));
}

// Reads a tag at the "<" at `at` into `token`; gives where scanning goes on, or none when no tag
// starts there.
std::optional<std::size_t> readTag(std::string_view bytes, std::size_t at, HTMLToken& token) {
    const std::size_t n = bytes.size();
    std::size_t i = at + 1;
    if (i >= n) return std::nullopt;
    const bool isEnd = bytes[i] == '/';
    if (isEnd && ++i >= n) return std::nullopt;
    if (!isASCIILetter(static_cast<unsigned char>(bytes[i]))) return std::nullopt;
    const std::size_t nameStart = i;
    while (i < n) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        if (!(isASCIILetter(c) || (c >= '0' && c <= '9') || c == ':' || c == '-')) break;
        ++i;
    }
    token.kind = isEnd ? HTMLToken::Kind::end : HTMLToken::Kind::start;
    token.name = lowered(bytes.substr(nameStart, i - nameStart));
    while (true) {
        if (i >= n) break;  // right after the name, an attribute or a "/": the tag ends
        if (isBlankByte(static_cast<unsigned char>(bytes[i]))) {
            while (i < n && isBlankByte(static_cast<unsigned char>(bytes[i]))) ++i;
            if (i >= n) return std::nullopt;
        }
        const char c = bytes[i];
        if (c == '>') {
            ++i;
            break;
        }
        if (c == '/') {
            token.selfClosing = true;
            ++i;
            continue;
        }
        const std::size_t attributeStart = i;
        while (i < n && !isBlankByte(static_cast<unsigned char>(bytes[i])) && bytes[i] != '/' && bytes[i] != '=' &&
               bytes[i] != '>') {
            ++i;
        }
        std::string name = lowered(bytes.substr(attributeStart, i - attributeStart));
        while (i < n && isBlankByte(static_cast<unsigned char>(bytes[i]))) ++i;
        std::string value;
        if (i < n && bytes[i] == '=') {
            ++i;
            while (i < n && isBlankByte(static_cast<unsigned char>(bytes[i]))) ++i;
            if (i < n && (bytes[i] == '"' || bytes[i] == '\'')) {
                const char quote = bytes[i++];
                const auto close = bytes.find(quote, i);
                const std::size_t valueEnd = close == std::string_view::npos ? n : close;
                value = decodedText(bytes.substr(i, valueEnd - i));
                i = close == std::string_view::npos ? n : close + 1;
            } else {
                const std::size_t valueStart = i;
                while (i < n && !isBlankByte(static_cast<unsigned char>(bytes[i])) && bytes[i] != '>') ++i;
                value = decodedText(bytes.substr(valueStart, i - valueStart));
            }
        }
        if (!name.empty()) setAttribute(token.attributes, std::move(name), std::move(value));
    }
    if (isEnd) {
        token.attributes.clear();
        token.selfClosing = false;
    }
    return i;
}

// Where "</name" starts at or after `from` (the name compared without case), or npos.
std::size_t findEndTag(std::string_view bytes, std::size_t from, std::string_view name) {
    for (std::size_t at = bytes.find("</", from); at != std::string_view::npos; at = bytes.find("</", at + 1)) {
        if (at + 2 + name.size() > bytes.size()) return std::string_view::npos;
        bool same = true;
        for (std::size_t k = 0; k < name.size() && same; ++k) same = lower(bytes[at + 2 + k]) == name[k];
        if (same) return at;
    }
    return std::string_view::npos;
}

const NameSet& rawTextNames() {
    static const NameSet names{"script", "style", "title", "textarea", "noscript", "template", "xmp"};
    return names;
}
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

bool isBold(const std::string& weight) {
    if (weight == "bold") return true;
    int64_t value = 0;
    const auto [end, error] = std::from_chars(weight.data(), weight.data() + weight.size(), value);
    return error == std::errc() && end == weight.data() + weight.size() && value > 599;
}

}  // namespace

std::string HTMLEntities::decode(std::string_view text) {
    if (text.find('&') == std::string_view::npos) return std::string(text);
    std::string out;
    out.reserve(text.size());
    std::size_t index = 0;
    while (true) {
        const auto ampersand = text.find('&', index);
        if (ampersand == std::string_view::npos) {
            out.append(text.substr(index));
            return out;
        }
        out.append(text.substr(index, ampersand - index));
        // The reference ends at the first ";" among the 12 characters from the "&" on.
        const auto window = platform::graphemePrefix(text.substr(ampersand), 12);
        const auto semicolon = window.find(';');
        if (semicolon != std::string_view::npos) {
            if (auto resolved = resolve(window.substr(1, semicolon - 1))) {
                out += *resolved;
                index = ampersand + semicolon + 1;
                continue;
            }
        }
        out.push_back('&');
        index = ampersand + 1;
    }
}

std::vector<HTMLToken> HTMLTokenizer::tokens() const {
    std::vector<HTMLToken> out;
    forEach([&](HTMLToken& token) { out.push_back(std::move(token)); });
    return out;
}

void HTMLTokenizer::forEach(const std::function<void(HTMLToken&)>& sink) const {
    const std::size_t n = bytes.size();
    std::size_t pending = 0;
    std::size_t i = 0;
    const auto flush = [&](std::size_t end) {
        if (end > pending) {
            HTMLToken token;
            token.text = decodedText(bytes.substr(pending, end - pending));
            sink(token);
        }
    };
    while (i < n) {
        if (bytes[i] != '<') {
            ++i;
            continue;
        }
        if (bytes.substr(i, 4) == "<!--") {
            flush(i);
            const auto close = bytes.find("-->", i + 4);
            if (close == std::string_view::npos) return;
            i = pending = close + 3;
            continue;
        }
        if (i + 1 < n && (bytes[i + 1] == '!' || bytes[i + 1] == '?')) {
            flush(i);
            const auto close = bytes.find('>', i);
            if (close == std::string_view::npos) return;
            i = pending = close + 1;
            continue;
        }
        HTMLToken token;
        const auto after = readTag(bytes, i, token);
        if (!after) {
            ++i;
            continue;
        }
        flush(i);
        i = pending = *after;
        const bool raw = token.kind == HTMLToken::Kind::start && !token.selfClosing && token.name.size() >= 3 &&
                         token.name.size() <= 8 && rawTextNames().contains(token.name);
        if (!raw) {
            sink(token);
            continue;
        }
        std::string name = token.name;
        sink(token);
        {
            const auto endTag = findEndTag(bytes, i, name);
            const auto close = endTag == std::string_view::npos ? endTag : bytes.find('>', endTag);
            i = pending = close == std::string_view::npos ? n : close + 1;
            HTMLToken end;
            end.kind = HTMLToken::Kind::end;
            end.name = std::move(name);
            sink(end);
        }
    }
    flush(n);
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
        const auto name = lowered(trimmedBlanks(namePart));
        if (name.empty()) continue;
        declarations[name] = lowered(trimmedBlanks(valuePart));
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
                tree.nodes[static_cast<std::size_t>(stack.back().node)].children.push_back({-1, token.text});
            return;
        }
        const uint32_t name = names.add(token.name);
        const uint8_t flags = names.flags[name];
        if (token.kind == HTMLToken::Kind::end) {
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
    return buildTree([&](const auto& add) { HTMLTokenizer{html}.forEach([&](HTMLToken& token) { add(token); }); });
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
