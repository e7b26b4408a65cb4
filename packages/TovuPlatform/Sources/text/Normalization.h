#pragma once

#include <compare>
#include <string>
#include <string_view>

namespace tovu::platform {

// Canonical composition (NFC). Two texts that differ only in how accents are encoded, such as
// "é" as one scalar or as "e" plus a combining acute accent, have the same NFC form.
std::string nfc(std::string_view text);
std::u16string nfc(std::u16string_view text);

// Canonical equivalence: equal once both are in NFC. This is what string equality means wherever
// user text is compared.
bool nfcEqual(std::string_view a, std::string_view b);
bool nfcEqual(std::u16string_view a, std::u16string_view b);

// The plain order of texts: by the scalars of their NFC forms, with no locale rules and letter
// case counting ("B" before "a"). Canonically equivalent texts are equivalent here.
std::weak_ordering nfcCompare(std::string_view a, std::string_view b);

}  // namespace tovu::platform
