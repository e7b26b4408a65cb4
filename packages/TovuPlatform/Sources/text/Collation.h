#pragma once

#include <compare>
#include <string>
#include <string_view>

namespace tovu::platform {

// The ordering a file browser shows names in: letter case ignored, accents counted, runs of
// digits compared by their numeric value ("file2" before "file10"), with the rules of the
// user's locale. Texts can be equivalent without being identical ("Notes" and "notes").
std::weak_ordering localizedStandardCompare(std::string_view a, std::string_view b);

// A key for `text` whose plain byte order (std::string's <) is localizedStandardCompare's order,
// the same key for equivalent texts. Made once per text, it sorts a long list at the cost of
// comparing bytes. Keys compare only with keys made on the same thread under the same locale, so
// they are for sorting, never for storing.
std::string localizedStandardSortKey(std::string_view text);
// The same key made by the collator every time, none of the thread's kept keys looked up or
// added to: for a caller that keeps the keys it makes in a way of its own.
std::string freshLocalizedStandardSortKey(std::string_view text);

// Letter case ignored, accents counted, digits compared as text, with the rules of the user's
// locale: the order of vocabulary lists.
std::weak_ordering localizedCaseInsensitiveCompare(std::string_view a, std::string_view b);

}  // namespace tovu::platform
