#include "TovuPlatform/text/Normalization.h"

#include "TovuPlatform/text/IcuStrings.h"

#include <unicode/normalizer2.h>

#include <stdexcept>

namespace tovu::platform {
namespace {

// The NFC instance is a process-wide singleton that is safe to share between threads.
const icu::Normalizer2& normalizer() {
    static const icu::Normalizer2* instance = [] {
        UErrorCode status = U_ZERO_ERROR;
        const auto* nfcInstance = icu::Normalizer2::getNFCInstance(status);
        if (U_FAILURE(status)) throw std::runtime_error("ICU NFC normalizer unavailable");
        return nfcInstance;
    }();
    return *instance;
}

icu::UnicodeString normalized(const icu::UnicodeString& text) {
    UErrorCode status = U_ZERO_ERROR;
    // Most text is already NFC; answering it unchanged skips a copy.
    if (normalizer().isNormalized(text, status) && U_SUCCESS(status)) return text;
    status = U_ZERO_ERROR;
    icu::UnicodeString result = normalizer().normalize(text, status);
    if (U_FAILURE(status)) throw std::runtime_error("ICU could not normalize text");
    return result;
}

bool isASCII(std::string_view text) {
    for (const char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    }
    return true;
}

}  // namespace

std::string nfc(std::string_view text) {
    // ASCII is its own NFC form, and paths and keys mostly are ASCII.
    if (isASCII(text)) return std::string(text);
    return icu_strings::utf8(normalized(icu_strings::make(text)));
}

std::u16string nfc(std::u16string_view text) { return icu_strings::utf16(normalized(icu_strings::make(text))); }

bool nfcEqual(std::string_view a, std::string_view b) {
    if (a == b) return true;
    if (isASCII(a) && isASCII(b)) return false;
    return normalized(icu_strings::make(a)) == normalized(icu_strings::make(b));
}

std::weak_ordering nfcCompare(std::string_view a, std::string_view b) {
    // UTF-8 bytes order as their scalars do.
    if (isASCII(a) && isASCII(b)) return a <=> b;
    return nfc(a) <=> nfc(b);
}

bool nfcEqual(std::u16string_view a, std::u16string_view b) {
    return a == b || normalized(icu_strings::alias(a)) == normalized(icu_strings::alias(b));
}

}  // namespace tovu::platform
