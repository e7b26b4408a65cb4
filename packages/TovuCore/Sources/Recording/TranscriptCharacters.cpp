/*
 * Classifies single scalars by ICU's Unicode properties and splits UTF-8 text into grapheme
 * clusters. The pieces that characters() returns are views into the caller's text, so that text
 * must outlive them.
 */
#include "TovuCore/Recording/TranscriptCharacters.h"

#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/utext.h>

#include <memory>
#include <stdexcept>

namespace tovu::TranscriptCharacters {

bool isLetter(char32_t scalar) { return u_hasBinaryProperty(static_cast<UChar32>(scalar), UCHAR_ALPHABETIC); }

bool isNumber(char32_t scalar) {
    // Wider than the digits 0 to 9: a fraction such as ½ has a numeric type too.
    return u_getIntPropertyValue(static_cast<UChar32>(scalar), UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

bool isWhiteSpace(char32_t scalar) { return u_hasBinaryProperty(static_cast<UChar32>(scalar), UCHAR_WHITE_SPACE); }

std::vector<std::string_view> characters(std::string_view text) {
    std::vector<std::string_view> result;
    if (text.empty()) return result;
    // One break iterator per thread: making one loads its rules.
    thread_local std::unique_ptr<icu::BreakIterator> iterator;
    UErrorCode status = U_ZERO_ERROR;
    if (!iterator) {
        iterator.reset(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        if (U_FAILURE(status)) throw std::runtime_error("ICU character breaks unavailable");
    }
    // ICU reads the UTF-8 bytes in place, so boundaries are byte offsets that can cut the text
    // directly: "e" with a combining acute accent, then "a", gives boundaries 0, 3 and 4.
    UText* utext = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
    if (U_FAILURE(status)) throw std::runtime_error("ICU could not read text");
    iterator->setText(utext, status);
    int32_t start = iterator->first();
    for (int32_t end = iterator->next(); end != icu::BreakIterator::DONE; start = end, end = iterator->next()) {
        result.push_back(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start)));
    }
    utext_close(utext);
    return result;
}

}  // namespace tovu::TranscriptCharacters
