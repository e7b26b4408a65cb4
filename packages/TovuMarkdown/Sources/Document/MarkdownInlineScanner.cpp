/*
 * Finds the inline Markdown and HTML in a line or paragraph and appends spans whose ranges are
 * UTF-16 positions in the whole text. A Scanner walks its units from left to right, and each scan
 * method emits what it recognises and returns the index to go on from. Runs of emphasis characters
 * are only collected on the way; pairDelimiters matches them afterwards, first the firm pairs and
 * then the tentative ones. Link texts, inline notes and comments are scanned again by a nested
 * Scanner that writes to the same vector. A paragraph is scanned line by line, but its runs are
 * paired across all lines, so spans don't come out sorted by location.
 */
#include "TovuMarkdown/Document/MarkdownInlineScanner.h"

#include "TovuMarkdown/Document/MarkdownReminder.h"
#include "TovuPlatform/text/CharacterClasses.h"
#include "TovuPlatform/text/PercentEncoding.h"
#include "TovuPlatform/text/Utf.h"

#include <algorithm>
#include <array>
#include <map>
#include <optional>

namespace tovu {
namespace {

using platform::CharacterClass;
using Index = int64_t;
// Smaller than every valid index, so code that compares a found position has to test for it first.
constexpr Index none = -1;

bool isBlank(char16_t u) { return u == u'\t' || u == u'\n' || u == u'\r' || u == u' '; }
bool isLineBreakUnit(char16_t u) { return u == u'\n' || u == u'\r'; }
bool isASCIIPunctuation(char16_t u) {
    return (u >= 0x21 && u <= 0x2F) || (u >= 0x3A && u <= 0x40) || (u >= 0x5B && u <= 0x60) || (u >= 0x7B && u <= 0x7E);
}
bool isDigit(char16_t u) { return u >= u'0' && u <= u'9'; }
bool isASCIILetter(char16_t u) { return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z'); }
char16_t lowerASCII(char16_t u) { return (u >= u'A' && u <= u'Z') ? static_cast<char16_t>(u - u'A' + u'a') : u; }

std::string utf8(std::u16string_view units) { return platform::toUTF8(units); }

std::string_view trimHorizontal(std::string_view text) { return platform::trimming(text, CharacterClass::whitespace); }

// Each unit is cut down to one byte, so this is only fit for ASCII; the callers pass tag and
// attribute names whose units were checked before.
std::string lowercasedASCII(std::u16string_view units) {
    std::string out;
    out.reserve(units.size());
    for (char16_t u : units) out.push_back(static_cast<char>(lowerASCII(u)));
    return out;
}

// What a scanner of one line, paragraph or nested construct found. Every emitted range is
// `offset` plus an index into `c`.
struct Delimiter {
    char16_t character;
    // The units not yet used by a pair. It shrinks as pairs are emitted, and zero marks a spent
    // run.
    Index length;
    // Stays fixed, because the rule of three and the opener bottoms go by the length the run had
    // in the text.
    Index originalLength;
    // Moves right when the run closes a pair, since a closer gives up its leftmost units first.
    Index start;
    // The can flags are the firm roles that follow from the neighbouring units; the could flags
    // count only in the tentative pass.
    bool canOpen, canClose, couldOpen, couldClose;
};

// An opening tag waiting for its closing tag, with the start and exclusive end of the tag itself.
struct OpenTag {
    std::string name;
    MarkdownHTMLStyle style;
    Index start, end;
};

// One parsed tag: names are in lower case, values come without their quotes, and end is the index
// just after ">".
struct HTMLTag {
    std::string name;
    bool isClosing = false;
    std::map<std::string, std::string> attributes;
    Index end = 0;
};

// The result of the last literal search for one pattern: valid for any later search that starts
// between where it started and what it found, which makes the forward-moving scan linear.
struct RememberedSearch {
    // Marks a search that never ran, distinct from both none and any real start.
    Index from = -2;
    Index found = none;
};

// Works on one stretch of text that it doesn't own, so the text and the output vector must outlive
// it. The caller sets the line flags, then runs scanConstructs, then pairDelimiters with true and
// after that with false.
class Scanner {
public:
    Scanner(std::u16string_view characters, Index offset, std::vector<MarkdownSpan>& out, int depth)
        : c(characters), n(static_cast<Index>(characters.size())), offset(offset), spans(out), depth(depth) {}

    std::u16string_view c;
    Index n;
    // The position of the first unit in the whole text; every range that leaves the scanner has it
    // added.
    Index offset;
    std::vector<MarkdownSpan>& spans;
    int depth;
    std::vector<Delimiter> delimiters;
    std::vector<OpenTag> openTags;
    // Both flags stay false in a nested scanner, so text inside a link or note never yields a
    // footnote definition or a backslash line break.
    bool continuesPastLine = false;
    bool startsLine = false;

    void scanConstructs();
    void pairDelimiters(bool firmOnly);

private:
    // Per-line indexes, built on first use.
    RememberedSearch doubleClose, doublePercent, commentEnd, closeBracket;
    bool runsBuilt = false;
    std::map<Index, std::vector<Index>> runsByLength;  // maximal backtick runs by length
    bool parensBuilt = false;
    std::vector<Index> parenNextLower;  // next depth index strictly lower, for link destinations
    std::vector<Index> parenDepth;
    bool footnoteBuilt = false;
    std::vector<Index> footnoteDepth;
    std::vector<Index> footnoteNextNotHigher;
    std::vector<bool> footnoteVisited;
    // Links for live: each entry leads to a lower delimiter index, or to -1 when there is none.
    std::vector<Index> liveLink;

    Utf16Range range(Index start, Index length) const { return {offset + start, length}; }
    Utf16Range rangeFromTo(Index start, Index endExclusive) const { return {offset + start, endExclusive - start}; }
    std::string string(Index start, Index endExclusive) const {
        return utf8(c.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(endExclusive - start)));
    }
    // The units as a span's text: a short ASCII run (most tag names) is copied straight in.
    MarkdownPayloadText payloadText(Index start, Index endExclusive) const {
        const Index count = endExclusive - start;
        if (count <= 15) {
            char bytes[15];
            // The copy stops at the first unit outside ASCII, and the text then goes through the
            // UTF-8 conversion instead.
            bool ascii = true;
            for (Index k = 0; k < count && ascii; ++k) {
                const char16_t u = c[static_cast<std::size_t>(start + k)];
                ascii = u < 0x80;
                bytes[k] = static_cast<char>(u);
            }
            if (ascii) return MarkdownPayloadText(std::string_view(bytes, static_cast<std::size_t>(count)));
        }
        return MarkdownPayloadText(string(start, endExclusive));
    }
    // The bounds are tested before the substring is taken, so a literal that would run past the
    // end simply doesn't match.
    bool matches(std::u16string_view literal, Index at) const {
        return at >= 0 && at + static_cast<Index>(literal.size()) <= n &&
               c.substr(static_cast<std::size_t>(at), literal.size()) == literal;
    }
    void add(MarkdownSpanKind kind, Utf16Range whole, Utf16Range content, MarkdownMarkerRanges markers,
             bool tentative = false) {
        spans.emplace_back(std::move(kind), whole, content, std::move(markers), tentative);
    }

    // Positions of line feeds and of carriage returns, in order; a line holds at most a few.
    bool breaksBuilt = false;
    // Filled in ascending order, which the binary search below needs.
    std::vector<Index> lineFeeds, lineBreaks;
    void buildBreaks() {
        breaksBuilt = true;
        for (Index k = 0; k < n; ++k) {
            if (c[k] == u'\n') lineFeeds.push_back(k);
            if (c[k] == u'\n' || c[k] == u'\r') lineBreaks.push_back(k);
        }
    }
    // Callers pass n as the fallback, so a test such as "first break < close" is false when no
    // break follows.
    static Index firstAtOrAfter(const std::vector<Index>& positions, Index from, Index otherwise) {
        const auto it = std::lower_bound(positions.begin(), positions.end(), from);
        return it == positions.end() ? otherwise : *it;
    }
    Index firstLineBreak(Index from) {
        if (!breaksBuilt) buildBreaks();
        return firstAtOrAfter(lineBreaks, from, n);
    }
    Index firstLineFeed(Index from) {
        if (!breaksBuilt) buildBreaks();
        return firstAtOrAfter(lineFeeds, from, n);
    }

    Index find(RememberedSearch& memo, std::u16string_view literal, Index from) {
        // If a search from 4 found 20, a search from 10 must find 20 as well, but one from 21 has
        // to run again. If nothing was found from 4, nothing can be found from any later start.
        if (memo.from != -2 && from >= memo.from && (memo.found == none || from <= memo.found)) return memo.found;
        const auto at = c.find(literal, static_cast<std::size_t>(std::max<Index>(from, 0)));
        memo = {from, at == std::u16string_view::npos ? none : static_cast<Index>(at)};
        return memo.found;
    }
    // The first "]" at or after `from` that no backslash escapes. Searches start right after a
    // bracket, which a scan from any earlier start also visits, so a remembered answer holds.
    Index findClosingBracket(Index from) {
        if (closeBracket.from != -2 && from >= closeBracket.from &&
            (closeBracket.found == none || from <= closeBracket.found)) {
            return closeBracket.found;
        }
        Index found = none;
        // In "[a\]b]" the scan starts at 1, jumps over the escaped bracket at 3 and stops at 5.
        for (Index k = from; k < n; ++k) {
            if (c[k] == u'\\') {
                ++k;
                continue;
            }
            if (c[k] == u']') {
                found = k;
                break;
            }
        }
        closeBracket = {from, found};
        return found;
    }

    void buildRuns() {
        runsBuilt = true;
        for (Index k = 0; k < n;) {
            if (c[k] != u'`') {
                ++k;
                continue;
            }
            Index end = k;
            while (end < n && c[end] == u'`') ++end;
            // Only whole runs are stored, by their first index and in ascending order, so a longer
            // run can never serve as the close of a shorter one.
            runsByLength[end - k].push_back(k);
            k = end;
        }
    }
    // The first maximal backtick run of exactly `length` units that starts at or after `from`.
    Index findBacktickRun(Index from, Index length) {
        // In "``a`b``" a search from 2 for length 2 passes over the single backtick at 3 and gives
        // 5.
        if (!runsBuilt) buildRuns();
        const auto it = runsByLength.find(length);
        if (it == runsByLength.end()) return none;
        const auto pos = std::lower_bound(it->second.begin(), it->second.end(), from);
        return pos == it->second.end() ? none : *pos;
    }

    // Parenthesis depth over the units that no backslash escapes, and for each prefix the next
    // prefix of lower depth: the closing parenthesis of a destination is found in one step.
    void buildParens() {
        parensBuilt = true;
        // Entry j is the depth after the first j units, hence one entry more than there are units.
        parenDepth.assign(static_cast<std::size_t>(n + 1), 0);
        for (Index k = 0; k < n; ++k) {
            parenDepth[k + 1] = parenDepth[k];
            if (c[k] == u'\\' && k + 1 < n) {
                // The escaped unit is stepped over here, so its entry must be filled now and keeps
                // the depth unchanged.
                parenDepth[k + 2] = parenDepth[k + 1];
                ++k;
                continue;
            }
            if (c[k] == u'(') ++parenDepth[k + 1];
            if (c[k] == u')') --parenDepth[k + 1];
        }
        parenNextLower.assign(static_cast<std::size_t>(n + 1), none);
        // The stack holds the prefixes still waiting for a lower depth. Each one is pushed once
        // and popped at most once, so the pass stays linear.
        std::vector<Index> stack;
        for (Index j = 0; j <= n; ++j) {
            while (!stack.empty() && parenDepth[j] < parenDepth[stack.back()]) {
                parenNextLower[stack.back()] = j;
                stack.pop_back();
            }
            stack.push_back(j);
        }
    }
    // From just after an opening parenthesis: the matching closing one, with nesting, escapes and
    // no line feed before it.
    Index findLinkDestinationEnd(Index from) {
        if (from > n) return none;
        if (!parensBuilt) buildParens();
        // In "(a(b)c)" the search starts at 1 with depth 1. The first prefix of lower depth is 7,
        // so the closing parenthesis is unit 6; the inner pair only goes from depth 1 to 2 and
        // back.
        const Index next = parenNextLower[from];
        if (next == none) return none;
        const Index close = next - 1;
        if (firstLineFeed(from) < close) return none;
        return close;
    }

    // Gives the index after the code span that the run opens. Without a second run of the same
    // length the backticks are plain text, and only the run itself is skipped.
    Index codeSkip(Index k, Index runEnd) {
        const Index length = runEnd - k;
        const Index close = findBacktickRun(runEnd, length);
        return close == none ? runEnd : close + length;
    }
    // Records the bracket depth for the whole stretch in one walk, so that many notes on a line
    // don't each need a walk of their own. Escaped units and code spans count as opaque: brackets
    // inside them leave the depth alone.
    void buildFootnoteWalk() {
        footnoteBuilt = true;
        footnoteDepth.assign(static_cast<std::size_t>(n + 1), 0);
        footnoteVisited.assign(static_cast<std::size_t>(n + 1), false);
        Index k = 0;
        while (k < n) {
            // Marks the places where the walk really stopped. Units inside a code span or after a
            // backslash stay unmarked, and findFootnoteClose can't use the table for those.
            footnoteVisited[k] = true;
            Index next = k + 1;
            Index delta = 0;
            if (c[k] == u'\\') {
                // A backslash as the last unit has nothing to escape, so the step is held to the
                // end.
                next = std::min(n, k + 2);
            } else if (c[k] == u'`') {
                Index runEnd = k;
                while (runEnd < n && c[runEnd] == u'`') ++runEnd;
                next = codeSkip(k, runEnd);
            } else if (c[k] == u'[') {
                delta = 1;
            } else if (c[k] == u']') {
                delta = -1;
            }
            // A step can cover many units, and the skipped ones need a depth too, because the
            // stack pass below reads every entry.
            for (Index m = k + 1; m <= next; ++m) footnoteDepth[m] = footnoteDepth[k] + delta;
            k = next;
        }
        footnoteVisited[n] = true;
        footnoteNextNotHigher.assign(static_cast<std::size_t>(n + 1), none);
        std::vector<Index> stack;
        for (Index j = 0; j <= n; ++j) {
            // Equal depth ends the wait as well: an opening bracket raises the depth, and its
            // match brings it back to the value before it. In "[a]" the depths are 0, 1, 1, 0, so
            // entry 0 leads to 3 and the close is unit 2.
            while (!stack.empty() && footnoteDepth[j] <= footnoteDepth[stack.back()]) {
                footnoteNextNotHigher[stack.back()] = j;
                stack.pop_back();
            }
            stack.push_back(j);
        }
    }
    // The bracket that closes the one at `open`, walking as an inline footnote does.
    Index findFootnoteClose(Index open) {
        if (!footnoteBuilt) buildFootnoteWalk();
        if (footnoteVisited[open]) {
            const Index next = footnoteNextNotHigher[open];
            if (next == none || next - 1 <= open) return none;
            const Index close = next - 1;
            if (firstLineBreak(open) < close) return none;
            return close;
        }
        // A start the walk from the line's beginning skipped (inside what it took as a code
        // span) is walked on its own.
        Index depthNow = 0;
        // The first unit is the opening bracket itself, which lifts the depth to 1; the match is
        // therefore the "]" met at depth 1.
        for (Index k = open; k < n;) {
            const char16_t u = c[k];
            if (isLineBreakUnit(u)) return none;
            if (u == u'\\') {
                k += 2;
                continue;
            }
            if (u == u'`') {
                Index runEnd = k;
                while (runEnd < n && c[runEnd] == u'`') ++runEnd;
                k = codeSkip(k, runEnd);
                continue;
            }
            if (u == u'[') ++depthNow;
            if (u == u']') {
                if (depthNow == 1) return k;
                --depthNow;
            }
            ++k;
        }
        return none;
    }

    // Scans the inside of a construct as a text of its own. Its emphasis runs stay in the inner
    // scanner, so a star inside a link text can't pair with one outside. At the nesting limit the
    // contents get no spans, while the enclosing span, already added, stays.
    void nested(Index start, Index endExclusive) {
        if (endExclusive <= start || depth + 1 >= MarkdownInlineScanner::maximumNesting) return;
        Scanner inner(c.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(endExclusive - start)),
                      offset + start, spans, depth + 1);
        inner.scanConstructs();
        inner.pairDelimiters(true);
        inner.pairDelimiters(false);
    }

    Index scanEscape(Index i);
    Index scanCodeSpan(Index i);
    Index scanMath(Index i);
    Index scanDisplayMath(Index i);
    Index scanObsidianEmbed(Index i);
    Index scanImage(Index i);
    Index scanWikilink(Index i);
    std::optional<Index> scanFootnoteReference(Index i);
    Index scanLink(Index i);
    Index scanInlineFootnote(Index i);
    Index scanComment(Index i);
    Index scanTag(Index i);
    Index scanReminder(Index i);
    std::optional<Index> scanBareURL(Index i);
    Index scanDelimiterRun(Index i);
    Index scanHTML(Index i);
    std::optional<Index> scanHTMLComment(Index i);
    std::optional<HTMLTag> htmlTag(Index i) const;
    static MarkdownHTMLStyle style(MarkdownHTMLStyle::Element element,
                                   const std::map<std::string, std::string>& attributes);
    bool emit(std::size_t openerIndex, std::size_t closerIndex, bool tentative);
    Index live(Index k);
};

// The leftmost construct wins, because its handler returns an index behind everything it claimed.
// Each handler must return more than the index it was given, even when it finds nothing, or this
// loop would not end.
void Scanner::scanConstructs() {
    Index i = 0;
    while (i < n) {
        const char16_t u = c[i];
        // Zero stands in at the end of the text and matches none of the characters tested below.
        const char16_t next = i + 1 < n ? c[i + 1] : 0;
        switch (u) {
            case u'!':
                // Tested before the plain image, since "![[" begins with "![" too.
                if (matches(u"![[", i))
                    i = scanObsidianEmbed(i);
                else if (next == u'[')
                    i = scanImage(i);
                else
                    ++i;
                break;
            case u'#':
                i = scanTag(i);
                break;
            case u'$':
                i = scanMath(i);
                break;
            case u'%':
                i = scanComment(i);
                break;
            case u'(':
                if (next == u'@')
                    i = scanReminder(i);
                else
                    i = scanBareURL(i).value_or(i + 1);
                break;
            case u'*':
            case u'=':
            case u'_':
            case u'~':
                i = scanDelimiterRun(i);
                break;
            case u'<':
                i = scanHTML(i);
                break;
            case u'[':
                // A refused reference such as "[^a](b)" is still tried as a link.
                if (next == u'^') {
                    const auto end = scanFootnoteReference(i);
                    i = end ? *end : scanLink(i);
                } else if (next == u'[') {
                    i = scanWikilink(i);
                } else {
                    i = scanLink(i);
                }
                break;
            case u'\\':
                i = scanEscape(i);
                break;
            case u'^':
                if (next == u'[')
                    i = scanInlineFootnote(i);
                else
                    i = scanBareURL(i).value_or(i + 1);
                break;
            case u'`':
                i = scanCodeSpan(i);
                break;
            default:
                // Only "h" and "w" (any case) can start a bare address.
                if ((u | 0x20) == u'h' || (u | 0x20) == u'w')
                    i = scanBareURL(i).value_or(i + 1);
                else
                    ++i;
                break;
        }
    }
}

// An escaped punctuation unit is skipped together with its backslash, so it can't open anything:
// "\*a*" leaves a single star run with no partner. Before any other unit the backslash is ordinary
// text.
Index Scanner::scanEscape(Index i) {
    if (i == n - 1) return i + 1;
    const char16_t next = c[i + 1];
    if (isLineBreakUnit(next)) {
        // The break counts only when text follows on the next line, which the caller worked out.
        // The marker covers the backslash alone, and the line break units are left for the main
        // loop.
        if (continuesPastLine) add(MarkdownSpanKind::lineBreak(false), range(i, 1), range(i + 1, 0), {range(i, 1)});
        return i + 1;
    }
    if (isASCIIPunctuation(next)) {
        add(MarkdownSpanKind::plain(MarkdownSpanKind::Case::escape), range(i, 2), range(i + 1, 1), {range(i, 1)});
        return i + 2;
    }
    return i + 1;
}

Index Scanner::scanCodeSpan(Index i) {
    Index runEnd = i;
    while (runEnd < n && c[runEnd] == u'`') ++runEnd;
    const Index length = runEnd - i;
    const Index close = findBacktickRun(runEnd, length);
    // The whole run is skipped, so its tail isn't tried again as a shorter opener.
    if (close == none) return runEnd;
    add(MarkdownSpanKind::plain(MarkdownSpanKind::Case::inlineCode), rangeFromTo(i, close + length),
        rangeFromTo(runEnd, close), {range(i, length), range(close, length)});
    return close + length;
}

// Dollar signs in ordinary prose are common, so the ends are strict: no blank just inside either
// one, and no digit after the closing one. The content is neither nested nor scanned further.
Index Scanner::scanMath(Index i) {
    if (i == n - 1) return i + 1;
    const char16_t next = c[i + 1];
    if (isBlank(next)) return i + 1;
    if (next == u'$') return scanDisplayMath(i);
    // Starts two units on, so there is at least one unit of content.
    for (Index k = i + 2; k < n; ++k) {
        if (isLineBreakUnit(c[k])) return i + 1;
        if (c[k] != u'$') continue;
        if (c[k - 1] == u'\\') continue;
        // The first unescaped dollar decides, with no search beyond it. "$5 and $6" fails on the
        // blank before the second sign, and "$5-$6" on the digit after it; the second sign is then
        // tried as an opener itself.
        const bool closes = !isBlank(c[k - 1]) && (k + 1 == n || !isDigit(c[k + 1]));
        if (!closes) return i + 1;
        add(MarkdownSpanKind::inlineMath(false), rangeFromTo(i, k + 1), rangeFromTo(i + 1, k),
            {range(i, 1), range(k, 1)});
        return k + 1;
    }
    return i + 1;
}

Index Scanner::scanDisplayMath(Index i) {
    Index runEnd = i;
    while (runEnd < n && c[runEnd] == u'$') ++runEnd;
    // Three or more signs in a row are plain text and are skipped as a whole.
    if (runEnd - i != 2) return runEnd;
    Index close = none;
    for (Index k = i + 2; k + 1 < n; ++k) {
        if (isLineBreakUnit(c[k])) break;
        if (c[k] == u'$' && c[k + 1] == u'$') {
            close = k;
            break;
        }
    }
    // Steps over both signs, so the second can't start inline math.
    if (close == none) return i + 2;
    bool onlySpace = true;
    for (Index k = i + 2; k < close && onlySpace; ++k) {
        onlySpace = platform::isMember(c[k], CharacterClass::whitespaceAndNewlines) ||
                    platform::isMember(c[k], CharacterClass::whiteSpaceProperty);
    }
    // A pair around nothing but space yields no span, yet it is still consumed, so the closing
    // signs don't open new math.
    if (!onlySpace) {
        add(MarkdownSpanKind::inlineMath(true), rangeFromTo(i, close + 2), rangeFromTo(i + 2, close),
            {range(i, 2), range(close, 2)});
    }
    return close + 2;
}

// Takes "![[target|alias]]" on one line. The content range covers only the target, while the alias
// travels in the payload: "![[a.png|200]]" has the target "a.png" and the alias "200".
Index Scanner::scanObsidianEmbed(Index i) {
    const Index close = find(doubleClose, u"]]", i + 3);
    if (close == none || firstLineFeed(i + 3) < close) return i + 3;
    Index pipe = none;
    for (Index k = i + 3; k < close; ++k) {
        // A backslash hides the next unit, so an escaped pipe stays part of the target.
        if (c[k] == u'\\') {
            ++k;
            continue;
        }
        if (c[k] == u'|') {
            pipe = k;
            break;
        }
    }
    const Index targetEnd = pipe == none ? close : pipe;
    // trimHorizontal returns a view, so the string it looks into is kept alive until the target
    // has its own copy.
    const std::string raw = string(i + 3, targetEnd);
    const std::string target(trimHorizontal(raw));
    if (target.empty()) return close + 2;
    std::string alias = pipe == none ? std::string() : string(pipe + 1, close);
    add(MarkdownSpanKind::image(target, std::move(alias)), rangeFromTo(i, close + 2), rangeFromTo(i + 3, targetEnd),
        {range(i, 3), range(close, 2)});
    return close + 2;
}

// Needs "](" with nothing between the two. A failure moves on by one unit only, so the "[" after
// the "!" still gets its chance as a link or footnote reference.
Index Scanner::scanImage(Index i) {
    const Index bracket = findClosingBracket(i + 2);
    if (bracket == none || bracket + 1 >= n || c[bracket + 1] != u'(') return i + 1;
    const Index end = findLinkDestinationEnd(bracket + 2);
    if (end == none) return i + 1;
    // Backslashes are removed before trimming, and imagePath comes last, so its angle brackets and
    // percent escapes are judged on the unescaped text.
    const std::string source =
        MarkdownInlineScanner::imagePath(trimHorizontal(MarkdownInlineScanner::unescape(string(bracket + 2, end))));
    // An image without a source leaves no span, but its units are consumed and not read as a link.
    if (source.empty()) return end + 1;
    add(MarkdownSpanKind::image(source, string(i + 2, bracket)), rangeFromTo(i, end + 1), rangeFromTo(i + 2, bracket),
        {range(i, 2), rangeFromTo(bracket, end + 1)});
    return end + 1;
}

// The visible part becomes the content and everything else the markers. In "[[Note|text]]" the
// content is "text" and the markers are "[[Note|" and "]]".
Index Scanner::scanWikilink(Index i) {
    const Index close = find(doubleClose, u"]]", i + 2);
    if (close == none || firstLineFeed(i + 2) < close) return i + 2;
    if (close == i + 2) return close + 2;
    Index pipe = none;
    for (Index k = i + 2; k < close; ++k) {
        if (c[k] == u'|') {
            pipe = k;
            break;
        }
    }
    const Index targetEnd = pipe == none ? close : pipe;
    const std::string target(trimHorizontal(string(i + 2, targetEnd)));
    if (target.empty()) return close + 2;
    std::optional<std::string> alias;
    // An empty alias counts as none: "[[Note|]]" shows "Note", and its closing marker is "|]]".
    if (pipe != none && pipe + 1 < close) alias = string(pipe + 1, close);
    const Index contentStart = alias ? pipe + 1 : i + 2;
    const Index contentEnd = alias ? close : targetEnd;
    add(MarkdownSpanKind::wikilink(target, alias), rangeFromTo(i, close + 2), rangeFromTo(contentStart, contentEnd),
        {rangeFromTo(i, contentStart), rangeFromTo(contentEnd, close + 2)});
    return close + 2;
}

// Returns nothing when the brackets hold no label, so that the caller can try a link. A label is
// at least one unit long and has no blank and no "[" in it.
std::optional<Index> Scanner::scanFootnoteReference(Index i) {
    Index k = i + 2;
    while (k < n && c[k] != u']') {
        if (isBlank(c[k]) || c[k] == u'[') return std::nullopt;
        ++k;
    }
    if (k >= n || k == i + 2) return std::nullopt;
    // A parenthesis right after the bracket makes this a link whose text begins with "^".
    if (k + 1 < n && c[k + 1] == u'(') return std::nullopt;
    const std::string label = string(i + 2, k);
    const auto indented = [&] { return std::all_of(c.begin(), c.begin() + i, [](char16_t u) { return u == u' '; }); };
    // A definition needs the start of a line, at most three spaces before it and a colon after the
    // bracket. Anywhere else the same text is a reference.
    if (startsLine && i <= 3 && k + 1 < n && c[k + 1] == u':' && indented()) {
        // The line break at the end stays outside the span.
        Index end = n;
        while (end > k + 2 && isLineBreakUnit(c[end - 1])) --end;
        Index contentStart = k + 2;
        while (contentStart < end && (c[contentStart] == u' ' || c[contentStart] == u'\t')) ++contentStart;
        add(MarkdownSpanKind::footnoteDefinition(label), rangeFromTo(i, end), rangeFromTo(contentStart, end),
            {rangeFromTo(i, k + 2)});
        // Goes on right after the colon and not at the end of the span, so the definition's text
        // is scanned by this same scanner and its emphasis can pair with later lines.
        return k + 2;
    }
    add(MarkdownSpanKind::footnoteReference(label), rangeFromTo(i, k + 1), rangeFromTo(i + 2, k),
        {range(i, 2), range(k, 1)});
    return k + 1;
}

// Unwraps two forms: "<a b>" becomes "a b", and a destination that is itself a whole link, such as
// "[x](y)", becomes "y". Other text is returned as it stands, including its outer spaces.
std::string normalizedLinkDestination(const std::string& raw) {
    const std::string_view trimmed = trimHorizontal(raw);
    if (trimmed.size() > 1 && trimmed.front() == '<' && trimmed.back() == '>') {
        return std::string(trimmed.substr(1, trimmed.size() - 2));
    }
    if (raw.size() > 1 && raw.front() == '[' && raw.back() == ')') {
        const auto bracket = raw.find(']');
        // The last condition keeps the length from going below zero. For "[x](y)" the bracket is
        // at 2 and the size is 6, so one unit is taken from index 4.
        if (bracket != std::string::npos && bracket + 1 < raw.size() && raw[bracket + 1] == '(' &&
            bracket + 2 <= raw.size() - 1) {
            return raw.substr(bracket + 2, raw.size() - 1 - (bracket + 2));
        }
    }
    return raw;
}

Index Scanner::scanLink(Index i) {
    const Index bracket = findClosingBracket(i + 1);
    // A link with empty text is refused, as no visible content would be left.
    if (bracket == none || bracket == i + 1 || bracket + 1 >= n || c[bracket + 1] != u'(') return i + 1;
    const Index end = findLinkDestinationEnd(bracket + 2);
    if (end == none) return i + 1;
    add(MarkdownSpanKind::link(normalizedLinkDestination(string(bracket + 2, end))), rangeFromTo(i, end + 1),
        rangeFromTo(i + 1, bracket), {range(i, 1), rangeFromTo(bracket, end + 1)});
    // Runs after the link was added, so the outer span comes before its inner ones in the vector.
    nested(i + 1, bracket);
    return end + 1;
}

Index Scanner::scanInlineFootnote(Index i) {
    const Index close = findFootnoteClose(i + 1);
    // "^[]" has no content and stays plain text.
    if (close == none || close <= i + 2) return i + 1;
    add(MarkdownSpanKind::plain(MarkdownSpanKind::Case::inlineFootnote), rangeFromTo(i, close + 1),
        rangeFromTo(i + 2, close), {range(i, 2), range(close, 1)});
    nested(i + 2, close);
    return close + 1;
}

Index Scanner::scanComment(Index i) {
    if (i + 1 >= n || c[i + 1] != u'%') return i + 1;
    const Index close = find(doublePercent, u"%%", i + 2);
    // Both percent signs of an unclosed comment are skipped, so the second can't begin another
    // one.
    if (close == none) return i + 2;
    add(MarkdownSpanKind::plain(MarkdownSpanKind::Case::comment), rangeFromTo(i, close + 2), rangeFromTo(i + 2, close),
        {range(i, 2), range(close, 2)});
    // Commented text still gets its inner spans, in addition to the comment span.
    nested(i + 2, close);
    return close + 2;
}

// Outside ASCII everything counts except some spaces, the byte order mark and two punctuation
// blocks. Surrogate halves pass, so an emoji can be part of a tag.
bool isTagUnit(char16_t u) {
    if (isASCIILetter(u) || isDigit(u) || u == u'-' || u == u'/' || u == u'_') return true;
    if (u < 0x80) return false;
    if (u == 0x00A0 || u == 0x1680 || u == 0x3000 || u == 0xFEFF) return false;
    if (u >= 0x2000 && u <= 0x206F) return false;
    if (u >= 0x2E00 && u <= 0x2E7F) return false;
    return true;
}

Index Scanner::scanTag(Index i) {
    // The unit before must be a blank or an opening mark, which keeps "a#b" and the second sign of
    // "##" from starting a tag. The first unit of a nested text has nothing before it and
    // qualifies.
    if (i > 0) {
        const char16_t before = c[i - 1];
        if (!isBlank(before) && before != u'"' && before != u'\'' && before != u'(' && before != u'>' &&
            before != u'[' && before != u'{') {
            return i + 1;
        }
    }
    Index end = i + 1;
    bool hasNonDigit = false;
    while (end < n && isTagUnit(c[end])) {
        hasNonDigit = hasNonDigit || !isDigit(c[end]);
        ++end;
    }
    // Digits alone make no tag: "#123" stays text, while "#123-a" is one.
    if (end == i + 1 || !hasNonDigit) return i + 1;
    // The content includes the "#", but the payload leaves it out.
    add(MarkdownSpanKind::tag(payloadText(i + 1, end)), rangeFromTo(i, end), rangeFromTo(i, end), {range(i, 1)});
    return end;
}

Index Scanner::scanReminder(Index i) {
    Index k = i + 2;
    while (k < n && c[k] != u')') {
        if (c[k] == u'(') return i + 1;
        ++k;
    }
    // At least ten units must lie between "(@" and ")", which also keeps the loop below from
    // reading past the closing parenthesis.
    if (k >= n || k - (i + 2) < 10) return i + 1;
    for (Index m = i + 2; m < i + 12; ++m) {
        if (!isDigit(c[m]) && c[m] != u'-') return i + 1;
    }
    // The rough shape of ten digits or hyphens is enough for a span. The full parse only sets the
    // flag, so a malformed reminder is still reported, as invalid.
    const bool valid = MarkdownReminder::parseInner(string(i + 2, k)).has_value();
    add(MarkdownSpanKind::reminder(valid), rangeFromTo(i, k + 1), rangeFromTo(i, k + 1), {});
    return k + 1;
}

// Recognises an address without brackets and takes it whole, so underscores and stars inside it
// never become emphasis runs. The prefix matches in any case, and nothing is returned unless a
// blank, an opening bracket or a quote comes before it.
std::optional<Index> Scanner::scanBareURL(Index i) {
    const char16_t first = lowerASCII(c[i]);
    if (first != u'h' && first != u'w') return std::nullopt;
    static constexpr std::u16string_view prefixes[] = {u"https://", u"http://", u"www."};
    std::optional<std::u16string_view> prefix;
    for (const auto candidate : prefixes) {
        if (i + static_cast<Index>(candidate.size()) > n) continue;
        bool equal = true;
        for (std::size_t k = 0; k < candidate.size() && equal; ++k)
            equal = lowerASCII(c[i + static_cast<Index>(k)]) == candidate[k];
        if (equal) {
            prefix = candidate;
            break;
        }
    }
    if (!prefix) return std::nullopt;
    if (i > 0) {
        const char16_t before = c[i - 1];
        if (!isBlank(before) && before != u'(' && before != u'[' && before != u'{' && before != u'<' &&
            before != u'"' && before != u'\'') {
            return std::nullopt;
        }
    }
    Index end = i;
    Index opening = 0, closing = 0;
    while (end < n && !isBlank(c[end]) && c[end] != u'"' && c[end] != u'<' && c[end] != u'>') {
        if (c[end] == u'(') ++opening;
        if (c[end] == u')') ++closing;
        ++end;
    }
    // Punctuation at the end usually belongs to the sentence and is given back.
    while (end > i) {
        const char16_t last = c[end - 1];
        if (last != u'!' && last != u',' && last != u'.' && last != u':' && last != u';' && last != u'?') break;
        --end;
    }
    // A closing parenthesis goes only if more were closed than opened: a tail like "x_(y)" has one
    // of each and stays whole, while "x)" loses its last unit.
    while (end > i && c[end - 1] == u')' && closing > opening) {
        --end;
        --closing;
    }
    // A bare prefix with nothing after it is not an address.
    if (end - i <= static_cast<Index>(prefix->size())) return std::nullopt;
    std::string destination = string(i, end);
    // The payload gets a scheme, but the ranges still cover just the typed units.
    if (*prefix == u"www.") destination = "https://" + destination;
    add(MarkdownSpanKind::link(destination), rangeFromTo(i, end), rangeFromTo(i, end), {});
    return end;
}

// Stores a run of emphasis characters along with the roles its neighbours allow; nothing is
// emitted until pairDelimiters runs.
Index Scanner::scanDelimiterRun(Index i) {
    const char16_t character = c[i];
    Index end = i;
    while (end < n && c[end] == character) ++end;
    const Index length = end - i;
    // One equals sign or tilde is plain text, as highlight and strikethrough take two.
    if ((character == u'=' || character == u'~') && length == 1) return end;
    // The edges of the text count as blanks, so a run at the start can open and one at the end can
    // close.
    const char16_t before = i == 0 ? u' ' : c[i - 1];
    const char16_t after = end == n ? u' ' : c[end];
    // To open, a run must touch text on its right. If that text is punctuation, the run also needs
    // a blank or punctuation on its left; closing is the mirror image.
    const bool leftFlanking =
        !isBlank(after) && (!isASCIIPunctuation(after) || isBlank(before) || isASCIIPunctuation(before));
    const bool rightFlanking =
        !isBlank(before) && (!isASCIIPunctuation(before) || isBlank(after) || isASCIIPunctuation(after));
    Delimiter delimiter{character, length, length, i, false, false, false, false};
    if (character == u'_') {
        // Underscores are stricter, so that names like "snake_case" stay whole: there the run
        // touches letters on both sides and may neither open nor close.
        delimiter.canOpen = leftFlanking && (!rightFlanking || isASCIIPunctuation(before));
        delimiter.canClose = rightFlanking && (!leftFlanking || isASCIIPunctuation(after));
    } else {
        delimiter.canOpen = leftFlanking;
        delimiter.canClose = rightFlanking;
    }
    if (character == u'_' && leftFlanking && rightFlanking) {
        delimiter.couldOpen = delimiter.couldClose = false;
    } else {
        // A run that isn't firm in a role may still be tried for it. In "**bold **" the last run
        // has a blank before it and can't close firmly, but it could, which lets the second pass
        // pair it as tentative.
        delimiter.couldOpen = !delimiter.canClose;
        delimiter.couldClose = !delimiter.canOpen;
    }
    delimiters.push_back(delimiter);
    return end;
}

// The largest delimiter index at or below k that still has units, skipping spent runs in
// amortised constant time.
Index Scanner::live(Index k) {
    Index root = k;
    while (root >= 0 && delimiters[static_cast<std::size_t>(root)].length == 0)
        root = liveLink[static_cast<std::size_t>(root)];
    // Points every step of the path straight at the result, so the next lookup skips the spent
    // runs at once.
    while (k >= 0 && k != root) {
        const Index next = liveLink[static_cast<std::size_t>(k)];
        liveLink[static_cast<std::size_t>(k)] = root;
        k = next;
    }
    return root;
}

// Takes the runs from left to right as closers and looks back for the nearest opener that fits.
// Both passes work on the same runs, so units used by firm pairs are gone when the tentative pass
// starts. The runs must be in text order.
void Scanner::pairDelimiters(bool firmOnly) {
    const auto count = static_cast<Index>(delimiters.size());
    if (count < 2) return;
    liveLink.resize(delimiters.size());
    for (Index k = 0; k < count; ++k) liveLink[static_cast<std::size_t>(k)] = k - 1;
    // Openers below a bottom were all refused by an earlier closer of the same kind; lengths only
    // shrink, so they would be refused again. Kinds: character, closer's flags, length mod 3.
    Index bottoms[4][2][2][3];
    // The bottoms are local and start over in each pass, because the tentative pass admits openers
    // that the firm one refused.
    for (auto& a : bottoms)
        for (auto& b : a)
            for (auto& d : b)
                for (auto& e : d) e = 0;
    const auto characterSlot = [](char16_t character) {
        return character == u'*' ? 0 : character == u'_' ? 1 : character == u'=' ? 2 : 3;
    };

    for (Index closerIndex = 0; closerIndex < count; ++closerIndex) {
        // One run can close several pairs, so it is tried until it is spent or finds no opener:
        // "***a***" first gives strong and then emphasis around it.
        while (true) {
            Delimiter& closer = delimiters[static_cast<std::size_t>(closerIndex)];
            if (closer.length == 0) break;
            if (firmOnly ? !closer.canClose : !(closer.canClose || closer.couldClose)) break;
            const bool needsTwo = closer.character == u'=' || closer.character == u'~';
            if (needsTwo && closer.length < 2) break;
            Index& bottom =
                bottoms[characterSlot(closer.character)][closer.canOpen][closer.canClose][closer.originalLength % 3];
            bool paired = false;
            for (Index o = live(closerIndex - 1); o >= bottom && o >= 0; o = live(o - 1)) {
                const Delimiter& opener = delimiters[static_cast<std::size_t>(o)];
                if (opener.character != closer.character) continue;
                // In the tentative pass one end may be weak, but not both: a run that only could
                // open needs a firm closer.
                const bool candidate =
                    firmOnly ? opener.canOpen : (opener.canOpen || (opener.couldOpen && closer.canClose));
                if (!candidate) continue;
                if (closer.character == u'*' || closer.character == u'_') {
                    // In "*a**b*" the middle run can open and close, and 1 + 2 is a multiple of 3,
                    // so it pairs with neither star and the outer two pair with each other. The
                    // tentative pass applies the rule only where one of the two runs has both firm
                    // roles.
                    const bool applies =
                        firmOnly ? (closer.canOpen || opener.canClose)
                                 : ((closer.canOpen && closer.canClose) || (opener.canOpen && opener.canClose));
                    const Index sum = opener.originalLength + closer.originalLength;
                    if (applies && sum % 3 == 0 && !(opener.originalLength % 3 == 0 && closer.originalLength % 3 == 0))
                        continue;
                }
                // A pair with two firm ends isn't marked tentative, even when the second pass is
                // the one that finds it.
                const bool tentative = firmOnly ? false : !(opener.canOpen && closer.canClose);
                // A refusal means that one of the runs has too few units left, and the search goes
                // on to an earlier opener.
                if (!emit(static_cast<std::size_t>(o), static_cast<std::size_t>(closerIndex), tentative)) continue;
                // Runs between the two ends are dropped. If one of them could still pair with
                // something further right, its span would cross this one.
                for (Index between = live(closerIndex - 1); between > o; between = live(between - 1)) {
                    delimiters[static_cast<std::size_t>(between)].length = 0;
                }
                paired = true;
                break;
            }
            if (!paired) {
                // Openers before this closer needn't be tried again for the same kind. The
                // closer's own index stays allowed, because the run may open a later pair.
                bottom = std::max(bottom, closerIndex);
                break;
            }
        }
    }
}

// Uses up units of both runs and adds their span. False means that nothing was changed; true means
// that units were spent, even if no span came of it.
bool Scanner::emit(std::size_t openerIndex, std::size_t closerIndex, bool tentative) {
    Delimiter& opener = delimiters[openerIndex];
    Delimiter& closer = delimiters[closerIndex];
    using Case = MarkdownSpanKind::Case;
    MarkdownSpanKind kind = MarkdownSpanKind::plain(Case::emphasis);
    Index used = 1;
    if (closer.character == u'=') {
        kind = MarkdownSpanKind::highlight(std::nullopt);
        used = 2;
    } else if (closer.character == u'~') {
        kind = MarkdownSpanKind::plain(Case::strikethrough);
        used = 2;
    } else if (opener.length > 1 && closer.length > 1) {
        kind = MarkdownSpanKind::plain(Case::strong);
        used = 2;
    }
    if (opener.length < used || closer.length < used) return false;
    // An opener gives up its rightmost units and a closer its leftmost, so pairs grow outwards.
    // For "***a***" the first call covers 1 to 6 as strong and the second 0 to 7 as emphasis, both
    // ends exclusive.
    const Index u = opener.start + opener.length;
    const Index s = closer.start;
    opener.length -= used;
    closer.length -= used;
    closer.start += used;
    // With no text between the ends the units are spent without a span.
    if (s <= u) return true;
    std::vector<Utf16Range> markers{range(u - used, used), range(s, used)};
    Index contentStart = u;
    if (closer.character == u'=') {
        const auto color =
            MarkdownHighlightColors::leading(c, static_cast<std::size_t>(u), static_cast<std::size_t>(s));
        // A colour counts only if text remains behind its two units. These become a marker of
        // their own, placed between the two outer ones to keep the markers in order, and the
        // content starts after them.
        if (color && s - u > 2) {
            kind = MarkdownSpanKind::highlight(color);
            markers.insert(markers.begin() + 1, range(u, 2));
            contentStart = u + 2;
        }
    }
    add(std::move(kind), rangeFromTo(u - used, s + used), rangeFromTo(contentStart, s), markers, tentative);
    return true;
}

std::optional<Index> Scanner::scanHTMLComment(Index i) {
    if (!matches(u"<!--", i)) return std::nullopt;
    Index end = none;
    bool shortForm = false;
    // These two short forms are complete comments. They are tested first because the search below
    // starts at the fourth unit and would miss their end or run on to a later "-->".
    if (matches(u"<!-->", i)) {
        end = i + 5;
        shortForm = true;
    } else if (matches(u"<!--->", i)) {
        end = i + 6;
        shortForm = true;
    } else {
        const Index close = find(commentEnd, u"-->", i + 4);
        // An unclosed comment is no comment, and scanHTML then goes on after the "<", since a tag
        // name can't begin with "!".
        if (close == none) return std::nullopt;
        end = close + 3;
    }
    const auto kind = MarkdownSpanKind::plain(MarkdownSpanKind::Case::comment);
    if (shortForm) {
        add(kind, rangeFromTo(i, end), range(i + 4, 0), {rangeFromTo(i, end)});
    } else {
        add(kind, rangeFromTo(i, end), rangeFromTo(i + 4, end - 3), {range(i, 4), range(end - 3, 3)});
    }
    return end;
}

// Reads a single tag and gives nothing as soon as its form is broken, so "a < b" remains text. The
// tag has to end inside the scanner's own stretch, which for the main scan is one line.
std::optional<HTMLTag> Scanner::htmlTag(Index i) const {
    HTMLTag tag;
    Index k = i + 1;
    if (k < n && c[k] == u'/') {
        tag.isClosing = true;
        ++k;
    }
    if (k >= n || !isASCIILetter(c[k])) return std::nullopt;
    const Index nameStart = k;
    while (k < n && (isASCIILetter(c[k]) || isDigit(c[k]) || c[k] == u'-')) ++k;
    tag.name = lowercasedASCII(c.substr(static_cast<std::size_t>(nameStart), static_cast<std::size_t>(k - nameStart)));
    bool blankBefore = false;
    while (true) {
        while (k < n && isBlank(c[k])) {
            ++k;
            blankBefore = true;
        }
        if (k >= n) return std::nullopt;
        if (c[k] == u'>') {
            tag.end = k + 1;
            return tag;
        }
        if (c[k] == u'/') {
            // A closing tag takes neither a slash at its end nor attributes.
            if (tag.isClosing) return std::nullopt;
            if (k + 1 < n && c[k + 1] == u'>') {
                tag.end = k + 2;
                return tag;
            }
            return std::nullopt;
        }
        // An attribute needs a blank before it, so a name glued to the quote of the previous value
        // spoils the tag.
        if (tag.isClosing || !blankBefore) return std::nullopt;
        if (!isASCIILetter(c[k]) && c[k] != u'_' && c[k] != u':') return std::nullopt;
        const Index attributeStart = k;
        while (k < n &&
               (isASCIILetter(c[k]) || isDigit(c[k]) || c[k] == u'_' || c[k] == u':' || c[k] == u'-' || c[k] == u'.'))
            ++k;
        const std::string name = lowercasedASCII(
            c.substr(static_cast<std::size_t>(attributeStart), static_cast<std::size_t>(k - attributeStart)));
        blankBefore = false;
        // The blanks are noted again here because an attribute without a value ends at them: in
        // "<a x y>" the blank after "x" is what lets "y" start.
        while (k < n && isBlank(c[k])) {
            ++k;
            blankBefore = true;
        }
        std::string value;
        if (k < n && c[k] == u'=') {
            ++k;
            while (k < n && isBlank(c[k])) ++k;
            if (k >= n) return std::nullopt;
            if (c[k] == u'"' || c[k] == u'\'') {
                // Quoted text runs to the next quote of the same sort, so it may hold ">" or the
                // other quote.
                const auto close = c.find(c[k], static_cast<std::size_t>(k + 1));
                if (close == std::u16string_view::npos) return std::nullopt;
                value = string(k + 1, static_cast<Index>(close));
                k = static_cast<Index>(close) + 1;
            } else {
                const Index valueStart = k;
                while (k < n && !isBlank(c[k]) && c[k] != u'"' && c[k] != u'\'' && c[k] != u'<' && c[k] != u'=' &&
                       c[k] != u'>' && c[k] != u'`') {
                    ++k;
                }
                // An equals sign with no value after it is malformed.
                if (k == valueStart) return std::nullopt;
                value = string(valueStart, k);
            }
            blankBefore = false;
        }
        if (k >= n) return std::nullopt;
        // If a name is repeated the last value wins, and an attribute without a value is stored as
        // empty text.
        tag.attributes[name] = std::move(value);
    }
}

// Reads the colours from the color attribute first and then from the style declarations, so a
// readable declaration overrides the attribute and a later one overrides an earlier one.
MarkdownHTMLStyle Scanner::style(MarkdownHTMLStyle::Element element,
                                 const std::map<std::string, std::string>& attributes) {
    MarkdownHTMLStyle result{element, std::nullopt, std::nullopt, std::nullopt};
    if (const auto it = attributes.find("color"); it != attributes.end())
        result.foreground = MarkdownHTMLColor::css(it->second);
    if (const auto it = attributes.find("style"); it != attributes.end()) {
        const std::string_view declarations = it->second;
        std::size_t start = 0;
        // The last declaration sets end to the size and start to one more, which ends the loop; a
        // trailing semicolon only adds an empty declaration that is skipped.
        while (start <= declarations.size()) {
            auto end = declarations.find(';', start);
            if (end == std::string_view::npos) end = declarations.size();
            const std::string_view declaration = declarations.substr(start, end - start);
            start = end + 1;
            if (declaration.empty()) continue;
            const auto colon = declaration.find(':');
            if (colon == std::string_view::npos || colon == 0 || colon + 1 == declaration.size()) continue;
            std::string property(trimHorizontal(declaration.substr(0, colon)));
            for (auto& ch : property) {
                if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
            }
            std::string value(declaration.substr(colon + 1));
            // "red !important" becomes "red ", and css trims the blank that is left.
            for (auto at = value.find("!important"); at != std::string::npos; at = value.find("!important"))
                value.erase(at, 10);
            const auto color = MarkdownHTMLColor::css(value);
            // A value that can't be read leaves the colour found so far in place.
            if (!color) continue;
            if (property == "color") result.foreground = color;
            if (property == "background" || property == "background-color") result.background = color;
        }
    }
    // Only links carry a destination, and a missing or refused href leaves it empty.
    if (element == MarkdownHTMLStyle::Element::link) {
        const auto it = attributes.find("href");
        result.destination = MarkdownHTMLStyle::safeDestination(
            it == attributes.end() ? std::nullopt : std::optional<std::string>(it->second));
    }
    return result;
}

// Comments are tried first, then tags. An opening tag waits in openTags, and the span is added
// when its closing tag turns up in the same stretch; an opening tag that is never closed yields
// none.
Index Scanner::scanHTML(Index i) {
    if (const auto end = scanHTMLComment(i)) return *end;
    auto tag = htmlTag(i);
    if (!tag) return i + 1;
    // A line break has no closing tag, so it becomes a span at once, with empty content after it.
    if (tag->name == "br" && !tag->isClosing) {
        add(MarkdownSpanKind::lineBreak(true), rangeFromTo(i, tag->end), range(tag->end, 0),
            {rangeFromTo(i, tag->end)});
        return tag->end;
    }
    const auto element = MarkdownHTMLStyle::elementNamed(tag->name);
    // Tags of other elements are skipped whole, so nothing inside their attributes is taken for
    // Markdown.
    if (!element) return tag->end;
    if (!tag->isClosing) {
        openTags.push_back(OpenTag{tag->name, style(*element, tag->attributes), i, tag->end});
        return tag->end;
    }
    for (auto index = static_cast<Index>(openTags.size()) - 1; index >= 0; --index) {
        // Names are compared, not elements: "</strong>" doesn't close "<b>", though both mean
        // strong.
        if (openTags[static_cast<std::size_t>(index)].name != tag->name) continue;
        // A copy, because the resize below destroys the stored tag. The resize also drops the tags
        // opened after it: in "<b><i>x</b></i>" the "i" is gone by the time its closing tag comes,
        // which keeps HTML spans from crossing.
        const OpenTag open = openTags[static_cast<std::size_t>(index)];
        openTags.resize(static_cast<std::size_t>(index));
        // An empty element yields no span, but its opening tag is used up all the same.
        if (open.end < i) {
            add(MarkdownSpanKind::html(open.style), rangeFromTo(open.start, tag->end), rangeFromTo(open.end, i),
                {rangeFromTo(open.start, open.end), rangeFromTo(i, tag->end)});
        }
        break;
    }
    return tag->end;
}

// The backslash must stand right before a line break that belongs to these units; at the end of
// the text without a break it doesn't count.
bool endsInBackslash(std::u16string_view units) {
    auto end = units.size();
    bool sawBreak = false;
    while (end > 0 && isLineBreakUnit(units[end - 1])) {
        --end;
        sawBreak = true;
    }
    return sawBreak && end > 0 && units[end - 1] == u'\\';
}

bool nextLineHasText(std::u16string_view text, std::size_t after) {
    while (after < text.size() && (text[after] == u' ' || text[after] == u'\t')) ++after;
    return after < text.size() && !isLineBreakUnit(text[after]);
}

}  // namespace

// Estimates how much room to reserve by counting the units that may open something. The result
// never depends on it, and it can be too high or too low.
std::size_t MarkdownInlineScanner::likelySpanCount(std::u16string_view text) {
    static constexpr auto opens = [] {
        std::array<bool, 128> table{};
        for (const char u : std::string_view("\n#*_~=`[<$(!%^")) table[static_cast<unsigned char>(u)] = true;
        return table;
    }();
    std::size_t count = 1;
    // The size test comes first, so units outside ASCII never index the table.
    for (const char16_t u : text) count += u < opens.size() && opens[u];
    return count;
}

std::vector<MarkdownSpan> MarkdownInlineScanner::spans(std::u16string_view text, Utf16Range lineRange) {
    std::vector<MarkdownSpan> result;
    result.reserve(likelySpanCount(platform::substring(text, platform::clampedRange(lineRange, text))));
    appendSpans(text, lineRange, result);
    return result;
}

std::vector<MarkdownSpan> MarkdownInlineScanner::paragraphSpans(std::u16string_view text,
                                                                const std::vector<Utf16Range>& lines) {
    std::vector<MarkdownSpan> result;
    if (!lines.empty()) {
        result.reserve(likelySpanCount(platform::substring(
            text,
            platform::clampedRange(platform::rangeFromBounds(lines.front().location, lines.back().end()), text))));
    }
    appendParagraphSpans(text, lines, result);
    return result;
}

// Scans one line by itself and adds to the result without clearing it. Emphasis can't reach into
// neighbouring lines here; appendParagraphSpans does that.
void MarkdownInlineScanner::appendSpans(std::u16string_view text, Utf16Range lineRange,
                                        std::vector<MarkdownSpan>& result) {
    const Utf16Range clamped = platform::clampedRange(lineRange, text);
    if (lineRange.length <= 0 || clamped.length <= 0) return;
    const std::u16string_view units = platform::substring(text, clamped);
    Scanner scanner(units, clamped.location, result, 0);
    // Looks past the line into the full text, since a backslash break needs something to continue
    // with.
    scanner.continuesPastLine =
        endsInBackslash(units) && nextLineHasText(text, static_cast<std::size_t>(clamped.end()));
    scanner.startsLine = clamped.location == 0 || isLineBreakUnit(text[static_cast<std::size_t>(clamped.location - 1)]);
    scanner.scanConstructs();
    scanner.pairDelimiters(true);
    scanner.pairDelimiters(false);
}

// Constructs are found line by line, so none of them can cross a line break, while emphasis may
// open on one line and close on another. The lines must be in text order, because their runs are
// joined into one list for pairing.
void MarkdownInlineScanner::appendParagraphSpans(std::u16string_view text, const std::vector<Utf16Range>& lines,
                                                 std::vector<MarkdownSpan>& result) {
    if (lines.empty()) return;
    const Utf16Range paragraph =
        platform::clampedRange(platform::rangeFromBounds(lines.front().location, lines.back().end()), text);
    std::vector<Delimiter> collected;
    for (std::size_t index = 0; index < lines.size(); ++index) {
        const Utf16Range line = platform::clampedRange(lines[index], text);
        if (line.length <= 0) continue;
        const std::u16string_view units = platform::substring(text, line);
        Scanner scanner(units, line.location, result, 0);
        scanner.startsLine = true;
        scanner.continuesPastLine = index + 1 < lines.size() && endsInBackslash(units);
        scanner.scanConstructs();
        for (auto delimiter : scanner.delimiters) {
            // Changes the start from line to paragraph coordinates: a run at 3 in a line at 120,
            // in a paragraph at 100, moves to 23.
            delimiter.start += line.location - paragraph.location;
            collected.push_back(delimiter);
        }
    }
    if (collected.empty()) return;
    // This scanner never walks the text. It holds the whole paragraph only so that the moved
    // starts, the offset and the look at a highlight's colour agree.
    Scanner whole(platform::substring(text, paragraph), paragraph.location, result, 0);
    whole.delimiters = std::move(collected);
    whole.pairDelimiters(true);
    whole.pairDelimiters(false);
}

// Drops each backslash and keeps what follows it, whether punctuation or not: "a\(b" becomes
// "a(b".
std::string MarkdownInlineScanner::unescape(std::string_view text) {
    if (text.find('\\') == std::string_view::npos) return std::string(text);
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            out.push_back(text[i]);
            continue;
        }
        // A lone backslash at the end is dropped.
        if (i + 1 >= text.size()) break;
        // Keep the whole next scalar literally.
        std::size_t j = i + 1;
        out.push_back(text[j]);
        // Bytes of the form 10xxxxxx continue a UTF-8 character, so they are copied along with its
        // first byte.
        while (j + 1 < text.size() && (static_cast<unsigned char>(text[j + 1]) & 0xC0) == 0x80)
            out.push_back(text[++j]);
        i = j;
    }
    return out;
}

std::string MarkdownInlineScanner::imagePath(std::string_view text) {
    std::string result(text);
    if (result.size() >= 2 && result.front() == '<' && result.back() == '>') {
        result = std::string(trimHorizontal(std::string_view(result).substr(1, result.size() - 2)));
    }
    // Only paths are decoded, so "my%20pic.png" becomes "my pic.png". Text with "://" keeps its
    // escapes, as they are part of the address.
    if (result.find('%') != std::string::npos && result.find("://") == std::string::npos) {
        // If the decoding fails, the text stays as written.
        if (auto decoded = platform::removingPercentEncoding(result)) result = std::move(*decoded);
    }
    return result;
}

}  // namespace tovu
