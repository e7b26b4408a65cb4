#include "TovuPlatform/text/Collation.h"

#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>

namespace tovu::platform {
namespace {

std::unique_ptr<icu::Collator> makeCollator(const icu::Locale& user, bool numeric) {
    // Without a configured language ICU's default is the POSIX locale, whose collation is plain
    // code-point order; the root rules are the sensible neutral choice then.
    const icu::Locale& locale = std::string_view(user.getVariant()) == "POSIX" ? icu::Locale::getRoot() : user;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Collator> collator(icu::Collator::createInstance(locale, status));
    if (U_FAILURE(status)) throw std::runtime_error("ICU collator unavailable");
    collator->setStrength(icu::Collator::SECONDARY);
    collator->setAttribute(UCOL_NUMERIC_COLLATION, numeric ? UCOL_ON : UCOL_OFF, status);
    if (U_FAILURE(status)) throw std::runtime_error("ICU collator refused numeric ordering");
    return collator;
}

// One collator per thread: sorting a long listing compares many times, and a collator is costly
// to make but cheap to reuse. It is made again when the current locale changes.
icu::Collator& collatorOfThread(bool numeric) {
    thread_local std::string localeNames[2];
    thread_local std::unique_ptr<icu::Collator> collators[2];
    const icu::Locale& user = icu::Locale::getDefault();
    auto& collator = collators[numeric];
    if (!collator || localeNames[numeric] != user.getName()) {
        collator = makeCollator(user, numeric);
        localeNames[numeric] = user.getName();
    }
    return *collator;
}

std::weak_ordering compareWith(icu::Collator& collator, std::string_view a, std::string_view b) {
    UErrorCode status = U_ZERO_ERROR;
    const UCollationResult result =
        collator.compareUTF8(icu::StringPiece(a.data(), static_cast<int32_t>(a.size())),
                             icu::StringPiece(b.data(), static_cast<int32_t>(b.size())), status);
    if (U_FAILURE(status)) throw std::runtime_error("ICU could not compare texts");
    if (result == UCOL_LESS) return std::weak_ordering::less;
    if (result == UCOL_GREATER) return std::weak_ordering::greater;
    return std::weak_ordering::equivalent;
}

}  // namespace

std::weak_ordering localizedStandardCompare(std::string_view a, std::string_view b) {
    return compareWith(collatorOfThread(true), a, b);
}

std::string freshLocalizedStandardSortKey(std::string_view text) {
    icu::Collator& collator = collatorOfThread(true);
    const icu::UnicodeString unicode =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    std::string key(2 * text.size() + 16, '\0');
    for (;;) {
        const int32_t length =
            collator.getSortKey(unicode, reinterpret_cast<uint8_t*>(key.data()), static_cast<int32_t>(key.size()));
        if (length <= 0) throw std::runtime_error("ICU could not make a sort key");
        // The length counts the closing zero byte, which no other byte of a key is.
        if (static_cast<std::size_t>(length) <= key.size()) {
            key.resize(static_cast<std::size_t>(length) - 1);
            return key;
        }
        key.assign(static_cast<std::size_t>(length), '\0');
    }
}

std::string localizedStandardSortKey(std::string_view text) {
    // Listings and globs key the same names again and again, and a key costs ICU about a
    // microsecond: the keys last made on this thread are kept, a bounded number of them and only of
    // texts no longer than most paths, and let go when their locale is no longer the current one.
    struct Kept {
        std::string locale;
        std::unordered_map<std::string, std::string> keys;
    };
    constexpr std::size_t mostKept = 4096;
    constexpr std::size_t mostKeptBytes = 512;  // a longer text is keyed afresh each time
    thread_local Kept kept;
    if (const char* locale = icu::Locale::getDefault().getName(); kept.locale != locale) {
        kept.keys.clear();
        kept.locale = locale;
    }
    std::string wanted(text);
    if (const auto found = kept.keys.find(wanted); found != kept.keys.end()) return found->second;
    std::string key = freshLocalizedStandardSortKey(text);
    if (wanted.size() > mostKeptBytes) return key;
    if (kept.keys.size() >= mostKept) kept.keys.clear();
    kept.keys.emplace(std::move(wanted), key);
    return key;
}

std::weak_ordering localizedCaseInsensitiveCompare(std::string_view a, std::string_view b) {
    return compareWith(collatorOfThread(false), a, b);
}

}  // namespace tovu::platform
