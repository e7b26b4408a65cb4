#include "TovuMarkdown/Links/HTMLTagScanner.h"

#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <cwctype>
#include <string>

namespace tovu::HTMLTags {
namespace {

// The element names the grammar's scanner knows, in the order of its tag types: the void elements
// first. Any other name is a custom tag, compared by its (upper-cased) name.
constexpr std::array<std::string_view, 125> knownNames = {
    "AREA", "BASE", "BASEFONT", "BGSOUND", "BR", "COL", "COMMAND", "EMBED", "FRAME", "HR", "IMAGE", "IMG", "INPUT",
    "ISINDEX", "KEYGEN", "LINK", "MENUITEM", "META", "NEXTID", "PARAM", "SOURCE", "TRACK", "WBR",
    // Not void from here on.
    "A", "ABBR", "ADDRESS", "ARTICLE", "ASIDE", "AUDIO", "B", "BDI", "BDO", "BLOCKQUOTE", "BODY", "BUTTON", "CANVAS",
    "CAPTION", "CITE", "CODE", "COLGROUP", "DATA", "DATALIST", "DD", "DEL", "DETAILS", "DFN", "DIALOG", "DIV", "DL",
    "DT", "EM", "FIELDSET", "FIGCAPTION", "FIGURE", "FOOTER", "FORM", "H1", "H2", "H3", "H4", "H5", "H6", "HEAD",
    "HEADER", "HGROUP", "HTML", "I", "IFRAME", "INS", "KBD", "LABEL", "LEGEND", "LI", "MAIN", "MAP", "MARK", "MATH",
    "MENU", "METER", "NAV", "NOSCRIPT", "OBJECT", "OL", "OPTGROUP", "OPTION", "OUTPUT", "P", "PICTURE", "PRE",
    "PROGRESS", "Q", "RB", "RP", "RT", "RTC", "RUBY", "S", "SAMP", "SCRIPT", "SECTION", "SELECT", "SLOT", "SMALL",
    "SPAN", "STRONG", "STYLE", "SUB", "SUMMARY", "SUP", "SVG", "TABLE", "TBODY", "TD", "TEMPLATE", "TEXTAREA", "TFOOT",
    "TH", "THEAD", "TIME", "TITLE", "TR", "U", "UL", "VAR", "VIDEO"};
constexpr std::size_t voidCount = 23;
using Type = std::uint8_t;
constexpr Type customType = knownNames.size();

constexpr Type typeNamed(std::string_view name) {
    for (std::size_t index = 0; index < knownNames.size(); ++index) {
        if (knownNames[index] == name) return static_cast<Type>(index);
    }
    return customType;
}

constexpr Type LI = typeNamed("LI"), DT = typeNamed("DT"), DD = typeNamed("DD"), P = typeNamed("P"),
               COLGROUP = typeNamed("COLGROUP"), COL = typeNamed("COL"), RB = typeNamed("RB"), RT = typeNamed("RT"),
               RP = typeNamed("RP"), OPTGROUP = typeNamed("OPTGROUP"), TR = typeNamed("TR"), TD = typeNamed("TD"),
               TH = typeNamed("TH"), HTML = typeNamed("HTML"), HEAD = typeNamed("HEAD"), BODY = typeNamed("BODY"),
               SCRIPT = typeNamed("SCRIPT"), STYLE = typeNamed("STYLE");
static_assert(LI != customType && STYLE != customType && typeNamed("WBR") == voidCount - 1);

constexpr std::array<Type, 26> notInParagraphs = {
    typeNamed("ADDRESS"), typeNamed("ARTICLE"), typeNamed("ASIDE"),    typeNamed("BLOCKQUOTE"), typeNamed("DETAILS"),
    typeNamed("DIV"),     typeNamed("DL"),      typeNamed("FIELDSET"), typeNamed("FIGCAPTION"), typeNamed("FIGURE"),
    typeNamed("FOOTER"),  typeNamed("FORM"),    typeNamed("H1"),       typeNamed("H2"),         typeNamed("H3"),
    typeNamed("H4"),      typeNamed("H5"),      typeNamed("H6"),       typeNamed("HEADER"),     typeNamed("HR"),
    typeNamed("MAIN"),    typeNamed("NAV"),     typeNamed("OL"),       typeNamed("P"),          typeNamed("PRE"),
    typeNamed("SECTION")};

Type typeOf(std::string_view upperName) {
    struct Entry {
        std::string_view name;
        Type type;
    };
    static const auto sorted = [] {
        std::array<Entry, knownNames.size()> entries;
        for (std::size_t index = 0; index < knownNames.size(); ++index)
            entries[index] = {knownNames[index], static_cast<Type>(index)};
        std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
        return entries;
    }();
    const auto found = std::lower_bound(sorted.begin(), sorted.end(), upperName,
                                        [](const Entry& entry, std::string_view name) { return entry.name < name; });
    return found != sorted.end() && found->name == upperName ? found->type : customType;
}

struct Tag {
    Type type = customType;
    std::string name;  // custom tags only: the upper-cased name as the grammar's scanner keeps it
};

bool sameTag(const Tag& a, const Tag& b) { return a.type == b.type && (a.type != customType || a.name == b.name); }

bool canContain(Type parent, Type child) {
    switch (parent) {
        case LI:
            return child != LI;
        case DT:
        case DD:
            return child != DT && child != DD;
        case P:
            for (const Type excluded : notInParagraphs) {
                if (child == excluded) return false;
            }
            return true;
        case COLGROUP:
            return child == COL;
        case RB:
        case RT:
        case RP:
            return child != RB && child != RT && child != RP;
        case OPTGROUP:
            return child != OPTGROUP;
        case TR:
            return child != TR;
        case TD:
        case TH:
            return child != TD && child != TH && child != TR;
        default:
            return true;
    }
}

bool isLexerSpace(std::uint8_t byte) { return byte == ' ' || (byte >= '\t' && byte <= '\r'); }

// The grammar's scanner keeps its stack serialised in a buffer of this size; a larger stack loses
// its deeper tags there, which this scan does not follow.
constexpr std::size_t serialisationBufferSize = 1024;

// Why a step stopped: the page is one this scan cannot vouch for.
struct GiveUp {};

class Scan {
public:
    explicit Scan(std::string_view html)
        : text_(html),
          bytes_(reinterpret_cast<const std::uint8_t*>(html.data())),
          size_(static_cast<std::int32_t>(html.size())) {
        // The character classes of the calling thread's locale, which the grammar's scanner uses.
        for (int c = 0; c < 128; ++c) {
            space_[c] = std::iswspace(static_cast<wint_t>(c)) != 0;
            alnum_[c] = std::iswalnum(static_cast<wint_t>(c)) != 0;
            upper_[c] = std::towupper(static_cast<wint_t>(c));
        }
    }

    std::vector<std::string_view> run() {
        std::int32_t pos = 0;
        while (true) {
            const bool inElement = !stack_.empty();
            // The grammar's scanner looks first, past the white space it knows.
            const std::int32_t s = scannerSkip(pos);
            if (s < size_ && bytes_[s] == '<') {
                if (s + 1 < size_ && bytes_[s + 1] == '!') {
                    if (const std::int32_t end = commentEnd(s); end >= 0) {
                        pos = end;
                        continue;
                    }
                } else if (inElement && implicitEndAt(s)) {
                    pos = s;
                    continue;
                }
            } else if (s >= size_ && inElement) {
                const Type top = stack_.back().type;
                if (top < voidCount || top == COLGROUP || top == HTML || top == HEAD || top == BODY) {
                    pop();
                    pos = s;
                    continue;
                }
            }
            // Then the grammar's own lexer, one token.
            const std::int32_t i = lexerSkip(pos);
            if (i >= size_) {
                if (inElement) throw GiveUp();  // an element left open at the end
                break;
            }
            switch (bytes_[i]) {
                case '&':
                    pos = entityEnd(i);
                    break;
                case '>':
                    throw GiveUp();
                case '<':
                    if (i + 1 < size_ && bytes_[i + 1] == '!') {
                        pos = doctypeEnd(i);
                    } else if (i + 1 < size_ && bytes_[i + 1] == '/') {
                        if (!inElement) throw GiveUp();  // an end tag outside every element
                        pos = endTagEnd(i);
                    } else {
                        pos = startTagEnd(i);
                    }
                    break;
                default:
                    pos = textEnd(i);
                    break;
            }
        }
        return std::move(tags_);
    }

private:
    // One character as the grammar's lexer reads it: a byte that does not start well-formed UTF-8
    // is one character of its own that no class holds.
    UChar32 character(std::int32_t index, std::int32_t& next) const {
        const std::uint8_t byte = bytes_[index];
        if (byte < 0x80) {
            next = index + 1;
            return byte;
        }
        UChar32 scalar = 0;
        next = index;
        U8_NEXT(bytes_, next, size_, scalar);
        if (scalar < 0) next = index + 1;
        return scalar;
    }
    bool isSpace(UChar32 c) const { return c >= 0 && c < 128 ? space_[c] : std::iswspace(static_cast<wint_t>(c)) != 0; }
    bool isNameCharacter(UChar32 c) const {
        if (c >= 0 && c < 128) return alnum_[c] || c == '-' || c == ':';
        return std::iswalnum(static_cast<wint_t>(c)) != 0;
    }
    wint_t wideUpper(UChar32 c) const { return c >= 0 && c < 128 ? upper_[c] : std::towupper(static_cast<wint_t>(c)); }

    std::int32_t scannerSkip(std::int32_t index) const {
        while (index < size_) {
            std::int32_t next = 0;
            if (!isSpace(character(index, next))) break;
            index = next;
        }
        return index;
    }
    std::int32_t lexerSkip(std::int32_t index) const {
        while (index < size_ && isLexerSpace(bytes_[index])) ++index;
        return index;
    }

    // A tag name as the grammar's scanner reads it from `index`, upper-cased character by
    // character into bytes; `end` is where it stops.
    std::string nameAt(std::int32_t index, std::int32_t& end) const {
        std::string name;
        while (index < size_) {
            std::int32_t next = 0;
            const UChar32 c = character(index, next);
            if (!isNameCharacter(c)) break;
            // Kept as the grammar's scanner keeps it: the upper case cut to one byte.
            name.push_back(static_cast<char>(wideUpper(c)));
            index = next;
        }
        end = index;
        return name;
    }
    static Tag tagFor(std::string name) {
        Tag tag;
        tag.type = typeOf(name);
        if (tag.type == customType) tag.name = std::move(name);
        return tag;
    }

    void push(Tag tag) {
        if (tag.type == customType) {
            if (tag.name.size() > UINT8_MAX) throw GiveUp();
            serialised_ += 2 + tag.name.size();
        } else {
            serialised_ += 1;
        }
        if (serialised_ >= serialisationBufferSize) throw GiveUp();
        ++counts_[tag.type];
        stack_.push_back(std::move(tag));
    }
    void pop() {
        const Tag& top = stack_.back();
        serialised_ -= top.type == customType ? 2 + top.name.size() : 1;
        --counts_[top.type];
        stack_.pop_back();
    }

    // The end of a comment that starts at `index` ("<!--", then the first "-->" after it), or -1.
    std::int32_t commentEnd(std::int32_t index) {
        if (index + 4 > size_ || text_.compare(static_cast<std::size_t>(index), 4, "<!--") != 0) return -1;
        const auto from = static_cast<std::size_t>(index) + 4;
        // Starts only move forward, so the closer found for an earlier start serves every later one
        // up to it, and a search that found none ends the question: the page is read once.
        std::size_t closer = closer_;
        if (!closerSearched_ || from < closerFrom_ || (closer_ != std::string_view::npos && closer_ < from)) {
            closer = text_.find("-->", from);
            if (!closerSearched_ || from >= closerFrom_) {
                closer_ = closer;
                closerFrom_ = from;
                closerSearched_ = true;
            }
        }
        return closer == std::string_view::npos ? -1 : static_cast<std::int32_t>(closer) + 3;
    }

    // The scanner's implicit end tag at a "<" inside an element: whether it closed the innermost
    // element.
    bool implicitEndAt(std::int32_t index) {
        std::int32_t at = index + 1;
        const bool closing = at < size_ && bytes_[at] == '/';
        if (closing) {
            ++at;
        } else if (stack_.back().type < voidCount) {
            pop();
            return true;
        }
        std::int32_t end = 0;
        std::string name = nameAt(at, end);
        if (end >= size_) throw GiveUp();  // a tag cut off by the end of the page
        if (name.empty()) return false;
        const Tag next = tagFor(std::move(name));
        if (closing) {
            if (sameTag(stack_.back(), next) || counts_[next.type] == 0) return false;
        } else if (canContain(stack_.back().type, next.type)) {
            return false;
        }
        pop();
        return true;
    }

    std::int32_t entityEnd(std::int32_t index) const {
        std::int32_t at = index + 1;
        const auto run = [&](auto accepts, std::int32_t most) {
            std::int32_t count = 0;
            while (at < size_ && count < most && accepts(bytes_[at])) ++at, ++count;
            return count;
        };
        const auto isDigit = [](std::uint8_t c) { return c >= '0' && c <= '9'; };
        const auto isHex = [&](std::uint8_t c) { return isDigit(c) || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f'); };
        const auto isLetter = [](std::uint8_t c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; };
        int count = 0;
        if (at < size_ && bytes_[at] == '#') {
            ++at;
            if (at < size_ && (bytes_[at] | 0x20) == 'x') {
                ++at;
                count = run(isHex, 6);
            } else {
                count = run(isDigit, 5);
            }
        } else {
            count = run(isLetter, 30);
        }
        if (count == 0) throw GiveUp();  // an ampersand that starts no reference
        if (at < size_ && bytes_[at] == ';') ++at;
        return at;
    }

    std::int32_t textEnd(std::int32_t index) const {
        while (index < size_) {
            const std::uint8_t c = bytes_[index];
            if (c == '<' || c == '&' || c == '>') break;
            ++index;
        }
        return index;
    }

    // Where the scanner, looking for a comment at a token inside markup, would find one.
    void refuseCommentAt(std::int32_t index) {
        const std::int32_t s = scannerSkip(index);
        if (s < size_ && bytes_[s] == '<' && commentEnd(s) >= 0) throw GiveUp();
    }

    std::int32_t doctypeEnd(std::int32_t index) {
        refuseCommentAt(index + 2);
        const std::int32_t keyword = lexerSkip(index + 2);
        static constexpr std::string_view doctype = "doctype";
        if (keyword + 7 > size_) throw GiveUp();
        for (std::int32_t offset = 0; offset < 7; ++offset) {
            if ((bytes_[keyword + offset] | 0x20) != doctype[static_cast<std::size_t>(offset)]) throw GiveUp();
        }
        const std::int32_t rest = keyword + 7;
        refuseCommentAt(rest);
        if (rest >= size_ || bytes_[rest] == '>') throw GiveUp();  // nothing after the keyword
        const auto close = text_.find('>', static_cast<std::size_t>(rest));
        if (close == std::string_view::npos) throw GiveUp();
        return static_cast<std::int32_t>(close) + 1;
    }

    // The ">" that ends an end tag after its name.
    std::int32_t closingBracketEnd(std::int32_t index) {
        const std::int32_t s = scannerSkip(index);
        if (s < size_ && bytes_[s] == '<') throw GiveUp();
        const std::int32_t close = lexerSkip(index);
        if (close >= size_ || bytes_[close] != '>') throw GiveUp();
        return close + 1;
    }

    // The name of a start or end tag after its "<" or "</", past the white space the grammar's
    // scanner skips; `start` and `end` are its range.
    std::string tagNameAfter(std::int32_t index, std::int32_t& start, std::int32_t& end) {
        start = scannerSkip(index);
        if (start >= size_ || bytes_[start] == '<') throw GiveUp();
        std::string name = nameAt(start, end);
        if (name.empty()) throw GiveUp();
        return name;
    }

    std::int32_t endTagEnd(std::int32_t index) {
        std::int32_t start = 0;
        std::int32_t end = 0;
        std::string name = tagNameAfter(index + 2, start, end);
        // A name other than the innermost element's is an erroneous end tag, which closes nothing.
        if (sameTag(stack_.back(), tagFor(std::move(name)))) pop();
        return closingBracketEnd(end);
    }

    std::int32_t startTagEnd(std::int32_t index) {
        std::int32_t s = 0;
        std::int32_t nameEnd = 0;
        std::string name = tagNameAfter(index + 1, s, nameEnd);
        const bool collected =
            isMetaOrLinkName(text_.substr(static_cast<std::size_t>(s), static_cast<std::size_t>(nameEnd - s)));
        Tag tag = tagFor(std::move(name));
        const Type type = tag.type;
        push(std::move(tag));
        const bool rawText = type == SCRIPT || type == STYLE;

        std::int32_t at = nameEnd;
        bool afterName = false;
        bool selfClosing = false;
        std::int32_t end = 0;
        while (true) {
            const std::int32_t s2 = scannerSkip(at);
            if (s2 >= size_ || bytes_[s2] == '<') throw GiveUp();
            if (bytes_[s2] == '/') {
                // Script and style tags have no self-closing form; elsewhere "/" must close the tag.
                if (rawText || s2 + 1 >= size_ || bytes_[s2 + 1] != '>') throw GiveUp();
                end = s2 + 2;
                selfClosing = true;
                break;
            }
            const std::int32_t token = lexerSkip(at);
            if (token >= size_) throw GiveUp();
            const std::uint8_t c = bytes_[token];
            if (c == '>') {
                end = token + 1;
                break;
            }
            if (c == '=') {
                if (!afterName) throw GiveUp();
                at = valueEnd(token + 1);
                afterName = false;
                continue;
            }
            if (c == '"' || c == '\'' || c == '/' || c == '<') throw GiveUp();
            at = attributeRunEnd(token, true);
            afterName = true;
        }
        if (collected)
            tags_.push_back(text_.substr(static_cast<std::size_t>(index), static_cast<std::size_t>(end - index)));
        if (selfClosing) {
            pop();
            return end;
        }
        return rawText ? rawTextEnd(end) : end;
    }

    // An attribute value after "=": quoted, or bare up to white space or a character of markup.
    std::int32_t valueEnd(std::int32_t index) {
        const std::int32_t s = scannerSkip(index);
        if (s < size_ && bytes_[s] == '<') throw GiveUp();
        const std::int32_t token = lexerSkip(index);
        if (token >= size_) throw GiveUp();
        const std::uint8_t c = bytes_[token];
        if (c == '"' || c == '\'') {
            refuseCommentAt(token + 1);
            const auto close = text_.find(static_cast<char>(c), static_cast<std::size_t>(token) + 1);
            if (close == std::string_view::npos) throw GiveUp();
            return static_cast<std::int32_t>(close) + 1;
        }
        if (c == '<' || c == '=' || c == '>') throw GiveUp();
        return attributeRunEnd(token, false);
    }

    // An attribute name, or a bare value, which may hold a "/".
    std::int32_t attributeRunEnd(std::int32_t at, bool name) const {
        while (at < size_) {
            const std::uint8_t b = bytes_[at];
            if (isLexerSpace(b) || b == '"' || b == '\'' || b == '<' || b == '=' || b == '>' || (name && b == '/'))
                break;
            ++at;
        }
        return at;
    }

    // The raw text of a script or style element, then its end tag. The grammar's scanner matches
    // the end delimiter without going back: a character that breaks a partial match is passed over,
    // so "<</script>" does not end the text at its second "<".
    std::int32_t rawTextEnd(std::int32_t index) {
        const std::string_view delimiter = stack_.back().type == SCRIPT ? "</SCRIPT" : "</STYLE";
        std::size_t matched = 0;
        std::int32_t textEnd = index;
        std::int32_t at = index;
        while (true) {
            if (at >= size_) throw GiveUp();  // no end tag
            std::int32_t next = 0;
            if (wideUpper(character(at, next)) == static_cast<wint_t>(delimiter[matched])) {
                if (++matched == delimiter.size()) break;
                at = next;
            } else {
                matched = 0;
                at = next;
                textEnd = at;
            }
        }
        // The end tag: "</" and a name that must be the element's own.
        std::int32_t nameEnd = 0;
        std::string name = nameAt(textEnd + 2, nameEnd);
        if (!sameTag(stack_.back(), tagFor(std::move(name)))) throw GiveUp();
        pop();
        return closingBracketEnd(nameEnd);
    }

    std::string_view text_;
    const std::uint8_t* bytes_;
    std::int32_t size_;
    bool space_[128] = {};
    bool alnum_[128] = {};
    wint_t upper_[128] = {};
    std::vector<Tag> stack_;
    std::array<std::uint32_t, customType + 1> counts_ = {};
    std::size_t serialised_ = 4;  // the buffer's two counts
    std::size_t closer_ = std::string_view::npos;
    std::size_t closerFrom_ = 0;
    bool closerSearched_ = false;
    std::vector<std::string_view> tags_;
};

}  // namespace

bool isMetaOrLinkName(std::string_view name) {
    if (name.size() != 4) return false;
    char lower[4];
    for (std::size_t index = 0; index < 4; ++index) {
        const char c = name[index];
        lower[index] = c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
    }
    return std::memcmp(lower, "meta", 4) == 0 || std::memcmp(lower, "link", 4) == 0;
}

std::optional<std::vector<std::string_view>> scannedMetaAndLinkTags(std::string_view html) {
    if (html.size() > INT32_MAX || html.find('\0') != std::string_view::npos) return std::nullopt;
    try {
        return Scan(html).run();
    } catch (const GiveUp&) {
        return std::nullopt;
    }
}

}  // namespace tovu::HTMLTags
