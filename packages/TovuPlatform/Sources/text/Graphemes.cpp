#include "TovuPlatform/text/Graphemes.h"

#include <unicode/brkiter.h>
#include <unicode/utext.h>

#include <memory>
#include <optional>
#include <stdexcept>

namespace tovu::platform {
namespace {

// Break iterators keep per-text state, so each thread has its own; making one is expensive
// enough that reusing it matters on note lists.
icu::BreakIterator& characterIterator() {
    thread_local std::unique_ptr<icu::BreakIterator> iterator = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> made(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        if (U_FAILURE(status)) throw std::runtime_error("ICU character break iterator unavailable");
        return made;
    }();
    return *iterator;
}

UText* openText(UText* storage, std::string_view text, UErrorCode& status) {
    return utext_openUTF8(storage, text.data(), static_cast<int64_t>(text.size()), &status);
}

UText* openText(UText* storage, std::u16string_view text, UErrorCode& status) {
    return utext_openUChars(storage, text.data(), static_cast<int64_t>(text.size()), &status);
}

// Between two ASCII characters there is always a cluster boundary except inside CR LF, which
// covers most note text without touching ICU. Answers how many clusters were passed and where
// the walk stopped, or nothing when a character outside ASCII could join the last cluster.
template <typename Unit>
std::optional<std::pair<std::size_t, std::size_t>> asciiWalk(std::basic_string_view<Unit> text, std::size_t limit) {
    std::size_t index = 0;
    std::size_t clusters = 0;
    while (clusters < limit && index < text.size()) {
        const auto unit = static_cast<uint32_t>(text[index]);
        if (unit >= 0x80) return std::nullopt;
        index += (unit == '\r' && index + 1 < text.size() && text[index + 1] == '\n') ? 2 : 1;
        ++clusters;
    }
    if (index < text.size() && static_cast<uint32_t>(text[index]) >= 0x80) return std::nullopt;
    return std::pair{clusters, index};
}

// Walks at most `limit` clusters with ICU; answers the clusters passed and the end offset.
template <typename Unit>
std::pair<std::size_t, std::size_t> icuWalk(std::basic_string_view<Unit> text, std::size_t limit) {
    UErrorCode status = U_ZERO_ERROR;
    UText storage = UTEXT_INITIALIZER;
    UText* utext = openText(&storage, text, status);
    auto& iterator = characterIterator();
    iterator.setText(utext, status);
    if (U_FAILURE(status)) {
        utext_close(utext);
        throw std::runtime_error("ICU could not iterate characters");
    }
    std::size_t clusters = 0;
    std::size_t end = 0;
    while (clusters < limit) {
        const int32_t next = iterator.next();
        if (next == icu::BreakIterator::DONE) break;
        end = static_cast<std::size_t>(next);
        ++clusters;
    }
    // Detach the iterator from the UText that is about to go away.
    iterator.setText(icu::UnicodeString());
    utext_close(utext);
    return {clusters, end};
}

template <typename Unit>
std::pair<std::size_t, std::size_t> walk(std::basic_string_view<Unit> text, std::size_t limit) {
    if (auto fast = asciiWalk(text, limit)) return *fast;
    return icuWalk(text, limit);
}

template <typename Unit>
bool boundaryAt(std::basic_string_view<Unit> text, std::size_t offset) {
    if (offset == 0 || offset >= text.size()) return offset == 0 || offset == text.size();
    const auto before = static_cast<uint32_t>(text[offset - 1]);
    const auto after = static_cast<uint32_t>(text[offset]);
    if (before < 0x80 && after < 0x80) return !(before == '\r' && after == '\n');
    UErrorCode status = U_ZERO_ERROR;
    UText storage = UTEXT_INITIALIZER;
    UText* utext = openText(&storage, text, status);
    auto& iterator = characterIterator();
    iterator.setText(utext, status);
    const bool boundary = U_SUCCESS(status) && iterator.isBoundary(static_cast<int32_t>(offset));
    iterator.setText(icu::UnicodeString());
    utext_close(utext);
    return boundary;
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

}  // namespace tovu::platform
