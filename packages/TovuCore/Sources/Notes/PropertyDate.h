#pragma once

#include "TovuPlatform/base/Date.h"
#include "TovuPlatform/dates/Calendar.h"

#include <optional>
#include <string>
#include <string_view>

namespace tovu {

// Date and date-time values of properties: "2024-03-01", "2024-03-01 10:30",
// "2024-03-01T10:30:00+01:00". A text without a zone is read in the calendar's time zone.
namespace PropertyDate {

struct Parsed {
    Date date;
    bool includesTime = false;
    friend bool operator==(const Parsed&, const Parsed&) = default;
};

std::optional<Parsed> parse(std::string_view text, const platform::Calendar& calendar);
// The wall-clock text in the calendar's time zone, without a zone.
std::string written(Date date, bool includesTime, const platform::Calendar& calendar);

}  // namespace PropertyDate

}  // namespace tovu
