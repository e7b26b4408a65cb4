/*
 * Compares, folds and walks UTF-8 text so that keys match by their composed form and characters
 * are whole grapheme clusters. compare() is the base of equal() and tries the bytes first, because
 * composing both texts costs far more. The functions hold no state, and those that hand out views
 * point into the caller's text, which must outlive them.
 */
#include "TovuCore/Search/SearchText.h"

#include "TovuCore/Notes/NoteText.h"
#include "TovuPlatform/text/CaseMapping.h"
#include "TovuPlatform/text/CharacterClasses.h"
#include "TovuPlatform/text/Graphemes.h"
#include "TovuPlatform/text/Normalization.h"

#include <algorithm>

namespace tovu::search_text {
namespace {

bool isASCII(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

std::strong_ordering bytewise(std::string_view a, std::string_view b) {
    const int order = a.compare(b);
    return order < 0   ? std::strong_ordering::less
           : order > 0 ? std::strong_ordering::greater
                       : std::strong_ordering::equal;
}

}  // namespace

std::strong_ordering compare(std::string_view a, std::string_view b) {
    // The four-iterator form stops at the end of the shorter text, so neither is read past its
    // end.
    const auto [atA, atB] = std::mismatch(a.begin(), a.end(), b.begin(), b.end());
    if (atA == a.end() && atB == b.end()) return std::strong_ordering::equal;
    // ASCII characters never compose with what precedes them and never decompose, so when both
    // texts differ only in ASCII after a shared start, their bytes already order their NFC forms.
    const std::size_t shared = static_cast<std::size_t>(atA - a.begin());
    // "abc" and "abd" share two bytes and are ordered by "c" and "d" alone. A shared start that
    // ends inside a multi-byte character leaves non-ASCII bytes behind it, so that case goes on to
    // the composed forms.
    if (isASCII(a.substr(shared)) && isASCII(b.substr(shared))) return bytewise(a, b);
    // UTF-8 byte order is scalar order.
    return bytewise(platform::nfc(a), platform::nfc(b));
}

bool equal(std::string_view a, std::string_view b) { return compare(a, b) == 0; }

std::string folded(std::string_view text) {
    const std::string_view trimmed = platform::trimming(text, platform::CharacterClass::whitespaceAndNewlines);
    std::string lower = platform::lowercased(trimmed);
    // Composing comes last, so the result is composed whatever the lower-casing produced. ASCII
    // text is already in composed form and is returned as it is.
    return isASCII(lower) ? lower : platform::nfc(lower);
}

void forEachCharacter(std::string_view text, const std::function<void(std::string_view)>& visit) {
    for (std::size_t at = 0; at < text.size();) {
        // The loop moves on only because this end lies past `at`.
        const std::size_t end = note_text::characterEnd(text, at);
        visit(text.substr(at, end - at));
        at = end;
    }
}

bool isWhitespaceCharacter(std::string_view character) {
    return !character.empty() &&
           platform::isMember(note_text::firstScalar(character), platform::CharacterClass::whiteSpaceProperty);
}

// Only the text's letters are lowered, so the prefix must be given in lower case: "tag:" matches
// "TAG:pro" and leaves "pro".
std::optional<std::string_view> strippingPrefixIgnoringCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return std::nullopt;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        const char c = text[i];
        const char lower = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
        if (lower != prefix[i]) return std::nullopt;
    }
    // In "#" followed by a combining accent, the bytes match the prefix "#" but offset 1 lies
    // inside a character, so there is no match.
    if (!platform::isGraphemeBoundary(text, prefix.size())) return std::nullopt;
    return text.substr(prefix.size());
}

std::size_t characterCount(std::string_view text) { return platform::graphemeCount(text); }

}  // namespace tovu::search_text
