/*
 * Cuts a note body into lines and link cards, reduces each line to plain text and joins the pieces
 * into a short preview. The block walk drives the rest: the preview builder and the search for an
 * opening card are visitors that end it by answering false. Each line is stripped by itself, so
 * the only state that spans lines is an open card fence. The compiled patterns are shared by all
 * calls.
 */
#include "TovuCore/Notes/NotePreview.h"

#include "TovuCore/Notes/NoteDocument.h"
#include "TovuCore/Notes/NoteText.h"
#include "TovuPlatform/text/Graphemes.h"
#include "TovuPlatform/text/Regex.h"
#include "TovuPlatform/text/Utf.h"

#include <memory>
#include <vector>

namespace tovu::NotePreview {

using namespace note_text;

namespace {

// The length of the line end at `at`, or 0: LF, CR, CR LF, U+0085, U+2028 or U+2029.
std::size_t lineEndLength(std::string_view text, std::size_t at) {
    // `at` must lie inside the text, since the byte there is read unchecked. The result is a byte
    // count, so U+0085 gives 2 and U+2028 gives 3.
    const char c = text[at];
    if (c == '\n') return 1;
    if (c == '\r') return at + 1 < text.size() && text[at + 1] == '\n' ? 2 : 1;
    // The multi-byte line ends begin with one of these two lead bytes, so other bytes leave before
    // the longer comparisons.
    if (c != '\xC2' && c != '\xE2') return 0;
    if (text.compare(at, 2, "\xC2\x85") == 0) return 2;
    if (text.compare(at, 3, "\xE2\x80\xA8") == 0 || text.compare(at, 3, "\xE2\x80\xA9") == 0) return 3;
    return 0;
}

// The patterns of markup stripping, compiled once. Stripping runs on UTF-16 so that the line is
// converted once, not once per pattern.
struct MarkupPatterns {
    std::shared_ptr<const platform::Regex> fence = compiled(R"(^(`{3,}|~{3,})(.*)$)");
    // The back reference demands the same mark throughout, at least three times: "* * *" is a
    // rule, "*-*" and "--" are not.
    std::shared_ptr<const platform::Regex> rule = compiled(R"(^([-*_])(?:\s*\1){2,}$)");
    // White space must follow the marker, so "3.14" and "-5" keep their digits and sign.
    std::shared_ptr<const platform::Regex> listMarker = compiled(R"(^([-+*]|\d+\.)\s+)");
    std::shared_ptr<const platform::Regex> taskBox = compiled(R"(^\[[ xX/-]\]\s*)");
    std::shared_ptr<const platform::Regex> image = compiled(R"(!\[([^\]]*)\]\([^)]*\))");
    std::shared_ptr<const platform::Regex> link = compiled(R"(\[([^\]]+)\]\([^)]*\))");
    // A label of digits alone is a size, as in "![[a.png|300]]" or "![[a.png|300x200]]", not a
    // title.
    std::shared_ptr<const platform::Regex> sizedEmbed = compiled(R"(!\[\[[^\]|]*\|\d+(x\d+)?\]\])");
    std::shared_ptr<const platform::Regex> titledEmbed = compiled(R"(!\[\[[^\]|]*\|([^\]]+)\]\])");
    std::shared_ptr<const platform::Regex> embed = compiled(R"(!\[\[[^\]]*\]\])");
    std::shared_ptr<const platform::Regex> wikilink = compiled(R"(!?\[\[([^\]|]+)(?:\|([^\]]+))?\]\])");
    // Matches an underscore that lacks a letter or digit on at least one side: "_word_" loses
    // both, "snake_case" keeps its own.
    std::shared_ptr<const platform::Regex> looseUnderscore = compiled(R"((?<![\p{L}\p{N}])_|_(?![\p{L}\p{N}]))");
    // The "[" inside the set is escaped: ICU would read a bare one as the start of a nested set
    // and refuse the pattern, and escapes would never resolve.
    std::shared_ptr<const platform::Regex> escape = compiled(R"(\\([\\`*_\[\]{}()#+\-.!~=>|]))");

    static std::shared_ptr<const platform::Regex> compiled(std::string_view pattern) {
        return platform::Regex::cached(pattern);
    }
};

const MarkupPatterns& patterns() {
    // The object is never destroyed, so a call made while the process exits still finds the
    // patterns. The first call compiles them, and the language makes that initialization
    // thread-safe.
    static const MarkupPatterns& shared = *new MarkupPatterns();
    return shared;
}

// A search that fails counts as no match, so the line is kept as text.
bool found(const std::shared_ptr<const platform::Regex>& regex, std::u16string_view text) {
    try {
        return regex->firstMatch(text).has_value();
    } catch (const platform::RegexError&) {
        return false;
    }
}

// Every match replaced; a search that runs past its time limit leaves the text as it was.
void replace(std::u16string& text, const std::shared_ptr<const platform::Regex>& regex,
             std::u16string_view replacement) {
    try {
        text = regex->replacingAll(text, replacement);
    } catch (const platform::RegexError&) {
    }
}

// Wiki links become their display text, or their target when they have none.
void replaceWikilinks(std::u16string& text) {
    try {
        const std::u16string_view source = text;
        // `source` views the buffer of `text`, which stays unchanged until the assignment, after
        // the last callback. Group 1 takes part in every match, so it can be dereferenced even
        // when group 2 supplies the text.
        text = patterns().wikilink->replacingMatches(source, [&](const platform::RegexMatch& match) {
            return std::u16string(match.group(source, 2).value_or(*match.group(source, 1)));
        });
    } catch (const platform::RegexError&) {
    }
}

// The search resumes at the cut, because the text behind it has moved up: "****" loses both pairs.
void removeAll(std::u16string& text, std::u16string_view mark) {
    for (std::size_t at = text.find(mark); at != std::u16string::npos; at = text.find(mark, at))
        text.erase(at, mark.size());
}

}  // namespace

std::size_t forEachBlock(std::string_view body, const std::function<bool(const Block&)>& visitor) {
    std::size_t linesRead = 0;
    // The run of marks that opened the current card fence, absent outside one. While it is set,
    // lines are collected instead of handed over.
    std::optional<std::string> fence;
    std::vector<std::string_view> collected;
    bool stopped = false;

    // A card block when the fence reads as a card, else its lines as text, one by one.
    const auto handOver = [&] {
        if (auto card = NoteLinkPreview::parse(collected)) {
            stopped = !visitor(Block(std::move(*card)));
        } else {
            for (std::string_view line : collected) {
                if (!visitor(Block(line))) {
                    stopped = true;
                    break;
                }
            }
        }
        // Both must be emptied here, or the lines after the closing fence would be collected into
        // the same card.
        fence.reset();
        collected.clear();
    };

    for (std::size_t start = 0; start < body.size() && !stopped;) {
        std::size_t end = start;
        while (end < body.size() && lineEndLength(body, end) == 0) ++end;
        const std::string_view line = body.substr(start, end - start);
        // CR LF is skipped as a unit, so it adds no blank line. A line end that closes the body
        // starts no further line: "a\n" is one line.
        start = end < body.size() ? end + lineEndLength(body, end) : end;
        ++linesRead;

        if (fence) {
            // A longer run closes the fence too. The opening and closing lines reach neither the
            // card parser nor the visitor, though both count as read.
            if (trimWhitespace(line).starts_with(*fence)) {
                handOver();
            } else {
                collected.push_back(line);
            }
        } else if (NoteLinkPreview::fenceLanguage(line)) {
            const std::string_view trimmed = trimWhitespace(line);
            // Keeps only the leading marks, dropping the language word after them.
            fence = std::string(trimmed.substr(0, trimmed.find_first_not_of("`~")));
        } else {
            stopped = !visitor(Block(line));
        }
    }
    // A fence still open at the end of the body is handed over here, or its lines would be lost.
    if (!stopped && fence) handOver();
    return linesRead;
}

// Answers "" for a line with nothing to show, which the visitors below rely on to skip it. The
// order of the steps matters, as several patterns would match inside the markup of others.
std::string strippingMarkup(std::string_view line) {
    const std::string_view trimmed = trimWhitespace(line);
    if (trimmed.empty()) return {};
    const MarkupPatterns& markup = patterns();
    std::u16string text = platform::toUTF16(trimmed);
    const char16_t first = text.front();
    // The first character is tested beforehand so that ordinary lines skip both searches.
    if ((first == u'`' || first == u'~') && found(markup.fence, text)) return {};
    if ((first == u'-' || first == u'*' || first == u'_') && found(markup.rule, text)) return {};

    text.erase(0, std::min(text.find_first_not_of(u"#>"), text.size()));
    text = trimWhitespace(std::u16string_view(text));
    if (text.empty()) return {};
    // Digits of any script can number a list item.
    if (text.front() >= 0x80 || std::u16string_view(u"-+*0123456789").find(text.front()) != std::u16string_view::npos) {
        replace(text, markup.listMarker, u"");
    }
    if (text.find(u'[') != std::u16string::npos) {
        // The pattern is anchored to the start, so the list marker must be gone first: "- [x] Buy
        // milk" becomes "[x] Buy milk", then "Buy milk".
        replace(text, markup.taskBox, u"");
        if (text.find(u"](") != std::u16string::npos) {
            // Images go before links, whose pattern would match the rest of "![alt](url)" and
            // leave "!alt".
            replace(text, markup.image, u"$1");
            replace(text, markup.link, u"$1");
        }
        if (text.find(u"![[") != std::u16string::npos) {
            // From the narrowest pattern to the widest: a size would otherwise show as a title,
            // and the last pattern removes whatever embeds remain. All three precede the wiki
            // links, whose optional "!" would turn "![[a.png]]" into "a.png".
            replace(text, markup.sizedEmbed, u"");
            replace(text, markup.titledEmbed, u"$1");
            replace(text, markup.embed, u"");
        }
        if (text.find(u"[[") != std::u16string::npos) replaceWikilinks(text);
    }
    for (std::u16string_view mark : {u"**", u"~~", u"==", u"`", u"*"}) removeAll(text, mark);
    if (text.find(u'_') != std::u16string::npos) replace(text, markup.looseUnderscore, u"");
    // Escapes resolve after the heading marks are stripped, so "\# Plain" ends as "# Plain" with
    // its "#" kept.
    if (text.find(u'\\') != std::u16string::npos) replace(text, markup.escape, u"$1");
    return platform::toUTF8(trimWhitespace(std::u16string_view(text)));
}

Preview previewText(std::string_view body, std::size_t limit) {
    std::vector<std::string> pieces;
    std::size_t length = 0;
    const std::size_t linesRead = forEachBlock(body, [&](const Block& block) {
        std::string piece = std::holds_alternative<NoteLinkPreview>(block)
                                ? std::get<NoteLinkPreview>(block).text()
                                : strippingMarkup(std::get<std::string_view>(block));
        if (piece.empty()) return true;
        // Counts user-perceived characters plus the joining space. With a limit of 240, pieces of
        // 100 and 150 give 101 + 151 = 252, which ends the reading; the joined 251 are then cut to
        // 240.
        length += platform::graphemeCount(piece) + 1;
        pieces.push_back(std::move(piece));
        return length < limit;
    });
    std::string text = joined(pieces, " ");
    const std::string_view cut = platform::graphemePrefix(text, limit);
    // `cut` views `text`, so the new string is built before the assignment replaces it. Trimming
    // keeps a space from standing before the ellipsis, which comes on top of the limit.
    if (cut.size() < text.size()) text = std::string(trimWhitespace(cut)) + "\u2026";
    return {std::move(text), linesRead};
}

std::string text(std::string_view note, std::size_t limit) {
    return previewText(NoteDocument::split(note).body, limit).text;
}

std::optional<NoteLinkPreview> leadingLink(std::string_view body) {
    std::optional<NoteLinkPreview> found;
    forEachBlock(body, [&](const Block& block) {
        if (const auto* card = std::get_if<NoteLinkPreview>(&block)) {
            found = *card;
            return false;
        }
        // Reading goes on while lines strip to nothing, so blank lines, rules and untitled embeds
        // may stand above the card. The first visible text ends the search without a result.
        return strippingMarkup(std::get<std::string_view>(block)).empty();
    });
    return found;
}

std::optional<NoteLinkPreview> leadingLinkOfNote(std::string_view note) {
    return leadingLink(NoteDocument::split(note).body);
}

}  // namespace tovu::NotePreview
