#pragma once

// The thread's ICU character break iterator, for the text module's own sources.

#include <unicode/brkiter.h>

#include <memory>
#include <stdexcept>

namespace tovu::platform::icu_strings {

// Break iterators keep per-text state, so each thread has its own; making one is expensive
// enough that reusing it matters on note lists.
inline icu::BreakIterator& characterIterator() {
    thread_local std::unique_ptr<icu::BreakIterator> iterator = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> made(
            icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        if (U_FAILURE(status)) throw std::runtime_error("ICU character break iterator unavailable");
        return made;
    }();
    return *iterator;
}

}  // namespace tovu::platform::icu_strings
