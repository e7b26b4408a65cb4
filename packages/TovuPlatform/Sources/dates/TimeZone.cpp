/*
 * Reads and replaces ICU's default zone and locale, which belong to the whole process, so a setter
 * changes what later calls see on every thread. Zones leave here as identifiers only; the ICU
 * objects behind them are freed at once.
 */
#include "TovuPlatform/dates/TimeZone.h"

#include <unicode/locid.h>
#include <unicode/timezone.h>

#include <memory>

namespace tovu::platform {

namespace {
std::string identifierOf(const icu::TimeZone& zone) {
    icu::UnicodeString id;
    zone.getID(id);
    std::string result;
    id.toUTF8String(result);
    return result;
}
}  // namespace

TimeZone TimeZone::current() {
    const std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createDefault());
    return TimeZone(identifierOf(*zone));
}

void TimeZone::setCurrent(std::string_view identifier) {
    // adoptDefault takes ownership of the zone, so it is not held in a unique_ptr.
    icu::TimeZone::adoptDefault(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(identifier)));
}

TimeZone TimeZone::named(std::string_view identifier) {
    const std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(identifier)));
    // The identifier is read back from ICU's zone, so an unknown name is replaced by that of ICU's
    // unknown zone.
    return TimeZone(identifierOf(*zone));
}

std::string currentLocaleIdentifier() { return icu::Locale::getDefault().getName(); }

void setCurrentLocaleIdentifier(std::string_view identifier) {
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(icu::Locale(std::string(identifier).c_str()), status);
}

}  // namespace tovu::platform
