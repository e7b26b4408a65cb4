#include "TovuCore/Notes/NotePreview.h"

#include "TovuCore/Notes/NoteDocument.h"
#include "TovuCore/Notes/NoteText.h"
#include "TovuPlatform/text/Graphemes.h"
#include "TovuPlatform/text/Regex.h"

#include <vector>

namespace tovu::NotePreview {

using namespace note_text;

namespace {

// The length of the line end at `at`, or 0: LF, CR, CR LF, U+0085, U+2028 or U+2029.
std::size_t lineEndLength(std::string_view text, std::size_t at) {
    const char c = text[at];
    if (c == '\n') return 1;
    if (c == '\r') return at + 1 < text.size() && text[at + 1] == '\n' ? 2 : 1;
    if (text.compare(at, 2, "\xC2\x85") == 0) return 2;
    if (text.compare(at, 3, "\xE2\x80\xA8") == 0 || text.compare(at, 3, "\xE2\x80\xA9") == 0) return 3;
    return 0;
}

// Wiki links become their display text, or their target when they have none.
std::string replacingWikilinks(std::string_view text) {
    try {
        const auto regex = platform::Regex::cached(R"(!?\[\[([^\]|]+)(?:\|([^\]]+))?\]\])");
        return regex->replacingMatches(text, [&](const platform::RegexMatch& match) {
            return std::string(match.group(text, 2).value_or(*match.group(text, 1)));
        });
    } catch (const platform::RegexError&) {
        return std::string(text);
    }
}

}  // namespace

std::size_t forEachBlock(std::string_view body, const std::function<bool(const Block&)>& visitor) {
    std::size_t linesRead = 0;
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
        fence.reset();
        collected.clear();
    };

    for (std::size_t start = 0; start < body.size() && !stopped;) {
        std::size_t end = start;
        while (end < body.size() && lineEndLength(body, end) == 0) ++end;
        const std::string_view line = body.substr(start, end - start);
        start = end < body.size() ? end + lineEndLength(body, end) : end;
        ++linesRead;

        if (fence) {
            if (trimWhitespace(line).starts_with(*fence)) {
                handOver();
            } else {
                collected.push_back(line);
            }
        } else if (NoteLinkPreview::fenceLanguage(line)) {
            const std::string_view trimmed = trimWhitespace(line);
            fence = std::string(trimmed.substr(0, trimmed.find_first_not_of("`~")));
        } else {
            stopped = !visitor(Block(line));
        }
    }
    if (!stopped && fence) handOver();
    return linesRead;
}

std::string strippingMarkup(std::string_view line) {
    std::string text(trimWhitespace(line));
    if (text.empty()) return text;
    const char first = text.front();
    if ((first == '`' || first == '~') && matches(R"(^(`{3,}|~{3,})(.*)$)", text)) return {};
    if ((first == '-' || first == '*' || first == '_') && matches(R"(^([-*_])(?:\s*\1){2,}$)", text)) return {};

    text = trimWhitespace(std::string_view(text).substr(std::min(text.find_first_not_of("#>"), text.size())));
    if (text.empty()) return text;
    // Digits of any script can number a list item.
    if (static_cast<unsigned char>(text.front()) >= 0x80 || std::string_view("-+*0123456789").find(text.front()) != std::string_view::npos) {
        text = replacingMatches(R"(^([-+*]|\d+\.)\s+)", text, "");
    }
    if (text.find('[') != std::string::npos) {
        text = replacingMatches(R"(^\[[ xX/-]\]\s*)", text, "");
        text = replacingMatches(R"(!\[([^\]]*)\]\([^)]*\))", text, "$1");
        text = replacingMatches(R"(\[([^\]]+)\]\([^)]*\))", text, "$1");
        text = replacingMatches(R"(!\[\[[^\]|]*\|\d+(x\d+)?\]\])", text, "");
        text = replacingMatches(R"(!\[\[[^\]|]*\|([^\]]+)\]\])", text, "$1");
        text = replacingMatches(R"(!\[\[[^\]]*\]\])", text, "");
        text = replacingWikilinks(text);
    }
    for (std::string_view mark : {"**", "~~", "==", "`", "*"}) text = replacingAll(text, mark, "");
    if (text.find('_') != std::string::npos) {
        text = replacingMatches(R"((?<![\p{L}\p{N}])_|_(?![\p{L}\p{N}]))", text, "");
    }
    if (text.find('\\') != std::string::npos) {
        // The "[" inside the set is escaped: ICU would read a bare one as the start of a nested
        // set and refuse the pattern, and escapes would never resolve.
        text = replacingMatches(R"(\\([\\`*_\[\]{}()#+\-.!~=>|]))", text, "$1");
    }
    return std::string(trimWhitespace(text));
}

Preview previewText(std::string_view body, std::size_t limit) {
    std::vector<std::string> pieces;
    std::size_t length = 0;
    const std::size_t linesRead = forEachBlock(body, [&](const Block& block) {
        std::string piece = std::holds_alternative<NoteLinkPreview>(block) ? std::get<NoteLinkPreview>(block).text()
                                                                          : strippingMarkup(std::get<std::string_view>(block));
        if (piece.empty()) return true;
        length += platform::graphemeCount(piece) + 1;
        pieces.push_back(std::move(piece));
        return length < limit;
    });
    std::string text = joined(pieces, " ");
    const std::string_view cut = platform::graphemePrefix(text, limit);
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
        return strippingMarkup(std::get<std::string_view>(block)).empty();
    });
    return found;
}

std::optional<NoteLinkPreview> leadingLinkOfNote(std::string_view note) { return leadingLink(NoteDocument::split(note).body); }

}  // namespace tovu::NotePreview
