/*
 * Converts between UTF-8 and UTF-16, and checks, repairs and measures UTF-8, using ICU's macros to
 * step through the text. The conversions do not fail: malformed input becomes U+FFFD. Only the
 * well-formedness check reports it. Texts are walked by length, so a zero byte is ordinary
 * content.
 */
#include "TovuPlatform/text/Utf.h"

#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <cstdint>
#include <cstring>

namespace tovu::platform {

std::u16string toUTF16(std::string_view utf8) {
    std::u16string result;
    // Enough for any input, as no byte yields more than one unit: the four bytes F0 9F 98 80
    // become the pair D83D DE00, and a stray byte becomes one U+FFFD.
    result.reserve(utf8.size());
    const auto* bytes = reinterpret_cast<const uint8_t*>(utf8.data());
    const auto length = static_cast<int32_t>(utf8.size());
    for (int32_t index = 0; index < length;) {
        UChar32 scalar;
        U8_NEXT_OR_FFFD(bytes, index, length, scalar);
        if (U_IS_BMP(scalar)) {
            result.push_back(static_cast<char16_t>(scalar));
        } else {
            result.push_back(U16_LEAD(scalar));
            result.push_back(U16_TRAIL(scalar));
        }
    }
    return result;
}

std::string toUTF8(std::u16string_view utf16) {
    std::string result;
    // Just a starting size, exact for ASCII; one unit can need three bytes, and the string then
    // grows.
    result.reserve(utf16.size());
    const auto length = static_cast<int32_t>(utf16.size());
    for (int32_t index = 0; index < length;) {
        // ASCII, most of most text, is one byte a unit: a run of it is narrowed in one pass.
        auto run = static_cast<std::size_t>(index);
        while (run < utf16.size() && utf16[run] < 0x80) ++run;
        if (const std::size_t ascii = run - static_cast<std::size_t>(index); ascii > 0) {
            const std::size_t at = result.size();
            result.resize(at + ascii);
            char* out = result.data() + at;
            const char16_t* in = utf16.data() + index;
            for (std::size_t unit = 0; unit < ascii; ++unit) out[unit] = static_cast<char>(in[unit]);
            index = static_cast<int32_t>(run);
            // Back to the loop test, because the run may have reached the end of the text.
            continue;
        }
        UChar32 scalar;
        // An unpaired surrogate comes out as U+FFFD, so the unchecked append below gets a valid
        // scalar of at most four bytes.
        U16_NEXT_OR_FFFD(utf16.data(), index, length, scalar);
        uint8_t buffer[U8_MAX_LENGTH];
        int32_t written = 0;
        U8_APPEND_UNSAFE(buffer, written, scalar);
        result.append(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(written));
    }
    return result;
}

// True for an empty text. Overlong forms, encoded surrogates and cut-off sequences are rejected.
bool isWellFormedUTF8(std::string_view bytes) {
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
    const auto length = static_cast<int64_t>(bytes.size());
    for (int64_t index = 0; index < length;) {
        // Runs of ASCII, the bulk of most text, are passed eight bytes at a time.
        std::uint64_t word;
        // The length test must come first, or the copy would read past the end. The mask picks the
        // top bit of each byte, which is clear in ASCII, so byte order does not matter; memcpy
        // allows any alignment.
        if (index + 8 <= length && (std::memcpy(&word, data + index, 8), (word & 0x8080808080808080u) == 0)) {
            index += 8;
            continue;
        }
        if (data[index] < 0x80) {
            ++index;
            continue;
        }
        UChar32 scalar;
        U8_NEXT(data, index, length, scalar);
        if (scalar < 0) {
            return false;
        }
    }
    return true;
}

std::string repairedUTF8(std::string_view bytes) {
    if (isWellFormedUTF8(bytes)) return std::string(bytes);
    std::string result;
    // A lone bad byte grows to the three bytes of U+FFFD, two more than before, so the spare 8
    // cover four of them.
    result.reserve(bytes.size() + 8);
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
    const auto length = static_cast<int32_t>(bytes.size());
    for (int32_t index = 0; index < length;) {
        if (data[index] < 0x80) {
            result.push_back(static_cast<char>(data[index++]));
            continue;
        }
        UChar32 scalar;
        U8_NEXT_OR_FFFD(data, index, length, scalar);
        uint8_t buffer[U8_MAX_LENGTH];
        int32_t written = 0;
        U8_APPEND_UNSAFE(buffer, written, scalar);
        result.append(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(written));
    }
    return result;
}

// The macro does not validate, so the caller must pass a Unicode scalar value: no surrogate and
// nothing above 0x10FFFF.
void appendUTF8(std::string& out, char32_t scalar) {
    uint8_t buffer[U8_MAX_LENGTH];
    int32_t written = 0;
    U8_APPEND_UNSAFE(buffer, written, static_cast<UChar32>(scalar));
    out.append(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(written));
}

// Decodes exactly as toUTF16 does, so the count equals the size of its result, malformed input
// included, without building the string.
std::size_t utf16Length(std::string_view utf8) {
    std::size_t units = 0;
    const auto* bytes = reinterpret_cast<const uint8_t*>(utf8.data());
    const auto length = static_cast<int32_t>(utf8.size());
    for (int32_t index = 0; index < length;) {
        UChar32 scalar;
        U8_NEXT_OR_FFFD(bytes, index, length, scalar);
        units += U16_LENGTH(scalar);
    }
    return units;
}

}  // namespace tovu::platform
