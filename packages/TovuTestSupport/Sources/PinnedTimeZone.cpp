/*
 * Swaps the process-wide time zone and locale in the constructor and puts the saved identifiers
 * back in the destructor, so nested objects have to end in reverse order.
 */
#include "TovuTestSupport/PinnedTimeZone.h"

#include "TovuPlatform/dates/TimeZone.h"

namespace tovu::testing {

PinnedTimeZone::PinnedTimeZone(std::string_view timeZone, std::string_view locale)
    : previousTimeZone_(platform::TimeZone::current().identifier()),
      previousLocale_(platform::currentLocaleIdentifier()) {
    platform::TimeZone::setCurrent(timeZone);
    platform::setCurrentLocaleIdentifier(locale);
}

PinnedTimeZone::~PinnedTimeZone() {
    platform::TimeZone::setCurrent(previousTimeZone_);
    platform::setCurrentLocaleIdentifier(previousLocale_);
}

}  // namespace tovu::testing
