/*
 * Turns a parsed HTML tree into a list of Markdown blocks, one string for each paragraph, heading,
 * list, table and so on. Block elements and runs of inline content are told apart first: runs
 * become paragraphs, while containers, quotes and list items go back through the same split.
 * Literal text is escaped as it is read, before markers are put around it, so the markers stay
 * live. Escapes that matter only at the start of a line come last, once blanks are collapsed and
 * the lines are known. The context passed down says whether the output lands in a table cell,
 * which has to stay on one line.
 */
#include "TovuMarkdown/Commands/MarkdownHTMLImportParts.h"

#include "TovuPlatform/text/PercentEncoding.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <charconv>
#include <limits>
#include <unordered_set>

#ifndef TOVU_PASTE_REDIRECT_DOMAIN
// A build may define its own domain. It has to be lowercase, because the host is lowercased before
// the two are compared.
#define TOVU_PASTE_REDIRECT_DOMAIN "google.com"
#endif

namespace tovu::html_paste {

namespace {

using Context = MarkdownWriter::Context;

// Elements that end a run of inline text. Names are matched exactly, so they must be lowercase,
// and a tag that is absent here is written inline.
const std::unordered_set<std::string_view>& blockElements() {
    static const std::unordered_set<std::string_view> names{
        "p",       "div",        "section",    "article", "header", "footer", "main", "aside",    "nav",
        "figure",  "figcaption", "h1",         "h2",      "h3",     "h4",     "h5",   "h6",       "ul",
        "ol",      "li",         "blockquote", "pre",     "table",  "hr",     "dl",   "dt",       "dd",
        "address", "details",    "summary",    "body",    "html",   "center", "form", "fieldset", "tr",
        "td",      "th",         "thead",      "tbody",   "tfoot",  "caption"};
    return names;
}

// Folds ASCII letters only, whatever the locale, so the bytes of multi-byte UTF-8 characters pass
// through unchanged.
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Only the text is folded, so the prefix must be given in lowercase.
bool startsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (lower(text[i]) != prefix[i]) return false;
    }
    return true;
}

// The result is a view into the given text and must not outlive it. Text made of blanks alone
// gives an empty view.
std::string_view trimmed(std::string_view text, std::string_view blanks) {
    const auto first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// Searching resumes after each match in the source, so the replacement may contain the searched
// text, as when a pipe becomes a backslash and a pipe. The searched text must not be empty, or the
// index would never advance.
void replaceAll(std::string& text, std::string_view from, std::string_view to) {
    if (text.find(from) == std::string::npos) return;
    std::string out;
    out.reserve(text.size());
    std::size_t index = 0;
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, index)) {
        out.append(text, index, at - index);
        out += to;
        index = at + from.size();
    }
    out.append(text, index);
    text = std::move(out);
}

std::size_t longestBacktickRun(std::string_view text) {
    std::size_t longest = 0, run = 0;
    for (const char c : text) {
        run = c == '`' ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    return longest;
}

// The whole text has to be one number: "600" gives 600, while "600px", "+600", an empty string and
// a value too large for 64 bits give nothing.
std::optional<int64_t> integer(std::string_view text) {
    int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return value;
}

// With numbers, 600 is the lowest bold weight. Words other than "bold" do not count.
bool isBoldWeight(std::string_view weight) {
    const auto value = integer(weight);
    return weight == "bold" || (value && *value > 599);
}

// Markers stand against the words; blanks around the text stay outside them.
std::string wrap(const std::string& text, std::string_view open, std::string_view close) {
    const auto first = text.find_first_not_of(" \t");
    // Text of blanks alone is returned as it is, since a pair of markers with nothing between them
    // would show up as literal characters.
    if (first == std::string::npos) return text;
    const auto last = text.find_last_not_of(" \t");
    std::string out = text.substr(0, first);
    out += open;
    out.append(text, first, last - first + 1);
    out += close;
    out.append(text, last + 1);
    return out;
}
std::string wrap(const std::string& text, std::string_view marker) { return wrap(text, marker, marker); }

// Each step wraps the result of the one before, so strikethrough ends up innermost and bold
// outermost: x with all three becomes ***~~x~~***.
std::string styled(const HTMLNode& node, std::string text) {
    const auto style = node.style();
    const auto value = [&](const char* name) -> std::string_view {
        const auto found = style.find(name);
        return found == style.end() ? std::string_view() : std::string_view(found->second);
    };
    // The decoration is searched rather than compared, because the property can list several
    // values, such as "underline line-through".
    if (value("text-decoration").find("line-through") != std::string_view::npos ||
        value("text-decoration-line").find("line-through") != std::string_view::npos) {
        text = wrap(text, "~~");
    }
    if (value("font-style") == "italic") text = wrap(text, "*");
    if (isBoldWeight(value("font-weight"))) text = wrap(text, "**");
    return text;
}

// Escapes the characters that can start markup anywhere in a line. Those that matter only at the
// start of a line are left to escapeLineStarts.
std::string escape(std::string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        switch (c) {
            case '\\':
            case '*':
            case '_':
            case '`':
            case '[':
            case ']':
            case '<':
                out += '\\';
                break;
            case '=':
            case '~':
            case '%':
                // These characters are markup only when doubled, so a single one stays bare. The
                // test looks at the input, not the output, so a==b becomes a=\=b and every further
                // repeat is escaped too.
                if (i > 0 && text[i - 1] == c) out += '\\';
                break;
            default:
                break;
        }
        out += c;
    }
    return out;
}

// Where a run of decimal digits (any script) at the start of the line ends.
std::size_t digitRun(std::string_view line) {
    int32_t index = 0;
    // The ICU macro works with 32-bit offsets, so a longer line is examined only up to that limit.
    const auto length = static_cast<int32_t>(std::min<std::size_t>(line.size(), std::numeric_limits<int32_t>::max()));
    while (index < length) {
        int32_t next = index;
        UChar32 scalar = 0;
        U8_NEXT(line.data(), next, length, scalar);
        // An ill-formed byte sequence gives a negative scalar and ends the run. The index moves
        // only past confirmed digits, so the result is a byte offset that never splits a
        // character.
        if (scalar < 0 || u_charType(scalar) != U_DECIMAL_DIGIT_NUMBER) break;
        index = next;
    }
    return static_cast<std::size_t>(index);
}

// Lines of a paragraph that would read as a heading, quote, list item or numbered item.
std::string escapeLineStarts(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 8);
    std::size_t start = 0;
    while (true) {
        const auto end = text.find('\n', start);
        const auto line = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        const bool quoteOrHeading = !line.empty() && (line[0] == '#' || line[0] == '>');
        // A dash or plus makes a list item only when a blank or the end of the line follows, so
        // "-5" is left alone. A leading asterisk needs no test, as escape has already dealt with
        // it.
        const bool bullet = !line.empty() && (line[0] == '-' || line[0] == '+') && (line.size() == 1 || line[1] == ' ');
        if (quoteOrHeading || bullet) {
            out += '\\';
            out += line;
        } else if (const auto digits = digitRun(line); digits > 0 && digits < line.size() && line[digits] == '.' &&
                                                       (digits + 1 == line.size() || line[digits + 1] == ' ')) {
            // The backslash goes before the dot, not before the digits: "12. May" becomes "12\.
            // May", while "3.5" does not get here because no blank follows its dot.
            out += line.substr(0, digits);
            out += '\\';
            out += line.substr(digits);
        } else {
            out += line;
        }
        if (end == std::string_view::npos) return out;
        out += '\n';
        start = end + 1;
    }
}

// Replaces a link through the redirect page of the domain with the target held in its query.
// Whenever a test fails, the address comes back unchanged.
std::string unwrappingRedirect(const std::string& href) {
    static constexpr std::string_view domain = TOVU_PASTE_REDIRECT_DOMAIN;
    const auto scheme = href.find("://");
    if (scheme == std::string::npos) return href;
    const auto authorityStart = scheme + 3;
    const auto pathStart = href.find_first_of("/?#", authorityStart);
    std::string_view authority(href.data() + authorityStart,
                               (pathStart == std::string::npos ? href.size() : pathStart) - authorityStart);
    // User info and port are cut off so that only the host name is compared. The last @ is the one
    // that ends the user info.
    if (const auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
    if (const auto colon = authority.find(':'); colon != std::string_view::npos) authority = authority.substr(0, colon);
    std::string host(authority);
    std::transform(host.begin(), host.end(), host.begin(), lower);
    // A subdomain matches only if a dot stands right before the domain, which keeps out a longer
    // name that merely ends in the same letters.
    const bool ours = host == domain || (host.size() > domain.size() && host.ends_with(domain) &&
                                         host[host.size() - domain.size() - 1] == '.');
    if (!ours || pathStart == std::string::npos) return href;
    const auto queryMark = href.find('?', pathStart);
    const auto fragment = href.find('#', pathStart);
    // The "not found" value is the largest size, so the minimum picks whichever mark exists, or
    // "not found" when there is neither.
    const auto pathEnd = std::min(queryMark, fragment);
    if (href.substr(pathStart, pathEnd == std::string::npos ? std::string::npos : pathEnd - pathStart) != "/url")
        return href;
    // A question mark after the hash belongs to the fragment and starts no query.
    if (queryMark == std::string::npos || (fragment != std::string::npos && fragment < queryMark)) return href;
    std::string_view query(href.data() + queryMark + 1,
                           (fragment == std::string::npos ? href.size() : fragment) - queryMark - 1);
    while (!query.empty()) {
        const auto amp = query.find('&');
        const auto item = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
        const auto equals = item.find('=');
        const auto name = item.substr(0, equals);
        if (name != "q" && name != "url") continue;
        const auto raw = equals == std::string_view::npos ? std::string_view() : item.substr(equals + 1);
        // The first such item decides.
        const auto value = platform::removingPercentEncoding(raw);
        // A value that cannot be decoded, or that does not begin with "http", keeps the original
        // address, and later items are not tried.
        if (value && value->starts_with("http")) return *value;
        return href;
    }
    return href;
}

// Finds the code language in the class attribute, where the first class with a known prefix wins:
// "hljs language-cpp" gives "cpp". The numbers 9 and 5 below are the lengths of the two prefixes
// and must change with them.
std::optional<std::string> language(const HTMLNode& node) {
    const auto* classes = node.attribute("class");
    if (!classes) return std::nullopt;
    std::string_view rest(*classes);
    while (!rest.empty()) {
        const auto space = rest.find(' ');
        const auto name = rest.substr(0, space);
        rest = space == std::string_view::npos ? std::string_view() : rest.substr(space + 1);
        if (name.starts_with("language-")) return std::string(name.substr(9));
        if (name.starts_with("lang-")) return std::string(name.substr(5));
    }
    return std::nullopt;
}

// The pieces of the writer; a node's depth is bounded by the tree builder, so their mutual
// calls nest at most that deep.
struct Writer {
    // Borrowed, so the tree must outlive the writer. Children name their elements by index into
    // its nodes, and a negative index marks a text child.
    const HTMLTree& tree;

    // Call this only for element children: the negative index of a text child would turn into a
    // huge one in the cast.
    const HTMLNode& node(const HTMLChild& child) const { return tree.nodes[static_cast<std::size_t>(child.element)]; }

    bool isBlock(const HTMLChild& child) const {
        return child.element >= 0 && blockElements().contains(node(child).name);
    }

    // A line break in HTML source is only a blank, so it becomes a space here, which keeps it
    // apart from the newline that a br element produces. No-break spaces become plain ones, so
    // inlineText can collapse them as well.
    static std::string textPiece(const std::string& text) {
        std::string plain = text;
        replaceAll(plain, "\n", " ");
        replaceAll(plain, "\xC2\xA0", " ");
        return escape(plain);
    }

    // Blanks are deliberately left uncollapsed. The wrap functions need them to keep markers tight
    // against the words, and inlineText later collapses them across element borders: "a " followed
    // by a bold " b" ends as "a **b**".
    std::string inner(const HTMLNode& element, Context context) const {
        std::string out;
        for (const auto& child : element.children)
            out += child.element < 0 ? textPiece(child.text) : inlineElement(node(child), context);
        return out;
    }

    // Writes the children from the first index up to, but not including, the second as one
    // paragraph. Collapsing runs over the joined Markdown, so blanks on both sides of an element
    // border merge into one.
    std::string inlineText(const std::vector<HTMLChild>& children, std::size_t from, std::size_t to,
                           Context context) const {
        std::string joined;
        for (std::size_t i = from; i < to; ++i) {
            const auto& child = children[i];
            joined += child.element < 0 ? textPiece(child.text) : inlineElement(node(child), context);
        }
        std::string out;
        out.reserve(joined.size());
        bool pending = false;
        for (const char c : joined) {
            if (c == ' ' || c == '\t' || c == '\r') {
                // A blank is only noted here and written once a visible character follows. Blanks
                // at the start of the text or of a line are never noted, and trailing ones are
                // never written.
                if (!out.empty() && out.back() != '\n') pending = true;
                continue;
            }
            if (c == '\n') {
                while (!out.empty() && out.back() == ' ') out.pop_back();
                out += '\n';
                pending = false;
                continue;
            }
            if (pending) out += ' ';
            pending = false;
            out += c;
        }
        return std::string(trimmed(out, " \t\r\n"));
    }
    std::string inlineText(const std::vector<HTMLChild>& children, Context context) const {
        return inlineText(children, 0, children.size(), context);
    }

    // Collects text without escaping or collapsing, because inside code a backslash would be shown
    // and blanks can matter.
    std::string rawText(const HTMLNode& element) const {
        std::string out;
        for (const auto& child : element.children) {
            if (child.element < 0) {
                out += child.text;
            } else if (node(child).name == "br") {
                out += '\n';
            } else {
                out += rawText(node(child));
            }
        }
        return out;
    }

    static std::string code(std::string text) {
        replaceAll(text, "\n", " ");
        // Without content the two fences would join into a plain run of backticks, so nothing is
        // written.
        if (text.empty()) return {};
        // The fence is one backtick longer than the longest run inside, so the content cannot
        // close it: a`b is enclosed in two on each side.
        const std::string fence(longestBacktickRun(text) + 1, '`');
        // A backtick at either edge would merge with the fence, so the text is padded with a space
        // on both sides.
        if (text.front() == '`' || text.back() == '`') text = " " + text + " ";
        return fence + text + fence;
    }

    // The label is finished Markdown and must not be escaped again.
    std::string link(const HTMLNode& element, const std::string& label) const {
        const auto* attribute = element.attribute("href");
        const auto href = attribute ? std::string(trimmed(*attribute, " \t\r\n\f")) : std::string();
        // Without a usable target, as with an empty address, a script or a jump within the page,
        // only the label is kept.
        if (href.empty() || startsWithNoCase(href, "javascript:") || href.front() == '#') return label;
        auto destination = unwrappingRedirect(href);
        const auto text = trimmed(label, " \t");
        // A link with no visible label would leave empty brackets, so it is dropped whole.
        if (text.empty()) return {};
        // A space or parenthesis could end the destination early, so angle brackets enclose it.
        if (destination.find_first_of(" ()") != std::string::npos) destination = "<" + destination + ">";
        return "[" + std::string(text) + "](" + destination + ")";
    }

    // Only a source with a lowercase http or https scheme becomes an image. For others, such as
    // relative or embedded data, the escaped alternative text stands in, which may be empty.
    static std::string image(const HTMLNode& element) {
        const auto* alt = element.attribute("alt");
        auto text = escape(alt ? *alt : std::string());
        const auto* src = element.attribute("src");
        if (!src || !(src->starts_with("https://") || src->starts_with("http://"))) return text;
        // A source with a space or a parenthesis would end the image early.
        const bool enclose = src->find_first_of(" ()") != std::string::npos;
        return "![" + text + "](" + (enclose ? "<" + *src + ">" : *src) + ")";
    }

    std::string inlineElement(const HTMLNode& element, Context context) const {
        const auto& name = element.name;
        // A table row has to stay on one line, so a break inside a cell is written as a tag
        // instead of a newline.
        if (name == "br") return context.inTable ? "<br>" : "\n";
        if (name == "strong" || name == "b") {
            const auto style = element.style();
            const auto weight = style.find("font-weight");
            // A style can cancel the boldness of the tag: with a weight of "normal" or 400 the
            // element is treated like a span, and only its remaining styles add markers.
            if (weight != style.end()) {
                const auto value = integer(weight->second);
                if (weight->second == "normal" || (value && *value <= 599))
                    return styled(element, inner(element, context));
            }
            return wrap(inner(element, context), "**");
        }
        if (name == "em" || name == "i" || name == "cite" || name == "dfn") return wrap(inner(element, context), "*");
        if (name == "s" || name == "del" || name == "strike") return wrap(inner(element, context), "~~");
        if (name == "mark") return wrap(inner(element, context), "==");
        // There is no plain Markdown marker for these, so the HTML tags themselves are written.
        if (name == "u" || name == "ins") return wrap(inner(element, context), "<u>", "</u>");
        if (name == "sup" || name == "sub" || name == "kbd") {
            return wrap(inner(element, context), "<" + name + ">", "</" + name + ">");
        }
        if (name == "code" || name == "tt" || name == "samp") return code(rawText(element));
        if (name == "a") return link(element, inner(element, context));
        if (name == "img") return image(element);
        if (name == "span" || name == "font") return styled(element, inner(element, context));
        // Checkboxes of task items are read in list; an input that reaches this point leaves no
        // trace.
        if (name == "input") return {};
        // An element without markup of its own passes its content on. That includes a block
        // element nested in an inline one, whose text simply joins the line.
        return inner(element, context);
    }

    // Splits the children into blocks in document order. Text "a", a bold "b", a paragraph "c" and
    // text "d" give three blocks: "a**b**", "c" and "d".
    std::vector<std::string> blocks(const std::vector<HTMLChild>& children, Context context) const {
        std::vector<std::string> out;
        std::size_t runStart = 0;
        const auto flush = [&](std::size_t end) {
            if (end > runStart) {
                const auto text = inlineText(children, runStart, end, context);
                // Blanks between two block elements form a run too, but collapse to nothing and
                // add no block. Line starts are escaped on the finished run, because only there is
                // it known which characters begin a line.
                if (!text.empty()) out.push_back(escapeLineStarts(text));
            }
        };
        for (std::size_t i = 0; i < children.size(); ++i) {
            if (!isBlock(children[i])) continue;
            // The pending run comes before this element, so it has to be written first to keep the
            // order.
            flush(i);
            runStart = i + 1;
            for (auto& block : block(node(children[i]), context)) {
                // A list without items or a table without cells comes back as an empty string and
                // is dropped here.
                if (!block.empty()) out.push_back(std::move(block));
            }
        }
        flush(children.size());
        return out;
    }

    // Returns the blocks for one element: none for an empty heading or quote, several for a
    // container with several blocks inside.
    std::vector<std::string> block(const HTMLNode& element, Context context) const {
        const auto& name = element.name;
        if (name.size() == 2 && name[0] == 'h' && name[1] >= '1' && name[1] <= '6') {
            auto text = inlineText(element.children, context);
            // A heading ends with its line, so breaks inside it become spaces.
            std::replace(text.begin(), text.end(), '\n', ' ');
            if (text.empty()) return {};
            return {std::string(static_cast<std::size_t>(name[1] - '0'), '#') + " " + text};
        }
        if (name == "hr") return {"---"};
        if (name == "pre") return {fence(element)};
        if (name == "blockquote") {
            const auto inside = blocks(element.children, context);
            if (inside.empty()) return {};
            std::string joined;
            // A blank line separates the inner blocks, which would otherwise run together into one
            // paragraph.
            for (const auto& b : inside) joined += (joined.empty() ? "" : "\n\n") + b;
            std::string out;
            std::size_t start = 0;
            while (true) {
                const auto end = joined.find('\n', start);
                const auto line =
                    std::string_view(joined).substr(start, end == std::string::npos ? std::string::npos : end - start);
                if (!out.empty()) out += '\n';
                // An empty line still needs its mark, or the quote would be cut in two there.
                // Blocks "a" and "b" become the lines "> a", ">" and "> b".
                if (line.empty()) {
                    out += '>';
                } else {
                    out += "> ";
                    out += line;
                }
                if (end == std::string::npos) break;
                start = end + 1;
            }
            return {out};
        }
        if (name == "ul" || name == "ol") return {list(element, context)};
        if (name == "table") return {table(element, context)};
        return blocks(element.children, context);
    }

    std::string fence(const HTMLNode& element) const {
        auto text = rawText(element);
        // The closing marker brings its own newline, so one final newline is removed to avoid an
        // empty last line in the code.
        if (!text.empty() && text.back() == '\n') text.pop_back();
        auto lang = language(element);
        // The class on the pre element comes first; failing that, the first direct code child that
        // names a language decides.
        if (!lang) {
            for (const auto& child : element.children) {
                if (child.element >= 0 && node(child).name == "code") {
                    if ((lang = language(node(child)))) break;
                }
            }
        }
        // Three backticks are the minimum, and code that contains a run of three gets four, so no
        // line inside can close the block.
        const std::string marker(std::max<std::size_t>(3, longestBacktickRun(text) + 1), '`');
        return marker + lang.value_or("") + "\n" + text + "\n" + marker;
    }

    std::string list(const HTMLNode& element, Context context) const {
        const bool numbered = element.name == "ol";
        const auto* start = element.attribute("start");
        // A missing or non-numeric start attribute counts from 1.
        int64_t number = (start ? integer(*start) : std::nullopt).value_or(1);
        std::string out;
        for (const auto& child : element.children) {
            if (child.element < 0 || node(child).name != "li") continue;
            const auto& item = node(child);
            std::string task;
            std::optional<std::size_t> taskInput;
            // Looks for a checkbox ahead of any text directly in the item. Blank text and other
            // elements are passed over, and the first input ends the search whatever its type.
            for (std::size_t i = 0; i < item.children.size(); ++i) {
                const auto& c = item.children[i];
                if (c.element < 0) {
                    if (trimmed(c.text, " \t\r\n\f").empty()) continue;
                    break;
                }
                if (node(c).name != "input") continue;
                const auto* type = node(c).attribute("type");
                // The length test turns the prefix test into a full comparison that ignores case.
                if (type && type->size() == 8 && startsWithNoCase(*type, "checkbox")) {
                    task = node(c).attribute("checked") ? "[x] " : "[ ] ";
                    taskInput = i;
                }
                break;
            }
            std::string marker = "- ";
            if (numbered) {
                marker = std::to_string(number) + ". ";
                // The number stays at the largest value rather than overflowing, which is
                // undefined for signed integers.
                if (number < std::numeric_limits<int64_t>::max()) ++number;
            }
            std::vector<HTMLChild> children;
            const std::vector<HTMLChild>* itemChildren = &item.children;
            // The tree is read-only, so the checkbox is taken out of a copy. Other items use the
            // child list of the tree directly.
            if (taskInput) {
                children = item.children;
                children.erase(children.begin() + static_cast<std::ptrdiff_t>(*taskInput));
                itemChildren = &children;
            }
            const auto itemBlocks = blocks(*itemChildren, context);
            if (!out.empty()) out += '\n';
            out += marker + task;
            for (std::size_t b = 0; b < itemBlocks.size(); ++b) {
                std::string indented = itemBlocks[b];
                // Each continuation line gets a tab so that it stays part of the item. Nested
                // lists arrive here already written and gain one tab per level: an item "a"
                // holding a list with "b" gives "- a", then a tab and "- b".
                replaceAll(indented, "\n", "\n\t");
                if (b == 0) {
                    out += indented;
                } else {
                    out += "\n\t" + indented;
                }
            }
        }
        return out;
    }

    // Gathers rows in document order, going down only through the table sections, so rows of a
    // table nested in a cell are not mixed in. The pointers refer to the tree and last as long as
    // it does.
    void collectRows(const HTMLNode& element, std::vector<const HTMLNode*>& rows) const {
        for (const auto& child : element.children) {
            if (child.element < 0) continue;
            const auto& c = node(child);
            if (c.name == "tr") {
                rows.push_back(&c);
            } else if (c.name == "thead" || c.name == "tbody" || c.name == "tfoot") {
                collectRows(c, rows);
            }
        }
    }

    // The outer context is ignored, as cells are always written with the table context.
    std::string table(const HTMLNode& element, Context) const {
        std::vector<const HTMLNode*> rows;
        collectRows(element, rows);
        std::vector<std::vector<std::string>> cells;
        bool header = false;
        for (std::size_t r = 0; r < rows.size(); ++r) {
            std::vector<std::string> row;
            for (const auto& child : rows[r]->children) {
                if (child.element < 0) continue;
                const auto& cell = node(child);
                if (cell.name != "td" && cell.name != "th") continue;
                if (r == 0 && cell.name == "th") header = true;
                auto text = inlineText(cell.children, Context{true});
                // A bare pipe would start a new cell. This runs on the finished cell text, so
                // pipes in code and link addresses are covered as well.
                replaceAll(text, "|", "\\|");
                replaceAll(text, "\n", "<br>");
                row.push_back(std::move(text));
            }
            cells.push_back(std::move(row));
        }
        // A Markdown table cannot do without a header row, so an empty one is added when the first
        // row has no th cell. It is padded to full width below.
        if (!header) cells.insert(cells.begin(), std::vector<std::string>{});
        std::size_t columns = 0;
        for (const auto& row : cells) columns = std::max(columns, row.size());
        if (columns == 0) return {};
        // Takes the row by value so that it can pad it: with two columns, a row holding just "a"
        // becomes "| a |  |".
        const auto line = [&](std::vector<std::string> row) {
            row.resize(columns);
            std::string out = "| ";
            for (std::size_t c = 0; c < columns; ++c) out += (c ? " | " : "") + row[c];
            return out + " |";
        };
        std::string out = line(cells.front());
        out += '\n' + line(std::vector<std::string>(columns, "---"));
        for (std::size_t r = 1; r < cells.size(); ++r) out += '\n' + line(cells[r]);
        return out;
    }
};

}  // namespace

// The writer is made for this one call and holds nothing but a reference to the tree.
std::vector<std::string> MarkdownWriter::blocks(const std::vector<HTMLChild>& children, Context context) const {
    return Writer{tree}.blocks(children, context);
}

}  // namespace tovu::html_paste
