#pragma once

#include "TovuPlatform/base/Date.h"
#include "TovuPlatform/dates/TimeZone.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <unicode/uversion.h>

U_NAMESPACE_BEGIN
class SimpleDateFormat;
U_NAMESPACE_END

namespace tovu::platform {

// Formats and reads dates with an ICU pattern ("yyyy-MM-dd 'at' HH.mm") in a locale and a time
// zone, on the Gregorian calendar unless the locale names another. Reading is strict: the
// whole text must match the pattern and out-of-range fields are refused.
class DateFormatter {
public:
    DateFormatter(std::string_view pattern, std::string_view localeIdentifier, const TimeZone& timeZone);
    // The pattern that the locale prefers for a skeleton of fields ("yyMd", "jm").
    static DateFormatter fromSkeleton(std::string_view skeleton, std::string_view localeIdentifier,
                                      const TimeZone& timeZone);
    // The locale's short time style ("9:00 AM", "09:00"), without a date.
    static DateFormatter shortTime(std::string_view localeIdentifier, const TimeZone& timeZone);
    ~DateFormatter();
    DateFormatter(DateFormatter&&) noexcept;
    DateFormatter& operator=(DateFormatter&&) noexcept;

    std::string string(Date date) const;
    std::optional<Date> date(std::string_view text) const;
    std::string pattern() const;

private:
    DateFormatter() = default;
    std::unique_ptr<icu::SimpleDateFormat> format_;
};

}  // namespace tovu::platform
