/*
 * Cuts, trims, tests and joins note text by bytes, scalars or whole characters, depending on the
 * helper. Functions that return string views copy nothing, so the text passed in must outlive
 * their result, while those that change text build a new string. Splitting into lines rests on
 * `findLineFeed`, and the prefix and suffix tests ask the platform for grapheme boundaries. UTF-8
 * is walked with ICU macros, which report an ill-formed sequence as a negative scalar instead of
 * failing.
 */
#include "TovuCore/Notes/NoteText.h"

#include "TovuPlatform/text/CaseMapping.h"
#include "TovuPlatform/text/Graphemes.h"
#include "TovuPlatform/text/PercentEncoding.h"
#include "TovuPlatform/text/Regex.h"

#include <unicode/utf16.h>
#include <unicode/utf8.h>

namespace tovu::note_text {

// Steps from one LF byte to the next and passes over those that follow a CR. The byte before the
// LF is looked at even when it lies before `from`, so a search that starts between CR and LF still
// skips the pair: in "a\r\nb\n" the result is 4, not 2.
std::size_t findLineFeed(std::string_view text, std::size_t from) {
    for (std::size_t at = text.find('\n', from); at != std::string_view::npos; at = text.find('\n', at + 1)) {
        if (at == 0 || text[at - 1] != '\r') return at;
    }
    return std::string_view::npos;
}

// A text with n line feeds gives n + 1 pieces, so an empty text gives one empty piece. A CR LF
// stays inside its piece and does not end it.
std::vector<std::string_view> linesAtLineFeeds(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    for (std::size_t at = findLineFeed(text); at != std::string_view::npos; at = findLineFeed(text, at + 1)) {
        lines.push_back(text.substr(start, at - start));
        start = at + 1;
    }
    lines.push_back(text.substr(start));
    return lines;
}

// The boundary test comes second because the prefix must be known to fit in the text first. A
// quote followed by a combining accent begins with the quote's byte but fails here.
bool beginsWith(std::string_view text, std::string_view prefix) {
    return text.starts_with(prefix) && platform::isGraphemeBoundary(text, prefix.size());
}

bool endsWith(std::string_view text, std::string_view suffix) {
    return text.ends_with(suffix) && platform::isGraphemeBoundary(text, text.size() - suffix.size());
}

bool beginsWith(std::u16string_view text, std::u16string_view prefix) {
    return text.starts_with(prefix) && platform::isGraphemeBoundary(text, prefix.size());
}

bool endsWith(std::u16string_view text, std::u16string_view suffix) {
    return text.ends_with(suffix) && platform::isGraphemeBoundary(text, text.size() - suffix.size());
}

// Walks back one scalar at a time. An unpaired surrogate is tested by its own value.
std::u16string_view trimmingTrailingWhiteSpace(std::u16string_view text) {
    std::size_t end = text.size();
    while (end > 0) {
        std::size_t start = end - 1;
        char32_t scalar = text[start];
        // A trail unit after a lead unit is half of a scalar above U+FFFF, so both are taken
        // together and `end` never lands inside the pair.
        if (U16_IS_TRAIL(text[start]) && start > 0 && U16_IS_LEAD(text[start - 1])) {
            --start;
            scalar = U16_GET_SUPPLEMENTARY(text[start], text[start + 1]);
        }
        if (!platform::isMember(scalar, CharacterClass::whiteSpaceProperty)) break;
        end = start;
    }
    return text.substr(0, end);
}

bool isCharacterAt(std::string_view text, std::size_t offset, char c) {
    return offset < text.size() && text[offset] == c && platform::isGraphemeBoundary(text, offset) &&
           platform::isGraphemeBoundary(text, offset + 1);
}

std::size_t characterEnd(std::string_view text, std::size_t offset) {
    if (offset >= text.size()) return text.size();
    const auto isAscii = [](char c) { return static_cast<unsigned char>(c) < 0x80; };
    // Two neighbouring ASCII characters are separate characters unless they are CR LF, so this
    // case needs no grapheme search. An ASCII letter before a non-ASCII byte takes the slow path,
    // since that byte may begin a combining mark.
    if (isAscii(text[offset]) && (offset + 1 == text.size() || (isAscii(text[offset + 1]) && text[offset] != '\r'))) {
        return offset + 1;
    }
    return offset + platform::graphemePrefix(text.substr(offset), 1).size();
}

bool matches(std::string_view pattern, std::string_view text, bool caseInsensitive) {
    try {
        return platform::Regex::cached(pattern, {.caseInsensitive = caseInsensitive})->firstMatch(text).has_value();
    } catch (const platform::RegexError&) {
        return false;
    }
}

std::string replacingMatches(std::string_view pattern, std::string_view text, std::string_view replacementTemplate) {
    try {
        return platform::Regex::cached(pattern)->replacingAll(text, replacementTemplate);
    } catch (const platform::RegexError&) {
        return std::string(text);
    }
}

// A text that really begins with U+FFFD gives the same result as an empty one, so callers cannot
// tell them apart.
char32_t firstScalar(std::string_view text) {
    if (text.empty()) return U'\uFFFD';
    int32_t offset = 0;
    UChar32 scalar = 0;
    U8_NEXT(reinterpret_cast<const uint8_t*>(text.data()), offset, static_cast<int32_t>(text.size()), scalar);
    return scalar < 0 ? U'\uFFFD' : static_cast<char32_t>(scalar);
}

std::vector<std::string_view> piecesBetween(std::string_view text, char separator) {
    std::vector<std::string_view> pieces;
    // `start` ends up one past the text's size after the last piece, which stops the loop. With
    // ',' the text ",a,,b" gives "a" and "b".
    for (std::size_t start = 0; start <= text.size();) {
        std::size_t end = text.find(separator, start);
        if (end == std::string_view::npos) end = text.size();
        if (end > start) pieces.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return pieces;
}

// Both loops stop at the first ill-formed byte sequence, which is therefore kept. The second loop
// reads back no further than `start`, so a text trimmed away entirely ends as an empty view.
std::string_view trimmingScalars(std::string_view text, bool (*isTrimmed)(char32_t)) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    int32_t start = 0;
    int32_t end = static_cast<int32_t>(text.size());
    while (start < end) {
        int32_t next = start;
        UChar32 scalar = 0;
        U8_NEXT(bytes, next, end, scalar);
        if (scalar < 0 || !isTrimmed(static_cast<char32_t>(scalar))) break;
        start = next;
    }
    while (end > start) {
        int32_t previous = end;
        UChar32 scalar = 0;
        U8_PREV(bytes, start, previous, scalar);
        if (scalar < 0 || !isTrimmed(static_cast<char32_t>(scalar))) break;
        end = previous;
    }
    return text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start));
}

// The pieces handed over are adjacent and cover the whole text, so appending them in order
// rebuilds it byte for byte.
void forEachScalar(std::string_view text, const std::function<void(int32_t scalar, std::string_view bytes)>& visit) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    for (int32_t offset = 0; offset < length;) {
        const int32_t start = offset;
        UChar32 scalar = 0;
        U8_NEXT(bytes, offset, length, scalar);
        visit(scalar, text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(offset - start)));
    }
}

// Ill-formed bytes are copied as they are. A replaced scalar of several bytes shrinks to one, so
// the result never outgrows the space reserved.
std::string spacingOutScalars(std::string_view text, bool (*isReplaced)(char32_t)) {
    std::string result;
    result.reserve(text.size());
    forEachScalar(text, [&](int32_t scalar, std::string_view bytes) {
        if (scalar >= 0 && isReplaced(static_cast<char32_t>(scalar))) {
            result += ' ';
        } else {
            result.append(bytes);
        }
    });
    return result;
}

std::optional<std::string> presentValue(std::string_view value) {
    const std::string_view trimmed = trimWhitespaceAndNewlines(value);
    // The words that mean "no value" have at most four bytes, so a longer value is returned
    // without lower-casing it. " NULL " is trimmed to four bytes and gives nothing; "Nullable" has
    // eight and is kept.
    if (trimmed.empty() || trimmed.size() > 4)
        return trimmed.empty() ? std::nullopt : std::optional<std::string>(trimmed);
    const std::string lower = platform::lowercased(trimmed);
    if (lower == "null" || lower == "nil" || lower == "~") return std::nullopt;
    return std::string(trimmed);
}

std::optional<std::string> presentValue(const std::optional<std::string>& value) {
    return value ? presentValue(std::string_view(*value)) : std::nullopt;
}

// "|a|b|c" gives "a" and "b|c", because only the first bar after the leading ones cuts. "a|" gives
// just "a", and a text that is empty or only bars gives no pieces, so callers must check before
// taking the first.
std::vector<std::string_view> wikiLinkParts(std::string_view inner) {
    inner.remove_prefix(std::min(inner.find_first_not_of('|'), inner.size()));
    if (inner.empty()) return {};
    const std::size_t bar = inner.find('|');
    if (bar == std::string_view::npos || bar + 1 == inner.size()) return {inner.substr(0, bar)};
    return {inner.substr(0, bar), inner.substr(bar + 1)};
}

std::optional<std::string> displayHost(const platform::URL& url) {
    if (!url.host()) return std::nullopt;
    std::string host = platform::removingPercentEncoding(*url.host()).value_or(*url.host());
    if (host.starts_with("www.")) host.erase(0, 4);
    return host;
}

// Shared by both `joined` overloads. Empty pieces still get their separators, and no pieces give
// an empty string.
template <typename Piece>
static std::string joinPieces(const std::vector<Piece>& pieces, std::string_view separator) {
    std::string result;
    for (std::size_t index = 0; index < pieces.size(); ++index) {
        if (index > 0) result += separator;
        result += pieces[index];
    }
    return result;
}

std::string joined(const std::vector<std::string_view>& pieces, std::string_view separator) {
    return joinPieces(pieces, separator);
}

std::string joined(const std::vector<std::string>& pieces, std::string_view separator) {
    return joinPieces(pieces, separator);
}

// `from` must not be empty, because the scan moves on by its length. Replaced text is not searched
// again: "aa" to "b" turns "aaa" into "ba".
std::string replacingAll(std::string_view text, std::string_view from, std::string_view to) {
    std::string result;
    std::size_t start = 0;
    for (std::size_t at = text.find(from); at != std::string_view::npos; at = text.find(from, start)) {
        result.append(text.substr(start, at - start)).append(to);
        start = at + from.size();
    }
    result.append(text.substr(start));
    return result;
}

}  // namespace tovu::note_text
