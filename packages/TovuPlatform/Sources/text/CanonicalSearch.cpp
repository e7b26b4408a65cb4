/*
 * Turns a text once into a folded, decomposed key, answers searches with a byte search in that
 * key, and maps each hit back to a byte range of the original. The constructor picks one of two
 * forms: ASCII text keeps its own offsets, while other text is cut into grapheme clusters and gets
 * two parallel tables saying where each cluster starts in the key and in the original. A needle
 * goes through the same folding before it is looked up, so a key reused across objects needs the
 * same options. A hit counts only when both its ends fall on character boundaries.
 */
#include "TovuPlatform/text/CanonicalSearch.h"

#include "TovuPlatform/text/CharacterBreaks.h"
#include "TovuPlatform/text/IcuStrings.h"
#include "TovuPlatform/text/Utf.h"

#include <unicode/brkiter.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/utext.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <stdexcept>

namespace tovu::platform {
namespace {

const icu::Normalizer2& nfd() {
    // ICU owns the instance, so it is never deleted here. If the initializer throws, the static
    // stays unset and the next call tries again.
    static const icu::Normalizer2* instance = [] {
        UErrorCode status = U_ZERO_ERROR;
        const auto* made = icu::Normalizer2::getNFDInstance(status);
        if (U_FAILURE(status)) throw std::runtime_error("ICU NFD normalizer unavailable");
        return made;
    }();
    return *instance;
}

bool isASCII(char c) { return static_cast<unsigned char>(c) < 0x80; }

// The first place of `needle` in `haystack` at or after `from`, or npos. glibc's memmem (the
// two-way algorithm) takes time linear in both, where std::string::find can take their product:
// an edit's old text of a million "a"s and a "b" in a file of "a"s.
std::size_t findBytes(std::string_view haystack, std::string_view needle, std::size_t from) {
    // The first test keeps the subtraction in the second from wrapping round.
    if (from > haystack.size() || needle.size() > haystack.size() - from) return std::string_view::npos;
    const void* hit = ::memmem(haystack.data() + from, haystack.size() - from, needle.data(), needle.size());
    return hit == nullptr ? std::string_view::npos
                          : static_cast<std::size_t>(static_cast<const char*>(hit) - haystack.data());
}

// Setting bit 0x20 takes 'A' (0x41) to 'a' (0x61). The range test has to guard it, or '@' (0x40)
// would change to 0x60.
char foldASCII(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c | 0x20) : c; }

// Marks are dropped after decomposition because a precomposed letter shows its mark only then:
// with case and diacritics folded, "É" becomes "é", then "e" and U+0301, then "e". With diacritics
// folded, a character made of nothing but nonspacing marks gives an empty string, so its key takes
// no room.
std::string transformed(std::string_view character, const CanonicalText::Options& options) {
    icu::UnicodeString text = icu_strings::make(character);
    if (options.foldsWidth) text = icu_strings::widthFolded(text);
    if (options.foldsCase) text.foldCase();
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString result = nfd().normalize(text, status);
    if (U_FAILURE(status)) throw std::runtime_error("ICU could not normalize text");
    if (options.foldsDiacritics) {
        icu::UnicodeString bare;
        for (int32_t i = 0; i < result.length();) {
            const UChar32 scalar = result.char32At(i);
            if (u_charType(scalar) != U_NON_SPACING_MARK) bare.append(scalar);
            i += U16_LENGTH(scalar);
        }
        result = bare;
    }
    return icu_strings::utf8(result);
}

// Character boundaries of a stretch that holds non-ASCII text, relative to its start.
std::vector<std::size_t> boundaries(std::string_view stretch) {
    std::vector<std::size_t> result;
    UText storage = UTEXT_INITIALIZER;
    UErrorCode status = U_ZERO_ERROR;
    // The UText reads the UTF-8 in place, so the iterator reports byte offsets that fit the
    // original text without conversion.
    UText* text = utext_openUTF8(&storage, stretch.data(), static_cast<int64_t>(stretch.size()), &status);
    auto& iterator = icu_strings::characterIterator();
    iterator.setText(text, status);
    if (U_FAILURE(status)) {
        utext_close(text);
        throw std::runtime_error("ICU could not iterate characters");
    }
    // Each value is the end of one character. The start, 0, is not reported, and the last value is
    // the length of the stretch.
    for (int32_t next = iterator.next(); next != icu::BreakIterator::DONE; next = iterator.next()) {
        result.push_back(static_cast<std::size_t>(next));
    }
    // The iterator belongs to the thread and outlives this call, so it is pointed away from the
    // stretch.
    iterator.setText(icu::UnicodeString());
    utext_close(text);
    return result;
}

}  // namespace

CanonicalText::CanonicalText(std::string_view text, bool foldsCase)
    : CanonicalText(text, Options{foldsCase, false, false}) {}

CanonicalText::CanonicalText(std::string_view text, Options options) : original_(text), options_(options) {
    const bool foldsCase = options.foldsCase;
    // Decomposition, width and diacritic folding leave ASCII alone, and case folding swaps bytes
    // in place. Offsets in key_ therefore equal offsets in the original, and the tables stay
    // empty. An empty text takes this path too.
    if (std::all_of(text.begin(), text.end(), isASCII)) {
        identity_ = true;
        key_.assign(text);
        if (foldsCase) std::transform(key_.begin(), key_.end(), key_.begin(), foldASCII);
        return;
    }
    key_.reserve(text.size());
    // There are at most as many characters as bytes, plus the closing entry. key_ may still grow
    // past its reservation, as decomposition can lengthen text.
    keyStarts_.reserve(text.size() + 1);
    originalStarts_.reserve(text.size() + 1);
    const auto addCharacter = [&](std::size_t start, std::size_t end) {
        keyStarts_.push_back(key_.size());
        originalStarts_.push_back(start);
        const auto character = text.substr(start, end - start);
        if (character.size() == 1) {
            key_.push_back(foldsCase ? foldASCII(character[0]) : character[0]);
        } else if (std::all_of(character.begin(), character.end(), isASCII)) {
            key_.append(character);  // CR LF
        } else {
            key_.append(transformed(character, options_));
        }
    };
    std::size_t index = 0;
    while (index < text.size()) {
        // ASCII followed by ASCII is a whole character (CR LF aside); the last ASCII character before
        // other text may take marks, so it goes with that text to ICU.
        std::size_t asciiEnd = index;
        while (asciiEnd < text.size() && isASCII(text[asciiEnd])) ++asciiEnd;
        // For "abé" asciiEnd is 2 and directEnd is 1: "a" is added directly, while "b" goes to ICU
        // in case what follows is a combining mark.
        const std::size_t directEnd = asciiEnd == text.size() || asciiEnd == index ? asciiEnd : asciiEnd - 1;
        while (index < directEnd) {
            const std::size_t length =
                text[index] == '\r' && index + 1 < text.size() && text[index + 1] == '\n' ? 2 : 1;
            // In "\r\né" directEnd falls between CR and LF, so the pair is left whole for ICU.
            if (index + length > directEnd && length == 2) break;
            addCharacter(index, index + length);
            index += length;
        }
        if (index >= text.size()) break;
        // The stretch runs until two ASCII characters in a row (a sure boundary between them).
        std::size_t end = index + 1;
        // For "éab" (bytes 0 to 3) the loop finds "a" at 2 with "b" after it and ends the stretch
        // at 3, handing "éa" to ICU. A CR does not end a stretch, since the cut after it could
        // split a CR LF.
        while (end < text.size()) {
            if (isASCII(text[end]) && end + 1 < text.size() && isASCII(text[end + 1]) && text[end] != '\r') {
                ++end;
                break;
            }
            ++end;
        }
        if (end >= text.size()) end = text.size();
        std::size_t previous = 0;
        const auto stretch = text.substr(index, end - index);
        for (const std::size_t boundary : boundaries(stretch)) {
            addCharacter(index + previous, index + boundary);
            previous = boundary;
        }
        index = end;
    }
    // The closing entries let a match that runs to the end of the text find its end in the tables
    // like any other.
    keyStarts_.push_back(key_.size());
    originalStarts_.push_back(text.size());
}

std::string CanonicalText::key(std::string_view needle) const {
    // Case is the one option that changes ASCII, so this gives what transformed() would, without
    // ICU.
    if (std::all_of(needle.begin(), needle.end(), isASCII)) {
        std::string result(needle);
        if (options_.foldsCase) std::transform(result.begin(), result.end(), result.begin(), foldASCII);
        return result;
    }
    // Marks at the needle's start are their own characters; per-character NFD equals NFD of the whole.
    return transformed(needle, options_);
}

std::optional<CanonicalText::Range> CanonicalText::find(std::string_view needle, std::size_t from) const {
    if (needle.empty()) return std::nullopt;
    return findKey(key(needle), from);
}

std::optional<CanonicalText::Range> CanonicalText::findKey(std::string_view needleKey, std::size_t from) const {
    if (needleKey.empty() || from > original_.size()) return std::nullopt;
    if (identity_) {
        // A refused hit is retried one byte further on. Searching "\r\n" for "\n" hits at 1, which
        // would split the pair, and then finds nothing more.
        for (std::size_t at = findBytes(key_, needleKey, from); at != std::string::npos;
             at = findBytes(key_, needleKey, at + 1)) {
            const std::size_t end = at + needleKey.size();
            // Neither end may split a CR LF.
            const bool startSplits = at > 0 && original_[at - 1] == '\r' && original_[at] == '\n';
            const bool endSplits = end < original_.size() && original_[end - 1] == '\r' && original_[end] == '\n';
            if (!startSplits && !endSplits) return Range{at, needleKey.size()};
        }
        return std::nullopt;
    }
    // The first character starting at or after `from`.
    const auto first = std::lower_bound(originalStarts_.begin(), originalStarts_.end(), from);
    // The closing entry equals the text's size, so any `from` that passed the check above finds an
    // entry; a `from` inside a character moves on to the next one.
    if (first == originalStarts_.end()) return std::nullopt;
    std::size_t searchFrom = keyStarts_[static_cast<std::size_t>(first - originalStarts_.begin())];
    for (std::size_t at = findBytes(key_, needleKey, searchFrom); at != std::string::npos;
         at = findBytes(key_, needleKey, at + 1)) {
        const auto start = std::lower_bound(keyStarts_.begin(), keyStarts_.end(), at);
        // A hit has to start and end where characters do. With case folded, "ß" has the key "ss"
        // and starts 0 and 2: the needle "s" hits at 0 but ends at 1, then hits at 1, and neither
        // passes.
        if (start == keyStarts_.end() || *start != at) continue;
        const std::size_t endKey = at + needleKey.size();
        const auto end = std::lower_bound(start, keyStarts_.end(), endKey);
        if (end == keyStarts_.end() || *end != endKey) continue;
        // Characters whose forms are empty share a key offset: take the first for the start, the
        // last for the end.
        const auto startIndex = static_cast<std::size_t>(start - keyStarts_.begin());
        auto endIndex = static_cast<std::size_t>(end - keyStarts_.begin());
        const std::size_t location = originalStarts_[startIndex];
        if (location < from) continue;
        return Range{location, originalStarts_[endIndex] - location};
    }
    return std::nullopt;
}

// Counts the units before the range and then those within it, so the cost grows with the location.
// In "éb" the byte range at 2 of length 1 becomes location 1, length 1. Both ends are capped at
// the text's size.
Utf16Range CanonicalText::utf16Range(Range range) const {
    const std::size_t start = std::min(range.location, original_.size());
    const std::size_t end = std::min(start + range.length, original_.size());
    const auto location = static_cast<int64_t>(utf16Length(original_.substr(0, start)));
    return Utf16Range{location, static_cast<int64_t>(utf16Length(original_.substr(start, end - start)))};
}

}  // namespace tovu::platform
