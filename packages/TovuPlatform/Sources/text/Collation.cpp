#include "TovuPlatform/text/Collation.h"

#include <unicode/coll.h>
#include <unicode/locid.h>

#include <memory>
#include <stdexcept>
#include <string_view>

namespace tovu::platform {
namespace {

// One collator per thread: sorting a long listing compares many times, and a collator is costly
// to make but cheap to reuse.
icu::Collator& standardCollator() {
    thread_local std::unique_ptr<icu::Collator> collator = [] {
        UErrorCode status = U_ZERO_ERROR;
        // Without a configured language ICU's default is the POSIX locale, whose collation is
        // plain code-point order; the root rules are the sensible neutral choice then.
        const icu::Locale& user = icu::Locale::getDefault();
        const icu::Locale& locale = std::string_view(user.getVariant()) == "POSIX" ? icu::Locale::getRoot() : user;
        std::unique_ptr<icu::Collator> made(icu::Collator::createInstance(locale, status));
        if (U_FAILURE(status)) throw std::runtime_error("ICU collator unavailable");
        made->setStrength(icu::Collator::SECONDARY);
        made->setAttribute(UCOL_NUMERIC_COLLATION, UCOL_ON, status);
        if (U_FAILURE(status)) throw std::runtime_error("ICU collator refused numeric ordering");
        return made;
    }();
    return *collator;
}

}  // namespace

std::weak_ordering localizedStandardCompare(std::string_view a, std::string_view b) {
    UErrorCode status = U_ZERO_ERROR;
    const UCollationResult result = standardCollator().compareUTF8(
        icu::StringPiece(a.data(), static_cast<int32_t>(a.size())), icu::StringPiece(b.data(), static_cast<int32_t>(b.size())), status);
    if (U_FAILURE(status)) throw std::runtime_error("ICU could not compare texts");
    if (result == UCOL_LESS) return std::weak_ordering::less;
    if (result == UCOL_GREATER) return std::weak_ordering::greater;
    return std::weak_ordering::equivalent;
}

}  // namespace tovu::platform
