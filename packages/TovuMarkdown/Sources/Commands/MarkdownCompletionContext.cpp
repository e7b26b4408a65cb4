/*
 * Finds the completion trigger behind a caret by walking backwards over code units until one
 * settles or rules out the match. match() checks the selection, takes the caret's line and asks
 * one matcher after another; the first result wins. The matchers share no state and index the text
 * unchecked, so they rely on match() having bounded the caret and on their loops staying inside
 * the line.
 */
#include "TovuMarkdown/Commands/MarkdownCompletionContext.h"

#include "TovuMarkdown/Document/MarkdownDocumentParser.h"
#include "TovuMarkdown/Document/MarkdownReminder.h"
#include "TovuPlatform/text/Utf.h"

#include <algorithm>

namespace tovu {

namespace {

using Match = MarkdownCompletionContext::Match;
using Kind = MarkdownCompletionContext::Kind;

bool isBlankOrBreak(char16_t unit) { return unit == u' ' || unit == u'\t' || unit == u'\n' || unit == u'\r'; }
bool isASCIILetter(char16_t unit) { return (unit >= u'a' && unit <= u'z') || (unit >= u'A' && unit <= u'Z'); }
bool isASCIIDigit(char16_t unit) { return unit >= u'0' && unit <= u'9'; }

// The query starts at queryStart but the replaced range at start: for "@fri" with the caret at 4,
// start 0 and queryStart 1 give the query "fri" and a range of 4 units, so the @ is replaced too.
Match made(Kind kind, std::u16string_view text, int64_t start, int64_t queryStart, int64_t caret) {
    return {
        kind,
        std::u16string(text.substr(static_cast<std::size_t>(queryStart), static_cast<std::size_t>(caret - queryStart))),
        {start, caret - start}};
}

std::optional<Match> wikilinkMatch(std::u16string_view text, Utf16Range line, int64_t caret) {
    // Stopping one unit after the line start keeps i - 1 inside the line. In "[[ab" with the caret
    // at 4, the range is 2 to 4, so the brackets stay.
    for (int64_t i = caret - 1; i >= line.location + 1; --i) {
        const char16_t unit = text[static_cast<std::size_t>(i)];
        if (unit == u']') return std::nullopt;
        if (unit == u'[') {
            if (text[static_cast<std::size_t>(i - 1)] != u'[') return std::nullopt;
            return made(Kind::wikilink, text, i + 1, i + 1, caret);
        }
    }
    return std::nullopt;
}

std::optional<Match> reminderMatch(std::u16string_view text, Utf16Range line, int64_t caret) {
    // Room for the @ and 40 units after it: with the caret at 100, an @ at 59 is still found.
    const int64_t lower = std::max(line.location, caret - 41);
    for (int64_t i = caret - 1; i >= lower; --i) {
        const char16_t unit = text[static_cast<std::size_t>(i)];
        if (isASCIIDigit(unit) || isASCIILetter(unit) || unit == u':' || unit == u',' || unit == u'-' || unit == u'/')
            continue;
        if (unit == u' ') {
            // Two spaces in a row end the reminder; a single one, even right before the caret,
            // does not.
            if (i + 1 < caret && text[static_cast<std::size_t>(i + 1)] == u' ') return std::nullopt;
            continue;
        }
        if (unit != u'@') return std::nullopt;
        // The @ in "a@b" is not at a word start, so it gives no match.
        const bool atWordStart = i == line.location || isBlankOrBreak(text[static_cast<std::size_t>(i - 1)]);
        const bool spaceAfter = i + 1 < caret && text[static_cast<std::size_t>(i + 1)] == u' ';
        if (!atWordStart || spaceAfter) return std::nullopt;
        return made(Kind::reminder, text, i, i + 1, caret);
    }
    return std::nullopt;
}

std::optional<Match> reminderStepMatch(std::u16string_view text, Utf16Range line, int64_t caret) {
    const auto contentsEnd = platform::lineBounds(text, {caret, 0}).contentsEnd;
    // The bounds test must come first, since the caret may stand at the end of the text.
    if (caret >= contentsEnd || text[static_cast<std::size_t>(caret)] != u')') return std::nullopt;
    for (int64_t i = caret - 1; i >= line.location + 1; --i) {
        const char16_t unit = text[static_cast<std::size_t>(i)];
        if (unit == u'(' || unit == u')') return std::nullopt;
        if (unit != u'@' || text[static_cast<std::size_t>(i - 1)] != u'(') continue;
        const int64_t start = i - 1;
        // "(@)" spans 3 units, so this asks for at least one unit between the @ and the
        // parenthesis.
        if (caret + 1 - start < 4) return std::nullopt;
        const auto inner = text.substr(static_cast<std::size_t>(i + 1), static_cast<std::size_t>(caret - i - 1));
        if (!MarkdownReminder::parseInner(platform::toUTF8(inner))) return std::nullopt;
        // The range takes in both parentheses: "(@fri)" with the caret at 5 gives 0 to 6 and the
        // query "fri".
        return Match{Kind::reminderStep, std::u16string(inner), {start, caret + 1 - start}};
    }
    return std::nullopt;
}

bool isTagUnit(char16_t unit) {
    if (unit < 0x80) return isASCIILetter(unit) || isASCIIDigit(unit) || unit == u'-' || unit == u'_' || unit == u'/';
    if (unit == 0x00A0 || unit == 0x1680 || unit == 0x3000 || unit == 0xFEFF) return false;
    if (unit >= 0x2000 && unit <= 0x206F) return false;  // general punctuation and spaces
    if (unit >= 0x2E00 && unit <= 0x2E7F) return false;  // supplemental punctuation
    // Surrogate halves end up here, so characters outside the BMP count as tag text without being
    // decoded.
    return true;
}

std::optional<Match> tagMatch(std::u16string_view text, Utf16Range line, int64_t caret) {
    for (int64_t i = caret - 1; i >= line.location; --i) {
        const char16_t unit = text[static_cast<std::size_t>(i)];
        if (isTagUnit(unit)) continue;
        // A # right before the caret has no query yet and gives no match.
        if (unit != u'#' || i == caret - 1) return std::nullopt;
        if (i > line.location) {
            static constexpr std::u16string_view allowedBefore = u" \t\n\r\"'(>{[";
            if (allowedBefore.find(text[static_cast<std::size_t>(i - 1)]) == std::u16string_view::npos)
                return std::nullopt;
        }
        return made(Kind::tag, text, i + 1, i + 1, caret);
    }
    return std::nullopt;
}

std::optional<Match> fenceLanguageMatch(std::u16string_view text, Utf16Range line, int64_t caret,
                                        std::span<const MarkdownCodeBlock> codeBlocks) {
    const auto block = std::find_if(codeBlocks.begin(), codeBlocks.end(), [&](const MarkdownCodeBlock& b) {
        return b.openingFence.location == line.location;
    });
    if (block == codeBlocks.end()) return std::nullopt;
    const auto info = MarkdownDocumentParser::infoStringRange(block->openingFence, text);
    // The caret must be at the very end of a non-empty info string.
    if (info.length <= 0 || info.end() != caret) return std::nullopt;
    const auto query = platform::substring(text, info);
    if (std::any_of(query.begin(), query.end(), isBlankOrBreak)) return std::nullopt;
    return Match{Kind::fenceLanguage, std::u16string(query), info};
}

}  // namespace

std::optional<MarkdownCompletionContext::Match> MarkdownCompletionContext::match(
    std::u16string_view text, Utf16Range selection, std::span<const MarkdownCodeBlock> codeBlocks) {
    if (selection.length != 0 || selection.location < 0 || selection.location > static_cast<int64_t>(text.size())) {
        return std::nullopt;
    }
    const int64_t caret = selection.location;
    const auto line = platform::lineRange(text, {caret, 0});
    // The order decides overlaps: in "[[Note #dr" both the wikilink and the tag matcher would
    // match, and the wikilink wins.
    if (auto fence = fenceLanguageMatch(text, line, caret, codeBlocks)) return fence;
    if (auto found = wikilinkMatch(text, line, caret)) return found;
    if (auto found = reminderMatch(text, line, caret)) return found;
    if (auto found = reminderStepMatch(text, line, caret)) return found;
    return tagMatch(text, line, caret);
}

}  // namespace tovu
