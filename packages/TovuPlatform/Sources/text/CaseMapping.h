#pragma once

#include <compare>
#include <string>
#include <string_view>

namespace tovu::platform {

// Full Unicode lower-casing, independent of the user's locale (no Turkish dotless i), so that
// "lower-cased" means the same on every machine.
std::string lowercased(std::string_view text);
std::u16string lowercased(std::u16string_view text);

// A-Z lower-cased and every other byte kept: for names whose case rules are ASCII's whatever the
// text holds (schemes, hosts, media types, tag and attribute names, file extensions, keywords).
std::string lowercasedASCII(std::string_view text);

// Each word's first character in title case and the rest lower-cased, words being what lies
// between white space (White_Space, line breaks included), which stays as it is. So "my-note"
// gives "My-note", not "My-Note"; a word that begins with no letter ("1st") keeps it. Independent
// of the user's locale.
std::string capitalized(std::string_view text);

// Unicode default case folding, the form to compare or key texts by when letter case must not
// count ("Straße" and "STRASSE" fold alike, which lower-casing alone does not give).
std::string caseFolded(std::string_view text);

// Case folding with diacritics removed (decomposed, nonspacing marks dropped, folded, composed
// again), so "Café", "CAFE" and "cafe" key alike. Equal results mean canonically equivalent keys.
std::string caseAndDiacriticFolded(std::string_view text);

// caseAndDiacriticFolded with widths folded too: a full-width or half-width form becomes the
// character it stands for ("Café Ａ" folds to "cafe a", "Straße" to "strasse"). No locale takes
// part, so the result is the same on every machine; it keys titles that a palette matches as typed.
std::string caseDiacriticAndWidthFolded(std::string_view text);

// Orders two texts as if both were case-folded, comparing UTF-16 code units.
std::weak_ordering caseInsensitiveCompare(std::string_view a, std::string_view b);

}  // namespace tovu::platform
