#pragma once

#include "TovuPlatform/base/Date.h"

#include <optional>
#include <string>
#include <string_view>

namespace tovu::platform {

// ISO 8601 in UTC, "2025-03-07T14:05:09Z", with `fractionDigits` (0 to 6) digits of the second
// after a full stop: 0 for whole seconds, 3 for milliseconds. Digits beyond those are cut off,
// not rounded, so a time never reads later than it was. Throws std::out_of_range for a date
// outside the years 1 to 9999 or one that is not a number.
std::string iso8601String(Date date, int fractionDigits = 0);

// Reads "YYYY-MM-DDTHH:MM:SS", an optional fraction of any length, and a zone: "Z" or an offset
// written +HH:MM, +HHMM or +HH. None for anything else.
std::optional<Date> parseIso8601(std::string_view text);

}  // namespace tovu::platform
