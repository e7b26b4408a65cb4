#include "TovuPlatform/text/Charsets.h"

#include "TovuPlatform/text/Utf.h"

#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>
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

// Writes U+FFFD for each sequence that is no character. ICU's own substitution writes U+001A
// instead in the encodings whose substitution byte is 0x1A (windows-31j among them), and a control
// character would pass for text.
void replacementCharacter(const void*, UConverterToUnicodeArgs* arguments, const char*, int32_t,
                          UConverterCallbackReason reason, UErrorCode* status) {
    if (reason > UCNV_IRREGULAR) return;
    *status = U_ZERO_ERROR;
    const UChar replacement = 0xFFFD;
    ucnv_cbToUWriteUChars(arguments, &replacement, 1, 0, status);
}

}  // namespace

bool isKnownCharset(std::string_view charsetName) { return canonicalName(charsetName) != nullptr; }

std::optional<std::string> decodedStrictly(std::string_view bytes, std::string_view charsetName) {
    const char* canonical = canonicalName(charsetName);
    if (canonical == nullptr) return std::nullopt;
    return decodedByConverter(bytes, canonical, InvalidBytes::refused);
}

std::optional<std::string> decodedByConverter(std::string_view bytes, std::string_view converterName,
                                              InvalidBytes invalid) {
    if (converterName.empty() || converterName.size() > 64) return std::nullopt;
    const std::string name(converterName);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UConverter, void (*)(UConverter*)> converter(ucnv_open(name.c_str(), &status), ucnv_close);
    if (U_FAILURE(status) || !converter) return std::nullopt;
    ucnv_setToUCallBack(converter.get(),
                        invalid == InvalidBytes::replaced ? replacementCharacter : UCNV_TO_U_CALLBACK_STOP, nullptr,
                        nullptr, nullptr, &status);
    if (U_FAILURE(status)) return std::nullopt;
    if (bytes.empty()) return std::string();
    if (bytes.size() > INT32_MAX / 2 - 16) return std::nullopt;
    // No character set makes more than two UTF-16 units of one byte.
    std::u16string text(bytes.size() * 2 + 16, u'\0');
    char16_t* target = text.data();
    const char* source = bytes.data();
    ucnv_toUnicode(converter.get(), &target, text.data() + text.size(), &source, bytes.data() + bytes.size(), nullptr,
                   true, &status);
    // What came before a character that the end of the bytes cut is whole text.
    const bool cutAtTheEnd = status == U_TRUNCATED_CHAR_FOUND && invalid == InvalidBytes::cutEndReplaced;
    if (U_FAILURE(status) && !cutAtTheEnd) return std::nullopt;
    text.resize(static_cast<std::size_t>(target - text.data()));
    if (cutAtTheEnd) text.push_back(u'\uFFFD');
    return toUTF8(text);
}

}  // namespace tovu::platform
