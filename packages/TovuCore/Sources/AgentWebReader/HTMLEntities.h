#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace tovu::webpage {

// The character references a fetched page may use, decoded for the page reader. Pure; the tables
// are built once, safely against concurrent first use, and only read afterwards.
//
// Contract:
// - Named references match with exact letter case and need their ";", except the few legacy
//   names (amp, lt, gt, quot, nbsp, copy, reg) which are also taken without it. A name directly
//   followed by more letters or digits is a longer name and so usually no reference.
// - The space-like names (nbsp, ensp, emsp, thinsp) become an ordinary space; the invisible ones
//   (shy, zwnj, zwj) become nothing.
// - Numeric references ("&#65;", "&#x41", one ";" optional) give their scalar as written, 128 to
//   159 included; 0, surrogates and values past U+10FFFF give U+FFFD; digits that do not fit 32
//   bits, or no digits at all, leave the text unchanged.
// - A reference never looks further than 33 bytes past its "&".
// - The result is always well-formed UTF-8: ill-formed input bytes become U+FFFD. It never holds
//   a NUL: NUL bytes of the input are dropped.
struct HTMLEntities {
    // The 105 names and their replacement texts.
    static const std::unordered_map<std::string_view, std::string_view>& named();
    static const std::unordered_set<std::string_view>& legacyUnterminated();

    static std::string decode(std::string_view bytes);
};

}  // namespace tovu::webpage
