#pragma once

// Text rules that the note Parts share. Characters are grapheme clusters, so a CR LF pair is one
// character and never a line feed; delimiters such as "---" or "]]" only count when they are
// whole characters (a combining mark after a quote makes a different character).

#include "TovuNetwork/URLLoading/URL.h"
#include "TovuPlatform/text/CharacterClasses.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovu::note_text {

using platform::CharacterClass;

inline std::string_view trimWhitespace(std::string_view text) {
    return platform::trimming(text, CharacterClass::whitespace);
}
inline std::string_view trimWhitespaceAndNewlines(std::string_view text) {
    return platform::trimming(text, CharacterClass::whitespaceAndNewlines);
}
inline std::u16string_view trimWhitespace(std::u16string_view text) {
    return platform::trimming(text, CharacterClass::whitespace);
}
inline std::u16string_view trimWhitespaceAndNewlines(std::u16string_view text) {
    return platform::trimming(text, CharacterClass::whitespaceAndNewlines);
}

// The text cut at every line feed that is a character of its own (not the end of a CR LF),
// empty pieces kept: "a\n" gives "a" and "".
std::vector<std::string_view> linesAtLineFeeds(std::string_view text);

// The offset of the first line feed character at or after `from`, or npos.
std::size_t findLineFeed(std::string_view text, std::size_t from = 0);

// Prefix and suffix tests by characters: the matched part must end (or begin) on a character
// boundary of the text.
bool beginsWith(std::string_view text, std::string_view prefix);
bool endsWith(std::string_view text, std::string_view suffix);
bool beginsWith(std::u16string_view text, std::u16string_view prefix);
bool endsWith(std::u16string_view text, std::u16string_view suffix);

// The text without the scalars at its end that have the White_Space property.
std::u16string_view trimmingTrailingWhiteSpace(std::u16string_view text);

// Whether the byte at `offset` is a whole character: an ASCII character that no combining mark
// or line feed joins to its neighbours.
bool isCharacterAt(std::string_view text, std::size_t offset, char c);

// The end of the character that begins at `offset`.
std::size_t characterEnd(std::string_view text, std::size_t offset);

// The first scalar of the text, or U+FFFD when it is empty or ill-formed.
char32_t firstScalar(std::string_view text);

// Whether the text's first character is exactly the ASCII character `c`.
inline bool beginsWithCharacter(std::string_view text, char c) { return beginsWith(text, std::string_view(&c, 1)); }

// Whether the regular expression (ICU syntax) finds a match in the text. A search that runs past
// its time limit counts as no match: note text is outside input.
bool matches(std::string_view pattern, std::string_view text, bool caseInsensitive = false);

// Every match replaced by the template ("$1" for a group); the text unchanged when the search
// runs past its time limit.
std::string replacingMatches(std::string_view pattern, std::string_view text, std::string_view replacementTemplate);

// The text cut at every `separator` byte, empty pieces dropped.
std::vector<std::string_view> piecesBetween(std::string_view text, char separator);

// The text without the scalars for which `isTrimmed` holds at either end.
std::string_view trimmingScalars(std::string_view text, bool (*isTrimmed)(char32_t));

// Calls `visit` with each scalar of the text and its bytes, in order; an ill-formed byte comes as
// a negative scalar with that byte.
void forEachScalar(std::string_view text, const std::function<void(int32_t scalar, std::string_view bytes)>& visit);

// The text with every scalar for which `isReplaced` holds turned into one space.
std::string spacingOutScalars(std::string_view text, bool (*isReplaced)(char32_t));

// A front-matter value trimmed of white space and newlines, or nothing when that is empty or one
// of "null", "nil" and "~" in any letter case.
std::optional<std::string> presentValue(std::string_view value);
std::optional<std::string> presentValue(const std::optional<std::string>& value);

// The inside of a wiki link cut at its first "|" after any leading ones: one or two pieces.
std::vector<std::string_view> wikiLinkParts(std::string_view inner);

// A web address's host for display: percent escapes resolved and a leading "www." dropped.
std::optional<std::string> displayHost(const platform::URL& url);

std::string joined(const std::vector<std::string_view>& pieces, std::string_view separator);
std::string joined(const std::vector<std::string>& pieces, std::string_view separator);

// Every occurrence of `from` replaced with `to`, scanning left to right without overlaps.
std::string replacingAll(std::string_view text, std::string_view from, std::string_view to);

}  // namespace tovu::note_text
