#pragma once

#include "TovuPlatform/base/Date.h"
#include "TovuPlatform/dates/TimeZone.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace tovu {

// The visit time a place card may carry: an ISO 8601 internet date-time in whole seconds with
// the offset of the zone it was written in ("2025-06-01T14:30:00+02:00", "Z" for zero).
namespace MarkdownVisitTime {

std::string written(Date date, const platform::TimeZone& timeZone);
// The instant and the zone of its written offset (the device's zone when the text has none
// readable); none when the text is no such date-time.
std::optional<std::pair<Date, platform::TimeZone>> parse(std::string_view text);
// What a card shows: "Sun, Jun 1 · 2:30 PM" in the locale, in the zone the visit was written in,
// with the year only when it differs from the year of `now` there.
std::optional<std::string> display(std::string_view text, Date now, std::string_view localeIdentifier);
// The fixed-offset zone of a text's last six characters ("+05:30") or of a final "Z"; none when
// they are no offset or one beyond 18 hours.
std::optional<platform::TimeZone> offset(std::string_view text);

}  // namespace MarkdownVisitTime
}  // namespace tovu
