/*
 * Maps and folds letter case, and on request diacritics and widths, through ICU with the root
 * locale or locale-free folding. Most of the UTF-8 functions first try a plain ASCII pass and
 * convert to UTF-16 only when it meets another byte. That one pass can serve lower-casing and all
 * the foldings because they agree on ASCII. Results can differ in length from their input, so
 * offsets do not carry over.
 */
#include "TovuPlatform/text/CaseMapping.h"

#include "TovuPlatform/text/IcuStrings.h"

#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>

#include <stdexcept>

#include <optional>

namespace tovu::platform {
namespace {

// Names and paths are mostly ASCII, whose case mapping needs no tables.
std::optional<std::string> asciiLowercased(std::string_view text) {
    // Gives up at the first non-ASCII byte and discards the partial copy. An empty text succeeds
    // with an empty string, so callers test the optional, not its content.
    std::string lower(text);
    for (char& c : lower) {
        if (static_cast<unsigned char>(c) >= 0x80) return std::nullopt;
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return lower;
}

// Decomposed, nonspacing marks dropped, case folded (which can bring marks back: U+0130 folds to
// i and a combining dot, so they go again), composed.
std::string withoutCaseAndDiacritics(const icu::UnicodeString& text) {
    // ICU calls return at once when the status already holds a failure, so one check can cover
    // several calls, here and at the end.
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
    const icu::Normalizer2* nfcForm = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status)) throw std::runtime_error("ICU normalizers unavailable");
    const auto withoutMarks = [](const icu::UnicodeString& decomposed) {
        icu::UnicodeString bare;
        for (int32_t i = 0; i < decomposed.length();) {
            const UChar32 scalar = decomposed.char32At(i);
            if (u_charType(scalar) != U_NON_SPACING_MARK) bare.append(scalar);
            i += U16_LENGTH(scalar);
        }
        return bare;
    };
    icu::UnicodeString bare = withoutMarks(nfd->normalize(text, status));
    icu::UnicodeString result = withoutMarks(nfd->normalize(bare.foldCase(U_FOLD_CASE_DEFAULT), status));
    // Composing also rejoins what decomposition split without it being a nonspacing mark, such as
    // Hangul syllables taken apart into jamo.
    result = nfcForm->normalize(result, status);
    if (U_FAILURE(status)) throw std::runtime_error("ICU could not fold text");
    return icu_strings::utf8(result);
}

}  // namespace

std::string lowercasedASCII(std::string_view text) {
    std::string lower(text);
    // Every byte of a multi-byte UTF-8 character is 0x80 or above, so none falls in A-Z and the
    // length stays the same.
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return lower;
}

std::string lowercased(std::string_view text) {
    if (auto lower = asciiLowercased(text)) return std::move(*lower);
    // The full mapping can change the length: U+0130 (two bytes) becomes "i" and U+0307 (three
    // bytes).
    return icu_strings::utf8(icu_strings::make(text).toLower(icu::Locale::getRoot()));
}

std::u16string lowercased(std::u16string_view text) {
    return icu_strings::utf16(icu_strings::make(text).toLower(icu::Locale::getRoot()));
}

std::string capitalized(std::string_view text) {
    const icu::UnicodeString whole = icu_strings::make(text);
    icu::UnicodeString result;
    int32_t at = 0;
    while (at < whole.length()) {
        int32_t end = at;
        const bool space = u_isUWhiteSpace(whole.char32At(at));
        // The first scalar always matches its own kind, so each round takes at least one and the
        // outer loop ends. Runs of white space and of other text alternate: "my-note  1ST" splits
        // into "my-note", two spaces and "1ST".
        while (end < whole.length() && static_cast<bool>(u_isUWhiteSpace(whole.char32At(end))) == space) {
            end = whole.moveIndex32(end, 1);
        }
        icu::UnicodeString piece(whole, at, end - at);
        if (!space) {
            // The piece as one word, its first character title-cased where it has case.
            piece.toTitle(nullptr, icu::Locale::getRoot(), U_TITLECASE_WHOLE_STRING | U_TITLECASE_NO_BREAK_ADJUSTMENT);
        }
        result.append(piece);
        at = end;
    }
    return icu_strings::utf8(result);
}

std::string caseFolded(std::string_view text) {
    if (auto lower = asciiLowercased(text)) return std::move(*lower);
    return icu_strings::utf8(icu_strings::make(text).foldCase(U_FOLD_CASE_DEFAULT));
}

icu::UnicodeString icu_strings::widthFolded(const icu::UnicodeString& text) {
    // Every width form lies at or above U+20A9 (the narrow won sign); most texts have none.
    bool any = false;
    // Surrogates lie above the limit as well, so a text with supplementary characters takes the
    // slow path.
    for (int32_t i = 0; i < text.length() && !any; ++i) any = text.charAt(i) >= 0x20A9;
    if (!any) return text;
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfkd = icu::Normalizer2::getNFKDInstance(status);
    if (U_FAILURE(status)) throw std::runtime_error("ICU normalizers unavailable");
    icu::UnicodeString result;
    for (int32_t i = 0; i < text.length();) {
        const UChar32 scalar = text.char32At(i);
        const auto type = u_getIntPropertyValue(scalar, UCHAR_DECOMPOSITION_TYPE);
        icu::UnicodeString decomposition;
        // Other compatibility forms, such as superscript digits, keep their shape. The result is
        // not normalized: half-width U+FF9E becomes the combining mark U+3099.
        if ((type == U_DT_WIDE || type == U_DT_NARROW) && nfkd->getDecomposition(scalar, decomposition)) {
            result.append(decomposition);
        } else {
            result.append(scalar);
        }
        i += U16_LENGTH(scalar);
    }
    return result;
}

std::string caseAndDiacriticFolded(std::string_view text) {
    if (auto lower = asciiLowercased(text)) return std::move(*lower);
    return withoutCaseAndDiacritics(icu_strings::make(text));
}

std::string caseDiacriticAndWidthFolded(std::string_view text) {
    if (auto lower = asciiLowercased(text)) return std::move(*lower);
    // Widths go first so that marks coming out of half-width forms are dropped with the rest.
    return withoutCaseAndDiacritics(icu_strings::widthFolded(icu_strings::make(text)));
}

// The ASCII path needs both texts to be ASCII, and byte order then equals UTF-16 order, so the two
// paths agree. Equivalent texts may differ in bytes ("Straße" and "STRASSE"). Nothing is
// normalized, so a precomposed letter and its decomposed form are not equivalent.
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
