/*
 * Turns a short piece of inline Markdown into UTF-16 text plus runs that record which elements
 * cover which stretch. attributed() returns text without markup characters at once; other text
 * passes through the note rewrites and then parseInline(), which wraps each line in guard
 * characters, lets cmark build a tree and has a Walker flatten it while taking the guards out
 * again. commonMarkInline() shares that parse but skips the rewrites. The result keeps no pointer
 * into the tree, so withoutLinks() and html() work from text and runs alone.
 */
#include "TovuMarkdown/Document/MarkdownInlineText.h"

#include "TovuPlatform/text/CharacterClasses.h"
#include "TovuPlatform/text/Graphemes.h"
#include "TovuPlatform/text/Regex.h"
#include "TovuPlatform/text/Utf.h"

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm-extension_api.h>
#include <cmark-gfm.h>

#include <algorithm>
#include <cctype>
#include <mutex>

namespace tovu {
namespace {

using platform::CharacterClass;
using Kind = MarkdownAttributedText::Intent::Kind;

// Text with none of these bytes skips rewriting and parsing altogether, so syntax added later must
// contain one of them or be added here. "%" and "=" serve the note's own "%%" and "==".
constexpr std::string_view markupCharacters = "*_`[~<\\&%=";
// A no-break space is no blank to cmark's block parser, so it survives at a line's edge. Beside a
// delimiter it still counts as Unicode whitespace, so "*a*" at the start of a line opens emphasis
// as usual.
constexpr char16_t guard = u'\u00A0';

// A rewriting expression that cannot be built, or that runs out of time, skips its step.
std::shared_ptr<const platform::Regex> expression(std::string_view pattern, bool caseInsensitive = false) {
    try {
        platform::RegexOptions options;
        options.caseInsensitive = caseInsensitive;
        options.timeLimit = std::chrono::milliseconds(250);
        return platform::Regex::cached(pattern, options);
    } catch (const platform::RegexError&) {
        return nullptr;
    }
}

// Covers an expression that fails while it runs, where expression() covers one that fails to
// build. The step's input comes back unchanged, so earlier rewrites are kept.
template <typename Step>
std::string guarded(const std::string& text, Step step) {
    try {
        return step();
    } catch (const platform::RegexError&) {
        return text;
    }
}

std::string trimmedHorizontal(std::string_view text) {
    return std::string(platform::trimming(text, CharacterClass::whitespace));
}

// Every ASCII punctuation character gets a backslash, so the shown text of a wiki link reads literally.
std::string escaped(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        // The four ranges are the characters CommonMark lets a backslash escape: "a*b" becomes
        // "a\*b". Bytes of multi-byte characters lie outside them and are copied as they are.
        const bool punctuation = (c >= 0x21 && c <= 0x2F) || (c >= 0x3A && c <= 0x40) || (c >= 0x5B && c <= 0x60) ||
                                 (c >= 0x7B && c <= 0x7E);
        // A character is one scalar only when no combining mark follows; a mark after it would
        // make a cluster that is not ASCII.
        if (punctuation && platform::isGraphemeBoundary(text, i + 1)) out.push_back('\\');
        out.push_back(text[i]);
    }
    return out;
}

// Flattens one parsed document: text is appended in reading order, and each styled stretch takes a
// copy of the elements open at that moment.
class Walker {
public:
    MarkdownAttributedText result;

    void walk(cmark_node* root) {
        cmark_iter* iterator = cmark_iter_new(root);
        cmark_event_type event;
        skipGuard = true;
        while ((event = cmark_iter_next(iterator)) != CMARK_EVENT_DONE) {
            cmark_node* node = cmark_iter_get_node(iterator);
            const auto type = cmark_node_get_type(node);
            const bool entering = event == CMARK_EVENT_ENTER;
            // Leaf nodes yield an enter event but no exit event, so text, code and breaks are
            // appended once. Inline HTML that the rewrites left in shows as its own source.
            if (type == CMARK_NODE_TEXT || type == CMARK_NODE_HTML_INLINE) {
                append(platform::toUTF16(cmark_node_get_literal(node)));
            } else if (type == CMARK_NODE_CODE) {
                stack.push_back({Kind::code, nextId++, {}});
                std::u16string literal = platform::toUTF16(cmark_node_get_literal(node));
                // A code span over a line break: the guards around the break and the space it
                // became stand for the break.
                const std::u16string boundary = {guard, u' ', guard};
                // For a code span holding "a", a line break and "b", cmark gives "a", guard,
                // space, guard, "b". The three middle units become one line break, and the search
                // resumes behind it.
                for (auto at = literal.find(boundary); at != std::u16string::npos;
                     at = literal.find(boundary, at + 1)) {
                    literal.replace(at, 3, u"\n");
                }
                append(literal);
                stack.pop_back();
            } else if (type == CMARK_NODE_SOFTBREAK || type == CMARK_NODE_LINEBREAK) {
                // The order matters: the guard must go while it is still the last unit, and
                // skipGuard must be set after the append, which would clear it.
                dropTrailingGuard();
                append(u"\n");
                skipGuard = true;
            } else if (type == CMARK_NODE_EMPH || type == CMARK_NODE_STRONG || type == CMARK_NODE_LINK ||
                       (type != CMARK_NODE_IMAGE &&
                        std::string_view(cmark_node_get_type_string(node)) == "strikethrough")) {
                if (entering) {
                    // Strikethrough is what remains here; its node type is registered at run time,
                    // so the test above goes by name. An image enters no branch, but its alt text
                    // still arrives as text nodes.
                    const Kind kind = type == CMARK_NODE_EMPH     ? Kind::emphasis
                                      : type == CMARK_NODE_STRONG ? Kind::strong
                                      : type == CMARK_NODE_LINK   ? Kind::link
                                                                  : Kind::strikethrough;
                    std::string destination;
                    if (kind == Kind::link && cmark_node_get_url(node)) destination = cmark_node_get_url(node);
                    // A fresh id for each element keeps "[a](u)[b](u)" as two runs, since the two
                    // link intents would otherwise compare equal.
                    stack.push_back({kind, nextId++, destination});
                } else if (!stack.empty()) {
                    stack.pop_back();
                }
            }
        }
        cmark_iter_free(iterator);
        // No break follows the last line, so its closing guard is removed here.
        dropTrailingGuard();
    }

private:
    // Elements open at the current node, outermost first.
    std::vector<MarkdownAttributedText::Intent> stack;
    int nextId = 1;
    // True while the next text to arrive begins a line and so starts with that line's guard.
    bool skipGuard = false;

    // Adds text under the current stack. Empty input leaves skipGuard set, and a lone opening
    // guard adds nothing, so no run of length zero arises. Text outside every element gets no run.
    void append(std::u16string_view units) {
        if (skipGuard && !units.empty()) {
            if (units.front() == guard) units.remove_prefix(1);
            skipGuard = false;
        }
        if (units.empty()) return;
        const auto start = static_cast<int64_t>(result.text.size());
        result.text += units;
        if (stack.empty()) return;
        auto& runs = result.runs;
        // Neighbouring pieces under the same stack share one run: in "*a", line break, "b*" the
        // run grows from 1 to 2 with the break and to 3 with "b".
        if (!runs.empty() && runs.back().range.end() == start && runs.back().intents == stack) {
            runs.back().range.length += static_cast<int64_t>(units.size());
        } else {
            runs.push_back({{start, static_cast<int64_t>(units.size())}, stack});
        }
    }

    // Takes one guard off the end and shortens the last run if it reached over it. A run that held
    // nothing but the guard is removed, as after the code span in "*`a`", line break, "b*".
    void dropTrailingGuard() {
        if (result.text.empty() || result.text.back() != guard) return;
        result.text.pop_back();
        const auto end = static_cast<int64_t>(result.text.size());
        auto& runs = result.runs;
        if (!runs.empty() && runs.back().range.end() > end) {
            runs.back().range.length = end - runs.back().range.location;
            if (runs.back().range.length <= 0) runs.pop_back();
        }
    }
};

// Reads the text as a single paragraph and frees all cmark objects before returning.
std::optional<MarkdownAttributedText> parseInline(const std::string& text) {
    static std::once_flag registered;
    std::call_once(registered, [] { cmark_gfm_core_extensions_ensure_registered(); });
    // Each line between guards: no block construct can start and no blank is stripped.
    std::string wrapped;
    std::size_t start = 0;
    while (true) {
        const auto end = text.find('\n', start);
        // An empty line becomes two guards and so is not blank to cmark, which would otherwise
        // split the paragraph there. A leading "#" or "-" no longer stands first on its line and
        // stays text.
        wrapped += "\u00A0";
        wrapped.append(text, start, end == std::string::npos ? std::string::npos : end - start);
        wrapped += "\u00A0";
        if (end == std::string::npos) break;
        wrapped += "\n";
        start = end + 1;
    }
    cmark_parser* parser = cmark_parser_new(CMARK_OPT_DEFAULT);
    // The extension must be attached before the text is fed. Without it "~~" stays literal.
    if (cmark_syntax_extension* strikethrough = cmark_find_syntax_extension("strikethrough")) {
        cmark_parser_attach_syntax_extension(parser, strikethrough);
    }
    cmark_parser_feed(parser, wrapped.data(), wrapped.size());
    cmark_node* document = cmark_parser_finish(parser);
    std::optional<MarkdownAttributedText> result;
    // The finished tree belongs to the caller, so it is freed apart from the parser, after the
    // walker has copied what it needs.
    if (document) {
        Walker walker;
        walker.walk(document);
        result = std::move(walker.result);
        cmark_node_free(document);
    }
    cmark_parser_free(parser);
    return result;
}

}  // namespace

bool MarkdownAttributedText::Run::has(Intent::Kind kind) const {
    return std::any_of(intents.begin(), intents.end(), [&](const Intent& intent) { return intent.kind == kind; });
}

// Looks from the innermost intent outwards. A link without an address gives an empty string, which
// differs from no link at all.
std::optional<std::string> MarkdownAttributedText::Run::link() const {
    for (auto it = intents.rbegin(); it != intents.rend(); ++it) {
        if (it->kind == Intent::Kind::link) return it->destination;
    }
    return std::nullopt;
}

std::string MarkdownAttributedText::plain() const { return platform::toUTF8(text); }

MarkdownAttributedText MarkdownAttributedText::withoutLinks() const {
    MarkdownAttributedText copy{text, {}};
    for (auto run : runs) {
        std::erase_if(run.intents, [](const Intent& intent) { return intent.kind == Intent::Kind::link; });
        if (run.intents.empty()) continue;
        // Removing a link can leave two runs that touch and carry the same intents. "*a [b](u) c*"
        // has runs of 2, 1 and 2 units, which join into one of 5.
        if (!copy.runs.empty() && copy.runs.back().range.end() == run.range.location &&
            copy.runs.back().intents == run.intents) {
            copy.runs.back().range.length += run.range.length;
        } else {
            copy.runs.push_back(std::move(run));
        }
    }
    return copy;
}

// An address as HTML renderers write it into href: URL characters kept, "&" and "'" as
// entities, every other byte percent-encoded.
std::string escapedHref(std::string_view url) {
    // "%" is kept, so an address that is already percent-encoded is not encoded twice. A space,
    // byte 0x20, becomes "%20".
    static constexpr std::string_view safe = "!*(),%#@?=;:/+$~-_.";
    std::string out;
    for (const char c : url) {
        const auto byte = static_cast<unsigned char>(c);
        // isalnum is undefined for negative values, hence the unsigned byte.
        if (std::isalnum(byte) || safe.find(c) != std::string_view::npos) {
            out.push_back(c);
        } else if (c == '&') {
            out += "&amp;";
        } else if (c == '\'') {
            out += "&#x27;";
        } else {
            static constexpr char hex[] = "0123456789ABCDEF";
            out += {'%', hex[byte >> 4], hex[byte & 15]};
        }
    }
    return out;
}

std::string MarkdownAttributedText::html() const {
    const auto escape = [](std::u16string_view units) {
        std::string out;
        for (char c : platform::toUTF8(units)) {
            if (c == '<')
                out += "&lt;";
            else if (c == '>')
                out += "&gt;";
            else if (c == '&')
                out += "&amp;";
            else if (c == '"')
                out += "&quot;";
            else
                out.push_back(c);
        }
        return out;
    };
    const auto open = [&](const Intent& intent) -> std::string {
        switch (intent.kind) {
            case Intent::Kind::emphasis:
                return "<em>";
            case Intent::Kind::strong:
                return "<strong>";
            case Intent::Kind::code:
                return "<code>";
            case Intent::Kind::strikethrough:
                return "<del>";
            case Intent::Kind::link:
                return "<a href=\"" + escapedHref(intent.destination) + "\">";
        }
        return {};
    };
    const auto close = [](const Intent& intent) -> std::string {
        // Indexed by Kind, so the tags must stay in the order of that enum.
        static constexpr const char* tags[] = {"</em>", "</strong>", "</code>", "</del>", "</a>"};
        return tags[static_cast<int>(intent.kind)];
    };
    std::string out;
    std::vector<Intent> current;
    int64_t position = 0;
    // Closes and opens just what differs between two stacks. Going from emphasis and strong to the
    // same emphasis and code keeps the emphasis open, closes strong and opens code. Ids take part
    // in the comparison, so neighbouring links are closed and reopened.
    const auto moveTo = [&](const std::vector<Intent>& next) {
        std::size_t common = 0;
        while (common < current.size() && common < next.size() && current[common] == next[common]) ++common;
        while (current.size() > common) {
            out += close(current.back());
            current.pop_back();
        }
        for (std::size_t i = common; i < next.size(); ++i) {
            out += open(next[i]);
            current.push_back(next[i]);
        }
    };
    for (const auto& run : runs) {
        // Text between runs carries no intent, so all open elements are closed before it is
        // written.
        if (run.range.location > position) {
            moveTo({});
            out += escape(std::u16string_view(text).substr(static_cast<std::size_t>(position),
                                                           static_cast<std::size_t>(run.range.location - position)));
        }
        moveTo(run.intents);
        out += escape(platform::substring(text, run.range));
        position = run.range.end();
    }
    moveTo({});
    // The start is capped at the text's size because substr throws when it begins past the end.
    out += escape(std::u16string_view(text).substr(
        static_cast<std::size_t>(std::min<int64_t>(position, static_cast<int64_t>(text.size())))));
    return out;
}

std::string MarkdownInlineText::replacingObsidianSyntax(std::string_view input) {
    std::string text(input);
    if (text.find("%%") != std::string::npos || text.find("<!--") != std::string::npos) {
        // Comments go first, so tags and highlights inside them vanish too. The blanks before a
        // comment go with it: "a %%x%% b" becomes "a b".
        if (const auto comment = expression("[ \\t]*(?:%%.*?%%|<!--.*?-->)")) {
            const std::string replaced = guarded(text, [&] { return comment->replacingAll(text, ""); });
            // Outer blanks are trimmed only when a comment was really removed; other text keeps
            // them.
            if (replaced != text) text = trimmedHorizontal(replaced);
        }
    }
    if (text.find('<') != std::string::npos) {
        if (const auto lineBreak = expression("<br\\s*/?>", true)) {
            text = guarded(text, [&] { return lineBreak->replacingAll(text, " "); });
        }
        // A name must be followed by whitespace or the closing bracket, so "<best>" is not taken
        // for "b". Only the tag goes, its content stays.
        if (const auto tag = expression(
                "</?(?:u|ins|s|del|strike|sup|sub|mark|b|strong|i|em|kbd|small|span|font|a)(?:\\s[^<>]*)?>", true)) {
            text = guarded(text, [&] { return tag->replacingAll(text, ""); });
        }
    }
    if (text.find("==") != std::string::npos) {
        // The text must touch both markers, so "a == b == c" is left alone.
        if (const auto highlight = expression(
                "==[\\x{1F534}\\x{1F535}\\x{1F7E0}-\\x{1F7E3}\\x{1F7E5}-\\x{1F7EA}]?(?=\\S)(.+?)(?<=\\S)==")) {
            text = guarded(text, [&] { return highlight->replacingAll(text, "$1"); });
        }
    }
    return text;
}

std::string MarkdownInlineText::replacingWikilinks(std::string_view input) {
    std::string text(input);
    if (text.find("[[") == std::string::npos) return text;
    const auto wikilink = expression("!?\\[\\[([^\\]\\n]+)\\]\\]");
    if (!wikilink) return text;
    return guarded(text, [&] {
        return wikilink->replacingMatches(text, [&](const platform::RegexMatch& match) {
            // Group 1 is not optional, so each match has it.
            const std::string_view inner = *match.group(text, 1);
            // The first bar splits: "[[Note|a|b]]" shows "a|b", and "[[Note#Part]]" without a bar
            // shows everything.
            const auto bar = inner.find('|');
            const std::string_view shown = bar == std::string_view::npos ? inner : inner.substr(bar + 1);
            return escaped(trimmedHorizontal(shown));
        });
    });
}

MarkdownAttributedText MarkdownInlineText::attributed(std::string_view text) {
    const auto plainText = [&] { return MarkdownAttributedText{platform::toUTF16(text), {}}; };
    if (text.find_first_of(markupCharacters) == std::string_view::npos) return plainText();
    // Wiki links come second because their output is escaped; a highlight inside a shown name
    // would no longer be recognised after that.
    const std::string rewritten = replacingWikilinks(replacingObsidianSyntax(text));
    auto parsed = parseInline(rewritten);
    // Text that rewrites to nothing, such as "%%x%%" alone, is shown as written instead of empty.
    if (!parsed || parsed->text.empty()) return plainText();
    return std::move(*parsed);
}

std::optional<MarkdownAttributedText> MarkdownInlineText::commonMarkInline(std::string_view text) {
    if (text.find_first_of(markupCharacters) == std::string_view::npos)
        return MarkdownAttributedText{platform::toUTF16(text), {}};
    // An empty reading is returned as it is: "![](u)" gives empty text here, while attributed()
    // falls back to the source.
    return parseInline(std::string(text));
}

std::string MarkdownInlineText::plain(std::string_view text) { return attributed(text).plain(); }

}  // namespace tovu
