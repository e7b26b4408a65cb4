/*
 * Picks the largest unit that the distance between two moments fills, counts the whole units in it
 * and lets ICU word the result. An ICU failure gives an empty string.
 */
#include "TovuPlatform/dates/RelativeDatePhrase.h"

#include <unicode/locid.h>
#include <unicode/reldatefmt.h>
#include <unicode/unistr.h>

#include <cmath>
#include <memory>

namespace tovu::platform {

std::string relativeDatePhrase(Date date, Date now, std::string_view localeIdentifier) {
    struct Unit {
        double seconds;
        URelativeDateTimeUnit unit;
    };
    static constexpr Unit units[] = {
        {365 * 86400.0, UDAT_REL_UNIT_YEAR}, {30 * 86400.0, UDAT_REL_UNIT_MONTH}, {7 * 86400.0, UDAT_REL_UNIT_WEEK},
        {86400.0, UDAT_REL_UNIT_DAY},        {3600.0, UDAT_REL_UNIT_HOUR},        {60.0, UDAT_REL_UNIT_MINUTE},
        {1.0, UDAT_REL_UNIT_SECOND},
    };
    const double offset = date.secondsSince(now);
    // The default covers distances under one second, which no entry matches. The table must run
    // from largest to smallest, since the first match wins.
    Unit chosen = units[std::size(units) - 1];
    for (const auto& unit : units) {
        if (std::fabs(offset) >= unit.seconds) {
            chosen = unit;
            break;
        }
    }
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale locale(std::string(localeIdentifier).c_str());
    icu::RelativeDateTimeFormatter formatter(locale, nullptr, UDAT_STYLE_LONG, UDISPCTX_CAPITALIZATION_NONE, status);
    if (U_FAILURE(status)) return {};
    icu::UnicodeString phrase;
    // Part units are cut off, not rounded, and the sign tells past from future. An offset of
    // -90000 seconds picks the day unit, gives -1.04, then -1: "yesterday". Thirteen days ahead
    // count as one week.
    formatter.format(std::trunc(offset / chosen.seconds), chosen.unit, phrase, status);
    if (U_FAILURE(status)) return {};
    std::string text;
    return phrase.toUTF8String(text);
}

}  // namespace tovu::platform
