/*
 * Walks a range once from left to right and turns the text into tokens with the tables of a
 * grammar. At each position run() tries comment, string, number, prefixed word and plain word in
 * that order, and the first that fits takes its whole stretch, so tokens come out sorted and
 * apart. The scanners take a position and return where the stretch ends, without changing the
 * lexer. What fits nothing is stepped over one unit at a time.
 */
#include "TovuMarkdown/Highlighting/MarkdownCodeLexer.h"

#include "TovuPlatform/text/CaseMapping.h"

namespace tovu::MarkdownCodeHighlighter {
namespace {

bool isDigit(char16_t unit) { return unit >= u'0' && unit <= u'9'; }
// Besides LF and CR, the Unicode line and paragraph separators end a line comment or a single-line
// string.
bool isLineBreak(char16_t unit) { return unit == u'\n' || unit == u'\r' || unit == 0x2028 || unit == 0x2029; }
bool isAsciiUpper(char16_t unit) { return unit >= u'A' && unit <= u'Z'; }
bool isAsciiLower(char16_t unit) { return unit >= u'a' && unit <= u'z'; }

}  // namespace

bool Lexer::matches(int64_t p, int64_t end, std::u16string_view marker) const {
    // An empty marker never matches; otherwise an empty line-comment marker would turn all the
    // text into comments. A marker cut off by the end of the range does not match either.
    if (marker.empty() || end - p < static_cast<int64_t>(marker.size())) return false;
    return text_.substr(static_cast<std::size_t>(p), marker.size()) == marker;
}

int64_t Lexer::comment(int64_t p, int64_t end) const {
    // Line markers are tried before the block opener, so where both fit at `p` the line comment
    // wins. The line break itself stays outside the token.
    for (const auto& marker : grammar_.lineComments) {
        if (!matches(p, end, marker)) continue;
        int64_t i = p;
        while (i < end && !isLineBreak(text_[static_cast<std::size_t>(i)])) ++i;
        return i;
    }
    if (grammar_.blockComment && matches(p, end, grammar_.blockComment->first)) {
        const std::u16string_view close = grammar_.blockComment->second;
        for (int64_t i = p + static_cast<int64_t>(grammar_.blockComment->first.size()); i < end; ++i)
            if (matches(i, end, close)) return i + static_cast<int64_t>(close.size());
        return end;
    }
    return p;
}

// `p` stands on the opening quote, so the result is always beyond `p`, even for a lone quote at
// the end of the range.
int64_t Lexer::string(int64_t p, int64_t end, char16_t quote) const {
    const auto at = [&](int64_t i) { return text_[static_cast<std::size_t>(i)]; };
    // Two quotes with something else behind them are not a triple: the second one closes an empty
    // string of length 2.
    const bool triple = grammar_.multilineQuotes && p + 2 < end && at(p + 1) == quote && at(p + 2) == quote;
    int64_t i = triple ? p + 3 : p + 1;
    while (i < end) {
        const char16_t unit = at(i);
        // A backslash takes the next unit with it, whatever it is, so an escaped quote does not
        // close the string. As the last unit of the range it is passed like any other, which keeps
        // `i` from going beyond `end`.
        if (unit == u'\\' && i + 1 < end) {
            i += 2;
        } else if (triple) {
            if (unit == quote && i + 2 < end && at(i + 1) == quote && at(i + 2) == quote) return i + 3;
            ++i;
        } else if (isLineBreak(unit)) {
            return i;
        } else if (unit == quote) {
            return i + 1;
        } else {
            ++i;
        }
    }
    return end;
}

// Expects a digit at `p`. In "1.5e-3" the dot counts because a digit follows and the minus because
// an "e" precedes, so all six units are taken; in "1..5" the first dot has a dot behind it, so the
// number is "1". Letters count too, which takes in suffixes and hex digits.
int64_t Lexer::number(int64_t p, int64_t end) const {
    int64_t i = p;
    while (i < end) {
        const char16_t unit = text_[static_cast<std::size_t>(i)];
        const bool isWordPart =
            isDigit(unit) || isAsciiUpper(unit) || isAsciiLower(unit) || unit == u'_' || unit >= 128;
        const bool isDecimalPoint = unit == u'.' && i + 1 < end && isDigit(text_[static_cast<std::size_t>(i + 1)]);
        const bool isExponentSign =
            (unit == u'+' || unit == u'-') && i > p &&
            (text_[static_cast<std::size_t>(i - 1)] == u'e' || text_[static_cast<std::size_t>(i - 1)] == u'E');
        if (!isWordPart && !isDecimalPoint && !isExponentSign) break;
        ++i;
    }
    return i;
}

std::optional<MarkdownCodeTokenKind> Lexer::kindOfWord(int64_t start, int64_t end, std::u16string& scratch) const {
    const auto length = static_cast<std::size_t>(end - start);
    const std::u16string_view word = text_.substr(static_cast<std::size_t>(start), length);
    // Longer words skip both table lookups but can still count as a type by their capital letter
    // below.
    if (length <= grammar_.longestWord) {
        // One buffer for the whole run, so a lookup allocates nothing.
        scratch.assign(word);
        if (grammar_.caseInsensitiveWords) {
            bool ascii = true;
            for (char16_t& unit : scratch) {
                if (isAsciiUpper(unit)) unit = static_cast<char16_t>(unit + (u'a' - u'A'));
                ascii = ascii && unit < 128;
            }
            // Non-ASCII letters may lower-case to ASCII ones (the Kelvin sign to "k").
            if (!ascii) scratch = platform::lowercased(word);
        }
        if (grammar_.keywords.count(scratch)) return MarkdownCodeTokenKind::keyword;
        if (grammar_.types.count(scratch)) return MarkdownCodeTokenKind::type;
    }
    // Needs a leading ASCII capital and a later ASCII small letter: "Url" is a type, while "URL"
    // and "T" stay uncoloured.
    if (grammar_.capitalisedIdentifiersAreTypes && length >= 2 && isAsciiUpper(word[0])) {
        for (std::size_t i = 1; i < length; ++i)
            if (isAsciiLower(word[i])) return MarkdownCodeTokenKind::type;
    }
    return std::nullopt;
}

std::vector<MarkdownCodeToken> Lexer::run() const {
    std::vector<MarkdownCodeToken> tokens;
    std::u16string scratch;
    const int64_t start = range_.location;
    const int64_t end = range_.end();
    const auto at = [&](int64_t i) { return text_[static_cast<std::size_t>(i)]; };
    const auto append = [&](MarkdownCodeTokenKind kind, int64_t from, int64_t to) {
        tokens.push_back(MarkdownCodeToken{kind, {from, to - from}});
    };
    int64_t p = start;
    while (p < end) {
        const char16_t c = at(p);
        // Comments go first, so a quote or a prefix character that also begins a comment marker is
        // read as the comment.
        if (const int64_t after = comment(p, end); after > p) {
            append(MarkdownCodeTokenKind::comment, p, after);
            p = after;
            continue;
        }
        // An apostrophe before a name opens a string only if another apostrophe closes it after
        // one unit: 'a' goes on to the quote test, while in 'static the mark is skipped and the
        // word is read on the next turn. This has to come before the quote test, which would
        // otherwise take the rest of the line.
        if (grammar_.apostropheIdentifiers && c == u'\'' && p + 1 < end && grammar_.isIdentifierStart(at(p + 1)) &&
            !(p + 2 < end && at(p + 2) == u'\'')) {
            ++p;
            continue;
        }
        if (grammar_.quotes.find(c) != std::u16string::npos) {
            const int64_t after = string(p, end, c);
            append(MarkdownCodeTokenKind::string, p, after);
            p = after;
            continue;
        }
        // A digit right behind an identifier unit belongs to a name and starts no number. Testing
        // `p == start` first keeps the look back inside the range.
        if (isDigit(c) && (p == start || !grammar_.isIdentifierPart(at(p - 1)))) {
            const int64_t after = number(p, end);
            append(MarkdownCodeTokenKind::number, p, after);
            p = after;
            continue;
        }
        // A prefix character with no identifier unit behind it makes no token here and falls
        // through to the tests below.
        if (grammar_.attributePrefixes.find(c) != std::u16string::npos && p + 1 < end &&
            grammar_.isIdentifierPart(at(p + 1))) {
            int64_t after = p + 1;
            while (after < end && grammar_.isIdentifierPart(at(after))) ++after;
            append(MarkdownCodeTokenKind::keyword, p, after);
            p = after;
            continue;
        }
        if (grammar_.isIdentifierStart(c)) {
            int64_t after = p + 1;
            while (after < end && grammar_.isIdentifierPart(at(after))) ++after;
            // The word is passed as a whole even when it has no kind, so "int" is never found
            // inside "print".
            if (const auto kind = kindOfWord(p, after, scratch)) append(*kind, p, after);
            p = after;
            continue;
        }
        ++p;
    }
    return tokens;
}

}  // namespace tovu::MarkdownCodeHighlighter
