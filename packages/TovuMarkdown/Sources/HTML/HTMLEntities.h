#pragma once

#include <string>
#include <string_view>
#include <unordered_map>

namespace tovu::html {

// Character references of HTML, decoded: the one decoder of the tree, read in one of two ways.
// Pure; the table is built once, safely against concurrent first use, and only read afterwards.
//
// Contract, both readings:
// - Named references match the table (the common names, 147 of them) with exact letter case.
// - Numeric references are decimal ("&#65;") or hexadecimal ("&#x41;", "&#X41;"); digits that do
//   not fit 32 bits, or no digits at all, leave the text unchanged; "&#0;" gives U+FFFD.
// - Anything that does not expand is copied as it stands, "&" included.
// - The result is always well-formed UTF-8 (ill-formed input bytes become U+FFFD) and never holds
//   a NUL: NUL bytes of the input are dropped.
//
// `Reading::page`, text read for a model from a fetched page:
// - A named reference needs its ";", except the legacy names (amp, lt, gt, quot, nbsp, copy,
//   reg), which are also taken without it. A name directly followed by more letters or digits is
//   a longer name and so usually no reference. A numeric reference's ";" is optional.
// - The space-like names (nbsp, ensp, emsp, thinsp) become an ordinary space; the invisible ones
//   (shy, zwnj, zwj) become nothing.
// - Numeric references give their scalar as written, 128 to 159 included; surrogates and values
//   past U+10FFFF give U+FFFD.
// - A reference never looks further than 33 bytes past its "&".
//
// `Reading::document`, text that goes into a note (pasted HTML, a page's title and description):
// - Every reference ends in ";", which must be one of the twelve characters after its "&" (a
//   character is a grapheme cluster; CR LF counts one).
// - Names give their own characters (nbsp gives U+00A0).
// - 128 to 159 go through the Windows-1252 table, as browsers do (128 gives "€"); surrogates and
//   values past U+10FFFF are left as written.
struct HTMLEntities {
    enum class Reading { page, document };

    // The named references and their characters.
    static const std::unordered_map<std::string_view, std::string_view>& named();

    static std::string decode(std::string_view bytes, Reading reading);
};

}  // namespace tovu::html
