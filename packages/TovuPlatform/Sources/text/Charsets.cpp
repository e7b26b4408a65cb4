#include "TovuPlatform/text/Charsets.h"

#include "TovuPlatform/text/Utf.h"

#include <unicode/ucnv.h>
#include <unicode/ucnv_err.h>

#include <climits>
#include <memory>

namespace tovu::platform {
namespace {

// ICU's own name for an IANA or MIME name or alias; none for a name neither standard lists.
const char* canonicalName(std::string_view charsetName) {
    if (charsetName.empty() || charsetName.size() > 64) return nullptr;
    const std::string name(charsetName);
    for (const char* standard : {"IANA", "MIME"}) {
        UErrorCode status = U_ZERO_ERROR;
        const char* canonical = ucnv_getCanonicalName(name.c_str(), standard, &status);
        if (U_SUCCESS(status) && canonical != nullptr && *canonical != '\0') return canonical;
    }
    return nullptr;
}

}  // namespace

bool isKnownCharset(std::string_view charsetName) { return canonicalName(charsetName) != nullptr; }

std::optional<std::string> decodedStrictly(std::string_view bytes, std::string_view charsetName) {
    const char* canonical = canonicalName(charsetName);
    if (canonical == nullptr) return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UConverter, void (*)(UConverter*)> converter(ucnv_open(canonical, &status), ucnv_close);
    if (U_FAILURE(status) || !converter) return std::nullopt;
    ucnv_setToUCallBack(converter.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    if (U_FAILURE(status)) return std::nullopt;
    if (bytes.empty()) return std::string();
    if (bytes.size() > INT32_MAX / 2 - 16) return std::nullopt;
    // No character set makes more than two UTF-16 units of one byte.
    std::u16string text(bytes.size() * 2 + 16, u'\0');
    const auto length = ucnv_toUChars(converter.get(), text.data(), static_cast<int32_t>(text.size()), bytes.data(),
                                      static_cast<int32_t>(bytes.size()), &status);
    if (U_FAILURE(status)) return std::nullopt;
    text.resize(static_cast<std::size_t>(length));
    return toUTF8(text);
}

}  // namespace tovu::platform
