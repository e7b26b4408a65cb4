#pragma once

#include "TovuPlatform/base/Date.h"
#include "TovuPlatform/dates/TimeZone.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tovu::platform {

// The fields of a moment on the Gregorian calendar in a zone, at whole seconds.
struct DateComponents {
    int64_t year = 1970, month = 1, day = 1, hour = 0, minute = 0, second = 0;
    friend bool operator==(const DateComponents&, const DateComponents&) = default;
};

// Day arithmetic in a time zone on the calendar a locale uses (Gregorian for most).
class Calendar {
public:
    Calendar(TimeZone timeZone, std::string localeIdentifier);
    // The user's calendar: the current locale and the device's time zone.
    static Calendar current();

    const TimeZone& timeZone() const { return timeZone_; }
    const std::string& localeIdentifier() const { return localeIdentifier_; }
    Calendar withLocale(std::string localeIdentifier) const { return Calendar(timeZone_, std::move(localeIdentifier)); }

    Date startOfDay(Date date) const;
    bool isSameDay(Date date, Date other) const;
    // Midnight at the start of that day; fields out of range roll over as the calendar's own
    // lenient arithmetic does (month 13 is January of the next year).
    std::optional<Date> date(int year, int month, int day) const;

    // The moment `days` calendar days after `date` (before, when negative), at the same time of
    // day where the zone allows; none when the calendar cannot say.
    std::optional<Date> addingDays(int days, Date date) const;
    // The day of `day` at the time of day of `time`, both read in this calendar's zone.
    std::optional<Date> withTimeOfDay(Date day, Date time) const;

    // What a wall-clock time means when the zone skips it (spring forward) or shows it twice
    // (fall back). `last` is ICU's lenient default: a skipped time moves forward by the gap
    // (02:30 becomes 03:30) and a repeated one is its later instance.
    enum class WallTime { first, last, nextValid };

    // The following work on the proleptic Gregorian calendar whatever calendar the locale
    // prefers, so that days written as ISO dates (reminder tokens) convert the same for every user;
    // the locale only words. Years 1-9999 are supported.

    // The moment of that day and time of day in this zone; none when ICU cannot form it (fields
    // are not rolled over: month 13 or minute 60 give none).
    std::optional<Date> gregorianDate(int64_t year, int64_t month, int64_t day, int64_t hour, int64_t minute,
                                      WallTime skipped = WallTime::last, WallTime repeated = WallTime::last) const;
    // The fields of a moment in this zone; none for a moment outside what ICU can represent.
    std::optional<DateComponents> gregorianComponents(Date date) const;

private:
    TimeZone timeZone_;
    std::string localeIdentifier_;
};

}  // namespace tovu::platform
