#include "TovuPlatform/text/Graphemes.h"

#include "TovuPlatform/text/CharacterBreaks.h"

#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/utext.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <memory>
#include <optional>
#include <stdexcept>
#include <type_traits>

namespace tovu::platform {
namespace {

using icu_strings::characterIterator;

UText* openText(UText* storage, std::string_view text, UErrorCode& status) {
    return utext_openUTF8(storage, text.data(), static_cast<int64_t>(text.size()), &status);
}

UText* openText(UText* storage, std::u16string_view text, UErrorCode& status) {
    return utext_openUChars(storage, text.data(), static_cast<int64_t>(text.size()), &status);
}

bool isASCIIUnit(char16_t unit) { return unit < 0x80; }
bool isASCIIUnit(char unit) { return static_cast<unsigned char>(unit) < 0x80; }

// The thread's iterator set on a text for as long as this object lives.
template <typename Unit>
class IteratorOnText {
public:
    explicit IteratorOnText(std::basic_string_view<Unit> text) : iterator_(characterIterator()) {
        UErrorCode status = U_ZERO_ERROR;
        utext_ = openText(&storage_, text, status);
        iterator_.setText(utext_, status);
        if (U_FAILURE(status)) {
            utext_close(utext_);
            throw std::runtime_error("ICU could not iterate characters");
        }
    }
    ~IteratorOnText() {
        // Detach the iterator from the UText that is about to go away.
        iterator_.setText(icu::UnicodeString());
        utext_close(utext_);
    }
    IteratorOnText(const IteratorOnText&) = delete;
    IteratorOnText& operator=(const IteratorOnText&) = delete;

    icu::BreakIterator* operator->() { return &iterator_; }

private:
    icu::BreakIterator& iterator_;
    UText storage_ = UTEXT_INITIALIZER;
    UText* utext_ = nullptr;
};

// Walks at most `limit` clusters with ICU; answers the clusters passed and the end offset.
template <typename Unit>
std::pair<std::size_t, std::size_t> icuWalk(std::basic_string_view<Unit> text, std::size_t limit) {
    IteratorOnText iterator(text);
    std::size_t clusters = 0;
    std::size_t end = 0;
    while (clusters < limit) {
        const int32_t next = iterator->next();
        if (next == icu::BreakIterator::DONE) break;
        end = static_cast<std::size_t>(next);
        ++clusters;
    }
    return {clusters, end};
}

// Where a stretch that needs ICU ends, given that it starts at a cluster boundary `start`. Two
// adjacent ASCII characters other than CR LF always have a boundary between them, and nothing
// before such a boundary affects the clusters after it. The stretch runs on until a long enough
// run of ASCII, so that text with an accent every few words is not cut into many tiny calls.
template <typename Unit>
std::size_t stretchEnd(std::basic_string_view<Unit> text, std::size_t start) {
    constexpr std::size_t asciiRunToStop = 16;
    std::size_t run = 0;
    for (std::size_t index = start; index < text.size(); ++index) {
        run = isASCIIUnit(text[index]) ? run + 1 : 0;
        if (run == asciiRunToStop) {
            const std::size_t boundary = index - asciiRunToStop + 2;
            return (text[boundary - 1] == '\r' && text[boundary] == '\n') ? boundary + 1 : boundary;
        }
    }
    return text.size();
}

// ASCII text is walked directly; only stretches around characters outside ASCII go to ICU.
template <typename Unit>
std::pair<std::size_t, std::size_t> walk(std::basic_string_view<Unit> text, std::size_t limit) {
    std::size_t index = 0;
    std::size_t clusters = 0;
    while (clusters < limit && index < text.size()) {
        std::size_t asciiEnd = index;
        while (asciiEnd < text.size() && isASCIIUnit(text[asciiEnd])) ++asciiEnd;
        // The last ASCII character before a non-ASCII one may take marks, so it goes to ICU.
        const std::size_t directEnd = (asciiEnd == text.size() || asciiEnd == index) ? asciiEnd : asciiEnd - 1;
        while (index < directEnd && clusters < limit) {
            index += (text[index] == '\r' && index + 1 < text.size() && text[index + 1] == '\n') ? 2 : 1;
            ++clusters;
        }
        if (index >= text.size() || clusters == limit) break;
        const std::size_t end = stretchEnd(text, index);
        const auto [passed, length] = icuWalk(text.substr(index, end - index), limit - clusters);
        clusters += passed;
        index += length;
        if (index < end) break;  // the limit was reached inside the stretch
    }
    return {clusters, index};
}

// The scalar that starts at `offset`, or ends at it; negative when the units there are ill-formed.
UChar32 scalarAfter(std::string_view text, std::size_t offset) {
    UChar32 scalar = 0;
    auto index = static_cast<int32_t>(offset);
    U8_NEXT(reinterpret_cast<const uint8_t*>(text.data()), index, static_cast<int32_t>(text.size()), scalar);
    return scalar;
}
UChar32 scalarBefore(std::string_view text, std::size_t offset) {
    UChar32 scalar = 0;
    auto index = static_cast<int32_t>(offset);
    U8_PREV(reinterpret_cast<const uint8_t*>(text.data()), 0, index, scalar);
    return scalar;
}
UChar32 scalarAfter(std::u16string_view text, std::size_t offset) {
    UChar32 scalar = 0;
    auto index = static_cast<int32_t>(offset);
    U16_NEXT(text.data(), index, static_cast<int32_t>(text.size()), scalar);
    return U_IS_SURROGATE(scalar) ? -1 : scalar;
}
UChar32 scalarBefore(std::u16string_view text, std::size_t offset) {
    UChar32 scalar = 0;
    auto index = static_cast<int32_t>(offset);
    U16_PREV(text.data(), 0, index, scalar);
    return U_IS_SURROGATE(scalar) ? -1 : scalar;
}

// Whether `offset` falls inside a scalar: on a UTF-8 continuation byte, or between the two
// halves of a surrogate pair.
bool insideScalar(std::string_view text, std::size_t offset) {
    return (static_cast<unsigned char>(text[offset]) & 0xC0) == 0x80;
}
bool insideScalar(std::u16string_view text, std::size_t offset) {
    return U16_IS_TRAIL(text[offset]) && U16_IS_LEAD(text[offset - 1]);
}

int32_t clusterBreak(UChar32 scalar) {
    if (scalar == '\r') return U_GCB_CR;
    if (scalar == '\n') return U_GCB_LF;
    if (scalar < 0x20 || scalar == 0x7F) return U_GCB_CONTROL;
    if (scalar < 0x80) return U_GCB_OTHER;
    return u_getIntPropertyValue(scalar, UCHAR_GRAPHEME_CLUSTER_BREAK);
}

bool isHangul(int32_t value) {
    return value == U_GCB_L || value == U_GCB_V || value == U_GCB_T || value == U_GCB_LV || value == U_GCB_LVT;
}

// The boundary between two scalars by the rules that look at that pair alone; nothing where the
// rules look further back (emoji joined by ZWJ, pairs of regional indicators, a consonant joined
// to the one before it by a virama, which is a mark) or Hangul syllables run on, which the break
// iterator decides.
std::optional<bool> pairBoundary(UChar32 before, UChar32 after) {
    const int32_t left = clusterBreak(before);
    const int32_t right = clusterBreak(after);
    const auto isControl = [](int32_t value) {
        return value == U_GCB_CONTROL || value == U_GCB_CR || value == U_GCB_LF;
    };
    if (left == U_GCB_CR && right == U_GCB_LF) return false;
    if (isControl(left) || isControl(right)) return true;
    if (right == U_GCB_EXTEND || right == U_GCB_ZWJ || right == U_GCB_SPACING_MARK) return false;
    if (left == U_GCB_PREPEND) return false;
    if (left == U_GCB_ZWJ || (left == U_GCB_EXTEND && after >= 0x80) ||
        (left == U_GCB_REGIONAL_INDICATOR && right == U_GCB_REGIONAL_INDICATOR) ||
        (isHangul(left) && isHangul(right))) {
        return std::nullopt;
    }
    return true;
}

template <typename Unit>
bool boundaryAt(std::basic_string_view<Unit> text, std::size_t offset) {
    if (offset == 0 || offset >= text.size()) return offset == 0 || offset == text.size();
    using Unsigned = std::make_unsigned_t<Unit>;
    const auto before = static_cast<uint32_t>(static_cast<Unsigned>(text[offset - 1]));
    const auto after = static_cast<uint32_t>(static_cast<Unsigned>(text[offset]));
    if (before < 0x80 && after < 0x80) return !(before == '\r' && after == '\n');
    // Most boundaries next to a character outside ASCII follow from the two scalars' break
    // properties; starting the break iterator on the text costs far more.
    if (!insideScalar(text, offset)) {
        const UChar32 left = scalarBefore(text, offset);
        const UChar32 right = scalarAfter(text, offset);
        if (left >= 0 && right >= 0) {
            if (const auto known = pairBoundary(left, right)) return *known;
        }
    }
    IteratorOnText iterator(text);
    return iterator->isBoundary(static_cast<int32_t>(offset));
}

}  // namespace

std::size_t graphemeCount(std::string_view text) { return walk(text, SIZE_MAX).first; }
std::size_t graphemeCount(std::u16string_view text) { return walk(text, SIZE_MAX).first; }

std::string_view graphemePrefix(std::string_view text, std::size_t count) {
    return text.substr(0, walk(text, count).second);
}

std::u16string_view graphemePrefix(std::u16string_view text, std::size_t count) {
    return text.substr(0, walk(text, count).second);
}

bool isGraphemeBoundary(std::string_view text, std::size_t offset) { return boundaryAt(text, offset); }
bool isGraphemeBoundary(std::u16string_view text, std::size_t offset) { return boundaryAt(text, offset); }

std::vector<std::size_t> graphemeEnds(std::string_view text) {
    std::vector<std::size_t> ends;
    ends.reserve(text.size());
    bool ascii = true;
    for (const char unit : text) ascii = ascii && isASCIIUnit(unit);
    if (ascii) {
        for (std::size_t index = 0; index < text.size(); ++index) {
            if (text[index] == '\r' && index + 1 < text.size() && text[index + 1] == '\n') ++index;
            ends.push_back(index + 1);
        }
        return ends;
    }
    IteratorOnText iterator(text);
    for (int32_t next = iterator->next(); next != icu::BreakIterator::DONE; next = iterator->next()) {
        ends.push_back(static_cast<std::size_t>(next));
    }
    return ends;
}

std::string_view graphemePrefixWithin(std::string_view text, std::size_t bytes) {
    if (text.size() <= bytes) return text;
    const auto continues = [&](std::size_t at) { return (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80; };
    // Whether a character ends at an offset depends on what comes before it and on the one code
    // point after it, so the text is read up to the end of that code point and no further.
    std::size_t window = bytes + 1;
    while (window < text.size() && continues(window)) ++window;
    std::size_t cut = 0;
    for (const std::size_t end : graphemeEnds(text.substr(0, window))) {
        if (end > bytes) break;
        cut = end;
    }
    if (cut == 0) {
        cut = bytes;
        while (cut > 0 && continues(cut)) --cut;
    }
    return text.substr(0, cut);
}

}  // namespace tovu::platform
