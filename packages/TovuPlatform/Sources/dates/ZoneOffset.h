#pragma once

#include "TovuPlatform/base/Date.h"
#include "TovuPlatform/dates/TimeZone.h"

namespace tovu::platform {

// A zone's offset from UTC at `date`, daylight saving time included, in seconds: what a writer of
// local times in a fixed form needs, without a formatter.
//
// Contract:
// - Any thread. Each thread keeps the zone data of the zone it asked about last, so asking again
//   for that zone costs a lookup, not a load.
// - An unknown zone behaves as UTC (0).
int secondsFromGMT(const TimeZone& zone, Date date);

}  // namespace tovu::platform
