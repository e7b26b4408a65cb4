#pragma once

#include "TovuPlatform/dates/Calendar.h"

namespace tovu::testing {

// New York's calendar in US English: a zone with daylight saving time, for tests of dates and times
// as a user there sees them.
inline platform::Calendar newYork() {
    return platform::Calendar(platform::TimeZone::named("America/New_York"), "en_US");
}

}  // namespace tovu::testing
