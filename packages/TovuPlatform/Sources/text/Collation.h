#pragma once

#include <compare>
#include <string_view>

namespace tovu::platform {

// The ordering a file browser shows names in: letter case ignored, accents counted, runs of
// digits compared by their numeric value ("file2" before "file10"), with the rules of the
// user's locale. Texts can be equivalent without being identical ("Notes" and "notes").
std::weak_ordering localizedStandardCompare(std::string_view a, std::string_view b);

// Letter case ignored, accents counted, digits compared as text, with the rules of the user's
// locale: the order of vocabulary lists.
std::weak_ordering localizedCaseInsensitiveCompare(std::string_view a, std::string_view b);

}  // namespace tovu::platform
