/*
 * Matches an appearance against the names a caller offers, first by its own name and then by the
 * plain one it derives from.
 */
#include "TovuUI/Appearance/Appearance.h"

#include <algorithm>

namespace tovu::ui {

namespace {

Appearance::Name baseOf(Appearance::Name name) {
    switch (name) {
        case Appearance::Name::highContrastLight:
            return Appearance::Name::light;
        case Appearance::Name::highContrastDark:
            return Appearance::Name::dark;
        default:
            return name;
    }
}

}  // namespace

// The order of `names` does not affect the result, since the candidates are tried in turn against
// the whole list.
std::optional<Appearance::Name> Appearance::bestMatch(std::initializer_list<Name> names) const {
    // An exact match wins over a match of the plain appearance.
    for (Name candidate : {name_, baseOf(name_)}) {
        if (std::find(names.begin(), names.end(), candidate) != names.end()) {
            return candidate;
        }
    }
    return std::nullopt;
}

// For highContrastDark the first candidate is not in the list, the second, dark, is.
bool Appearance::isDark() const { return bestMatch({Name::light, Name::dark}) == Name::dark; }

}  // namespace tovu::ui
