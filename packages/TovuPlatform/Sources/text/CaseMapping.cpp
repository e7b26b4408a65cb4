#include "TovuPlatform/text/CaseMapping.h"

#include "TovuPlatform/text/IcuStrings.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>

namespace tovu::platform {

std::string lowercased(std::string_view text) {
    return icu_strings::utf8(icu_strings::make(text).toLower(icu::Locale::getRoot()));
}

std::u16string lowercased(std::u16string_view text) {
    return icu_strings::utf16(icu_strings::make(text).toLower(icu::Locale::getRoot()));
}

std::string caseFolded(std::string_view text) {
    return icu_strings::utf8(icu_strings::make(text).foldCase(U_FOLD_CASE_DEFAULT));
}

std::weak_ordering caseInsensitiveCompare(std::string_view a, std::string_view b) {
    const int8_t order = icu_strings::make(a).caseCompare(icu_strings::make(b), U_FOLD_CASE_DEFAULT);
    if (order < 0) return std::weak_ordering::less;
    if (order > 0) return std::weak_ordering::greater;
    return std::weak_ordering::equivalent;
}

}  // namespace tovu::platform
