#include "TovuPlatform/text/CaseMapping.h"

#include "TovuPlatform/text/IcuStrings.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>

#include <optional>

namespace tovu::platform {
namespace {

// Names and paths are mostly ASCII, whose case mapping needs no tables.
std::optional<std::string> asciiLowercased(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) {
        if (static_cast<unsigned char>(c) >= 0x80) return std::nullopt;
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return lower;
}

}  // namespace

std::string lowercased(std::string_view text) {
    if (auto lower = asciiLowercased(text)) return std::move(*lower);
    return icu_strings::utf8(icu_strings::make(text).toLower(icu::Locale::getRoot()));
}

std::u16string lowercased(std::u16string_view text) {
    return icu_strings::utf16(icu_strings::make(text).toLower(icu::Locale::getRoot()));
}

std::string caseFolded(std::string_view text) {
    if (auto lower = asciiLowercased(text)) return std::move(*lower);
    return icu_strings::utf8(icu_strings::make(text).foldCase(U_FOLD_CASE_DEFAULT));
}

std::weak_ordering caseInsensitiveCompare(std::string_view a, std::string_view b) {
    if (auto lowerA = asciiLowercased(a)) {
        if (auto lowerB = asciiLowercased(b)) return *lowerA <=> *lowerB;
    }
    const int8_t order = icu_strings::make(a).caseCompare(icu_strings::make(b), U_FOLD_CASE_DEFAULT);
    if (order < 0) return std::weak_ordering::less;
    if (order > 0) return std::weak_ordering::greater;
    return std::weak_ordering::equivalent;
}

}  // namespace tovu::platform
