/*
 * Asks ICU for a zone's standard and daylight offsets at a moment and adds them, keeping the last
 * zone used in each thread.
 */
#include "TovuPlatform/dates/ZoneOffset.h"

#include <unicode/timezone.h>

#include <cstdint>
#include <memory>
#include <string>

namespace tovu::platform {

int secondsFromGMT(const TimeZone& zone, Date date) {
    struct Kept {
        std::string identifier;
        std::unique_ptr<icu::TimeZone> zone;
    };
    thread_local Kept kept;
    if (!kept.zone || kept.identifier != zone.identifier()) {
        kept.zone.reset(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(zone.identifier())));
        kept.identifier = zone.identifier();
    }
    int32_t raw = 0, daylight = 0;
    UErrorCode status = U_ZERO_ERROR;
    // The false says that the moment is in UTC, not local time. Offsets come in milliseconds:
    // 3600000 standard plus 3600000 daylight give 7200 seconds.
    kept.zone->getOffset(date.unixSeconds() * 1000.0, false, raw, daylight, status);
    return U_SUCCESS(status) ? (raw + daylight) / 1000 : 0;
}

}  // namespace tovu::platform
