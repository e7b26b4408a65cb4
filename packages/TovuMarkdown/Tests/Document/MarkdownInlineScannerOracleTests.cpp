// The inline scanner against a literal transcription of its rules: every search walks forward
// from its trigger and every pairing walk goes down to the first run, with none of the indexes,
// remembered searches and opener bottoms that keep the real scanner linear. Lines are built from
// the characters that trigger constructs, so the fast paths are taken often.
#include "TovuMarkdown/Document/MarkdownInlineScanner.h"

#include "../Support/SpanText.h"

#include "TovuPlatform/text/CharacterClasses.h"
#include "TovuPlatform/text/Utf.h"

#include <gtest/gtest.h>

#include <map>
#include <random>

namespace tovu {
namespace {

using Case = MarkdownSpanKind::Case;
using I = int64_t;

// Form feed and vertical tab are left out here; the $$ rule adds them itself.
bool blank(char16_t u) { return u == u'\t' || u == u'\n' || u == u'\r' || u == u' '; }
bool punctuation(char16_t u) {
    return (u >= 0x21 && u <= 0x2F) || (u >= 0x3A && u <= 0x40) || (u >= 0x5B && u <= 0x60) || (u >= 0x7B && u <= 0x7E);
}
bool letter(char16_t u) { return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z'); }
bool digit(char16_t u) { return u >= u'0' && u <= u'9'; }

// Scans one slice of a line. Call scan() first, which emits self-contained constructs and collects
// delimiter runs, then pair(true), then pair(false), so firm pairs claim the runs before tentative
// ones. Nested slices append to the same output but have their own runs and open tags, so neither
// delimiters nor HTML tags pair across the edge of a link text, note or comment.
struct Literal {
    std::u16string_view c;
    I n;
    // Start of this slice in the whole line. Positions in the code are local to the slice, and r()
    // adds this when a range is made.
    I offset;
    std::vector<MarkdownSpan>& out;
    struct Run {
        char16_t ch;
        // length is what is still unpaired and 0 takes the run out of play. original keeps the
        // first length for the multiple-of-three rule. start moves forward when the run is used as
        // a closer.
        I length, original, start;
        // The can flags follow the strict flanking rules and serve both passes; the could flags
        // are looser and count in the tentative pass alone.
        bool canOpen, canClose, couldOpen, couldClose;
    };
    std::vector<Run> runs;
    struct Open {
        std::string name;
        I start, end;
    };
    std::vector<Open> open;
    // Set for the whole line and left false in nested slices, so a footnote definition is not
    // recognised inside other constructs.
    bool startsLine = false;

    Utf16Range r(I a, I b) const { return {offset + a, b - a}; }
    std::string s(I a, I b) const {
        return platform::toUTF8(c.substr(static_cast<std::size_t>(a), static_cast<std::size_t>(b - a)));
    }
    void add(MarkdownSpanKind kind, Utf16Range range, Utf16Range content, std::vector<Utf16Range> markers,
             bool tentative = false) {
        out.push_back({std::move(kind), range, content, std::move(markers), tentative});
    }
    bool at(std::u16string_view literal, I i) const {
        return i >= 0 && i + static_cast<I>(literal.size()) <= n &&
               c.substr(static_cast<std::size_t>(i), literal.size()) == literal;
    }

    // Finds the first unescaped "]" without counting inner "[", so a bracketed text ends at the
    // first one. Returns -1 if there is none.
    I closingBracket(I from) const {
        for (I k = from; k < n; ++k) {
            if (c[k] == u'\\') {
                ++k;
                continue;
            }
            if (c[k] == u']') return k;
        }
        return -1;
    }
    // Parentheses inside the destination must balance: for "a(b)c)" the one at 3 lowers the depth
    // back to 0 and the one at 5 is returned. An unescaped line feed ends the search with -1.
    I destinationEnd(I from) const {
        I depth = 0;
        for (I k = from; k < n; ++k) {
            if (c[k] == u'\n') return -1;
            if (c[k] == u'\\') {
                ++k;
                continue;
            }
            if (c[k] == u'(') ++depth;
            if (c[k] == u')') {
                if (depth == 0) return k;
                --depth;
            }
        }
        return -1;
    }
    I backtickRun(I from, I length) const {
        for (I k = from; k < n;) {
            if (c[k] != u'`') {
                ++k;
                continue;
            }
            I e = k;
            while (e < n && c[e] == u'`') ++e;
            // The whole run must have the wanted length; two backticks are not found inside a run
            // of three.
            if (e - k == length) return k;
            k = e;
        }
        return -1;
    }

    // Scans the inside of a construct to completion, including its pairing. Callers add the
    // enclosing span first, so it comes before its inner spans in the output. The new offset is
    // relative to the whole line, which keeps ranges right at any depth.
    void nested(I a, I b) {
        if (b <= a) return;
        Literal inner{
            c.substr(static_cast<std::size_t>(a), static_cast<std::size_t>(b - a)), b - a, offset + a, out, {}, {}};
        inner.scan();
        inner.pair(true);
        inner.pair(false);
    }

    // Walks the slice once and lets the construct at each trigger say where to go on. The returned
    // position must be greater than i, also when nothing matched, or the loop would not end.
    // Longer triggers are tested first: "![[" before "![", and "[^" and "[[" before a plain "[".
    void scan() {
        I i = 0;
        while (i < n) {
            const char16_t u = c[i], next = i + 1 < n ? c[i + 1] : 0;
            if (u == u'!' && at(u"![[", i))
                i = embed(i);
            else if (u == u'!' && next == u'[')
                i = image(i);
            else if (u == u'#')
                i = tag(i);
            else if (u == u'$')
                i = math(i);
            else if (u == u'%')
                i = comment(i);
            else if (u == u'*' || u == u'=' || u == u'_' || u == u'~')
                i = delimiterRun(i);
            else if (u == u'<')
                i = html(i);
            else if (u == u'[' && next == u'^') {
                // A negative answer means this is no footnote and the bracket may still start a
                // link, as in "[^a](b)".
                const I e = footnote(i);
                i = e >= 0 ? e : link(i);
            } else if (u == u'[' && next == u'[')
                i = wikilink(i);
            else if (u == u'[')
                i = link(i);
            else if (u == u'\\')
                i = escape(i);
            else if (u == u'^' && next == u'[')
                i = inlineFootnote(i);
            else if (u == u'`')
                i = code(i);
            else
                ++i;
        }
    }
    // Skipping both units keeps an escaped character from triggering a construct. Before anything
    // but ASCII punctuation, or at the end, the backslash is ordinary text.
    I escape(I i) {
        if (i == n - 1) return i + 1;
        if (punctuation(c[i + 1])) {
            add(MarkdownSpanKind::plain(Case::escape), r(i, i + 2), r(i + 1, i + 2), {r(i, i + 1)});
            return i + 2;
        }
        return i + 1;
    }
    I code(I i) {
        I e = i;
        while (e < n && c[e] == u'`') ++e;
        // With no closing run of equal length the whole opening run is passed over, so a shorter
        // part of it is not tried as an opener.
        const I close = backtickRun(e, e - i);
        if (close < 0) return e;
        add(MarkdownSpanKind::plain(Case::inlineCode), r(i, close + e - i), r(e, close),
            {r(i, e), r(close, close + e - i)});
        return close + e - i;
    }
    I math(I i) {
        if (i == n - 1 || blank(c[i + 1])) return i + 1;
        if (c[i + 1] == u'$') {
            I e = i;
            while (e < n && c[e] == u'$') ++e;
            // Exactly two dollars open the double form; a longer run is skipped as a whole.
            if (e - i != 2) return e;
            for (I k = i + 2; k + 1 < n; ++k) {
                if (c[k] == u'\n' || c[k] == u'\r') break;
                if (c[k] == u'$' && c[k + 1] == u'$') {
                    bool space = true;
                    for (I m = i + 2; m < k; ++m) space = space && (blank(c[m]) || c[m] == u'\f' || c[m] == u'\v');
                    // Content of nothing but whitespace gives no span, yet both marker pairs are
                    // still consumed.
                    if (!space)
                        add(MarkdownSpanKind::inlineMath(true), r(i, k + 2), r(i + 2, k), {r(i, i + 2), r(k, k + 2)});
                    return k + 2;
                }
            }
            return i + 2;
        }
        // Starting at i + 2 guarantees at least one unit of content.
        for (I k = i + 2; k < n; ++k) {
            if (c[k] == u'\n' || c[k] == u'\r') return i + 1;
            if (c[k] != u'$' || c[k - 1] == u'\\') continue;
            // The first unescaped dollar decides, and the search does not go on past a bad one. In
            // "$5 and $6" the dollar at 7 follows a space, so the one at 0 stays text.
            if (blank(c[k - 1]) || (k + 1 < n && digit(c[k + 1]))) return i + 1;
            add(MarkdownSpanKind::inlineMath(false), r(i, k + 1), r(i + 1, k), {r(i, i + 1), r(k, k + 1)});
            return k + 1;
        }
        return i + 1;
    }
    I embed(I i) {
        const auto close = c.find(u"]]", static_cast<std::size_t>(i + 3));
        if (close == std::u16string_view::npos) return i + 3;
        const I d = static_cast<I>(close);
        I pipe = -1;
        // This walk honours backslashes and may run past the closing brackets, so a pipe found
        // after d is ignored below. In "![[a\|b|c]]" the escaped pipe is passed over and the split
        // falls on the second one.
        for (I k = i + 3; k < n; ++k) {
            if (c[k] == u'\\') {
                ++k;
                continue;
            }
            if (c[k] == u'|') {
                pipe = k;
                break;
            }
        }
        const I targetEnd = pipe < 0 ? d : std::min(pipe, d);
        std::string target = s(i + 3, targetEnd);
        target = std::string(platform::trimming(target, platform::CharacterClass::whitespace));
        // A blank target adds no span but the brackets are consumed, so their inside is not
        // scanned again.
        if (target.empty()) return d + 2;
        add(MarkdownSpanKind::image(target, pipe >= 0 && pipe < d ? s(pipe + 1, d) : ""), r(i, d + 2),
            r(i + 3, targetEnd), {r(i, i + 3), r(d, d + 2)});
        return d + 2;
    }
    // Unlike a link, an image may have an empty text between its brackets, and that text is not
    // scanned for nested constructs.
    I image(I i) {
        const I b = closingBracket(i + 2);
        if (b < 0 || b + 1 >= n || c[b + 1] != u'(') return i + 1;
        const I e = destinationEnd(b + 2);
        if (e < 0) return i + 1;
        const std::string source = MarkdownInlineScanner::imagePath(std::string(
            platform::trimming(MarkdownInlineScanner::unescape(s(b + 2, e)), platform::CharacterClass::whitespace)));
        if (source.empty()) return e + 1;
        add(MarkdownSpanKind::image(source, s(i + 2, b)), r(i, e + 1), r(i + 2, b), {r(i, i + 2), r(b, e + 1)});
        return e + 1;
    }
    I wikilink(I i) {
        const auto found = c.find(u"]]", static_cast<std::size_t>(i + 2));
        if (found == std::u16string_view::npos) return i + 2;
        const I d = static_cast<I>(found);
        if (d == i + 2) return d + 2;
        I pipe = -1;
        // Backslashes have no meaning in this search, unlike in an embed; the first pipe splits.
        for (I k = i + 2; k < d; ++k)
            if (c[k] == u'|') {
                pipe = k;
                break;
            }
        const I te = pipe < 0 ? d : pipe;
        const std::string target(platform::trimming(s(i + 2, te), platform::CharacterClass::whitespace));
        if (target.empty()) return d + 2;
        std::optional<std::string> alias;
        if (pipe >= 0 && pipe + 1 < d) alias = s(pipe + 1, d);
        // With an alias, the content is the alias and the target belongs to the opening marker:
        // "[[a|b]]" has content [4, 5) and opening marker [0, 4). In "[[a|]]" the alias stays
        // unset, the content is "a" and the closing marker covers "|]]".
        const I cs = alias ? pipe + 1 : i + 2, ce = alias ? d : te;
        add(MarkdownSpanKind::wikilink(target, alias), r(i, d + 2), r(cs, ce), {r(i, cs), r(ce, d + 2)});
        return d + 2;
    }
    // Returns the position to go on from, or -1 when the text is no footnote: a blank or "[" in
    // the label, an empty or unclosed label, or a "(" right after it.
    I footnote(I i) {
        I k = i + 2;
        while (k < n && c[k] != u']') {
            if (blank(c[k]) || c[k] == u'[') return -1;
            ++k;
        }
        if (k >= n || k == i + 2 || (k + 1 < n && c[k + 1] == u'(')) return -1;
        bool spaces = true;
        for (I m = 0; m < i; ++m) spaces = spaces && c[m] == u' ';
        // A definition needs the start of the line, with at most three spaces and nothing else
        // before it; otherwise the same text is a reference.
        if (startsLine && i <= 3 && spaces && k + 1 < n && c[k + 1] == u':') {
            I e = n;
            while (e > k + 2 && (c[e - 1] == u'\n' || c[e - 1] == u'\r')) --e;
            I cs = k + 2;
            while (cs < e && (c[cs] == u' ' || c[cs] == u'\t')) ++cs;
            add(MarkdownSpanKind::footnoteDefinition(s(i + 2, k)), r(i, e), r(cs, e), {r(i, k + 2)});
            // Goes on right after the colon although the span reaches to the end, so the
            // definition's text is scanned by this same pass and needs no nested call.
            return k + 2;
        }
        add(MarkdownSpanKind::footnoteReference(s(i + 2, k)), r(i, k + 1), r(i + 2, k), {r(i, i + 2), r(k, k + 1)});
        return k + 1;
    }
    I link(I i) {
        const I b = closingBracket(i + 1);
        if (b < 0 || b == i + 1 || b + 1 >= n || c[b + 1] != u'(') return i + 1;
        const I e = destinationEnd(b + 2);
        if (e < 0) return i + 1;
        std::string destination = s(b + 2, e);
        const std::string_view trimmed = platform::trimming(destination, platform::CharacterClass::whitespace);
        if (trimmed.size() > 1 && trimmed.front() == '<' && trimmed.back() == '>') {
            destination = std::string(trimmed.substr(1, trimmed.size() - 2));
        } else if (destination.size() > 1 && destination.front() == '[' && destination.back() == ')') {
            const auto bracket = destination.find(']');
            // If there is no "]", bracket + 1 wraps to 0 and the test meets the leading "[", so it
            // fails without reading out of range.
            if (bracket + 1 < destination.size() && destination[bracket + 1] == '(' &&
                bracket + 2 <= destination.size() - 1) {
                destination = destination.substr(bracket + 2, destination.size() - 1 - (bracket + 2));
            }
        }
        add(MarkdownSpanKind::link(destination), r(i, e + 1), r(i + 1, b), {r(i, i + 1), r(b, e + 1)});
        nested(i + 1, b);
        return e + 1;
    }
    // Finds the "]" that balances the opening bracket, on the same line. The walk starts on the
    // "[" itself, so the depth is 1 inside the note.
    I inlineFootnote(I i) {
        I depth = 0, close = -1;
        for (I k = i + 1; k < n;) {
            if (c[k] == u'\n' || c[k] == u'\r') break;
            if (c[k] == u'\\') {
                k += 2;
                continue;
            }
            if (c[k] == u'`') {
                I e = k;
                while (e < n && c[e] == u'`') ++e;
                // Brackets inside a code span do not count: "^[a `]` b]" ends at the last bracket.
                // Backticks with no partner are stepped over as text.
                const I other = backtickRun(e, e - k);
                k = other < 0 ? e : other + e - k;
                continue;
            }
            if (c[k] == u'[') ++depth;
            if (c[k] == u']') {
                if (depth == 1) {
                    close = k;
                    break;
                }
                --depth;
            }
            ++k;
        }
        // Rejects an unclosed note and an empty one: "^[]" closes at i + 2.
        if (close < 0 || close <= i + 2) return i + 1;
        add(MarkdownSpanKind::plain(Case::inlineFootnote), r(i, close + 1), r(i + 2, close),
            {r(i, i + 2), r(close, close + 1)});
        nested(i + 2, close);
        return close + 1;
    }
    I comment(I i) {
        if (i + 1 >= n || c[i + 1] != u'%') return i + 1;
        // The first later pair closes the comment, so "%%%%" is a comment with empty content.
        // Without one, both signs are skipped as text.
        const auto found = c.find(u"%%", static_cast<std::size_t>(i + 2));
        if (found == std::u16string_view::npos) return i + 2;
        const I d = static_cast<I>(found);
        add(MarkdownSpanKind::plain(Case::comment), r(i, d + 2), r(i + 2, d), {r(i, i + 2), r(d, d + 2)});
        nested(i + 2, d);
        return d + 2;
    }
    // A tag starts at the slice start or after a blank, a quote or one of the listed opening
    // characters, so "a#b" has none.
    I tag(I i) {
        if (i > 0 && !blank(c[i - 1]) && c[i - 1] != u'"' && c[i - 1] != u'\'' && c[i - 1] != u'(' &&
            c[i - 1] != u'>' && c[i - 1] != u'[' && c[i - 1] != u'{')
            return i + 1;
        I e = i + 1;
        bool word = false;
        while (e < n && (letter(c[e]) || digit(c[e]) || c[e] == u'-' || c[e] == u'/' || c[e] == u'_')) {
            // At least one character must be something other than a digit: "#12" is text, "#1a" is
            // a tag.
            word = word || !digit(c[e]);
            ++e;
        }
        if (!word) return i + 1;
        add(MarkdownSpanKind::tag(s(i + 1, e)), r(i, e), r(i, e), {r(i, i + 1)});
        return e;
    }
    I delimiterRun(I i) {
        I e = i;
        while (e < n && c[e] == c[i]) ++e;
        // A single "=" or "~" is plain text and leaves no run behind.
        if ((c[i] == u'=' || c[i] == u'~') && e - i == 1) return e;
        // The edges of the slice count as blanks, so a run at the start of a link text can open
        // whatever stands before the bracket.
        const char16_t b = i == 0 ? u' ' : c[i - 1], a = e == n ? u' ' : c[e];
        const bool left = !blank(a) && (!punctuation(a) || blank(b) || punctuation(b));
        const bool right = !blank(b) && (!punctuation(b) || blank(a) || punctuation(a));
        Run run{c[i], e - i, e - i, i, left, right, false, false};
        if (c[i] == u'_') {
            // Underscores inside a word neither open nor close: in "a_b" the run is both left and
            // right flanking with no punctuation beside it. A "*" in the same place can do both.
            run.canOpen = left && (!right || punctuation(b));
            run.canClose = right && (!left || punctuation(a));
        }
        const bool both = c[i] == u'_' && left && right;
        // A run with no firm role on the other side may take this one tentatively. In "*a *" the
        // last star has blanks on both sides, so it cannot close firmly but could close, and the
        // tentative pass pairs the two. Underscores flanked on both sides stay excluded.
        run.couldOpen = !both && !run.canClose;
        run.couldClose = !both && !run.canOpen;
        runs.push_back(run);
        return e;
    }
    I html(I i) {
        if (at(u"<!--", i)) {
            // These two short forms are complete comments. They must be tested before the search
            // for "-->", which starts after the opening and would run on to a later one.
            if (at(u"<!-->", i) || at(u"<!--->", i)) {
                const I e = at(u"<!-->", i) ? i + 5 : i + 6;
                add(MarkdownSpanKind::plain(Case::comment), r(i, e), r(i + 4, i + 4), {r(i, e)});
                return e;
            }
            const auto found = c.find(u"-->", static_cast<std::size_t>(i + 4));
            if (found != std::u16string_view::npos) {
                const I d = static_cast<I>(found);
                add(MarkdownSpanKind::plain(Case::comment), r(i, d + 3), r(i + 4, d), {r(i, i + 4), r(d, d + 3)});
                return d + 3;
            }
        }
        // Tags with names and unquoted attributes only: the lines hold no quotes.
        I k = i + 1;
        const bool closing = k < n && c[k] == u'/';
        if (closing) ++k;
        if (k >= n || !letter(c[k])) return i + 1;
        const I ns = k;
        while (k < n && (letter(c[k]) || digit(c[k]) || c[k] == u'-')) ++k;
        std::string name = s(ns, k);
        for (auto& ch : name) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        I end = -1;
        // An attribute needs a blank before it; the flag records whether one was seen since the
        // last name or value.
        bool sawBlank = false;
        while (true) {
            while (k < n && blank(c[k])) {
                ++k;
                sawBlank = true;
            }
            if (k >= n) return i + 1;
            if (c[k] == u'>') {
                end = k + 1;
                break;
            }
            if (c[k] == u'/') {
                if (closing || k + 1 >= n || c[k + 1] != u'>') return i + 1;
                end = k + 2;
                break;
            }
            if (closing || !sawBlank || !(letter(c[k]) || c[k] == u'_' || c[k] == u':')) return i + 1;
            while (k < n &&
                   (letter(c[k]) || digit(c[k]) || c[k] == u'_' || c[k] == u':' || c[k] == u'-' || c[k] == u'.'))
                ++k;
            sawBlank = false;
            while (k < n && blank(c[k])) {
                ++k;
                // Blanks after a name may lead to "=" or to the next attribute, so they count as a
                // separator unless a value follows.
                sawBlank = true;
            }
            if (k < n && c[k] == u'=') {
                ++k;
                while (k < n && blank(c[k])) ++k;
                if (k >= n) return i + 1;
                const I vs = k;
                while (k < n && !blank(c[k]) && c[k] != u'"' && c[k] != u'\'' && c[k] != u'<' && c[k] != u'=' &&
                       c[k] != u'>' && c[k] != u'`')
                    ++k;
                if (k == vs) return i + 1;
                sawBlank = false;
            }
            if (k >= n) return i + 1;
        }
        // A line break has no content, so its range is empty and it is not put on the list of open
        // tags.
        if (name == "br" && !closing) {
            add(MarkdownSpanKind::lineBreak(true), r(i, end), r(end, end), {r(i, end)});
            return end;
        }
        const auto element = MarkdownHTMLStyle::elementNamed(name);
        // An unknown element gives no span, but the tag is skipped whole and its characters
        // trigger nothing.
        if (!element) return end;
        if (!closing) {
            open.push_back({name, i, end});
            return end;
        }
        // The innermost open tag of that name matches, and tags opened after it are dropped with
        // it. In "<b><i></b></i>" the "</b>" discards the open "<i>", so "</i>" finds no partner.
        for (I index = static_cast<I>(open.size()) - 1; index >= 0; --index) {
            if (open[index].name != name) continue;
            // A copy, because the resize below destroys the element.
            const Open tagOpen = open[index];
            open.resize(static_cast<std::size_t>(index));
            if (tagOpen.end < i) {
                add(MarkdownSpanKind::html(MarkdownHTMLStyle{*element, std::nullopt, std::nullopt, std::nullopt}),
                    r(tagOpen.start, end), r(tagOpen.end, i), {r(tagOpen.start, tagOpen.end), r(i, end)});
            }
            break;
        }
        return end;
    }

    // Takes closers from left to right and looks leftwards for the nearest usable opener. The
    // inner loop repeats while the closer has length left, since one run can close several spans.
    void pair(bool firm) {
        for (I ci = 0; ci < static_cast<I>(runs.size()); ++ci) {
            while (true) {
                Run& closer = runs[ci];
                if (closer.length == 0 || !(firm ? closer.canClose : (closer.canClose || closer.couldClose))) break;
                bool paired = false;
                for (I oi = ci - 1; oi >= 0; --oi) {
                    Run& opener = runs[oi];
                    if (opener.length == 0 || opener.ch != closer.ch) continue;
                    // The tentative pass still wants one firm side: an opener that merely could
                    // open needs a closer that can close.
                    if (!(firm ? opener.canOpen : (opener.canOpen || (opener.couldOpen && closer.canClose)))) continue;
                    if (closer.ch == u'*' || closer.ch == u'_') {
                        const bool applies =
                            firm ? (closer.canOpen || opener.canClose)
                                 : ((closer.canOpen && closer.canClose) || (opener.canOpen && opener.canClose));
                        // The multiple-of-three rule uses the original lengths, not what is left.
                        // In "*a**b" the runs are 1 and 2 long and the second can also open, so
                        // the sum of 3 forbids the pair. Two lengths that are both multiples of
                        // three are allowed.
                        if (applies && (opener.original + closer.original) % 3 == 0 &&
                            !(opener.original % 3 == 0 && closer.original % 3 == 0))
                            continue;
                    }
                    // Too few characters left for this marker rules out the opener, and the search
                    // goes on further left.
                    if (!emit(opener, closer, firm ? false : !(opener.canOpen && closer.canClose))) continue;
                    // Runs between the two are used up, so later pairs cannot cross this span.
                    for (I m = oi + 1; m < ci; ++m) runs[m].length = 0;
                    paired = true;
                    break;
                }
                if (!paired) break;
            }
        }
    }
    bool emit(Run& opener, Run& closer, bool tentative) {
        I used = 1;
        MarkdownSpanKind kind = MarkdownSpanKind::plain(Case::emphasis);
        if (closer.ch == u'=') {
            kind = MarkdownSpanKind::highlight(std::nullopt);
            used = 2;
        } else if (closer.ch == u'~') {
            kind = MarkdownSpanKind::plain(Case::strikethrough);
            used = 2;
        } else if (opener.length > 1 && closer.length > 1) {
            kind = MarkdownSpanKind::plain(Case::strong);
            used = 2;
        }
        if (opener.length < used || closer.length < used) return false;
        // The opener gives its last characters and the closer its first, so spans grow outwards.
        // For "***a***" the first call gives strong at [1, 6) and the second emphasis at [0, 7).
        const I u = opener.start + opener.length, s0 = closer.start;
        opener.length -= used;
        closer.length -= used;
        closer.start += used;
        if (s0 <= u) return true;
        add(std::move(kind), r(u - used, s0 + used), r(u, s0), {r(u - used, u), r(s0, s0 + used)}, tentative);
        return true;
    }
};

std::vector<MarkdownSpan> literalSpans(std::u16string_view line) {
    std::vector<MarkdownSpan> out;
    Literal scanner{line, static_cast<I>(line.size()), 0, out, {}, {}};
    scanner.startsLine = true;
    scanner.scan();
    scanner.pair(true);
    scanner.pair(false);
    return out;
}

// Compares both scanners on generated lines and stops at the first difference, printing the line.
// The fixed seed makes a failure repeatable.
TEST(MarkdownInlineScannerOracle, FastScannerEqualsTheLiteralRules) {
    std::mt19937 random(111);
    // Holds neither quotes nor line breaks, which the literal HTML rules depend on. A change here
    // has to keep quotes out or extend those rules.
    static const std::u16string alphabet = u"**__==~~[[]]()!^\\``$$%%<>/-#ab b  |:1";
    static const std::vector<std::u16string> words{u"<b>", u"</b>", u"<!--", u"-->",  u"[^1]",   u"^[",
                                                   u"![[", u"]]",   u"](",   u"<br>", u"<i a=b>"};
    for (int round = 0; round < 100000; ++round) {
        std::u16string line;
        // One round in ten allows up to 200 units, the others up to 48; an appended word may
        // overshoot the length a little.
        const int length = 1 + static_cast<int>(random() % (round % 10 == 0 ? 200 : 48));
        while (static_cast<int>(line.size()) < length) {
            if (random() % 6 == 0)
                line += words[random() % words.size()];
            else
                line += alphabet[random() % alphabet.size()];
        }
        const auto fast = MarkdownInlineScanner::spans(line, platform::wholeRange(line));
        const auto literal = literalSpans(line);
        ASSERT_EQ(testing::spanTexts(fast), testing::spanTexts(literal)) << platform::toUTF8(line);
    }
}

}  // namespace
}  // namespace tovu
