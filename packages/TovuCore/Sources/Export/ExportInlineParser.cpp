#include "TovuCore/Export/ExportMarkdownParser.h"

#include "TovuNetwork/URLLoading/URL.h"
#include "TovuPlatform/text/CaseMapping.h"
#include "TovuPlatform/text/CharacterClasses.h"
#include "TovuPlatform/text/Graphemes.h"
#include "TovuPlatform/text/PercentEncoding.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <limits>
#include <map>
#include <memory>

namespace tovu {
namespace {

// The table of the given bytes, for Characters::findAny.
constexpr std::array<bool, 256> bytesOf(std::string_view bytes) {
    std::array<bool, 256> table{};
    for (const char byte : bytes) table[static_cast<unsigned char>(byte)] = true;
    return table;
}

// The characters of one text, each a view of it. A text of ASCII bytes without a CR LF pair has
// one character per byte, so it needs no list of where its characters start; another keeps the
// offset of each character and of the text's end, in 32 bits (a quarter of a view) unless the
// text is longer than that counts, and one byte per character: the character itself when it is
// one byte, else a byte no ASCII character is, so that telling a delimiter is one load.
class Characters {
public:
    explicit Characters(std::string_view text) : text_(text), bytes_(text.data()) {
        bool single = true;
        for (std::size_t at = 0; at < text.size() && single; ++at) {
            const auto byte = static_cast<unsigned char>(text[at]);
            single = byte < 0x80 && !(byte == '\r' && at + 1 < text.size() && text[at + 1] == '\n');
        }
        count_ = text.size();
        if (single) return;
        wide_ = text.size() > std::numeric_limits<std::uint32_t>::max();
        const auto add = [&](std::size_t at) {
            if (wide_) {
                wideStarts_.push_back(at);
            } else {
                starts_.push_back(static_cast<std::uint32_t>(at));
            }
        };
        if (wide_) {
            wideStarts_.reserve(text.size() + 1);
        } else {
            starts_.reserve(text.size() + 1);
        }
        singles_.reserve(text.size());
        add(0);
        std::size_t from = 0;
        for (std::size_t at = 1; at <= text.size(); ++at) {
            // Between two ASCII characters other than CR LF there is always a boundary: a run of
            // them is one character per byte.
            if (!wide_) {
                while (at < text.size() && static_cast<unsigned char>(text[at - 1]) < 0x80 &&
                       static_cast<unsigned char>(text[at]) < 0x80 && text[at - 1] != '\r') {
                    starts_.push_back(static_cast<std::uint32_t>(at));
                    // The character ending here began at `from`: a CR LF or a prepended mark
                    // before the byte makes it longer than the byte.
                    singles_.push_back(at - from == 1 ? text[at - 1] : notASCII);
                    from = at++;
                }
            }
            if (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) continue;
            const bool ascii = at < text.size() && static_cast<unsigned char>(text[at - 1]) < 0x80 &&
                               static_cast<unsigned char>(text[at]) < 0x80 &&
                               !(text[at - 1] == '\r' && text[at] == '\n');
            if (at == text.size() || ascii || platform::isGraphemeBoundary(text, at)) {
                add(at);
                singles_.push_back(at - from == 1 ? text[from] : notASCII);
                from = at;
            }
        }
        count_ = singles_.size();
        bytes_ = singles_.data();
        split_ = true;
    }

    std::size_t size() const { return count_; }
    std::string_view operator[](std::size_t index) const {
        if (!split_) return std::string_view(text_.data() + index, 1);
        const std::size_t from = start(index);
        return text_.substr(from, start(index + 1) - from);
    }
    // Whether the character at `index` is the single byte `c`, an ASCII character, without
    // making a view of it.
    bool is(std::size_t index, char c) const { return index < count_ && bytes_[index] == c; }
    // The character at `index` (below size()) when it is one byte, else a byte that is no ASCII
    // character.
    char unit(std::size_t index) const { return bytes_[index]; }
    // The first character at or after `from` that is a single byte marked in `table` (ASCII
    // bytes only), or size(); four characters are passed at a time while none is marked.
    std::size_t findAny(const std::array<bool, 256>& table, std::size_t from) const {
        // Unsigned rather than bool, so that four of them are or-ed without a branch between them.
        const auto marked = [&](std::size_t index) -> unsigned {
            return table[static_cast<unsigned char>(bytes_[index])];
        };
        for (; from < count_; ++from) {
            while (from + 4 <= count_ && !(marked(from) | marked(from + 1) | marked(from + 2) | marked(from + 3)))
                from += 4;
            if (from < count_ && marked(from)) return from;
        }
        return count_;
    }
    // The first character at or after `from` that is the single byte `c` (ASCII), or size().
    std::size_t find(char c, std::size_t from) const {
        if (from >= count_) return count_;
        const void* found = std::memchr(bytes_ + from, c, count_ - from);
        return found ? static_cast<std::size_t>(static_cast<const char*>(found) - bytes_) : count_;
    }
    // The text of the characters from `from` up to `to`: characters are consecutive spans of the
    // one text, so a range of them is one span of it.
    std::string_view span(std::size_t from, std::size_t to) const {
        if (from >= to) return {};
        if (!split_) return text_.substr(from, to - from);
        return text_.substr(start(from), start(to) - start(from));
    }

private:
    static constexpr char notASCII = '\xFF';

    std::size_t start(std::size_t index) const { return wide_ ? wideStarts_[index] : starts_[index]; }

    std::string_view text_;
    // One byte per character: the text itself, or `singles_`.
    const char* bytes_;
    bool split_ = false;
    bool wide_ = false;
    std::size_t count_ = 0;
    std::vector<std::uint32_t> starts_;
    std::vector<std::size_t> wideStarts_;
    std::vector<char> singles_;
};

UChar32 firstScalar(std::string_view character) {
    if (character.empty()) return -1;
    const auto byte = static_cast<unsigned char>(character[0]);
    if (byte < 0x80) return byte;
    UChar32 scalar = 0;
    int32_t offset = 0;
    U8_NEXT(reinterpret_cast<const uint8_t*>(character.data()), offset, static_cast<int32_t>(character.size()), scalar);
    return scalar;
}

// Each test below answers ASCII from the character itself, which the Unicode data agrees with,
// and asks ICU only outside it.
bool isASCIIPunctuation(UChar32 scalar) {
    return (scalar >= 0x21 && scalar <= 0x2F) || (scalar >= 0x3A && scalar <= 0x40) ||
           (scalar >= 0x5B && scalar <= 0x60) || (scalar >= 0x7B && scalar <= 0x7E);
}

bool isWhitespace(std::string_view character) {
    const UChar32 scalar = firstScalar(character);
    if (scalar >= 0 && scalar < 0x80) return (scalar >= 0x09 && scalar <= 0x0D) || scalar == ' ';
    return scalar >= 0 && u_isUWhiteSpace(scalar);
}

bool isLetter(std::string_view character) {
    const UChar32 scalar = firstScalar(character);
    if (scalar >= 0 && scalar < 0x80) return (scalar >= 'a' && scalar <= 'z') || (scalar >= 'A' && scalar <= 'Z');
    return scalar >= 0 && u_hasBinaryProperty(scalar, UCHAR_ALPHABETIC);
}

bool isLetterOrDigit(std::string_view character) {
    const UChar32 scalar = firstScalar(character);
    if (scalar >= 0 && scalar < 0x80) {
        return (scalar >= 'a' && scalar <= 'z') || (scalar >= 'A' && scalar <= 'Z') || (scalar >= '0' && scalar <= '9');
    }
    return scalar >= 0 && (u_hasBinaryProperty(scalar, UCHAR_ALPHABETIC) ||
                           u_getIntPropertyValue(scalar, UCHAR_NUMERIC_TYPE) != U_NT_NONE);
}

bool isPunctuationOrSymbol(std::string_view character) {
    const UChar32 scalar = firstScalar(character);
    if (scalar < 0) return false;
    if (scalar < 0x80) return isASCIIPunctuation(scalar);
    const auto mask = U_GET_GC_MASK(scalar);
    return (mask & (U_GC_P_MASK | U_GC_S_MASK)) != 0;
}

bool isHorizontalSpace(std::string_view character) {
    const UChar32 scalar = firstScalar(character);
    if (character.size() == 1 && scalar >= 0 && scalar < 0x80) return scalar == '\t' || scalar == ' ';
    return character.size() == static_cast<std::size_t>(U8_LENGTH(scalar)) &&
           (scalar == '\t' || u_charType(scalar) == U_SPACE_SEPARATOR);
}

// Whether an address has the plain form that the URL reader always takes as written: "http://"
// or "https://" in any letter case, a host of ASCII letters, digits, "-" and "." that starts
// with a letter (no user, no port, no IP address), then nothing or a path, query or fragment
// without spaces, controls or backslashes (UTF-8 is taken as it is). A note may hold thousands of links, and
// asking the reader costs more than parsing the rest of their lines; anything else is asked.
bool isPlainWebAddress(std::string_view text) {
    const auto letter = [](unsigned char byte) { return (byte | 0x20) >= 'a' && (byte | 0x20) <= 'z'; };
    const auto startsWith = [&](std::string_view prefix) {
        if (text.size() < prefix.size()) return false;
        for (std::size_t at = 0; at < prefix.size(); ++at) {
            const auto byte = static_cast<unsigned char>(text[at]);
            if ((letter(byte) ? byte | 0x20 : byte) != static_cast<unsigned char>(prefix[at])) return false;
        }
        return true;
    };
    std::size_t at = startsWith("https://") ? 8 : startsWith("http://") ? 7 : 0;
    // The reader refuses input past a few megabytes; a plain address is far shorter.
    if (at == 0 || text.size() > 4096 || at == text.size() || !letter(static_cast<unsigned char>(text[at])))
        return false;
    for (; at < text.size(); ++at) {
        const auto byte = static_cast<unsigned char>(text[at]);
        if (byte == '/' || byte == '?' || byte == '#') break;
        if (!letter(byte) && !(byte >= '0' && byte <= '9') && byte != '-' && byte != '.') return false;
    }
    for (; at < text.size(); ++at) {
        const auto byte = static_cast<unsigned char>(text[at]);
        if (byte <= 0x20 || byte == 0x7F || byte == '\\') return false;
    }
    return true;
}

bool isAddress(std::string_view text, bool mail) {
    if (isPlainWebAddress(text)) return true;
    const auto url = platform::URL::parse(text);
    if (!url) return false;
    const std::string& scheme = url->scheme();
    return scheme == "http" || scheme == "https" || (mail && scheme == "mailto");
}

// Whether a character, given as Characters::unit, is a single byte that no inline construct
// starts with.
bool startsNothing(char unit) {
    static constexpr auto table = [] {
        std::array<bool, 256> plain{};
        for (int byte = 0; byte < 0x80; ++byte) plain[static_cast<std::size_t>(byte)] = true;
        for (const char special : std::string_view("\\`<![h*_~=")) plain[static_cast<unsigned char>(special)] = false;
        return plain;
    }();
    return table[static_cast<unsigned char>(unit)];
}

// Whether no byte of a text can begin a construct: none is a construct's first character, and
// an "h" begins no web address. A byte of a longer character never starts a construct.
bool holdsNoConstruct(std::string_view text) {
    static constexpr auto table = [] {
        std::array<bool, 256> plain{};
        plain.fill(true);
        for (const char special : std::string_view("\\`<![*_~=h")) plain[static_cast<unsigned char>(special)] = false;
        return plain;
    }();
    // Unsigned rather than bool, so that four of them are and-ed without a branch between them.
    const auto plain = [&](std::size_t at) -> unsigned { return table[static_cast<unsigned char>(text[at])]; };
    for (std::size_t at = 0; at < text.size(); ++at) {
        // Pass four plain bytes at a time; an "h" stops the pass to be looked at.
        while (at + 4 <= text.size() && (plain(at) & plain(at + 1) & plain(at + 2) & plain(at + 3))) at += 4;
        if (at == text.size()) break;
        const char byte = text[at];
        if (byte == 'h') {
            const std::string_view rest = text.substr(at);
            if (rest.starts_with("http://") || rest.starts_with("https://")) return false;
        } else if (!table[static_cast<unsigned char>(byte)]) {
            return false;
        }
    }
    return true;
}

constexpr std::array<std::string_view, 17> exportedTags{"u",   "ins",   "s",    "del",    "strike", "sup",
                                                        "sub", "mark",  "b",    "strong", "i",      "em",
                                                        "kbd", "small", "span", "font",   "a"};

// Answers "where does the closer of the opener at s stand" for one kind of balanced pair, in
// logarithmic time: the closer is the first close token after s at which closes minus opens,
// counted from s, reach 1, so tokens are grouped by that running level. The tokens are added in
// order, and grouped once, at the first question, by sorting them by level: one list for all the
// levels, rather than a list for each level kept in a map.
class BalanceIndex {
public:
    void add(std::size_t position, bool opens) {
        level_ += opens ? -1 : 1;
        tokens_.push_back({position, level_});
        grouped_.clear();
    }

    // The first close token after position `after` (exclusive) and before `limit` that balances
    // an opener just before it.
    std::optional<std::size_t> closer(std::size_t after, std::size_t limit) const {
        if (grouped_.empty() && !tokens_.empty()) {
            grouped_.resize(tokens_.size());
            for (std::size_t index = 0; index < tokens_.size(); ++index) grouped_[index] = index;
            std::stable_sort(grouped_.begin(), grouped_.end(),
                             [&](std::size_t a, std::size_t b) { return tokens_[a].level < tokens_[b].level; });
        }
        const auto first = static_cast<std::size_t>(
            std::upper_bound(tokens_.begin(), tokens_.end(), after,
                             [](std::size_t position, const Token& token) { return position < token.position; }) -
            tokens_.begin());
        const long wanted = (first == 0 ? 0 : tokens_[first - 1].level) + 1;
        // Within the group of the wanted level, the first token at or after `first`.
        const auto at = std::lower_bound(grouped_.begin(), grouped_.end(), std::pair{wanted, first},
                                         [&](std::size_t index, const std::pair<long, std::size_t>& key) {
                                             return std::pair{tokens_[index].level, index} < key;
                                         });
        if (at == grouped_.end() || tokens_[*at].level != wanted || tokens_[*at].position >= limit) return std::nullopt;
        return tokens_[*at].position;
    }

private:
    struct Token {
        std::size_t position;
        long level;
    };
    long level_ = 0;
    std::vector<Token> tokens_;
    // Indexes into `tokens_` by level, then by order; made at the first question.
    mutable std::vector<std::size_t> grouped_;
};

// The first position at or after a start where a fixed test holds, remembered while the starts
// only grow, so that openers without closers do not each rescan the rest of the range.
class ForwardSearch {
public:
    template <typename Test>
    std::optional<std::size_t> first(std::size_t from, std::size_t end, Test&& holds) {
        if (!searched_ || from < from_ || (found_ && from > *found_)) {
            searched_ = true;
            from_ = from;
            found_.reset();
            for (std::size_t at = from; at < end; ++at) {
                if (holds(at)) {
                    found_ = at;
                    break;
                }
            }
        }
        return found_;
    }

private:
    bool searched_ = false;
    std::size_t from_ = 0;
    std::optional<std::size_t> found_;
};

}  // namespace

// Indexes over the whole text that the scans of its nested ranges share: a nested range starts
// and ends at delimiters, so no run or escape crosses its edges, and a closer inside it is found
// among the same tokens.
struct InlineIndexes {
    // Every maximal backtick run as (length, start), sorted, built on first use.
    std::optional<std::vector<std::pair<std::size_t, std::size_t>>> backtickRuns;
    std::map<std::string, BalanceIndex> tags;
    std::unique_ptr<BalanceIndex> brackets;
    std::unique_ptr<BalanceIndex> parentheses;
    // Per emphasis delimiter: where it closes with the whole text's end as the range's end, for
    // every position from `start` up to `scanned`. A nested range ends at a delimiter, so inside
    // it only the last possible position can judge otherwise; sharing these keeps 64 nested
    // ranges of one long line from each rescanning it. Searches move right as the scans do, so
    // the list is begun again only if one starts further left.
    struct Closers {
        std::vector<std::size_t> positions;
        std::size_t start = std::string::npos;
        std::size_t scanned = 0;
        // The first entry of `positions` at or after the last search's start.
        std::size_t next = 0;
        std::size_t lastFrom = 0;

        std::size_t firstFrom(std::size_t from) {
            if (from < lastFrom) {
                next = static_cast<std::size_t>(std::lower_bound(positions.begin(), positions.end(), from) -
                                                positions.begin());
            }
            while (next < positions.size() && positions[next] < from) ++next;
            lastFrom = from;
            return next;
        }
    };
    std::array<Closers, 6> emphasisClosers;
};

// One inline parse of one range of characters.
class ExportMarkdownParser::InlineScan {
public:
    InlineScan(ExportMarkdownParser& parser, const Characters& characters, InlineIndexes& indexes, std::size_t begin,
               std::size_t end, int depth)
        : parser_(parser), c_(characters), indexes_(indexes), begin_(begin), end_(end), depth_(depth) {}

    ExportInlines run();

private:
    bool at(std::size_t position, std::string_view text) const { return at(position, text, end_); }
    bool at(std::size_t position, std::string_view text, std::size_t end) const {
        std::size_t offset = 0;
        for (std::size_t index = position; offset < text.size(); ++index) {
            if (index >= end) return false;
            const std::string_view character = c_[index];
            if (text.compare(offset, character.size(), character) != 0 || character.size() > text.size() - offset) {
                return false;
            }
            offset += character.size();
        }
        return true;
    }
    bool is(std::size_t position, char c) const { return position < end_ && c_.is(position, c); }
    std::string joined(std::size_t from, std::size_t to) const { return std::string(c_.span(from, to)); }

    void flush();
    void append(ExportInline node);
    void splice(ExportInlines nodes);
    ExportInlines nested(std::size_t from, std::size_t to) {
        if (depth_ + 1 >= maximumDepth) return {ExportInline::plain(joined(from, to))};
        return InlineScan(parser_, c_, indexes_, from, to, depth_ + 1).run();
    }

    std::optional<std::size_t> doubleClose(std::size_t from) {
        return doubleClose_.first(from, end_, [&](std::size_t q) { return is(q, ']') && is(q + 1, ']'); });
    }
    std::optional<std::size_t> codeSpan(std::size_t p);
    std::optional<std::size_t> htmlTag(std::size_t p);
    std::optional<std::size_t> emphasis(std::size_t p);
    struct LinkParts {
        std::size_t labelEnd;
        std::string destination;
        std::size_t after;
    };
    std::optional<LinkParts> linkParts(std::size_t k);
    ExportInline embedNode(const std::string& inner);
    // A picture of the named file when it is one, else an embed shown as `shown`.
    ExportInline fileNode(const std::string& name, const std::string& alt, std::optional<std::int64_t> width,
                          const std::string& shown);
    ExportInline imageNode(const std::string& altText, const std::string& destination);

    ExportMarkdownParser& parser_;
    const Characters& c_;
    InlineIndexes& indexes_;
    std::size_t begin_;
    std::size_t end_;
    int depth_;
    std::string pending_;
    ExportInlines output_;

    ForwardSearch doubleClose_;
    ForwardSearch angleClose_;
    ForwardSearch commentClose_;
    ForwardSearch lineBreak_;
};

void ExportMarkdownParser::InlineScan::flush() {
    if (pending_.empty()) return;
    output_.push_back(ExportInline::plain(std::move(pending_)));
    pending_.clear();
}

void ExportMarkdownParser::InlineScan::append(ExportInline node) {
    flush();
    output_.push_back(std::move(node));
}

void ExportMarkdownParser::InlineScan::splice(ExportInlines nodes) {
    for (auto& node : nodes) {
        if (node.kind == ExportInline::Kind::text) {
            pending_ += node.text;
        } else {
            append(std::move(node));
        }
    }
}

ExportInlines ExportMarkdownParser::InlineScan::run() {
    // A range that holds a construct mostly makes a few nodes: text, the construct, text; and
    // most of its bytes go to text, which is given room for them at once (up to a bound, since
    // nested ranges each have their own).
    output_.reserve(4);
    pending_.reserve(std::min<std::size_t>(c_.span(begin_, end_).size(), 4096));
    std::size_t p = begin_;
    while (p < end_) {
        // Most characters start no construct: copy the whole run of them without trying each
        // rule. Characters are consecutive views of one text, so a run is one span of it.
        if (startsNothing(c_.unit(p))) {
            std::size_t stop = p + 1;
            while (stop < end_ && startsNothing(c_.unit(stop))) ++stop;
            pending_.append(c_.span(p, stop));
            p = stop;
            continue;
        }
        const std::string_view c = c_[p];
        // Escapes.
        if (c_.is(p, '\\') && p + 1 < end_ && isPunctuationOrSymbol(c_[p + 1])) {
            pending_ += c_[p + 1];
            p += 2;
            continue;
        }
        if (c_.is(p, '`')) {
            if (const auto next = codeSpan(p)) {
                p = *next;
                continue;
            }
            std::size_t run = p;
            while (is(run, '`')) ++run;
            pending_ += joined(p, run);
            p = run;
            continue;
        }
        if (c_.is(p, '<')) {
            if (const auto next = htmlTag(p)) {
                p = *next;
                continue;
            }
        }
        if (at(p, "![[")) {
            if (const auto close = doubleClose(p + 3)) {
                append(embedNode(joined(p + 3, *close)));
                p = *close + 2;
                continue;
            }
        }
        if (at(p, "[[") && p + 2 < end_) {
            if (const auto close = doubleClose(p + 2)) {
                const std::string inner = joined(p + 2, *close);
                std::vector<std::string> pieces;
                const std::size_t bar = inner.find('|');
                for (const auto& piece :
                     {inner.substr(0, bar), bar == std::string::npos ? std::string() : inner.substr(bar + 1)}) {
                    if (!piece.empty()) pieces.push_back(piece);
                }
                std::string display;
                if (bar != std::string::npos && pieces.size() == 2) {
                    display = pieces[1];
                } else {
                    const std::string target = pieces.empty() ? std::string() : pieces[0];
                    std::vector<std::string> parts;
                    std::size_t from = 0;
                    for (;;) {
                        const std::size_t hash = target.find('#', from);
                        parts.push_back(
                            target.substr(from, hash == std::string::npos ? std::string::npos : hash - from));
                        if (hash == std::string::npos) break;
                        from = hash + 1;
                    }
                    if (parts.size() == 1) {
                        display = target;
                    } else {
                        for (const auto& part : parts) {
                            if (part.empty()) continue;
                            if (!display.empty()) display += " > ";
                            display += part;
                        }
                    }
                }
                append(ExportInline::wikilink(display));
                p = *close + 2;
                continue;
            }
        }
        if ((c_.is(p, '!') && is(p + 1, '[')) || c_.is(p, '[')) {
            const std::size_t k = c_.is(p, '!') ? p + 1 : p;
            if (const auto parts = linkParts(k)) {
                if (c_.is(p, '!')) {
                    append(imageNode(joined(k + 1, parts->labelEnd), parts->destination));
                } else {
                    ExportInlines label = nested(k + 1, parts->labelEnd);
                    std::string spaced = parts->destination;
                    for (std::size_t at = spaced.find(' '); at != std::string::npos; at = spaced.find(' ', at + 3)) {
                        spaced.replace(at, 1, "%20");
                    }
                    if (isAddress(spaced, true)) {
                        append(ExportInline::link(parts->destination, std::move(label)));
                    } else {
                        splice(std::move(label));
                    }
                }
                p = parts->after;
                continue;
            }
        }
        if (c_.is(p, '<')) {
            if (const auto close = angleClose_.first(p + 1, end_, [&](std::size_t q) { return c_.is(q, '>'); })) {
                const std::string inner = joined(p + 1, *close);
                if (inner.find(' ') == std::string::npos && isAddress(inner, true)) {
                    append(ExportInline::link(inner, {ExportInline::plain(inner)}));
                    p = *close + 1;
                    continue;
                }
            }
        }
        if ((p == begin_ || !isLetter(c_[p - 1])) && (at(p, "https://") || at(p, "http://"))) {
            std::size_t stop = p;
            while (stop < end_ && !isWhitespace(c_[stop]) && !c_.is(stop, '<')) ++stop;
            while (stop > p) {
                const std::string_view last = c_[stop - 1];
                if (last.size() != 1 || std::string_view(".,;:!?)'\"").find(last[0]) == std::string_view::npos) break;
                --stop;
            }
            const std::string address = joined(p, stop);
            append(ExportInline::link(address, {ExportInline::plain(address)}));
            p = stop;
            continue;
        }
        if (const auto next = emphasis(p)) {
            p = *next;
            continue;
        }
        pending_ += c;
        ++p;
    }
    flush();
    return std::move(output_);
}

std::optional<std::size_t> ExportMarkdownParser::InlineScan::codeSpan(std::size_t p) {
    std::size_t n = 0;
    while (is(p + n, '`')) ++n;
    auto& runs = indexes_.backtickRuns;
    if (!runs) {
        // Maximal runs by length; a run an escape split shows up from its second backtick, which
        // is where the scan would meet it.
        runs.emplace();
        for (std::size_t q = c_.find('`', 0); q < c_.size(); q = c_.find('`', q)) {
            std::size_t run = q;
            while (run < c_.size() && c_.is(run, '`')) ++run;
            runs->emplace_back(run - q, q);
            q = run;
        }
        std::sort(runs->begin(), runs->end());
    }
    const auto found = std::lower_bound(runs->begin(), runs->end(), std::pair<std::size_t, std::size_t>(n, p + n));
    if (found == runs->end() || found->first != n || found->second + n > end_) return std::nullopt;
    const std::size_t close = found->second;
    std::size_t from = p + n;
    std::size_t to = close;
    while (from < to && isHorizontalSpace(c_[from])) ++from;
    while (to > from && isHorizontalSpace(c_[to - 1])) --to;
    append(ExportInline::code(joined(from, to)));
    return close + n;
}

std::optional<std::size_t> ExportMarkdownParser::InlineScan::htmlTag(std::size_t p) {
    if (at(p, "<!--")) {
        const auto close = commentClose_.first(p + 4, end_, [&](std::size_t q) { return at(q, "-->"); });
        if (!close) return std::nullopt;
        return *close + 3;
    }
    if (p + 1 >= end_ || c_[p + 1].size() != 1 || !std::isalpha(static_cast<unsigned char>(c_[p + 1][0]))) {
        return std::nullopt;
    }
    std::size_t close = p + 1;
    std::string_view quote;
    for (;; ++close) {
        if (close >= end_) return std::nullopt;
        const std::string_view c = c_[close];
        if (!quote.empty()) {
            if (c == quote) quote = {};
            continue;
        }
        if (c == "\"" || c == "'") {
            quote = c;
            continue;
        }
        if (c == ">") break;
        if (c == "<" || c == "\n" || c == "\r") return std::nullopt;
    }
    std::string tag = joined(p + 1, close);
    const bool selfClosing = !tag.empty() && tag.back() == '/';
    if (selfClosing) tag.pop_back();
    std::size_t nameEnd = 0;
    while (nameEnd < tag.size() && std::isalnum(static_cast<unsigned char>(tag[nameEnd]))) ++nameEnd;
    const std::string name = platform::lowercased(tag.substr(0, nameEnd));
    if (name == "br") {
        pending_ += '\n';
        return close + 1;
    }
    if (selfClosing || std::find(exportedTags.begin(), exportedTags.end(), name) == exportedTags.end()) {
        return std::nullopt;
    }
    // Closing tags are found through an index of this name's open and close tags in the range.
    auto [index, made] = indexes_.tags.try_emplace(name);
    if (made) {
        const std::string closing = "</" + name + ">";
        const std::string opening = "<" + name;
        const auto matches = [&](std::size_t q, const std::string& lower) {
            if (q + lower.size() > c_.size()) return false;
            for (std::size_t offset = 0; offset < lower.size(); ++offset) {
                const std::string_view c = c_[q + offset];
                if (c.size() != 1 || std::tolower(static_cast<unsigned char>(c[0])) != lower[offset]) return false;
            }
            return true;
        };
        for (std::size_t q = c_.find('<', 0); q < c_.size(); q = c_.find('<', q + 1)) {
            if (matches(q, closing)) {
                index->second.add(q, false);
            } else if (q + opening.size() < c_.size() && matches(q, opening) &&
                       (c_.is(q + opening.size(), '>') || isWhitespace(c_[q + opening.size()]))) {
                index->second.add(q, true);
            }
        }
    }
    const std::size_t limit =
        lineBreak_.first(close + 1, end_, [&](std::size_t q) { return c_.is(q, '\n') || c_.is(q, '\r'); })
            .value_or(end_);
    const auto closing = index->second.closer(close, limit);
    if (!closing) return std::nullopt;

    std::map<std::string, std::string> attributes;
    const std::string_view rest = std::string_view(tag).substr(nameEnd);
    for (std::size_t q = 0;;) {
        while (q < rest.size() && std::isspace(static_cast<unsigned char>(rest[q]))) ++q;
        std::size_t nameStop = q;
        while (nameStop < rest.size() && !std::isspace(static_cast<unsigned char>(rest[nameStop])) &&
               rest[nameStop] != '=') {
            ++nameStop;
        }
        if (nameStop == q) break;
        const std::string attribute = platform::lowercased(rest.substr(q, nameStop - q));
        q = nameStop;
        std::string value;
        if (q < rest.size() && rest[q] == '=') {
            ++q;
            if (q < rest.size() && (rest[q] == '"' || rest[q] == '\'')) {
                const char mark = rest[q];
                const std::size_t stop = std::min(rest.find(mark, q + 1), rest.size());
                value = std::string(rest.substr(q + 1, stop - q - 1));
                q = stop + 1;
            } else {
                std::size_t stop = q;
                while (stop < rest.size() && !std::isspace(static_cast<unsigned char>(rest[stop]))) ++stop;
                value = std::string(rest.substr(q, stop - q));
                q = stop;
            }
        }
        attributes[attribute] = value;
    }

    const std::size_t contentStart = close + 1;
    const std::size_t contentEnd = *closing;
    const std::size_t after = *closing + name.size() + 3;
    using Kind = ExportInline::Kind;
    const auto wrap = [&](Kind kind) { append(ExportInline::wrapping(kind, nested(contentStart, contentEnd))); };
    if (name == "u" || name == "ins") {
        wrap(Kind::underline);
    } else if (name == "s" || name == "del" || name == "strike") {
        wrap(Kind::strikethrough);
    } else if (name == "sup") {
        wrap(Kind::superscript);
    } else if (name == "sub") {
        wrap(Kind::subscript);
    } else if (name == "mark") {
        append(ExportInline::highlight(std::nullopt, nested(contentStart, contentEnd)));
    } else if (name == "b" || name == "strong") {
        wrap(Kind::strong);
    } else if (name == "i" || name == "em") {
        wrap(Kind::emphasis);
    } else if (name == "kbd") {
        append(ExportInline::code(joined(contentStart, contentEnd)));
    } else if (name == "a") {
        const auto href = attributes.find("href");
        const std::string target =
            href == attributes.end()
                ? std::string()
                : std::string(platform::trimming(href->second, platform::CharacterClass::whitespace));
        const std::string lower = platform::lowercased(target);
        if (lower.rfind("https://", 0) == 0 || lower.rfind("http://", 0) == 0 || lower.rfind("mailto:", 0) == 0) {
            append(ExportInline::link(target, nested(contentStart, contentEnd)));
        } else {
            splice(nested(contentStart, contentEnd));
        }
    } else {
        splice(nested(contentStart, contentEnd));
    }
    return after;
}

std::optional<std::size_t> ExportMarkdownParser::InlineScan::emphasis(std::size_t p) {
    using Kind = ExportInline::Kind;
    struct Delimiter {
        std::string_view text;
        Kind kind;
        bool underscore;
    };
    static constexpr std::array<Delimiter, 6> delimiters{{{"**", Kind::strong, false},
                                                          {"__", Kind::strong, true},
                                                          {"~~", Kind::strikethrough, false},
                                                          {"==", Kind::highlight, false},
                                                          {"*", Kind::emphasis, false},
                                                          {"_", Kind::emphasis, true}}};
    if (c_[p].size() != 1 || std::string_view("*_~=").find(c_[p][0]) == std::string_view::npos) return std::nullopt;
    for (std::size_t d = 0; d < delimiters.size(); ++d) {
        const auto& delimiter = delimiters[d];
        const std::size_t length = delimiter.text.size();
        if (!at(p, delimiter.text) || p + length >= end_) continue;
        if (isWhitespace(c_[p + length])) continue;
        if (delimiter.underscore && p > 0 && isLetterOrDigit(c_[p - 1])) continue;
        const std::string_view first = delimiter.text.substr(0, 1);
        // Whether a closer stands at j in a range that ends at `end`.
        const auto closes = [&](std::size_t j, std::size_t end) {
            if (j >= end || !c_.is(j, delimiter.text[0])) return false;
            if (!at(j, delimiter.text, end) || isWhitespace(c_[j - 1])) return false;
            const std::size_t after = j + length;
            if (after < end && c_[after] == first) return false;
            return !(delimiter.underscore && after < end && isLetterOrDigit(c_[after]));
        };
        // The first closer at or after `from`: one standing before the range's last possible
        // position closes the same way in the whole text, so it comes from the shared list.
        const std::size_t from = p + length + 1;
        auto& closers = indexes_.emphasisClosers[d];
        if (from < closers.start) {
            closers = {};
            closers.start = closers.scanned = from;
        }
        std::size_t found = std::string::npos;
        std::size_t known = closers.firstFrom(from);
        if (known == closers.positions.size()) {
            while (closers.scanned + length < end_) {
                // Only a position holding the delimiter's first character can close it.
                const std::size_t j = c_.find(delimiter.text[0], closers.scanned);
                if (j + length >= end_) {
                    closers.scanned = j;
                    break;
                }
                closers.scanned = j + 1;
                if (closes(j, c_.size())) {
                    closers.positions.push_back(j);
                    if (j >= from) break;
                }
            }
            known = closers.firstFrom(from);
        }
        if (known < closers.positions.size() && closers.positions[known] + length < end_) {
            found = closers.positions[known];
        } else if (end_ >= from + length && closes(end_ - length, end_)) {
            found = end_ - length;
        }
        if (found == std::string::npos) continue;
        const std::size_t contentStart = p + length;
        if (delimiter.kind == Kind::highlight) {
            const auto color = found - contentStart > 1 ? highlightColorOfMarker(c_[contentStart]) : std::nullopt;
            append(ExportInline::highlight(color, nested(color ? contentStart + 1 : contentStart, found)));
        } else {
            append(ExportInline::wrapping(delimiter.kind, nested(contentStart, found)));
        }
        return found + length;
    }
    return std::nullopt;
}

std::optional<ExportMarkdownParser::InlineScan::LinkParts> ExportMarkdownParser::InlineScan::linkParts(std::size_t k) {
    auto& brackets = indexes_.brackets;
    if (!brackets) {
        // Brackets a backslash passes over do not count; which ones those are does not depend on
        // where a label starts, since a label starts at a bracket.
        brackets = std::make_unique<BalanceIndex>();
        static constexpr auto marks = bytesOf("\\[]");
        for (std::size_t q = c_.findAny(marks, 0); q < c_.size(); q = c_.findAny(marks, q + 1)) {
            if (c_.is(q, '\\')) {
                ++q;
            } else {
                brackets->add(q, c_.is(q, '['));
            }
        }
    }
    const auto labelEnd = brackets->closer(k, end_);
    if (!labelEnd) return std::nullopt;
    const std::size_t open = *labelEnd + 1;
    if (!is(open, '(') || open + 1 >= end_) return std::nullopt;
    auto& parentheses = indexes_.parentheses;
    if (!parentheses) {
        parentheses = std::make_unique<BalanceIndex>();
        static constexpr auto marks = bytesOf("()");
        for (std::size_t q = c_.findAny(marks, 0); q < c_.size(); q = c_.findAny(marks, q + 1)) {
            parentheses->add(q, c_.is(q, '('));
        }
    }
    const auto close = parentheses->closer(open, end_);
    if (!close) return std::nullopt;
    const std::string written = joined(open + 1, *close);
    std::string destination(platform::trimming(written, platform::CharacterClass::whitespace));
    if (const std::size_t space = destination.find(' ');
        space != std::string::npos && destination.find('"', space) != std::string::npos) {
        destination = destination.substr(0, space);
    }
    if (destination.size() >= 2 && destination.front() == '<' && destination.back() == '>') {
        destination = destination.substr(1, destination.size() - 2);
    }
    return LinkParts{*labelEnd, std::move(destination), *close + 1};
}

ExportInline ExportMarkdownParser::InlineScan::embedNode(const std::string& inner) {
    const std::size_t bar = inner.find('|');
    std::vector<std::string> pieces;
    for (const auto& piece : {inner.substr(0, bar), bar == std::string::npos ? std::string() : inner.substr(bar + 1)}) {
        if (!piece.empty()) pieces.push_back(piece);
    }
    const std::string name = pieces.empty()
                                 ? std::string()
                                 : std::string(platform::trimming(pieces[0], platform::CharacterClass::whitespace));
    std::optional<std::int64_t> width;
    if (pieces.size() == 2) {
        std::string_view size = pieces[1];
        std::string_view part;
        for (std::size_t from = 0; from <= size.size();) {
            const std::size_t x = std::min(size.find('x', from), size.size());
            if (x > from) {
                part = size.substr(from, x - from);
                break;
            }
            from = x + 1;
        }
        std::int64_t value = 0;
        const auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), value);
        if (!part.empty() && error == std::errc() && end == part.data() + part.size()) width = value;
    }
    const std::string last = std::filesystem::path(name).filename().string();
    return fileNode(name, name, width, last.empty() ? name : last);
}

ExportInline ExportMarkdownParser::InlineScan::fileNode(const std::string& name, const std::string& alt,
                                                        std::optional<std::int64_t> width, const std::string& shown) {
    if (auto image = parser_.attachedImage(name)) {
        image->alt = alt;
        image->width = width;
        return ExportInline::picture(std::move(*image));
    }
    return ExportInline::embed(shown, parser_.attach(name));
}

ExportInline ExportMarkdownParser::InlineScan::imageNode(const std::string& altText, const std::string& destination) {
    std::vector<std::string> pieces;
    for (std::size_t from = 0;;) {
        const std::size_t bar = altText.find('|', from);
        pieces.push_back(altText.substr(from, bar == std::string::npos ? std::string::npos : bar - from));
        if (bar == std::string::npos) break;
        from = bar + 1;
    }
    std::optional<std::int64_t> width;
    const std::string_view last = platform::trimming(pieces.back(), platform::CharacterClass::whitespace);
    const std::size_t digits = std::min(last.find_first_not_of("0123456789"), last.size());
    bool sized = digits > 0 && (digits == last.size() ||
                                (last[digits] == 'x' && digits + 1 < last.size() &&
                                 last.find_first_not_of("0123456789", digits + 1) == std::string_view::npos));
    std::int64_t value = 0;
    if (sized && std::from_chars(last.data(), last.data() + digits, value).ec == std::errc()) {
        width = value;
        pieces.pop_back();
    }
    std::string alt;
    for (std::size_t index = 0; index < pieces.size(); ++index) {
        if (index > 0) alt += '|';
        alt += pieces[index];
    }
    if (isAddress(destination, false)) return ExportInline::picture(ExportImage::fromRemote(destination, alt, width));
    const std::string name = platform::removingPercentEncoding(destination).value_or(destination);
    return fileNode(name, alt, width, alt.empty() ? std::filesystem::path(name).filename().string() : alt);
}

ExportInlines ExportMarkdownParser::inlinesAt(std::string_view text, int depth) {
    // Most lines hold no byte that could start a construct; every character of those is copied
    // as it stands, so they need no split into characters.
    if (holdsNoConstruct(text)) {
        ExportInlines plain;
        if (!text.empty()) plain.push_back(ExportInline::plain(std::string(text)));
        return plain;
    }
    const Characters characters(text);
    InlineIndexes indexes;
    return InlineScan(*this, characters, indexes, 0, characters.size(), depth).run();
}

}  // namespace tovu
