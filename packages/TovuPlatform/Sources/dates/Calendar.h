#pragma once

#include "TovuPlatform/base/Date.h"
#include "TovuPlatform/dates/TimeZone.h"

#include <optional>
#include <string>
#include <string_view>

namespace tovu::platform {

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

private:
    TimeZone timeZone_;
    std::string localeIdentifier_;
};

}  // namespace tovu::platform
